// Helpers of the mail document's tests: a document with its protected steps opened, loading
// from and storing into strings, and a private temporary folder for the files it creates.
#pragma once

#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/platform/CArchive.h>
#include <norvikinet/platform/CFile.h>

#include "support/MemoryArchive.h"
#include "support/ScratchDir.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace norvik::test {

class TestMailDoc : public CInternetMailDoc {
public:
    using CInternetMailDoc::DecodeHeaderFieldValue;
    using CInternetMailDoc::DeleteContents;
    using CInternetMailDoc::EncodeHeaderLine;
    using CInternetMailDoc::EncodeQuotedPrintable;
    using CInternetMailDoc::FillAddrNames;
    using CInternetMailDoc::IsMimeMessage;
    using CInternetMailDoc::NormalizeHeaderLine;
    using CInternetMailDoc::SplitHeaderLine;
    using CInternetMailDoc::SplitMailName;
};

inline void Load(CInternetMailDoc& doc, const std::string& source, std::size_t chunk = 4096)
{
    StringDevice device(source, chunk);
    platform::CArchive archive(&device, platform::CArchive::load);
    doc.Serialize(archive);
}

inline std::string Store(CInternetMailDoc& doc)
{
    StringDevice device;
    {
        platform::CArchive archive(&device, platform::CArchive::store);
        doc.Serialize(archive);
        archive.Close();
    }
    return device.Output();
}

inline std::vector<std::string> ToVector(const platform::CStringArray& array)
{
    std::vector<std::string> out;
    for (const auto& s : array) out.push_back(s.ToStdString());
    return out;
}

/// Points TMPDIR at a fresh scratch folder for the life of the object.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        const char* old = std::getenv("TMPDIR");
        if (old) m_old = old;
        m_had = old != nullptr;
        setenv("TMPDIR", m_dir.Path().c_str(), 1);
    }
    ~TemporaryFolder()
    {
        if (m_had)
            setenv("TMPDIR", m_old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    const std::string& Path() const { return m_dir.Path(); }
    /// The names of the files in the folder, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    ScratchDir m_dir;
    std::string m_old;
    bool m_had = false;
};

inline std::string FileBytes(platform::CFile* file)
{
    if (file == nullptr) return "<none>";
    file->Seek(0, 0);
    std::string bytes;
    char buffer[4096];
    for (int guard = 0; guard < 100000; ++guard) {
        const unsigned int n = file->Read(buffer, sizeof buffer);
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    return bytes;
}

}  // namespace norvik::test
