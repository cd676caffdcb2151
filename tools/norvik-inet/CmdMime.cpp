// form, mime type, status: building form-data bodies, the content type of a file, and
// reading a status line, from the terminal.
#include "Command.h"

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/mime/EMimePartFile.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/CFileException.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetStdOutOStream.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

namespace norvik::tool {
namespace {

// The standard output with the MIME line end, for bodies that must keep their CR LF.
class MimeStdOut : public EInetStdOutOStream {
public:
    explicit MimeStdOut(std::FILE* file) : EInetStdOutOStream(file, EInetEncodedBuffer::eISO8859_1)
    {
    }

protected:
    Chaine GetEOLData() const override { return Chaine("\r\n"); }
};

bool SplitAssignment(const std::string& text, std::string& name, std::string& value)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

// A file part whose file cannot be read writes an empty body, which would pass for a
// complete form: refuse such a path before anything is written.
Chaine ReadableFile(const std::string& path)
{
    const Chaine native(path);
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw EInetFileStreamException(platform::CFileException::FromErrno(EISDIR, native));
    platform::CFile file;
    platform::CFileException error;
    if (!file.Open(native, platform::CFile::modeRead | platform::CFile::shareDenyNone, &error))
        throw EInetFileStreamException(error);
    return native;
}

int RunForm(const Args& args)
{
    EMimeDocFormData doc;
    bool headerOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--header-only") {
            headerOnly = true;
            continue;
        }
        if (option != "--field" && option != "--file" && option != "--files")
            return UsageError("form", "unknown option '" + option + "'");
        if (i + 1 == args.size()) return UsageError("form", option + " needs NAME=...");
        std::string name;
        std::string value;
        if (!SplitAssignment(args[++i], name, value))
            return UsageError("form", "expected NAME=... after " + option);
        // Names and values are terminal text; paths are file names, passed as they are.
        if (option == "--field") {
            doc.AddFDData(FromTerminal(value), FromTerminal(name), Chaine("text/plain"), Chaine());
        } else if (option == "--file") {
            doc.AddFDFile(ReadableFile(value), FromTerminal(name), Chaine(), Chaine());
        } else {
            EMimeDoc* list = doc.AddFDFileList(FromTerminal(name));
            std::size_t start = 0;
            for (std::size_t comma = 0; comma != std::string::npos; start = comma + 1) {
                comma = value.find(',', start);
                const std::string path =
                    value.substr(start, comma == std::string::npos ? comma : comma - start);
                if (!path.empty()) list->AddFile(ReadableFile(path), Chaine(), Chaine());
            }
        }
    }

    Chaine header;
    {
        EInetChaineOStream out(&header);
        doc.SendTo(out, EMimePart::kHeader | EMimePart::kHeaderOnly);
    }
    const std::string headerText = ToTerminal(header);
    std::fwrite(headerText.data(), 1, headerText.size(), headerOnly ? stdout : stderr);
    if (!headerOnly) {
        MimeStdOut out(stdout);
        doc.SendTo(out, 0);
    }
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
}

int RunMime(const Args& args)
{
    if (args.size() != 2 || args[0] != "type") return UsageError("mime", "expected: type PATH");
    const std::string type = ToTerminal(EMimePartFile::GetContentType(Chaine(args[1])));
    std::printf("%s\n", type.c_str());
    return 0;
}

const char* ClassOf(const EHTTPStatusLine& s)
{
    if (s.IsInformation()) return "information";
    if (s.IsSuccess()) return "success";
    if (s.IsRedirect()) return "redirect";
    if (s.IsClientErr()) return "client error";
    if (s.IsServerErr()) return "server error";
    return "unknown";
}

int RunStatus(const Args& args)
{
    if (args.empty()) return UsageError("status", "expected a status line");
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
    EHTTPStatusLine status;
    try {
        status.Set(FromTerminal(line));
    } catch (const EInetHTTPException& e) {
        std::fprintf(stderr, "norvik-inet: %s\n", ToTerminal(e.Message()).c_str());
        return 1;
    }
    const int version = static_cast<int>(status.Version());
    std::printf("version: %d.%d\ncode: %d\nreason: %s\nclass: %s\nline: %s\n", version / 256,
                version % 256, static_cast<int>(status.Code()), ToTerminal(status.Msg()).c_str(),
                ClassOf(status), ToTerminal(status.AsChaine()).c_str());
    return 0;
}

const Registration kForm(
    {"form",
     "[--field NAME=VALUE]... [--file NAME=PATH]... [--files NAME=PATH,PATH]... "
     "[--header-only]",
     "write a multipart/form-data body to stdout and its header to stderr "
     "(the header alone to stdout with --header-only)",
     &RunForm});
const Registration kMime({"mime", "type PATH", "print the content type given to a file", &RunMime});
const Registration kStatus(
    {"status", "LINE", "parse an HTTP status line and print its version, code, reason and class",
     &RunStatus});

}  // namespace
}  // namespace norvik::tool
