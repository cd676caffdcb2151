// A mail for the interop tests that have Python's email parser read a source back: its fields,
// text and attachments, put into a CInternetMailDoc and written as what the parser must find
// (the EXPECTED_DIR of tests/interop/mail_source_check.py).
#pragma once

#include <norvikinet/mail/CInternetMailDoc.h>

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norvik::test {

struct MailCase {
    std::string subject;
    std::pair<std::string, std::string> from;             // address, name
    std::vector<std::pair<std::string, std::string>> to;  // address, name
    std::string text;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

inline std::string RandomBytes(std::size_t size, unsigned int seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

/// The text with LF line ends, ending with one.
inline std::string LfOnly(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

/// Fills `doc` (a new document) with `c`, its files written under base/in, and writes what the
/// parser must read back under base/expected.
inline void PrepareMail(const MailCase& c, const std::string& base, CInternetMailDoc& doc)
{
    std::filesystem::create_directories(base + "/in");
    std::filesystem::create_directories(base + "/expected/files");
    EXPECT_TRUE(doc.OnNewDocument());
    doc.SetFrom(c.from.first.c_str(), c.from.second.c_str());
    std::string to;
    for (const auto& [address, name] : c.to) {
        doc.AddTo(address.c_str(), name.c_str());
        to += (to.empty() ? "" : "\n") + address;
    }
    doc.SetSubject(c.subject.c_str());
    doc.SetText(c.text.c_str());
    int n = 0;
    for (const auto& [name, bytes] : c.files) {
        const std::string path = base + "/in/" + name;
        ScratchDir::Write(path, bytes);
        EXPECT_EQ(doc.AddFile(path.c_str()), n);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02d-", n++);
        ScratchDir::Write(base + "/expected/files/" + prefix + name, bytes);
    }
    ScratchDir::Write(base + "/expected/subject", c.subject);
    ScratchDir::Write(base + "/expected/from", c.from.first);
    ScratchDir::Write(base + "/expected/to", to);
    // In a multipart body the line end before a delimiter belongs to the delimiter, so a
    // reader that follows MIME takes the text without its last line end.
    std::string text = LfOnly(c.text);
    if (!c.files.empty()) text.pop_back();
    ScratchDir::Write(base + "/expected/text", text);
}

}  // namespace norvik::test
