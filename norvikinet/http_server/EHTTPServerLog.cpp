// The server log: record lines, the default file and its folder, serialised appends.
#include <norvikinet/http_server/EHTTPServerLog.h>

#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/foundation/ETimeStamp.h>
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/http_server/RecurseCreateDirectory.h>
#include <norvikinet/platform/AppendFile.h>
#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/platform/ServerSockets.h>
#include <norvikinet/platform/SockAddrIn.h>
#include <norvikinet/platform/UserFolders.h>

#include <cerrno>
#include <string>

namespace norvik {
namespace {

constexpr unsigned int kFileMode = 0600;
// The application's title string, when the application information has no name.
constexpr unsigned int kAppTitleStringId = 57344;

std::mutex& PublisherLock()
{
    static std::mutex m;
    return m;
}
Chaine& BuiltIn()
{
    static Chaine name("Norvik");
    return name;
}

// Appends a CSV field: a double quote inside is doubled, so that a reader finds where it ends.
void AppendQuoted(std::string& out, const Chaine& field)
{
    out += '"';
    for (const char c : field.view()) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

char Letter(EHTTPServerLog::RequestType type)
{
    switch (type) {
        case EHTTPServerLog::RequestIntrusion:
            return 'I';
        case EHTTPServerLog::RequestError:
            return 'E';
        case EHTTPServerLog::RequestRejected:
            return 'R';
        case EHTTPServerLog::RequestOk:
            return 'O';
    }
    return '?';
}

// The publisher's folder name, computed once per process.
Chaine Publisher()
{
    static const Chaine name = [] {
        Chaine n = AppInfo::SocietyID();
        if (n.IsEmpty()) n = EHTTPServerLog::BuiltInPublisher();
        return EHTTPServerLog::CleanFolderName(n);
    }();
    return name;
}

}  // namespace

void EHTTPServerLog::SetBuiltInPublisher(const Chaine& name)
{
    std::lock_guard<std::mutex> lock(PublisherLock());
    BuiltIn() = name;
}

Chaine EHTTPServerLog::BuiltInPublisher()
{
    std::lock_guard<std::mutex> lock(PublisherLock());
    return BuiltIn();
}

Chaine EHTTPServerLog::CleanFolderName(const Chaine& name)
{
    Chaine s = name;
    s.Replace("\r\r\n", " ");
    s.Replace("\r\n", " ");
    s.Replace('\r', ' ');
    s.Replace('\n', ' ');
    s.Replace('\t', ' ');
    Chaine kept;
    for (int i = 0; i < s.GetLength(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c >= 1 && c <= 31) || Chaine("<>:\"/\\|?*").Find(static_cast<char>(c)) >= 0) {
            continue;
        }
        kept += static_cast<char>(c);
    }
    kept.TrimLeft(" ");
    kept.TrimRight(" .");
    // A NUL byte cannot be part of a file name either.
    kept.Remove('\0');
    if (kept.IsEmpty()) return "_";
    static const char* const kReserved[] = {"CON", "PRN", "AUX", "NUL"};
    bool reserved = false;
    for (const char* r : kReserved) reserved = reserved || kept.EqualsNoCase(r);
    if (kept.GetLength() == 4 &&
        (kept.Left(3).EqualsNoCase("COM") || kept.Left(3).EqualsNoCase("LPT")) && kept[3] >= '1' &&
        kept[3] <= '9') {
        reserved = true;
    }
    if (reserved) kept += '_';
    return kept;
}

Chaine EHTTPServerLog::DefaultFolder()
{
    Chaine application = AppInfo::Name();
    if (application.IsEmpty()) application = LoadStringFromChain(kAppTitleStringId);
    return Chaine(platform::StateHome()) + "/" + Publisher() + "/" + CleanFolderName(application);
}

EHTTPServerLog::EHTTPServerLog(unsigned int port, const Chaine& path) : m_port(port), m_path(path)
{
    if (m_path.IsEmpty()) {
        const Chaine folder = DefaultFolder();
        RecurseCreateDirectory(folder);  // a failure shows as AddLog returning false
        m_path = folder + Chaine::Format("/HTTPServer_%u.log", port);
    }
}

EHTTPServerLog::~EHTTPServerLog()
{
    std::lock_guard<std::mutex> lock(m_lock);
}

Chaine EHTTPServerLog::FormatRecord(const Chaine& date, RequestType type, const Chaine& address,
                                    const Chaine& host, const Chaine& method, const Chaine& uri,
                                    const Chaine& message)
{
    std::string line;
    line.reserve(static_cast<std::size_t>(date.GetLength() + address.GetLength() +
                                          host.GetLength() + method.GetLength() + uri.GetLength() +
                                          message.GetLength()) +
                 24);
    line.append(date.view()).append(1, ',').append(1, Letter(type)).append(1, ',');
    line.append(address.view()).append(1, ',');
    AppendQuoted(line, host);
    line += ',';
    AppendQuoted(line, method);
    line += ',';
    AppendQuoted(line, uri);
    if (!message.IsEmpty()) {
        line += ',';
        AppendQuoted(line, message);
    }
    // A record is always one line: a CR LF pair, a lone CR or a lone LF becomes one space.
    std::string out;
    out.reserve(line.size() + 2);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
        out += c == '\r' || c == '\n' ? ' ' : c;
    }
    out += "\r\n";
    return Chaine(out.data(), static_cast<int>(out.size()));
}

bool EHTTPServerLog::AddLog(RequestType type, const sockaddr_in& client, const Chaine& method,
                            const Chaine& uri, const Chaine& message)
{
    // Formatting and the name look-up run outside the lock, in parallel for every worker; the
    // names of recent clients are kept a while.
    const Chaine date = ETimeStamp::Now().Format(ETimeStamp::kFormatISO8601Basic, ETimeZone::UTC());
    Chaine host = platform::CachedHostNameOf(client);
    if (host.IsEmpty()) host = kUnknownHost;
    const Chaine line =
        FormatRecord(date, type, platform::DottedAddressOf(client), host, method, uri, message);
    std::lock_guard<std::mutex> lock(m_lock);
    // A file removed meanwhile is opened (made) again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_file.IsOpen() && m_file.Open(m_path.ToStdString(), kFileMode) != 0) return false;
        const int rc = m_file.Append(kHeaderLines, line.view());
        if (rc == 0) return true;
        // Opened again at the next record after any failure: the fault may be the file's.
        m_file.Close();
        if (rc != ENOENT) return false;
    }
    return false;
}

}  // namespace norvik
