// mail: reading an Internet mail file, its fields, texts and attachments, from the terminal.
#include "Command.h"

#include <CLI/CLI.hpp>

#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/mail/ESMTPFinder.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/CFileException.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace norvik::tool {
namespace {

using platform::CFile;
using platform::CFileException;

// A field on one line: control characters (a CR a header may hold) shown as «\xNN».
Chaine OneLine(const Chaine& text)
{
    Chaine out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            out.AppendFormat("\\x%02X", static_cast<unsigned>(c));
        else
            out += static_cast<char>(c);
    }
    return out;
}

Chaine WithLineFeeds(Chaine text)
{
    text.Replace("\r\n", "\n");
    return text;
}

// Copies `file` to a new file in `folder`; an existing file there is never replaced.
void SaveCopy(CFile& file, const Chaine& folder, const Chaine& name)
{
    CFile copy(folder + "/" + name, CFile::modeCreateNew | CFile::modeWrite);
    file.Seek(0, 0);
    char buffer[65536];
    for (;;) {
        const unsigned int n = file.Read(buffer, sizeof buffer);
        if (n == 0) break;
        copy.Write(buffer, n);
    }
    copy.Close();
}

int RunMailRead(const std::string& path, const std::string& saveDir)
{
    CInternetMailDoc doc;
    const Chaine native = FromTerminal(path);
    if (CFile::TypeOf(native) != CFile::FileType::regular || !doc.OnOpenDocument(native)) {
        std::fprintf(stderr, "norvik-inet: %s: %s\n", path.c_str(),
                     Tr("cannot be read as a mail file").c_str());
        return 1;
    }
    for (const Chaine& name : doc.GetHeaderFieldNames()) {
        Chaine line;
        if (doc.GetHeaderFieldLine(name, line)) WriteOut(ToTerminal(OneLine(line)) + "\n");
    }
    for (int i = 0; i < doc.GetTextsCount(); ++i) {
        Chaine text;
        doc.GetText(text, i);
        WriteOut(ToTerminal(Chaine::Format("\n--- text %d ---\n", i + 1)) +
                 ToTerminal(WithLineFeeds(text)));
    }
    int status = 0;
    for (int i = 0; i < doc.GetFilesCount(); ++i) {
        CFile* file = doc.GetFile(i);
        const Chaine& filePath = file->GetFilePath();
        const Chaine name = filePath.Mid(filePath.ReverseFind('/') + 1);
        WriteOut(ToTerminal(Chaine::Format("\n--- file %d: %s (%llu bytes) ---\n", i + 1,
                                           OneLine(name).c_str(),
                                           static_cast<unsigned long long>(file->GetLength()))));
        if (saveDir.empty()) continue;
        try {
            SaveCopy(*file, FromTerminal(saveDir), name);
        } catch (const CFileException& e) {
            Chaine message;
            e.GetErrorMessage(message);
            std::fprintf(stderr, "norvik-inet: %s\n", ToTerminal(message).c_str());
            status = 1;
        }
    }
    FlushOut();
    return status;
}

const char* SecurityName(ESMTPClient::eSecurity security)
{
    switch (security) {
        case ESMTPClient::eSecurityStartTls:
            return "starttls";
        case ESMTPClient::eSecurityTls:
            return "tls";
        case ESMTPClient::eSecurityNone:
            break;
    }
    return "";
}

// One candidate: "host[:port] [starttls|tls] [user U]".
Chaine DescribeCandidate(const ESMTPFinder::sCandidate& c)
{
    Chaine text = OneLine(c.server);
    if (c.port != 0) text.AppendFormat(":%d", c.port);
    if (c.security != ESMTPClient::eSecurityNone) {
        text += ' ';
        text += SecurityName(c.security);
    }
    if (!c.user.IsEmpty()) {
        text += " user ";
        text += OneLine(c.user);
    }
    return text;
}

int RunMailFind()
{
    ESMTPFinder finder;
    std::vector<ESMTPFinder::sCandidate> candidates;
    finder.GetCandidates(candidates);
    if (candidates.empty()) {
        std::fprintf(stderr, "norvik-inet: %s\n",
                     Tr("no SMTP server is named in the settings of this user").c_str());
        return 1;
    }
    int n = 0;
    for (const ESMTPFinder::sCandidate& c : candidates)
        WriteOut(ToTerminal(Chaine::Format("%d. ", ++n) + DescribeCandidate(c) + "  (" +
                            OneLine(c.source) + ")\n"));
    FlushOut();
    return 0;
}

void Define(CLI::App& tool)
{
    auto path = std::make_shared<std::string>();
    auto saveDir = std::make_shared<std::string>();
    CLI::App* mail =
        AddCommand(tool, "mail", "read FILE.eml [--save-dir D] | find", "Internet mail");
    CLI::App* read = AddCommand(
        *mail, "read", "FILE.eml [--save-dir D]",
        "print a mail's fields and texts and list its attachments (saved into D with --save-dir, "
        "never replacing a file there)",
        [path, saveDir] { return RunMailRead(*path, *saveDir); });
    read->add_option("FILE", *path, "the mail file (RFC 822 / MIME source)")->required();
    Needs(read->add_option("--save-dir", *saveDir, "the folder that receives the attachments"),
          "a folder");
    AddCommand(*mail, "find", "",
               "list the SMTP servers that this user's settings name, in the order they are "
               "tried, each with where it came from",
               [] { return RunMailFind(); });
}

const Registration kMail(&Define);

}  // namespace
}  // namespace norvik::tool
