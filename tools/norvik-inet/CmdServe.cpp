// serve: the embedded server on the main thread's loop, the way an application embeds it: the
// files of a folder (a sample with an HTML page, an HTML form and a PDF form by default) and a
// form page at /form that echoes the fields it receives as XFDF. Prints its URL, every intrusion
// notice as one line and every log record as it is written; Ctrl-C stops it cleanly.
#include "Command.h"
#include "FormFields.h"
#include "ServeGui.h"

#include <CLI/CLI.hpp>

#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/http_server/EHTTPServer.h>
#include <norvikinet/http_server/EHTTPServerPageBase.h>
#include <norvikinet/http_server/EHTTPServerPageStaticFile.h>
#include <norvikinet/platform/MessageLoop.h>
#include <norvikinet/platform/SignalWatch.h>
#include <norvikinet/platform/SockAddrIn.h>
#include <norvikinet/platform/SystemError.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#ifndef NORVIKINET_SERVE_SAMPLE_SOURCE
#define NORVIKINET_SERVE_SAMPLE_SOURCE ""
#endif
#ifndef NORVIKINET_SERVE_SAMPLE_INSTALLED
#define NORVIKINET_SERVE_SAMPLE_INSTALLED ""
#endif

namespace norvik::tool {
namespace {

// Option values shared between Define, whose options write into these fields, and RunServe, which
// reads them once parsing is done.
struct ServeOptions {
    // 0 lets the system choose a port, so code that needs the real number asks the server for it
    // after the start.
    int port = 8080;
    // Empty means that --root was not given, and RunServe then takes the folder DefaultRoot finds.
    std::string root;
    bool allowRemote = false;
    // A negative value means no limit was asked for and leaves the server's own setting untouched.
    // 0 counts as a given limit.
    long long maxRequest = -1;
    int backlog = EHTTPServer::kDefaultBacklog;
    bool gui = false;
};

// Lines go out at once: the terminal (or a test reading the pipe) sees each as it happens.
void PrintNow(const std::string& line)
{
    WriteOut(line + "\n");
    FlushOut();
}

const char* IntrusionName(std::int32_t type)
{
    switch (type) {
        case sIntrusionInfos::IntrusionRemote:
            return "IntrusionRemote (a client of another machine)";
        case sIntrusionInfos::IntrusionSyntax:
            return "IntrusionSyntax (a malformed request line)";
        case sIntrusionInfos::IntrusionInvalidRequest:
            return "IntrusionInvalidRequest (no such page, or a method it does not allow)";
        case sIntrusionInfos::IntrusionInvalidReferer:
            return "IntrusionInvalidReferer (a Referer of another host)";
        case sIntrusionInfos::IntrusionInconsistentHeader:
            return "IntrusionInconsistentHeader (a header the page refused)";
        case sIntrusionInfos::IntrusionRequestTooLarge:
            return "IntrusionRequestTooLarge (a body above the limit)";
        default:
            return "intrusion of an unknown kind";
    }
}

// Text from the client, shown on one line: control characters as «\xNN», at most 200 bytes.
std::string Shown(const Chaine& text)
{
    // The result is built byte by byte, so a line feed sent by a client comes out as the four
    // characters \x0A and cannot start a second line in the output.
    std::string out;
    for (int i = 0; i < text.GetLength() && out.size() < 200; ++i) {
        // The cast matters where char is signed: a byte from 0x80 up would be negative there,
        // compare below 0x20 and be escaped as if it were a control character.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out.size() >= 200) out += "...";
    // A NUL in the text has already become \x00 here, so going through c_str() loses nothing.
    return ToTerminal(Chaine(out.c_str()));
}

// Connects the server's notices to the terminal and, when gui is set, to the dialogs. RunServe
// sets gui before Start and reads vetoed after it.
class ServeServer : public EHTTPServer {
public:
    explicit ServeServer(unsigned short port) : EHTTPServer(port) {}

    void NotifyIntrusion(const sIntrusionInfos& infos) override
    {
        std::string line = "intrusion: ";
        line += IntrusionName(infos.type);
        line += " from " + ToTerminal(platform::DottedAddressOf(
                               const_cast<platform::SockAddrStorage&>(infos.address).Get()));
        // With neither a method nor a URI there is nothing to name, and the line ends after the
        // address.
        if (!infos.method.IsEmpty() || !infos.uri.IsEmpty()) {
            line += ": " + Shown(infos.method) + " " + Shown(infos.uri);
        }
        if (infos.type == sIntrusionInfos::IntrusionInvalidReferer) {
            line += " (Referer: " + Shown(infos.header.Referer().AsChaine(false, true)) + ")";
        }
        if (infos.type == sIntrusionInfos::IntrusionRequestTooLarge) {
            // A declared length can be quoted back. Without the header there is no such figure, so
            // the line gives only the limit that the bytes sent went beyond.
            line += infos.header.Exist("Content-Length")
                        ? " (Content-Length: " + std::to_string(infos.header.ContentLength()) +
                              ", at most " + std::to_string(MaxRequestLength()) + ")"
                        : " (no Content-Length, more than " + std::to_string(MaxRequestLength()) +
                              " bytes sent)";
        }
        PrintNow(line);
        // The line is printed first, so the terminal has it before the dialog side is called.
        if (gui != nullptr) gui->NotifyIntrusion(infos);
    }
    bool NotifyStart() override
    {
        // Without a gui the test stops at the null pointer, vetoed stays false and the start goes
        // on. The answer is kept so that RunServe can tell a cancelled start from a failed one.
        vetoed = gui != nullptr && !gui->NotifyStart();
        return !vetoed;
    }
    // Not owned: it points into RunServe's unique_ptr, which is declared before the server and so
    // outlives it.
    ServeGui* gui = nullptr;  // --gui: the notices as dialogs
    bool vetoed = false;      // Annuler on the start notice
    void NotifyErrorStart(int error) override
    {
        Chaine text;
        // If the system has no text for the code, its number is shown instead, for example "error
        // 98".
        if (!platform::SystemErrorText(static_cast<unsigned long>(error), text)) {
            text = Chaine::Format("error %d", error);
        }
        PrintNow("norvik-inet: cannot listen on port " + std::to_string(Port()) + ": " +
                 ToTerminal(text));
    }
};

// "/" is the sample's index page; every other path is a file of the folder.
class FolderPage : public EHTTPServerPageStaticFile {
public:
    using EHTTPServerPageStaticFile::EHTTPServerPageStaticFile;
    class Session : public CStaticFileSession {
    public:
        explicit Session(FolderPage& page) : CStaticFileSession(page) {}
        bool SetURL(const EInetURL& url, const Chaine& method) override
        {
            // Only a reference of exactly "/" is rewritten; anything else reaches the static file
            // session unchanged.
            if (url.Reference() != "/") return CStaticFileSession::SetURL(url, method);
            // The URL comes in as a const reference, so the index path is set on a copy.
            EInetURL index(url);
            index.SetReference("/index.html", false, true);
            return CStaticFileSession::SetURL(index, method);
        }
    };
    CSessionBase* AllocSession() override { return new Session(*this); }
};

// POST /form: the fields of an url-encoded, form-data or XFDF body, sent back as XFDF.
class FormPage : public EHTTPServerPageBase {
public:
    FormPage() : EHTTPServerPageBase("POST") {}
    // Carries the fields of one request from SetFullRequest, which parses the body, to SendPage,
    // which writes them out again.
    class Session : public CSessionBase {
    public:
        explicit Session(FormPage& page) : CSessionBase(page) {}
        bool SetFullRequest(EHTTPReadRequest& request) override
        {
            const EHTTPHeader& header = *HeaderRequest();
            // Without a Content-Length the body runs until the client ends its side; the
            // server's maximum request length bounds it either way (403 beyond it).
            request.ExtractAll();
            // A request without a Content-Type passes an empty type, leaving it to ParseFormBody
            // to accept or reject the body.
            const Chaine type =
                header.Exist("Content-Type") ? header["Content-Type"].Value() : Chaine();
            // Read only after ExtractAll, since the parser needs the whole body. The view below
            // takes an explicit length, so a NUL inside the body does not cut it short.
            const Chaine& body = request.Body();
            if (!ParseFormBody(
                    std::string_view(type),
                    std::string_view(body.c_str(), static_cast<std::size_t>(body.GetLength())),
                    m_fields)) {
                // Answers 415 for a body that cannot be parsed, and returns before the base class
                // takes the request as complete.
                SetError(EHTTPStatusLine::UnsupportedMediaType);
                return false;
            }
            return CSessionBase::SetFullRequest(request);
        }
        void SendPage(EHTTPSendResponse& response) override
        {
            const std::string xfdf = WriteXfdf(m_fields);
            SendRawData(response, Chaine(xfdf.data(), static_cast<int>(xfdf.size())),
                        "application/vnd.adobe.xfdf", Chaine());
        }

    private:
        std::vector<FormField> m_fields;
    };
    // A new session for each call keeps the fields of one form from mixing with those of another.
    CSessionBase* AllocSession() override { return new Session(*this); }
};

// Prints the records the log gains, as they are written (the log file is the record).
class LogFollower {
public:
    // Starts at the log's present end, so records from earlier runs are not printed. If the size
    // cannot be read, for instance because the file does not exist yet, it starts at 0.
    explicit LogFollower(std::string path) : m_path(std::move(path))
    {
        std::error_code ec;
        const auto size = std::filesystem::file_size(m_path, ec);
        m_offset = ec ? 0 : static_cast<std::uintmax_t>(size);
    }
    // Opens the file anew at each call, so a log replaced under the same path is picked up. A log
    // that cannot be opened is tried again at the next call.
    void Poll()
    {
        std::ifstream in(m_path, std::ios::binary);
        if (!in) return;
        in.seekg(0, std::ios::end);
        const auto size = static_cast<std::uintmax_t>(in.tellg());
        if (size < m_offset) m_offset = 0;  // replaced or cut: read it from the start
        if (size == m_offset) return;
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::string chunk(static_cast<std::size_t>(size - m_offset), '\0');
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The file may have shrunk since its size was taken, so only the bytes really read are
        // kept and added to the offset.
        chunk.resize(static_cast<std::size_t>(in.gcount()));
        // A record may be caught half written. With the offset at 100 and the size at 130, 30
        // bytes are read; if the last line feed is the 25th, the 5 bytes after it wait here while
        // the offset moves to 130, and the next call completes them.
        m_pending += chunk;
        m_offset += chunk.size();
        // The records gained since the last look, printed in one write.
        std::string printed;
        std::size_t start = 0, end;
        while ((end = m_pending.find('\n', start)) != std::string::npos) {
            std::string_view line(m_pending.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Skips empty lines, lines starting with "#" and the "DATE," column line; rfind with
            // position 0 tests the start of the line only.
            if (!line.empty() && line[0] != '#' && line.rfind("DATE,", 0) != 0) {
                printed.append("log: ").append(line).append(1, '\n');
            }
            start = end + 1;
        }
        // Done after the loop because each line is a view into m_pending. What stays is the
        // unfinished last line.
        m_pending.erase(0, start);
        if (!printed.empty()) {
            WriteOut(printed);
            FlushOut();
        }
    }

private:
    std::string m_path;
    std::uintmax_t m_offset = 0;
    std::string m_pending;
};

// Tries the installed sample before the one in the source tree, and takes a folder only if it
// holds an index.html, the page that "/" leads to. An empty result makes RunServe ask for --root.
std::string DefaultRoot()
{
    for (const char* dir : {NORVIKINET_SERVE_SAMPLE_INSTALLED, NORVIKINET_SERVE_SAMPLE_SOURCE}) {
        std::error_code ec;
        if (*dir != '\0' &&
            std::filesystem::is_regular_file(std::string(dir) + "/index.html", ec)) {
            return dir;
        }
    }
    return {};
}

int RunServe(const ServeOptions& o)
{
    // Checked before the cast to unsigned short below, where 65536 would turn into 0 and silently
    // mean a port chosen by the system.
    if (o.port < 0 || o.port > 65535) return UsageError("serve", "--port must be 0 to 65535");
    std::string root = o.root.empty() ? DefaultRoot() : o.root;
    std::error_code ec;
    if (root.empty() || !std::filesystem::is_directory(root, ec)) {
        return UsageError("serve", root.empty() ? "no sample folder found: give --root DIR"
                                                : "--root is not a folder: " + root);
    }
    // Makes the path absolute and resolves its links, so the folder printed is the one really
    // served.
    root = std::filesystem::canonical(root, ec).string();
    // Tested before the loop, the signals or the server are set up, so refusing here leaves
    // nothing to undo.
    if (o.gui && !GuiUnavailableReason().empty()) {
        std::fprintf(stderr, "norvik-inet: serve --gui: %s\n", GuiUnavailableReason().c_str());
        return 1;
    }
    // Declared ahead of the signal watch because its handler captures this pointer by reference;
    // it stays null until the dialogs are created.
    std::unique_ptr<ServeGui> gui;

    auto& loop = platform::MessageLoop::Current();
    // Before any worker thread exists, so that they inherit the blocked signals.
    int stopSignal = 0;
    platform::SignalWatch signals(
        loop, {platform::SignalWatch::kInterrupt, platform::SignalWatch::kTerminate},
        [&](int signal) {
            // Only the first signal asks for the end; later ones are just recorded. With the
            // dialogs, the Qt application drives the loop, so the request has to go through it.
            if (stopSignal == 0) gui ? gui->Quit() : loop.Quit(0);
            stopSignal = signal;
        });
    // After the signals are blocked (Qt starts threads) and before the server: the Qt
    // application drives the loop the server runs on.
    if (o.gui) gui = std::make_unique<ServeGui>();

    ServeServer server(static_cast<unsigned short>(o.port));
    server.SetSoftware("norvik-inet", "1.0");
    server.SetRefuseRemote(!o.allowRemote);
    // The value is capped before it is narrowed: with a 32-bit unsigned int, 4294967296 would
    // otherwise wrap to 0.
    if (o.maxRequest >= 0) {
        server.SetMaxRequestLength(static_cast<unsigned int>(
            std::min<long long>(o.maxRequest, EHTTPServer::kNoRequestLimit)));
    }
    server.SetCloseWait(2);
    server.SetBacklog(o.backlog);
    // Must be set before Start, or the start notice would find no gui and could not be cancelled.
    server.gui = gui.get();
    server.SetPageHandler(EInetURL("/form"), new FormPage, true);
    server.SetPageHandler(new FolderPage(EInetURL("/"), FromTerminal(root)), true);
    // A port that cannot be listened on is reported by NotifyErrorStart, so only the cancelled
    // start needs a line here.
    if (!server.Start()) {
        if (server.vetoed) PrintNow("The start was cancelled on the start notice.");
        return 1;
    }

    LogFollower follower(ToTerminal(server.Log().FilePath()));
    loop.SetTimer(0, std::chrono::milliseconds(100),
                  [&](platform::MessageLoop::TimerId) { follower.Poll(); });

    // Uses the server's port, not the option, which is still 0 when the system chose one.
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    PrintNow("Serving " + root + " at " + url);
    PrintNow("  " + url + "form.html  an HTML form, " + url +
             "form.pdf  a PDF form; both post to " + url + "form");
    PrintNow(std::string("  remote clients: ") + (o.allowRemote ? "served" : "refused") +
             "; largest request: " +
             (o.maxRequest >= 0 ? std::to_string(server.MaxRequestLength()) + " bytes"
                                : std::string("no limit")));
    PrintNow("  log: " + ToTerminal(server.Log().FilePath()));
    PrintNow("Try an intrusion: curl -i " + url + "nothing   or   curl -i -e http://example.com/ " +
             url + "index.html");
    PrintNow("Ctrl-C stops the server.");

    // Blocks here until the signal handler, or whatever else ends the loop, makes it return.
    gui ? gui->Run() : loop.Run();
    PrintNow("Stopping: waiting for the connections in progress.");
    server.Stop();
    // The timer no longer fires once the loop has returned, so this last look prints the records
    // written while the server was stopping.
    follower.Poll();
    PrintNow("Stopped.");
    return 0;
}

void Define(CLI::App& tool)
{
    // Shared with the command's action, which keeps the struct alive after Define returns; the
    // options hold references to its fields.
    auto o = std::make_shared<ServeOptions>();
    CLI::App* serve = AddCommand(
        tool, "serve", "[--port N] [--root DIR] [--allow-remote] [--max-request N] [--gui]",
        "run the embedded HTTP server: the files of DIR (a sample by default) and a form page "
        "at /form answering with the fields it receives as XFDF; prints each intrusion and each "
        "log record; Ctrl-C stops it",
        [o] { return RunServe(*o); });
    Needs(serve->add_option("--port", o->port, "the port (0: the system chooses; default 8080)"),
          "a port number");
    Needs(serve->add_option("--root", o->root, "the folder to serve (default: the sample)"),
          "a folder");
    serve->add_flag("--gui", o->gui,
                    "show the start notice and each intrusion notice as dialogs (needs a "
                    "display and the dialogs library)");
    serve->add_flag("--allow-remote", o->allowRemote,
                    "serve clients of other machines too (refused by default)");
    Needs(serve->add_option("--max-request", o->maxRequest,
                            "the largest request body in bytes (larger ones are refused)"),
          "a number of bytes");
    Needs(
        serve->add_option("--backlog", o->backlog, "the listening socket's backlog (default 128)"),
        "a number of connections");
}

const Registration kServe(&Define);

}  // namespace
}  // namespace norvik::tool
