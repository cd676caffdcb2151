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
#include <climits>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvik {
namespace {

constexpr unsigned int kFileMode = 0600;
// The largest record buffer a thread keeps for the next record.
constexpr int kKeptRecordRoom = 8192;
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

// Copies a field to `p` as the record line holds it: a CR LF pair, a lone CR or a lone LF
// becomes one space (a record is one line) and, in a quoted field, a double quote is doubled
// (the CSV convention, so that a reader finds where the field ends). A pair never spans two
// fields: a separator or a quote stands between them. Returns the end of what it wrote.
char* PutField(char* p, std::string_view field, bool quoted) noexcept
{
    const char* s = field.data();
    const char* const end = s + field.size();
    if (quoted) *p++ = '"';
    while (s != end) {
        const char c = *s++;
        // One comparison for most bytes: the three special ones are all at or below '"'.
        if (static_cast<unsigned char>(c) > '"') {
            *p++ = c;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && s != end && *s == '\n') ++s;
            *p++ = ' ';
        } else {
            if (c == '"' && quoted) *p++ = '"';
            *p++ = c;
        }
    }
    if (quoted) *p++ = '"';
    return p;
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
    std::lock_guard<std::shared_mutex> lock(m_lock);
}

Chaine EHTTPServerLog::FormatRecord(const Chaine& date, RequestType type, const Chaine& address,
                                    const Chaine& host, const Chaine& method, const Chaine& uri,
                                    const Chaine& message)
{
    // Written into one buffer of the longest length the record can have: every quoted byte
    // doubled, four quoted fields with their quotes and commas, the letter and the line end.
    const long long most = static_cast<long long>(date.GetLength()) + address.GetLength() +
                           2LL * (static_cast<long long>(host.GetLength()) + method.GetLength() +
                                  uri.GetLength() + message.GetLength()) +
                           24;
    if (most > INT_MAX) throw std::length_error("Chaine: text too long");
    // In a text each thread keeps: the caller writes the record and lets go of it, and the
    // next record fills the same buffer (a record still held gets a buffer of its own).
    thread_local Chaine kept;
    if (kept.GetAllocLength() > kKeptRecordRoom) kept = Chaine();
    Chaine& record = kept;
    record.Empty();
    char* const begin = record.GetBuffer(static_cast<int>(most));
    char* p = PutField(begin, date.view(), false);
    *p++ = ',';
    *p++ = Letter(type);
    *p++ = ',';
    p = PutField(p, address.view(), false);
    *p++ = ',';
    p = PutField(p, host.view(), true);
    *p++ = ',';
    p = PutField(p, method.view(), true);
    *p++ = ',';
    p = PutField(p, uri.view(), true);
    if (!message.IsEmpty()) {
        *p++ = ',';
        p = PutField(p, message.view(), true);
    }
    *p++ = '\r';
    *p++ = '\n';
    record.ReleaseBuffer(static_cast<int>(p - begin));
    return record;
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
    {
        std::shared_lock<std::shared_mutex> shared(m_lock);
        if (m_file.IsOpen()) {
            const int rc = m_file.AppendUnlessEmpty(line.view());
            if (rc == 0) return true;
            // A failed write may have left part of the record: not written again.
            if (rc != EAGAIN && rc != ENOENT) {
                shared.unlock();
                std::lock_guard<std::shared_mutex> lock(m_lock);
                m_file.Close();
                return false;
            }
        }
    }
    // Not open yet, empty (the header lines go first) or removed: alone.
    std::lock_guard<std::shared_mutex> lock(m_lock);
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
