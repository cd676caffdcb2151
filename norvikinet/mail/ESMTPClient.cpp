// The SMTP client: the dialogue, its statuses and its cancellation; TLS and AUTH on request.
#include <norvikinet/mail/ESMTPClient.h>

#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/platform/CArchive.h>
#include <norvikinet/platform/CFileException.h>
#include <norvikinet/platform/CSocketFile.h>
#include <norvikinet/platform/CStringArray.h>
#include <norvikinet/streams/EBase64.h>
#include <norvikinet/streams/EInetOStream.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace norvik {

namespace {

using platform::CArchive;
using CString = platform::CString;
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int kReplyReady = 220;
constexpr int kReplyOk = 250;
constexpr int kReplyAuthenticated = 235;
constexpr int kReplyContinue = 334;
constexpr int kReplyStartData = 354;
// One fixed mask for any secret, so the copied dialogue does not show its length either.
constexpr const char* kMasked = "****";

bool HasLineBreak(std::string_view text) noexcept
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The number at the start of a reply line, as atoi reads it (clamped instead of overflowing).
int ReplyCode(const CString& line)
{
    // Text without a leading number gives 0, which matches none of the expected codes; "250-SIZE"
    // gives 250.
    const long value = std::strtol(line.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The keyword of an EHLO extension line and its parameters, upper-cased ("AUTH PLAIN LOGIN").
CString Extension(const CString& line)
{
    // Skips the three digits and the separator: "250-auth plain" becomes "AUTH PLAIN". A line of
    // four characters or fewer gives an empty text.
    CString text = line.GetLength() > 4 ? line.Mid(4) : CString();
    text.Trim();
    text.MakeUpper();
    return text;
}

bool Offers(const std::vector<CString>& extensions, std::string_view keyword)
{
    for (const CString& e : extensions) {
        // The keyword must be the whole entry or be followed by a space, so a longer word that
        // merely begins with it does not count. Entries are upper-cased by Extension, so the
        // keyword must be given in upper case.
        if (e == keyword || e.StartsWith(CString(keyword) + " ")) return true;
    }
    return false;
}

// True when the AUTH extension names `mechanism`.
bool OffersAuth(const std::vector<CString>& extensions, std::string_view mechanism)
{
    for (const CString& e : extensions) {
        // Some servers write the list with "=" instead of a space. Both prefixes are five
        // characters long, which is what the substr below removes.
        if (!e.StartsWith("AUTH ") && !e.StartsWith("AUTH=")) continue;
        const std::string_view v = e.view().substr(5);
        std::size_t at = 0;
        while (at < v.size()) {
            // At the last word find gives npos, and min turns it into the end of the text. For
            // "PLAIN LOGIN" the words are 0 to 5 and 6 to 11; then at is 12 and the loop ends.
            // Whole words are compared, so "PLAIN" does not match inside a longer name.
            const std::size_t end = std::min(v.find(' ', at), v.size());
            if (v.substr(at, end - at) == mechanism) return true;
            at = end + 1;
        }
    }
    return false;
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) noexcept
{
    // Writes through volatile must be carried out; plain writes to memory that is not read again
    // could be optimised away.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

}  // namespace

ESMTPClient::ESMTPClient() = default;

ESMTPClient::~ESMTPClient()
{
    // A connection still open is ended properly with QUIT, which may wait for the server's answer.
    if (IsConnected()) Disconnect();
    Wipe(m_password);
}

// --- statuses, settings, the lock ---------------------------------------------------------

int ESMTPClient::SetStatus(eSMTPClientStatus status)
{
    Lock lock(m_lock);
    // After a cancel, the two end states both read as cancelled. Other statuses are still stored
    // as given, and the result 0 tells the caller to stop.
    if (m_cancelled && (status == eSMTPClientError || status == eSMTPClientDisconnected)) {
        m_status = eSMTPClientCancelled;
    } else {
        m_status = status;
    }
    return m_cancelled ? 0 : 1;
}

eSMTPClientStatus ESMTPClient::GetStatus()
{
    Lock lock(m_lock);
    return m_status;
}

ESMTPClient::CString ESMTPClient::GetRefusedDest()
{
    Lock lock(m_lock);
    return m_refusedDest;
}

int ESMTPClient::IsConnected()
{
    Lock lock(m_lock);
    // The socket file exists from the end of the TCP connect (and of the implicit TLS handshake)
    // until ReleaseArchives, so this is already true while the greeting is awaited.
    return m_socketFile != nullptr && m_status != eSMTPClientDisconnecting ? 1 : 0;
}

void ESMTPClient::SetTerminal(EInetOStream* terminal)
{
    Lock lock(m_lock);
    m_terminal = terminal;
}

void ESMTPClient::SetSecurity(eSecurity security)
{
    Lock lock(m_lock);
    m_security = security;
}

ESMTPClient::eSecurity ESMTPClient::GetSecurity()
{
    Lock lock(m_lock);
    return m_security;
}

void ESMTPClient::SetCredentials(const char* user, const char* password)
{
    Lock lock(m_lock);
    // The old password is overwritten first, as assigning a new string need not erase the old
    // characters. Without a user no password is kept.
    Wipe(m_password);
    m_user = user != nullptr ? user : "";
    if (!m_user.IsEmpty() && password != nullptr) m_password = password;
}

void ESMTPClient::SetCAFile(const char* path)
{
    Lock lock(m_lock);
    m_caFile = path != nullptr ? path : "";
}

ESMTPClient::eFailure ESMTPClient::GetFailure()
{
    Lock lock(m_lock);
    return m_failure;
}

ESMTPClient::CString ESMTPClient::GetFailureText()
{
    Lock lock(m_lock);
    return m_failureText;
}

bool ESMTPClient::IsCancelled()
{
    Lock lock(m_lock);
    return m_cancelled != 0;
}

// The first failure of an operation is kept: it is the cause, what follows are its effects.
void ESMTPClient::Fail(eFailure failure, CString text)
{
    Lock lock(m_lock);
    // Callers may therefore report a general failure after a precise one: when ReadReply has
    // recorded a lost connection, the later "MAIL FROM: ..." text changes nothing.
    if (m_failure != eFailureNone) return;
    // Once a cancel is pending, whatever fails is taken as its consequence and reported as the
    // cancel.
    if (m_cancelled) {
        m_failure = eFailureCancelled;
        m_failureText = "cancelled";
        return;
    }
    m_failure = failure;
    m_failureText = std::move(text);
}

void ESMTPClient::FailFromSocket()
{
    Fail(eFailureConnectionLost, GetLastErrorText());
}

void ESMTPClient::Cancel()
{
    {
        Lock lock(m_lock);
        // Neither Connect nor Send clears this flag, so a cancelled client stays cancelled; a new
        // attempt needs a new client.
        m_cancelled = 1;
        // While the mail's data is being written, the document is asked to stop as well. The lock
        // keeps Send from clearing the pointer during the call.
        if (m_writing != nullptr) m_writing->Cancel();
        // Disconnecting too: a server that does not answer QUIT must not hold the caller.
        if (m_socketFile == nullptr && m_status != eSMTPClientConnecting) return;
    }
    CancelBlockingCall();
}

// --- lines ---------------------------------------------------------------------------------

void ESMTPClient::Echo(const CString& text)
{
    // Only the pointer is read under the lock; a slow terminal then does not hold up Cancel or the
    // status.
    EInetOStream* terminal = nullptr;
    {
        Lock lock(m_lock);
        terminal = m_terminal;
    }
    if (terminal == nullptr) return;
    try {
        terminal->Send(text);
    } catch (...) {  // the copy of the dialogue never stops the dialogue
    }
}

// Returns the code of the reply's last line, or 0 when reading failed or was cancelled. Callers
// compare with the exact code they expect, so 0 always counts as a refusal. The lines are
// collected only when the caller passes a list.
int ESMTPClient::ReadReply(CString& line, std::vector<CString>* lines)
{
    // A multi-line reply is read line after line; its last line gives the number.
    for (;;) {
        if (IsCancelled()) return 0;
        CArchive* in = nullptr;
        {
            Lock lock(m_lock);
            in = m_in.get();
        }
        if (in == nullptr) return 0;
        bool got = false;
        try {
            got = in->ReadString(line, kMaxReplyLineLength);
        } catch (const platform::CFileException& e) {
            // EMSGSIZE stands for a line beyond kMaxReplyLineLength: the connection works, but the
            // reply is unusable, so it is not reported as a lost connection.
            if (e.GetOsError() == EMSGSIZE) {
                Fail(eFailureReply, "the server sent a reply line that is too long");
            } else {
                FailFromSocket();
            }
            return 0;
        }
        // Asked again because a cancel may have ended the read; the line, or the end of the
        // stream, must not then be taken for the server's doing.
        if (IsCancelled()) return 0;
        if (!got) {
            Fail(eFailureConnectionLost, "the server closed the connection");
            return 0;
        }
        if (line.EndsWith("\r\n")) {
            line.Truncate(line.GetLength() - 2);
        } else if (line.GetLength() >= 2 && (line.EndsWith("\r") || line.EndsWith("\n"))) {
            line.Truncate(line.GetLength() - 1);
        }
        Echo("< " + line + "\r\n");
        {
            Lock lock(m_lock);
            // Kept for the failure texts, which quote the server's last line.
            m_lastReply = line;
        }
        // Lines beyond the limit are still read and echoed but not stored, so an endless reply
        // cannot grow the list without bound.
        if (lines != nullptr && lines->size() < kMaxExtensions) lines->push_back(line);
        // A hyphen after the code announces more lines: "250-SIZE" continues, "250 OK" and a bare
        // "250" end the reply.
        if (line.GetLength() > 3 && line[3] == '-') continue;
        return ReplyCode(line);
    }
}

int ESMTPClient::GetLine(CString& line)
{
    return ReadReply(line, nullptr);
}

int ESMTPClient::GetLine()
{
    CString line;
    return GetLine(line);
}

int ESMTPClient::PutLine(CString line)
{
    return PutCommand(std::move(line), nullptr);
}

// Writes a command; `echo` replaces it in the copy of the dialogue (a secret's mask).
int ESMTPClient::PutCommand(CString line, const char* echo)
{
    if (IsCancelled()) return 0;
    // Gives the command its CRLF: "QUIT" becomes "QUIT\r\n", while an empty text, a lone CR or a
    // lone LF becomes just "\r\n".
    if (line.IsEmpty() || line == "\n") {
        line = "\r\n";
    } else if (line == "\r") {
        line += "\n";
    } else if (!line.EndsWith("\r\n")) {
        line += "\r\n";
    }
    Echo(echo != nullptr ? "> " + CString(echo) + "\r\n" : "> " + line);
    CArchive* out = nullptr;
    {
        Lock lock(m_lock);
        out = m_out.get();
    }
    if (out == nullptr) {
        Fail(eFailureConnectionLost, "not connected");
        return 0;
    }
    try {
        out->WriteString(line.view());
        // The archive buffers its output; without the flush the command could stay here while
        // GetLine waits for an answer to it.
        out->Flush();
    } catch (const platform::CFileException&) {
        FailFromSocket();
        return 0;
    }
    return 1;
}

// --- connecting ----------------------------------------------------------------------------

int ESMTPClient::ConnectFailed()
{
    // Disconnect leaves the status at disconnected, so the error is set after it; following a
    // cancel both steps give the cancelled status.
    Disconnect();
    SetStatus(eSMTPClientError);
    return 0;
}

// Goes from the TCP connection through implicit TLS, if chosen, to the greeting and HELO or EHLO.
// Returns 1 only when Send may follow; on 0, GetFailure and GetFailureText hold the first cause.
int ESMTPClient::Connect(const char* server, int port)
{
    bool extended = false;
    {
        Lock lock(m_lock);
        m_failure = eFailureNone;
        m_failureText.Empty();
        m_broken = false;
        m_serverName = server != nullptr ? server : "";
        // Plain HELO is enough without protection or a login. STARTTLS and AUTH need the extension
        // list that only EHLO returns.
        extended = m_security != eSecurityNone || !m_user.IsEmpty();
        if (!m_user.IsEmpty() && m_security == eSecurityNone) {
            // Refused before a byte is sent: the password would cross in the clear.
            Fail(eFailureCredentialsNeedTls,
                 "credentials are sent only over an encrypted connection (STARTTLS or TLS)");
        }
    }
    if (!SetStatus(eSMTPClientConnecting)) {
        Fail(eFailureCancelled, "cancelled");
        // Set explicitly, because SetStatus turns only the error and disconnected statuses into
        // cancelled.
        SetStatus(eSMTPClientCancelled);
        return 0;
    }
    if (GetFailure() == eFailureCredentialsNeedTls) {
        SetStatus(eSMTPClientError);
        return 0;
    }
    if (!Create()) {
        Fail(eFailureConnect, "cannot create the socket: " + GetLastErrorText());
        SetStatus(eSMTPClientError);
        return 0;
    }
    if (!SetStatus(eSMTPClientConnecting)) {
        Fail(eFailureCancelled, "cancelled");
        SetStatus(eSMTPClientCancelled);
        return 0;
    }
    // The range is checked before the conversion to unsigned, in which -1 would turn into a huge
    // number.
    if (server == nullptr || port < 0 || port > 65535 ||
        !platform::CSocket::Connect(server, static_cast<unsigned int>(port))) {
        // The text is built before Close, which could change the socket's last error.
        Fail(eFailureConnect, CString::Format("cannot connect to %s:%d: ",
                                              server != nullptr ? server : "(null)", port) +
                                  GetLastErrorText());
        Close();
        SetStatus(eSMTPClientError);
        return 0;
    }
    // With implicit TLS the handshake comes before the server's greeting. The archives do not
    // exist yet, so closing the socket is all the cleanup needed.
    if (GetSecurity() == eSecurityTls && !UpgradeToTls()) {
        Close();
        SetStatus(eSMTPClientError);
        return 0;
    }
    {
        // Cancel and IsConnected test m_socketFile from other threads, so all three objects appear
        // together under the lock. The archives are made last because they work on the socket
        // file.
        Lock lock(m_lock);
        platform::CSocket* socket = this;
        m_socketFile = std::make_unique<platform::CSocketFile>(socket, true);
        m_in = std::make_unique<CArchive>(m_socketFile.get(), CArchive::load);
        m_out = std::make_unique<CArchive>(m_socketFile.get(), CArchive::store);
    }
    if (!SetStatus(eSMTPClientGreeting)) {
        Fail(eFailureCancelled, "cancelled");
        // With a cancel pending PutLine refuses to write, so this sends no QUIT and only releases
        // and closes; the status ends as cancelled.
        Disconnect();
        return 0;
    }
    if (GetLine() != kReplyReady) {
        Fail(eFailureReply, "greeting: " + m_lastReply);
        return ConnectFailed();
    }
    CString local;
    unsigned int localPort = 0;
    if (!GetSockName(local, localPort)) {
        Fail(eFailureConnectionLost, GetLastErrorText());
        return ConnectFailed();
    }
    // Greet records its own, more precise failures; the text below counts only when nothing was
    // recorded before it.
    if (extended ? !Greet(local) : !(PutLine("HELO " + local) && GetLine() == kReplyOk)) {
        Fail(eFailureReply, "HELO: " + m_lastReply);
        return ConnectFailed();
    }
    if (!SetStatus(eSMTPClientConnected)) {
        Fail(eFailureCancelled, "cancelled");
        Disconnect();
        return 0;
    }
    return 1;
}

// EHLO (HELO when the server refuses it); true with the 250 reply's extension lines.
bool ESMTPClient::Hello(const CString& argument, std::vector<CString>& extensions)
{
    // Greet calls Hello a second time after STARTTLS; entries from the first answer must not
    // survive into the second.
    extensions.clear();
    std::vector<CString> lines;
    CString line;
    if (!PutLine("EHLO " + argument)) return false;
    const int code = ReadReply(line, &lines);
    if (code == kReplyOk) {
        // Starts at 1 because the first line is the server's own greeting. From "250-mail",
        // "250-STARTTLS" and "250 AUTH PLAIN" the list gets "STARTTLS" and "AUTH PLAIN".
        for (std::size_t i = 1; i < lines.size(); ++i) extensions.push_back(Extension(lines[i]));
        return true;
    }
    // A server that does not know EHLO answers 500 to 504: then the old greeting.
    if (code < 500 || code > 599) {
        Fail(eFailureReply, "EHLO: " + m_lastReply);
        return false;
    }
    // After HELO the list stays empty though the result is true, so a required STARTTLS or AUTH
    // then fails in the caller as not offered.
    if (!PutLine("HELO " + argument)) return false;
    if (GetLine() != kReplyOk) {
        Fail(eFailureReply, "HELO: " + m_lastReply);
        return false;
    }
    return true;
}

// The extended greeting: EHLO, STARTTLS when asked for, then AUTH when credentials are set.
bool ESMTPClient::Greet(const CString& localAddress)
{
    // The address literal is the form the standard gives a client without a name.
    const CString argument = "[" + localAddress + "]";
    std::vector<CString> extensions;
    if (!Hello(argument, extensions)) return false;
    if (GetSecurity() == eSecurityStartTls) {
        // There is no fallback to an unencrypted session: when STARTTLS was asked for and is
        // missing, the connection is given up.
        if (!Offers(extensions, "STARTTLS")) {
            Fail(eFailureTlsNotOffered, "the server does not offer STARTTLS: " + m_lastReply);
            return false;
        }
        if (!PutLine("STARTTLS")) return false;
        if (GetLine() != kReplyReady) {
            Fail(eFailureReply, "STARTTLS: " + m_lastReply);
            return false;
        }
        // Bytes that came with the reply were sent before the encryption: not to be trusted
        // as the server's words after it.
        bool leftover = false;
        {
            Lock lock(m_lock);
            leftover = m_in == nullptr || !m_in->IsBufferEmpty();
        }
        if (leftover) {
            Fail(eFailureTls, "the server sent data after its STARTTLS reply");
            // Makes Disconnect drop the connection without a QUIT.
            m_broken = true;
            return false;
        }
        // The archives made in Connect stay in use; from here on the same socket carries encrypted
        // data beneath them.
        if (!UpgradeToTls()) return false;
        // What the server offered before the encryption is forgotten (RFC 3207).
        if (!Hello(argument, extensions)) return false;
    }
    CString user;
    {
        Lock lock(m_lock);
        user = m_user;
    }
    if (user.IsEmpty()) return true;
    // Connect checked the settings, this checks the connection itself, just before the password
    // would be used. It also holds when the settings were changed in between.
    if (!IsEncrypted()) {
        Fail(eFailureCredentialsNeedTls,
             "credentials are sent only over an encrypted connection (STARTTLS or TLS)");
        return false;
    }
    return Authenticate(extensions);
}

// Used by both ways into TLS: at once after the TCP connect, or after the STARTTLS reply. The
// settings are copied so that the handshake runs without the lock and can be cancelled.
bool ESMTPClient::UpgradeToTls()
{
    TlsSettings settings;
    {
        Lock lock(m_lock);
        settings.serverName = m_serverName;
        settings.caFile = m_caFile;
    }
    if (IsCancelled()) {
        Fail(eFailureCancelled, "cancelled");
        return false;
    }
    if (StartTls(settings)) return true;
    // After a failed handshake the two sides share no usable channel, so a QUIT would make no
    // sense to the server.
    m_broken = true;
    // Separates a broken connection from a TLS refusal, and within the latter a certificate
    // problem from the rest, so that the application can tell them apart.
    if (GetLastError() != kTlsError) {
        FailFromSocket();
    } else {
        Fail(GetTlsFailure() == tlsCertificate ? eFailureCertificate : eFailureTls,
             GetLastErrorText());
    }
    return false;
}

bool ESMTPClient::Authenticate(const std::vector<CString>& extensions)
{
    CString user;
    std::string password;
    {
        Lock lock(m_lock);
        user = m_user;
        password = m_password;
    }
    bool ok = false;
    // PLAIN is preferred when both are offered. If the server refuses it, LOGIN is not tried
    // afterwards.
    if (OffersAuth(extensions, "PLAIN")) {
        std::string token;
        // Reserves the final size, the user, the password and two NULs, so that appending does not
        // move the text and leave an unwiped copy behind. A user of 4 and a password of 6
        // characters need 12 bytes.
        token.reserve(user.GetLength() + password.size() + 2);
        // PLAIN's message is an authorization identity, a NUL, the user, a NUL and the password;
        // the identity is left empty, so the text starts with a NUL.
        token += '\0';
        token += user.view();
        token += '\0';
        token += password;
        CString encoded =
            EBase64::Encode(token.data(), static_cast<unsigned int>(token.size()), true);
        Wipe(token);
        ok = PutCommand("AUTH PLAIN " + encoded, "AUTH PLAIN ****") &&
             GetLine() == kReplyAuthenticated;
        encoded = CString();
    } else if (OffersAuth(extensions, "LOGIN")) {
        // The chain stops at the first unexpected answer: the user name goes out only after a 334,
        // the password only after a second one. Both are masked in the copied dialogue.
        ok = PutLine("AUTH LOGIN") && GetLine() == kReplyContinue &&
             PutCommand(EBase64::Encode(user, true), kMasked) && GetLine() == kReplyContinue &&
             PutCommand(
                 EBase64::Encode(password.data(), static_cast<unsigned int>(password.size()), true),
                 kMasked) &&
             GetLine() == kReplyAuthenticated;
    } else {
        Wipe(password);
        Fail(eFailureAuthNotOffered,
             "the server offers neither AUTH PLAIN nor AUTH LOGIN: " + m_lastReply);
        return false;
    }
    Wipe(password);
    if (!ok) Fail(eFailureAuthRefused, "AUTH: " + m_lastReply);
    return ok;
}

// --- sending -------------------------------------------------------------------------------

bool ESMTPClient::IsUnsafe(CInternetMailDoc& doc) const
{
    // Every header line comes from a field value; the envelope from the From and To fields.
    for (const CString& name : doc.GetHeaderFieldNames()) {
        CString value;
        // A break in a name or a value would end its line early, and the rest would go out as a
        // line of its own. One CR or LF is enough to refuse the mail.
        if (HasLineBreak(name.view())) return true;
        if (doc.GetHeaderFieldValue(name, value) && HasLineBreak(value.view())) return true;
    }
    return false;
}

// Runs one mail transaction on a connection that Connect has opened: sender, recipients, data.
// Returns 1 only when the server has answered 250 to the end of the data; on 0 the connection is
// left for the caller to close.
int ESMTPClient::Send(CInternetMailDoc* doc)
{
    {
        Lock lock(m_lock);
        m_refusedDest.Empty();
        m_failure = eFailureNone;
        m_failureText.Empty();
    }
    if (!SetStatus(eSMTPClientSender)) {
        Fail(eFailureCancelled, "cancelled");
        return 0;
    }
    platform::CStringArray from;
    if (doc == nullptr || !doc->GetFromAddresses(from) || from.GetSize() == 0) {
        Fail(eFailureNoAddress, "the mail has no sender (From)");
        return 0;
    }
    // Checked before MAIL FROM, so a refused mail has not sent a single command.
    if (IsUnsafe(*doc)) {
        Fail(eFailureUnsafeMail,
             "an address, name or header field of the mail holds a line break; not sent");
        return 0;
    }
    // The envelope has one sender: with several From addresses the first is used.
    if (!PutLine(CString::Format("MAIL FROM:<%s>", from[0].c_str())) || GetLine() != kReplyOk) {
        Fail(eFailureReply, "MAIL FROM: " + m_lastReply);
        return 0;
    }
    if (!SetStatus(eSMTPClientRecipients)) {
        Fail(eFailureCancelled, "cancelled");
        return 0;
    }
    platform::CStringArray to;
    // A To recipient is required even when the mail has recipients in copy.
    if (!doc->GetToAddresses(to) || to.GetSize() == 0) {
        Fail(eFailureNoAddress, "the mail has no recipient (To)");
        return 0;
    }
    // The recipients in copy get the mail too.
    platform::CStringArray cc;
    // The lists are simply joined, so an address found in both gets two RCPT commands.
    if (doc->GetCcAddresses(cc))
        for (const CString& address : cc) to.Add(address);
    for (const CString& address : to) {
        if (!SetStatus(eSMTPClientRecipients)) {
            Fail(eFailureCancelled, "cancelled");
            return 0;
        }
        // A single failed recipient ends the send before DATA, so the mail's text goes to nobody,
        // including those already accepted.
        if (!PutLine(CString::Format("RCPT TO:<%s>", address.c_str())) || GetLine() != kReplyOk) {
            Fail(eFailureReply, "RCPT TO: " + m_lastReply);
            Lock lock(m_lock);
            m_refusedDest = address;
            return 0;
        }
    }
    if (!SetStatus(eSMTPClientData)) {
        Fail(eFailureCancelled, "cancelled");
        return 0;
    }
    if (!PutLine("DATA") || GetLine() != kReplyStartData) {
        Fail(eFailureReply, "DATA: " + m_lastReply);
        return 0;
    }
    CArchive* out = nullptr;
    {
        Lock lock(m_lock);
        // The test and the setting of m_writing share one lock: a cancel is either seen here or
        // finds the document through m_writing. Fail takes the same lock again, which the
        // recursive mutex allows.
        if (m_cancelled) {
            Fail(eFailureCancelled, "cancelled");
            return 0;
        }
        m_writing = doc;
        out = m_out.get();
    }
    bool stored = false;
    try {
        if (out != nullptr) {
            doc->Serialize(*out);
            stored = true;
        }
    } catch (const platform::CFileException& e) {
        // The socket's failures carry no file name; a file's do.
        if (e.GetFileName().IsEmpty()) {
            FailFromSocket();
        } else {
            CString text;
            e.GetErrorMessage(text);
            Fail(eFailureSource, "cannot write the mail's source: " + text);
        }
    } catch (...) {
        Fail(eFailureSource, "cannot write the mail's source");
    }
    {
        Lock lock(m_lock);
        // Cleared on success and failure alike: the document belongs to the caller and may be gone
        // when a later Cancel comes.
        m_writing = nullptr;
    }
    if (!stored) {
        // Ending the data with "." would have the server deliver a truncated mail: the
        // connection is dropped instead, which makes the server discard it.
        m_broken = true;
        return 0;
    }
    // The lone dot ends the data, and PutLine's flush also pushes out whatever part of the mail is
    // still buffered. Only the 250 that follows means that the server has taken the mail.
    if (!PutLine(".") || GetLine() != kReplyOk) {
        Fail(eFailureReply, "end of data: " + m_lastReply);
        return 0;
    }
    // The result is ignored on purpose: the server already has the mail, so a cancel arriving now
    // does not turn the success into a failure.
    SetStatus(eSMTPClientConnected);
    return 1;
}

// --- disconnecting -------------------------------------------------------------------------

void ESMTPClient::ReleaseArchives()
{
    Lock lock(m_lock);
    // Nothing buffered goes out any more: after a cancel or a failure it must not.
    if (m_out) m_out->Abort();
    // Both archives go before the socket file they work on, the reverse of the order in Connect.
    m_out.reset();
    if (m_in) m_in->Abort();
    m_in.reset();
    m_socketFile.reset();
}

// Can be called again: the second time there is no output archive, so no QUIT is written. Returns
// 1 whether or not the server answered.
int ESMTPClient::Disconnect()
{
    SetStatus(eSMTPClientDisconnecting);
    bool hasOutput = false;
    bool broken = false;
    {
        Lock lock(m_lock);
        hasOutput = m_out != nullptr;
        broken = m_broken;
    }
    // The lock is not held while QUIT waits, so that Cancel can interrupt a silent server.
    if (hasOutput && !broken && PutLine("QUIT")) GetLine();
    ReleaseArchives();
    Close();
    // Set last, when the socket is closed; after a cancel SetStatus stores cancelled instead.
    SetStatus(eSMTPClientDisconnected);
    return 1;
}

}  // namespace norvik
