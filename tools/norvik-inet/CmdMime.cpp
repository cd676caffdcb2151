// form, mime type, status: building form-data bodies, the content type of a file, and
// reading a status line, from the terminal.
#include "Command.h"
#include "Descriptors.h"

#include <CLI/CLI.hpp>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/mime/EMimePartFile.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/CFileException.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetStdOutOStream.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::runtime_error FileError(const std::string& path, int error)
{
    return std::runtime_error(path + ": " + std::strerror(error));
}

// What a pipe holds, in a private temporary file ($TMPDIR, mode 0600), since a form states
// its length before its body: `--file f=-`, `f=/dev/stdin`, `f=<(cmd)` or a FIFO. The files
// are removed when the form is written.
class Spool {
public:
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool()
    {
        for (const std::string& path : m_paths) ::unlink(path.c_str());
    }

    /// The path to read `path` from: itself for a regular file, else a copy of what it holds.
    std::string PathFor(const std::string& path)
    {
        int fd = STDIN_FILENO;
        if (path != "-") {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) throw FileError(path, errno);
            if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return path;
            // Non-blocking: a FIFO without a writer must not hang the open (it reads as empty).
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) throw FileError(path, errno);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string copy =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/norvik-inet-form-XXXXXX";
        const int out = ::mkstemp(copy.data());  // mode 0600
        if (out < 0) {
            const int error = errno;
            if (fd != STDIN_FILENO) ::close(fd);
            throw FileError(copy, error);
        }
        m_paths.push_back(copy);
        const int error = Copy(fd, out);
        if (fd != STDIN_FILENO) ::close(fd);
        if (::close(out) != 0 && error == 0) throw FileError(copy, errno);
        if (error != 0) throw FileError(error == -1 ? copy : path, error == -1 ? errno : error);
        return copy;
    }

private:
    // 0, the read error, or -1 with errno for a write error.
    static int Copy(int in, int out)
    {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return 0;
            if (!WriteAllTo(out, buffer, static_cast<std::size_t>(n))) return -1;
        }
    }

    std::vector<std::string> m_paths;
};

// A file part read from `source` but named after `shown` (the path the user gave).
void AddFilePart(EMimeDocFormData& doc, const Chaine& name, const std::string& source,
                 const std::string& shown)
{
    if (source == shown) {
        doc.AddFDFile(ReadableFile(source), name, Chaine(), Chaine());
        return;
    }
    EMimePartFile* part = doc.AddFile(ReadableFile(source), Chaine(), Chaine());
    part->Header().Add(EMimeHeaderLineContentDisposition().SetFile(
        name, shown == "-" ? Chaine("-") : EMimePartFile::GetFileName(Chaine(shown))));
}

struct FormOptions {
    // The parts in the order given: the option's name and its NAME=... argument.
    std::vector<std::pair<std::string, std::string>> parts;
    bool headerOnly = false;
};

int RunForm(const FormOptions& o)
{
    Spool spool;
    EMimeDocFormData doc;
    const bool headerOnly = o.headerOnly;
    for (const auto& [option, assignment] : o.parts) {
        std::string name;
        std::string value;
        if (!SplitAssignment(assignment, name, value))
            return UsageError("form", Tr("expected NAME=... after {1}", {option}));
        // Names are terminal text; values go out as the UTF-8 typed, their charset stated on
        // the part; paths are file names, passed as they are.
        if (option == "--field") {
            doc.AddFDData(Chaine(value), FromTerminal(name), Chaine("text/plain; charset=UTF-8"),
                          Chaine());
        } else if (option == "--file") {
            AddFilePart(doc, FromTerminal(name), spool.PathFor(value), value);
        } else {
            EMimeDoc* list = doc.AddFDFileList(FromTerminal(name));
            std::size_t start = 0;
            for (std::size_t comma = 0; comma != std::string::npos; start = comma + 1) {
                comma = value.find(',', start);
                const std::string path =
                    value.substr(start, comma == std::string::npos ? comma : comma - start);
                if (!path.empty())
                    list->AddFile(ReadableFile(spool.PathFor(path)), Chaine(), Chaine());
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
    FlushOut();
    return 0;
}

int RunMimeType(const std::string& path)
{
    // Only a file has a content type: a missing path, a folder or a FIFO (whose reading would
    // wait for a writer) is an error, as it is to file(1).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw FileError(path, errno);
    if (S_ISDIR(st.st_mode)) throw FileError(path, EISDIR);
    if (!S_ISREG(st.st_mode)) {
        const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                                                  : "not a file";
        throw std::runtime_error(Tr("{1}: not a regular file ({2})", {path, Tr(kind)}));
    }
    const std::string type = ToTerminal(EMimePartFile::GetContentType(Chaine(path)));
    WriteOut(type + "\n");
    FlushOut();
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
    if (args.empty()) return UsageError("status", Tr("expected a status line"));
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
    WriteOut("version: " + std::to_string(version / 256) + "." + std::to_string(version % 256) +
             "\ncode: " + std::to_string(static_cast<int>(status.Code())) +
             "\nreason: " + ToTerminal(status.Msg()) + "\nclass: " + ClassOf(status) +
             "\nline: " + ToTerminal(status.AsChaine()) + "\n");
    FlushOut();
    return 0;
}

void Define(CLI::App& tool)
{
    auto form = std::make_shared<FormOptions>();
    CLI::App* cmd = AddCommand(tool, "form",
                               "[--field NAME=VALUE]... [--file NAME=PATH]... "
                               "[--files NAME=PATH,PATH]... [--header-only]",
                               "write a multipart/form-data body to stdout and its header to "
                               "stderr (the header alone to stdout with --header-only)",
                               [] { return 0; });
    // The parts keep the order in which they were given, across the three options.
    SetAction(cmd, [form, cmd] {
        std::map<const CLI::Option*, std::size_t> taken;
        for (const CLI::Option* option : cmd->parse_order()) {
            if (option->get_name() == "--header-only") continue;
            form->parts.emplace_back(option->get_name(), option->results().at(taken[option]++));
        }
        return RunForm(*form);
    });
    for (const auto& [option, type, help] :
         {std::tuple{"--field", "NAME=VALUE", "a text field (UTF-8)"},
          std::tuple{"--file", "NAME=PATH", "a file part (PATH - is standard input)"},
          std::tuple{"--files", "NAME=PATH,PATH", "a list of files under one name"}})
        Needs(cmd->add_option(option, help)
                  ->type_name(type)
                  ->expected(1)
                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll),
              "NAME=...");
    cmd->add_flag("--header-only", form->headerOnly, "write only the header, to stdout");

    auto path = std::make_shared<std::string>();
    CLI::App* mime = AddCommand(tool, "mime", "type PATH", "MIME values of files");
    AddCommand(*mime, "type", "PATH",
               "print the content type given to a file (its extension, then its content)",
               [path] { return RunMimeType(*path); })
        ->add_option("PATH", *path, "the file")
        ->required();

    auto words = std::make_shared<Args>();
    AddCommand(tool, "status", "LINE",
               "parse an HTTP status line and print its version, code, reason and class",
               [words] { return RunStatus(*words); })
        ->add_option("LINE", *words, "the status line (several arguments are joined by a space)");
}

const Registration kMime(&Define);

}  // namespace
}  // namespace norvik::tool
