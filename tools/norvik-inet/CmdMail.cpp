// mail: reading an Internet mail file, its fields, texts and attachments; sending a mail
// through the background sender; listing the SMTP servers the user's settings name.
#include "Command.h"

#include <CLI/CLI.hpp>

#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/mail/EInternetMailSender.h>
#include <norvikinet/mail/ESMTPFinder.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/CFileException.h>
#include <norvikinet/platform/MessageLoop.h>
#include <norvikinet/platform/SignalWatch.h>
#include <norvikinet/platform/Terminal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
        // Where char is signed, a byte from 0x80 up would be negative and pass the test below
        // 0x20. The cast keeps accented letters as they are, while a CR becomes \x0D.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            out.AppendFormat("\\x%02X", static_cast<unsigned>(c));
        else
            out += static_cast<char>(c);
    }
    return out;
}

// The text is taken by value, so the caller's string is unchanged. A CR or LF that stands alone is
// left in place.
Chaine WithLineFeeds(Chaine text)
{
    text.Replace("\r\n", "\n");
    return text;
}

// Copies `file` to a new file in `folder`; an existing file there is never replaced.
void SaveCopy(CFile& file, const Chaine& folder, const Chaine& name)
{
    // modeCreateNew makes an existing name an error, thrown as a CFileException that RunMailRead
    // catches for this attachment.
    CFile copy(folder + "/" + name, CFile::modeCreateNew | CFile::modeWrite);
    // The document's file may stand at any position, so the copy starts by going back to its
    // beginning.
    file.Seek(0, 0);
    char buffer[65536];
    for (;;) {
        const unsigned int n = file.Read(buffer, sizeof buffer);
        if (n == 0) break;
        copy.Write(buffer, n);
    }
    copy.Close();
}

// Prints the fields, then the texts, then the attachments, saving these when a folder is given.
// The result is 1 when the mail cannot be opened or an attachment could not be saved, else 0.
int RunMailRead(const std::string& path, const std::string& saveDir)
{
    CInternetMailDoc doc;
    const Chaine native = FromTerminal(path);
    // The type is tested first, so a folder, pipe or device is refused without being opened.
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
        // ReverseFind gives -1 when there is no slash, and Mid(0) then keeps the whole string. For
        // "/tmp/x/photo.jpg" the last slash is at 6, so the name starts at 7: "photo.jpg".
        const Chaine name = filePath.Mid(filePath.ReverseFind('/') + 1);
        // The name is escaped for display here, while SaveCopy receives it unescaped. The cast
        // gives the length the type that %llu requires.
        WriteOut(ToTerminal(Chaine::Format("\n--- file %d: %s (%llu bytes) ---\n", i + 1,
                                           OneLine(name).c_str(),
                                           static_cast<unsigned long long>(file->GetLength()))));
        if (saveDir.empty()) continue;
        // Errors are caught per attachment, so one that cannot be saved does not stop the rest
        // from being listed and saved. If two had the same name, the second would fail here and
        // the exit status would be 1.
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

// eSecurityNone leaves the switch and gives the empty string; DescribeCandidate tests for it
// beforehand, so no stray space is printed. Without a default label, a compiler can warn when a
// new value is not handled.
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
    // With port 587, STARTTLS and a user, the result is "mail.example.org:587 starttls user anna".
    // Port 0 means that none was named, and the colon is then left out as well.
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

// Having no candidate is an error with status 1, reported on stderr, so that a script reading the
// list gets empty output.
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

// The parser fills this before RunMailSend runs. An empty string or list stands for an option that
// was not given, and the checks there rely on it.
struct SendOptions {
    std::string from;
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::string subject;
    std::string text;
    std::string textFile;
    std::vector<std::string> attach;
    std::string server;
    std::string tls;
    std::string user;
    std::string caFile;
};

// The help texts in Define spell this name out, so a change here has to be made there too.
constexpr const char* kPasswordVariable = "NORVIK_SMTP_PASSWORD";

// The password of `user` at `server`: the environment's, else typed on the terminal.
bool AskPassword(const ESMTPFinder::sCandidate& c, Chaine& password)
{
    // A variable that is set but empty counts as absent, and the user is asked instead.
    if (const char* env = std::getenv(kPasswordVariable); env != nullptr && *env != '\0') {
        password = FromTerminal(env);
        return true;
    }
    std::string typed;
    // The prompt names the user and the server, since without --server the candidate comes from
    // the user's settings and not from the command line.
    const std::string prompt = Tr("Password for {1} at {2}: ",
                                  {ToTerminal(OneLine(c.user)), ToTerminal(OneLine(c.server))});
    if (!platform::ReadSecretFromTerminal(prompt.c_str(), typed)) return false;
    password = FromTerminal(typed);
    typed.assign(typed.size(), '\0');
    return true;
}

// "HOST" or "HOST:PORT" into the candidate; false when the port is not 1 to 65535.
bool ParseServer(const std::string& text, ESMTPFinder::sCandidate& c)
{
    // The last colon separates the port: "mail.example.org:587" gives that host and 587. Without a
    // colon, c.port keeps the value it came with.
    const std::size_t colon = text.rfind(':');
    std::string host = text;
    if (colon != std::string::npos) {
        const std::string port = text.substr(colon + 1);
        host = text.substr(0, colon);
        // At most five characters, digits alone, keep std::stoi from throwing: the largest value
        // is 99999, which fits an int. The range test after it then refuses 0 and 65536 to 99999;
        // "00025" passes as 25.
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        c.port = std::stoi(port);
        if (c.port < 1 || c.port > 65535) return false;
    }
    if (host.empty()) return false;
    // The server is stored after the checks, but c.port may already have been written when false
    // is returned, so the caller must drop the candidate in that case.
    c.server = FromTerminal(host);
    c.source = "--server";
    return true;
}

// These are keys for Tr, which puts the server in place of {1}. The failed state gets no {1}, and
// the observer in RunMailSend does not print it, because the reason follows on stderr once the
// sender has finished.
const char* StatusText(eEMailSenderStatus status)
{
    switch (status) {
        case eEMailSenderConnecting:
            return "connecting to {1}";
        case eEMailSenderSending:
            return "sending through {1}";
        case eEMailSenderDisconnecting:
            return "disconnecting from {1}";
        case eEMailSenderReady:
            return "sent through {1}";
        case eEMailSenderCancelled:
            return "cancelled";
        case eEMailSenderFailed:
            break;
    }
    return "failed";
}

// Works in three stages: check the options, build the whole mail, then start the sender and run
// this thread's loop until it is done. Option errors and unreadable files return before a sender
// exists, so nothing is sent with a part missing. The result is 0 when the last status reported is
// eEMailSenderReady.
int RunMailSend(const SendOptions& o)
{
    static const char* const kCommand = "mail send";
    ESMTPFinder::sCandidate given;
    if (!o.server.empty() && !ParseServer(o.server, given))
        return UsageError(kCommand, Tr("--server needs HOST or HOST:PORT (port 1 to 65535)"));
    if (o.tls == "starttls")
        given.security = ESMTPClient::eSecurityStartTls;
    else if (o.tls == "tls")
        given.security = ESMTPClient::eSecurityTls;
    else if (!o.tls.empty())
        return UsageError(kCommand, Tr("--tls is starttls or tls"));
    // Without --server, `given` is never passed to the sender, so a --tls or --user would be
    // silently ignored; it is refused instead.
    if ((!o.tls.empty() || !o.user.empty()) && o.server.empty())
        return UsageError(kCommand, Tr("--tls and --user go with --server"));
    // Credentials never cross an unencrypted connection.
    if (!o.user.empty() && o.tls.empty())
        return UsageError(kCommand, Tr("--user needs --tls starttls or --tls tls"));
    given.user = FromTerminal(o.user);
    if (!o.caFile.empty() && o.tls.empty())
        return UsageError(kCommand, Tr("--ca-file goes with --tls"));
    given.caFile = FromTerminal(o.caFile);

    CInternetMailDoc doc;
    // The document has to be started before the setters below fill it.
    doc.OnNewDocument();
    doc.SetFrom(FromTerminal(o.from).c_str());
    for (const std::string& to : o.to) doc.AddTo(FromTerminal(to).c_str());
    Chaine cc;
    for (const std::string& c : o.cc) cc += (cc.IsEmpty() ? "" : ", ") + FromTerminal(c);
    if (!cc.IsEmpty()) doc.SetHeaderFieldValue("Cc", cc);
    if (!o.subject.empty()) doc.SetSubject(FromTerminal(o.subject).c_str());
    if (!o.textFile.empty()) {
        const Chaine path = FromTerminal(o.textFile);
        std::string bytes;
        // `read` carries the outcome through the block: false from the type test skips both the
        // opening and the loop. An empty file leaves it true and gives an empty text.
        bool read = CFile::TypeOf(path) == CFile::FileType::regular;
        try {
            CFile file;
            read = read && file.Open(path, CFile::modeRead);
            char buffer[65536];
            for (unsigned int n; read && (n = file.Read(buffer, sizeof buffer)) != 0;)
                bytes.append(buffer, n);
        } catch (const CFileException&) {
            // An error halfway through discards what was read so far, so a truncated text is not
            // sent.
            read = false;
        }
        if (!read) {
            std::fprintf(stderr, "norvik-inet: %s: %s\n", o.textFile.c_str(),
                         Tr("cannot be read").c_str());
            return 1;
        }
        // The conversion waits for the whole file, because a UTF-8 character may lie across the
        // border of two 65536-byte blocks.
        doc.SetText(FromTerminal(bytes).c_str());
    } else if (!o.text.empty()) {
        doc.SetText(FromTerminal(o.text).c_str());
    }
    for (const std::string& path : o.attach) {
        // Success is judged by the count: if AddFile leaves it unchanged, the file was not taken.
        // The comma expression calls AddFile before comparing, and the type test keeps it from
        // running on anything but a regular file.
        const int before = doc.GetFilesCount();
        const Chaine native = FromTerminal(path);
        if (CFile::TypeOf(native) != CFile::FileType::regular ||
            (doc.AddFile(native.c_str()), doc.GetFilesCount() == before)) {
            std::fprintf(stderr, "norvik-inet: %s: %s\n", path.c_str(),
                         Tr("cannot be read").c_str());
            return 1;
        }
    }

    platform::MessageLoop& loop = platform::MessageLoop::Current();
    // Declared before the signal watch, whose callback refers to it: destruction runs in reverse
    // order, so the watch is gone before the sender is.
    EInternetMailSender sender;
    // Ctrl-C cancels the send; watched before the sender's thread starts, which inherits the
    // blocked signals.
    platform::SignalWatch signals(
        loop, {platform::SignalWatch::kInterrupt, platform::SignalWatch::kTerminate},
        [&sender](int) { sender.Cancel(); });
    // With --server, this one candidate is the whole list. The servers, the password source and
    // the observer are all set before Send starts the work.
    if (!o.server.empty()) sender.SetServers({given});
    sender.SetPasswordSource(&AskPassword);
    // Every step, in order, as the sender reports it on this thread's loop.
    eEMailSenderStatus shown = eEMailSenderReady;
    // "-" differs from an empty or real server name, so the first report is not mistaken for a
    // repeat, whatever its status.
    Chaine shownServer = "-";
    sender.SetStatusObserver([&](eEMailSenderStatus status, const Chaine& server) {
        // A report equal to the last one is dropped. The same status with another server is shown,
        // so a move from one candidate to the next stays visible.
        if (status == shown && server == shownServer) return;
        shown = status;
        shownServer = server;
        if (status == eEMailSenderConnecting && server.IsEmpty())
            WriteOut(Tr("looking for an SMTP server") + "\n");
        else if (status != eEMailSenderFailed)
            WriteOut(Tr(StatusText(status), {ToTerminal(OneLine(server))}) + "\n");
        // Flushed at each step, so that progress appears at once even when the output is a pipe.
        FlushOut();
    });
    if (!sender.Send(&doc)) {
        std::fprintf(stderr, "norvik-inet: %s\n", Tr("the sending thread did not start").c_str());
        return 1;
    }
    while (!sender.IsFinished()) loop.RunOnce(std::chrono::milliseconds(100));
    sender.Wait();
    // Reports may still be queued when IsFinished turns true. They are run here without waiting,
    // because `shown` decides the exit status below and must hold the last one.
    while (loop.RunOnce(std::chrono::milliseconds(0)) > 0) {
    }
    if (shown == eEMailSenderReady) return 0;
    // The observer has already printed "cancelled", so no error text is added.
    if (shown == eEMailSenderCancelled) return 1;
    Chaine refused;
    // The most specific cause is printed first: a refused recipient, then the absence of a server
    // when there is no failure text, then the text itself.
    sender.GetRefusedDest(refused);
    const Chaine reason = sender.GetFailureText();
    if (!refused.IsEmpty())
        std::fprintf(
            stderr, "norvik-inet: %s\n",
            Tr("the server refused the recipient {1}", {ToTerminal(OneLine(refused))}).c_str());
    else if (reason.IsEmpty())
        std::fprintf(stderr, "norvik-inet: %s\n",
                     Tr("no SMTP server to send through (see norvik-inet mail find)").c_str());
    else
        std::fprintf(stderr, "norvik-inet: %s\n",
                     Tr("the mail was not sent: {1}", {ToTerminal(OneLine(reason))}).c_str());
    return 1;
}

void Define(CLI::App& tool)
{
    // The parser writes into these strings and runs the handlers after Define has returned. The
    // handlers hold shared pointers by value, which keeps the strings alive until then; plain
    // locals would leave dangling references.
    auto path = std::make_shared<std::string>();
    auto saveDir = std::make_shared<std::string>();
    CLI::App* mail =
        AddCommand(tool, "mail", "read FILE.eml [--save-dir D] | send --from A --to B ... | find",
                   "Internet mail");
    CLI::App* read = AddCommand(
        *mail, "read", "FILE.eml [--save-dir D]",
        "print a mail's fields and texts and list its attachments (saved into D with --save-dir, "
        "never replacing a file there)",
        [path, saveDir] { return RunMailRead(*path, *saveDir); });
    read->add_option("FILE", *path, "the mail file (RFC 822 / MIME source)")->required();
    Needs(read->add_option("--save-dir", *saveDir, "the folder that receives the attachments"),
          "a folder");
    auto send = std::make_shared<SendOptions>();
    CLI::App* sendCommand = AddCommand(
        *mail, "send",
        "--from A --to B [--cc C] [--subject S] [--text T | --text-file F] [--attach PATH]... "
        "[--server HOST[:PORT]] [--tls starttls|tls] [--user U] [--ca-file F]",
        "send a mail in the background, through --server or else the first server of this "
        "user's settings that answers (see mail find), showing each step; the password comes "
        "from NORVIK_SMTP_PASSWORD or is asked on the terminal",
        [send] { return RunMailSend(*send); });
    Needs(sendCommand->add_option("--from", send->from, "the sender's address")->required(),
          "an address");
    Needs(sendCommand->add_option("--to", send->to, "a recipient (repeatable)")->required(),
          "an address");
    Needs(sendCommand->add_option("--cc", send->cc, "a recipient in copy (repeatable)"),
          "an address");
    Needs(sendCommand->add_option("--subject", send->subject, "the subject"), "a text");
    // The option is kept so that --text-file can exclude it. RunMailSend therefore does not have
    // to decide between two texts, although its order of tests would prefer the file.
    CLI::Option* text = Needs(sendCommand->add_option("--text", send->text, "the text"), "a text");
    Needs(sendCommand->add_option("--text-file", send->textFile, "the text, from a UTF-8 file")
              ->excludes(text),
          "a file");
    Needs(sendCommand->add_option("--attach", send->attach, "a file to attach (repeatable)"),
          "a file");
    // The default ports named in this help are not filled in by ParseServer or RunMailSend, which
    // leave a missing port as the candidate had it.
    Needs(sendCommand->add_option("--server", send->server,
                                  "the SMTP server (default port 25, 465 with --tls tls)"),
          "HOST[:PORT]");
    // The parser accepts any word here; RunMailSend compares it with the two valid ones and
    // reports the rest as a usage error.
    Needs(sendCommand->add_option("--tls", send->tls,
                                  "starttls: upgrade the connection; tls: TLS from the start"),
          "starttls or tls");
    Needs(sendCommand->add_option("--user", send->user,
                                  "log in as this user (needs --tls; the password from "
                                  "NORVIK_SMTP_PASSWORD or the terminal)"),
          "a user name");
    Needs(sendCommand->add_option("--ca-file", send->caFile,
                                  "trust the CA certificates of this PEM file instead of the "
                                  "system's (with --tls)"),
          "a file");
    AddCommand(*mail, "find", "",
               "list the SMTP servers that this user's settings name, in the order they are "
               "tried, each with where it came from",
               [] { return RunMailFind(); });
}

// Constructed during static initialization, before main; this object is the one place that hands
// Define over, so removing it would drop the mail command.
const Registration kMail(&Define);

}  // namespace
}  // namespace norvik::tool
