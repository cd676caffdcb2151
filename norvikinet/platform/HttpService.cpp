// The HTTP service on libcurl: one easy handle and a private multi handle per request, pumped
// on the caller's thread. Bodies go out through a read callback that pauses when the caller has
// given nothing yet; replies come in through a bounded buffer that pauses curl when the reader
// lags. Time-outs are measured here, in the pump: curl would count the time spent paused.
#include <norvikinet/platform/HttpService.h>

#include <norvikinet/platform/SystemError.h>
#include <norvikinet/platform/detail/HttpResponseHead.h>
#include <norvikinet/platform/detail/HttpServiceImpl.h>

#include <norvikinet/platform/detail/CurlLibrary.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::platform {

namespace {

using Clock = std::chrono::steady_clock;
using http_detail::EqualNoCase;
using http_detail::NameOf;
using http_detail::SplitLines;
using http_detail::Trim;

// Runs HTTP requests over libcurl behind handles for sessions, connections and requests. A handle
// boxes a shared reference, and each lower object copies settings from its parent when it is
// created. HttpSendRequest configures curl and starts the transfer, HttpWriteData feeds the rest
// of the body, HttpReceiveResponse waits for the header, and then the query and read functions may
// be used. Each of these steps drives curl through Pump, whose callbacks move bytes and update the
// flags in Request that the waiting step tests. A failing call leaves its code and detail in these
// thread-local values.
thread_local unsigned long t_lastError = 0;
thread_local std::string t_lastDetail;

// The service's texts: the kind of failure, then what curl said about this one.
struct ServiceMessages final : MessageTable {
    // Unknown codes are passed on to the system's texts, so one table serves both ranges.
    bool Lookup(unsigned long code, Chaine& text) const override
    {
        const char* base = nullptr;
        switch (code) {
            case kHttpErrorInsufficientBuffer:
                base = "The data area passed is too small";
                break;
            case kHttpErrorInvalidParameter:
                base = "The parameter is incorrect";
                break;
            case kHttpErrorNotEnoughMemory:
                base = "Not enough memory";
                break;
            case kHttpErrorTimeout:
                base = "The operation timed out";
                break;
            case kHttpErrorInternal:
                base = "An internal error occurred in the HTTP service";
                break;
            case kHttpErrorInvalidUrl:
                base = "The URL is invalid";
                break;
            case kHttpErrorUnrecognizedScheme:
                base = "The URL scheme is not supported";
                break;
            case kHttpErrorNameNotResolved:
                base = "The server name could not be resolved";
                break;
            case kHttpErrorInvalidOption:
                base = "The option is not valid for this handle";
                break;
            case kHttpErrorLoginFailure:
                base = "The login attempt failed";
                break;
            case kHttpErrorOperationCancelled:
                base = "The operation was cancelled";
                break;
            case kHttpErrorIncorrectHandleType:
                base = "The handle is of the wrong kind";
                break;
            case kHttpErrorIncorrectHandleState:
                base = "The request is not in a state for this operation";
                break;
            case kHttpErrorCannotConnect:
                base = "A connection with the server could not be established";
                break;
            case kHttpErrorConnectionError:
                base = "The connection with the server was reset or ended abnormally";
                break;
            case kHttpErrorSecureCertDateInvalid:
                base = "The server's certificate has expired or is not yet valid";
                break;
            case kHttpErrorSecureCertCNInvalid:
                base = "The server's certificate does not name the server";
                break;
            case kHttpErrorSecureInvalidCA:
                base = "The server's certificate was issued by an authority that is not trusted";
                break;
            case kHttpErrorHeaderNotFound:
                base = "The header could not be found";
                break;
            case kHttpErrorInvalidServerResponse:
                base = "The server response could not be parsed";
                break;
            case kHttpErrorInvalidQueryRequest:
                base = "The header cannot be read in that form";
                break;
            case kHttpErrorBadAutoProxyScript:
                base = "The proxy configuration script failed";
                break;
            case kHttpErrorUnableToDownloadScript:
                base = "The proxy configuration script could not be downloaded";
                break;
            case kHttpErrorSecureFailure:
                base = "A security error occurred in the secure channel with the server";
                break;
            case kHttpErrorAutoProxyServiceError:
                base = "No proxy could be found for this URL";
                break;
            case kHttpErrorAutodetectionFailed:
                base = "No automatic proxy configuration could be found";
                break;
            default:
                return SystemErrorText(code, text);
        }
        std::string out = base;
        // The detail belongs to the last error of this thread, so it is added only when that very
        // code is asked for. A time-out reads, for example, "The operation timed out: no progress
        // for 30000 ms".
        if (code == t_lastError && !t_lastDetail.empty()) out += ": " + t_lastDetail;
        text = Chaine(std::string_view(out));
        return true;
    }
};

// The installed table is a pointer to this object, which is why it has static lifetime.
const ServiceMessages g_messages;

constexpr std::uint32_t kMagic = 0x48545450;  // "HTTP"

// Milliseconds. Pump takes 0 as no limit for send and receive; resolve and connect are added
// together into one limit for curl.
struct Timeouts {
    int resolve = 0;
    int connect = 60000;
    int send = 30000;
    int receive = 30000;
};

// What sessions, connections and requests have in common: the kind, the context value and
// the status callback.
struct Object {
    enum class Kind { Session, Connection, Request };
    explicit Object(Kind k) : kind(k) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // Runs the callback synchronously on the thread that made the call. info may point to a local
    // variable of the notifier, so the callback must copy what it wants to keep.
    void Notify(std::uint32_t status, void* info = nullptr, std::uint32_t length = 0)
    {
        if (callback && (mask & status) != 0) callback(this, context, status, info, length);
    }

    const std::uint32_t magic = kMagic;
    const Kind kind;
    // Opaque to the service: it is handed back with each notification.
    std::uintptr_t context = 0;
    HttpStatusCallback callback = nullptr;
    // Bits of the notifications wanted; 0 whenever no callback is set.
    std::uint32_t mask = 0;
    Timeouts timeouts;
    // Like timeouts and caFile, copied from session to connection to request at creation. A later
    // change on the parent does not reach objects that already exist.
    std::uint32_t securityFlags = 0;
    std::string caFile;
    std::string user, password, proxyUser, proxyPassword;
};

struct Session final : Object {
    Session() : Object(Kind::Session) {}
    std::string agent;
    // Decides in Configure between the environment's proxy, none at all and the named one; proxy
    // and bypass matter only for the last.
    std::uint32_t access = kHttpAccessDefaultProxy;
    std::string proxy;
    std::string bypass;
};

struct Connection final : Object {
    Connection() : Object(Kind::Connection) {}
    // Keeps the session's data alive after the caller has closed the session handle.
    std::shared_ptr<Session> session;
    std::string server;
    // 0 stands for the standard port of the scheme, which is known only once a request brings its
    // flags.
    std::uint16_t port = 0;
};

// Credentials set for one target. A scheme of 0 means none were set, and then the plain user and
// password of the request apply.
struct Credentials {
    std::uint32_t scheme = 0;
    std::string user, password;
};

struct Request final : Object {
    Request() : Object(Kind::Request) {}
    ~Request() override;

    // The agent and proxy settings are read through this at each send, so unlike the copied
    // settings, a change to the session's agent shows in the next send.
    std::shared_ptr<Session> session;
    std::shared_ptr<Connection> connection;
    std::string verb, object, version, referrer;
    std::vector<std::string> accept;
    std::uint32_t flags = 0;
    std::vector<std::string> headers;  // added with HttpAddRequestHeaders, «Name: value»
    Credentials serverAuth, proxyAuth;
    // The amount of unread body at which OnWrite pauses curl. It is a threshold and no hard cap: a
    // chunk arriving at an empty buffer is taken whatever its size.
    std::size_t receiveLimit = 1024 * 1024;

    // The request owns both curl handles and the header list; the destructor releases them.
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* list = nullptr;
    // True while easy is attached to multi. It must be detached before it is configured again or
    // freed.
    bool inMulti = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The transfer
    bool started = false;
    // curl has finished the transfer, well or badly; result tells which. Pump returns true in
    // either case, so callers look at Result afterwards.
    bool done = false;
    CURLcode result = CURLE_OK;
    // Set by OnDebug when curl reports the outgoing header, which requires the verbose option to
    // be on.
    bool headerSent = false;
    std::string requestHeader;  // as sent, for queries of request headers
    // The body going out
    const unsigned char* sendData = nullptr;
    // Bytes at sendData that curl has not taken yet. The memory is the caller's and is not copied
    // here.
    std::size_t sendLength = 0;
    // The body length announced to the server; given counts what curl has taken of it, and the
    // body is complete when the two are equal.
    std::uint64_t total = 0;
    std::uint64_t given = 0;
    // curl asked for body bytes when there were none. It will not ask again until the transfer is
    // resumed with easy_pause.
    bool readPaused = false;
    // The response
    http_detail::ResponseHead head;
    // The response the caller is to see has its full header; reading is refused before that.
    bool headersComplete = false;
    bool authPending = false;  // a 401/407 that curl may answer itself
    bool intermediateSeen = false;
    // Body bytes that came before the reader asked for them. Those before receivedOffset have been
    // handed out already.
    std::vector<unsigned char> received;
    std::size_t receivedOffset = 0;
    bool writePaused = false;
    // Set only while HttpReadData pumps, so that OnWrite can skip the intermediate buffer.
    unsigned char* direct = nullptr;  // the reader's buffer, during a read
    HttpDataSink sink = nullptr;      // the consumer, during HttpReadDataTo
    void* sinkContext = nullptr;
    // Tells a stop asked for by the consumer from a genuine write failure, since curl reports both
    // as a failed transfer.
    bool sinkRefused = false;
    std::uint64_t sunk = 0;
    std::size_t directSize = 0;
    std::size_t directGot = 0;
    // Moved forward by the callbacks whenever bytes or headers pass; Pump measures its time-out
    // from here.
    Clock::time_point lastProgress;
    bool connectedNotified = false;

    std::size_t Buffered() const noexcept { return received.size() - receivedOffset; }
    void ResetTransfer();
};

void SetCurlError(Request& r, CURLcode code);

Request::~Request()
{
    // The order matters: the transfer leaves the multi handle before it is freed, and the header
    // list goes last because curl uses it without copying.
    if (easy && multi && inMulti) curl::multi_remove_handle(multi, easy);
    if (easy) curl::easy_cleanup(easy);
    if (multi) curl::multi_cleanup(multi);
    if (list) curl::slist_free_all(list);
}

// Prepares the same request for another send, for instance after a challenge. Added headers,
// credentials and both curl handles are kept, so the new attempt goes through the same multi
// handle with its connection pool.
void Request::ResetTransfer()
{
    if (inMulti) curl::multi_remove_handle(multi, easy);
    inMulti = false;
    started = done = headerSent = false;
    result = CURLE_OK;
    requestHeader.clear();
    sendData = nullptr;
    sendLength = 0;
    total = given = 0;
    readPaused = false;
    head.Clear();
    headersComplete = authPending = intermediateSeen = false;
    received.clear();
    receivedOffset = 0;
    writePaused = false;
    direct = nullptr;
    directSize = directGot = 0;
    // Otherwise SetCurlError could attach the text of an earlier failure to a new one.
    errorBuffer[0] = 0;
    connectedNotified = false;
}

// The handle box the caller holds: one reference to the object, so that a request keeps its
// connection and session data whatever the order of closing.
struct Box {
    std::uint32_t magic = kMagic;
    std::shared_ptr<Object> object;
};

// Checks the box and then the kind before the cast, so static_cast only sees an object of type T.
// Sets the error itself; callers just return. The pointer is borrowed from the box and adds no
// reference.
template <typename T>
T* Get(HttpHandle handle, Object::Kind kind)
{
    auto* box = static_cast<Box*>(handle);
    if (!box || box->magic != kMagic || !box->object) {
        http_detail::SetError(kHttpErrorInvalidParameter, "not a handle of the HTTP service");
        return nullptr;
    }
    if (box->object->kind != kind) {
        http_detail::SetError(kHttpErrorIncorrectHandleType);
        return nullptr;
    }
    return static_cast<T*>(box->object.get());
}

// For operations that every kind of handle accepts; the caller checks the kind where an option
// needs it.
Object* GetAny(HttpHandle handle)
{
    auto* box = static_cast<Box*>(handle);
    if (!box || box->magic != kMagic || !box->object) {
        http_detail::SetError(kHttpErrorInvalidParameter, "not a handle of the HTTP service");
        return nullptr;
    }
    return box->object.get();
}

// Hands a raw pointer to the caller, which HttpCloseHandle must later delete.
HttpHandle MakeBox(std::shared_ptr<Object> object)
{
    auto* box = new Box;
    box->object = std::move(object);
    return box;
}

// Loads libcurl and installs the service's texts, once; false when libcurl is not there.
bool GlobalInit()
{
    static std::once_flag once;
    // Done before libcurl is loaded, so a failure to load already has its text.
    std::call_once(once, [] { http_detail::InstallMessages(); });
    return curl::Load();
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return EqualNoCase(NameOf(l), name); });
}

// curl's result as a code of this service, with curl's detail for the text.
unsigned long CodeOf(CURLcode code, long verifyResult)
{
    switch (code) {
        case CURLE_OK:
            return 0;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kHttpErrorNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return kHttpErrorCannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return kHttpErrorTimeout;
        case CURLE_URL_MALFORMAT:
            return kHttpErrorInvalidUrl;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kHttpErrorUnrecognizedScheme;
        case CURLE_OUT_OF_MEMORY:
            return kHttpErrorNotEnoughMemory;
        case CURLE_ABORTED_BY_CALLBACK:
            return kHttpErrorOperationCancelled;
        case CURLE_LOGIN_DENIED:
        case CURLE_REMOTE_ACCESS_DENIED:
            return kHttpErrorLoginFailure;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return kHttpErrorInvalidServerResponse;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return kHttpErrorConnectionError;
        case CURLE_PEER_FAILED_VERIFICATION:
            // OpenSSL's verification codes: 9/10 dates, 2/18/19/20/21 issuer; 0 is curl's own
            // host name check.
            if (verifyResult == 9 || verifyResult == 10) return kHttpErrorSecureCertDateInvalid;
            if (verifyResult == 2 || (verifyResult >= 18 && verifyResult <= 21))
                return kHttpErrorSecureInvalidCA;
            if (verifyResult == 0 || verifyResult == 62) return kHttpErrorSecureCertCNInvalid;
            return kHttpErrorSecureFailure;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return kHttpErrorSecureFailure;
        default:
            return kHttpErrorInternal;
    }
}

// Uses curl's detailed message when it left one and its general text for the code otherwise. The
// verification result is queried only for a certificate failure and stays 0 in other cases.
void SetCurlError(Request& r, CURLcode code)
{
    long verify = 0;
    if (code == CURLE_PEER_FAILED_VERIFICATION)
        curl::easy_getinfo(r.easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    std::string detail = r.errorBuffer[0] ? r.errorBuffer : curl::easy_strerror(code);
    unsigned long mapped = CodeOf(code, verify);
    // curl checks the host name itself, after OpenSSL accepted the chain: its text tells.
    if (code == CURLE_PEER_FAILED_VERIFICATION &&
        (detail.find("subject name") != std::string::npos ||
         detail.find("host name") != std::string::npos))
        mapped = kHttpErrorSecureCertCNInvalid;
    // The four certificate and channel failures are announced to the callback before the error is
    // stored, so the stored error is the last thing written here.
    if (mapped == kHttpErrorSecureFailure || mapped == kHttpErrorSecureInvalidCA ||
        mapped == kHttpErrorSecureCertCNInvalid || mapped == kHttpErrorSecureCertDateInvalid)
        r.Notify(kHttpStatusSecureFailure);
    http_detail::SetError(mapped, detail);
}

// curl's callbacks

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& r = *static_cast<Request*>(user);
    const std::size_t length = size * count;
    r.lastProgress = Clock::now();
    switch (r.head.Take(std::string_view(data, length))) {
        case http_detail::ResponseHead::Event::Start:
            // A new status line after a challenge means that curl sent the request again, so the
            // verdict on the earlier response is withdrawn.
            r.headersComplete = r.authPending = false;
            break;
        case http_detail::ResponseHead::Event::Intermediate: {
            r.intermediateSeen = true;
            int status = r.head.Status();
            r.Notify(kHttpStatusIntermediateResponse, &status, sizeof status);
            break;
        }
        case http_detail::ResponseHead::Event::Final:
            // curl answers a challenge by itself when it has credentials for it: the final
            // response is the next one, unless curl gives up and delivers this one's body.
            if ((r.head.Status() == 401 && r.serverAuth.scheme != 0) ||
                (r.head.Status() == 407 && r.proxyAuth.scheme != 0))
                r.authPending = true;
            else
                r.headersComplete = true;
            break;
        case http_detail::ResponseHead::Event::Line:
            break;
    }
    // Any other count than the one offered would make curl abort the transfer.
    return length;
}

std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& r = *static_cast<Request*>(user);
    const std::size_t length = size * count;
    // A body is being delivered for the 401 or 407, so this is the response the caller gets.
    if (r.authPending) {
        r.authPending = false;
        r.headersComplete = true;
    }
    if (r.sink) {  // straight from curl's buffer to the consumer
        r.lastProgress = Clock::now();
        if (!r.sink(r.sinkContext, data, length)) {
            r.sinkRefused = true;
            return 0;  // curl ends the transfer
        }
        r.sunk += length;
        return length;
    }
    std::size_t used = 0;
    // Direct delivery only while the buffer is empty; older bytes waiting there must be read first
    // or the body would come out of order.
    if (r.direct && r.Buffered() == 0 && r.directGot < r.directSize) {
        used = std::min(length, r.directSize - r.directGot);
        std::memcpy(r.direct + r.directGot, data, used);
        r.directGot += used;
    }
    const std::size_t rest = length - used;
    if (rest != 0) {
        // Pausing makes curl keep the whole chunk and offer it again, so it is allowed only if
        // nothing of it has been used; otherwise the part already copied would come twice. With an
        // empty buffer the chunk is always accepted, so a small limit cannot stall the transfer.
        if (used == 0 && r.Buffered() != 0 && r.Buffered() + rest > r.receiveLimit) {
            r.writePaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Everything stored has been read, so the space is reused instead of growing the vector
        // behind the consumed bytes.
        if (r.receivedOffset != 0 && r.receivedOffset == r.received.size()) {
            r.received.clear();
            r.receivedOffset = 0;
        }
        r.received.insert(r.received.end(), data + used, data + length);
    }
    r.lastProgress = Clock::now();
    return length;
}

// Returns 0 only when the announced total has been given, which curl takes as the end of the body.
// With bytes still owed it pauses until HttpWriteData supplies them.
std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto& r = *static_cast<Request*>(user);
    const std::size_t room = size * count;
    if (r.sendLength == 0) {
        if (r.given >= r.total) return 0;
        r.readPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    // One block may take several calls. With 300 KB given and room for 256 KB, the first call
    // takes 256 KB and the next the other 44 KB.
    const std::size_t n = std::min(room, r.sendLength);
    std::memcpy(buffer, r.sendData, n);
    r.sendData += n;
    r.sendLength -= n;
    r.given += n;
    r.lastProgress = Clock::now();
    return n;
}

// The verbose option routes curl's whole trace here; only the outgoing header is kept. A repeated
// send overwrites it, so queries see the header sent last.
int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user)
{
    auto& r = *static_cast<Request*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        r.requestHeader.assign(data, size);
        r.headerSent = true;
        r.lastProgress = Clock::now();
    }
    return 0;
}

// curl calls this when the connection stands and the request is about to go out. That can happen
// more than once in a transfer, so the connection is announced once and the sending each time.
int OnPrereq(void* user, char* address, char*, int, int)
{
    auto& r = *static_cast<Request*>(user);
    if (!r.connectedNotified) {
        r.connectedNotified = true;
        r.Notify(kHttpStatusConnectedToServer, address,
                 static_cast<std::uint32_t>(std::strlen(address) + 1));
    }
    r.Notify(kHttpStatusSendingRequest);
    return CURL_PREREQFUNC_OK;
}

// The pump: runs the transfer until `ready` holds or it ends; false on failure (the error is
// set). The time-out of the phase counts only while the pump waits without progress.
template <typename Ready>
bool Pump(Request& r, int timeoutMs, Ready ready)
{
    // Time the caller spent between two calls does not count as idle time.
    r.lastProgress = Clock::now();
    for (;;) {
        // Tested before curl is touched, so a condition already met returns without any network
        // work.
        if (ready()) return true;
        if (r.done) return true;
        int running = 0;
        const CURLMcode mc = curl::multi_perform(r.multi, &running);
        if (mc != CURLM_OK) {
            http_detail::SetError(kHttpErrorInternal, curl::multi_strerror(mc));
            return false;
        }
        int left = 0;
        while (CURLMsg* msg = curl::multi_info_read(r.multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == r.easy) {
                r.done = true;
                r.result = msg->data.result;
                // The transfer ended without a follow-up response or a body, as with a 401 of
                // length 0: that challenge is then the final response.
                if (r.authPending) {
                    r.authPending = false;
                    r.headersComplete = true;
                }
            }
        }
        // The callbacks may have satisfied the condition during multi_perform; polling first would
        // delay the return by up to a second.
        if (ready() || r.done) return true;
        // Polling lasts at most one second, and less when the time-out is nearer: with a limit of
        // 30000 ms and 29500 ms idle it waits 500 ms.
        int wait = 1000;
        if (timeoutMs > 0) {
            const auto idle =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - r.lastProgress)
                    .count();
            if (idle >= timeoutMs) {
                http_detail::SetError(kHttpErrorTimeout,
                                      "no progress for " + std::to_string(timeoutMs) + " ms");
                return false;
            }
            wait = static_cast<int>(std::min<long long>(wait, timeoutMs - idle));
        }
        const CURLMcode pc = curl::multi_poll(r.multi, nullptr, 0, wait, nullptr);
        if (pc != CURLM_OK) {
            http_detail::SetError(kHttpErrorInternal, curl::multi_strerror(pc));
            return false;
        }
    }
}

// A failure of the finished transfer as the call's error; true when it succeeded.
bool Result(Request& r)
{
    if (r.done && r.result != CURLE_OK) {
        SetCurlError(r, r.result);
        return false;
    }
    return true;
}

// Brackets keep the address's colons apart from the one before the port: "::1" becomes "[::1]",
// and a name already in brackets is left alone.
std::string HostForUrl(const std::string& server)
{
    if (server.find(':') != std::string::npos && server.front() != '[')
        return "[" + server + "]";  // an IPv6 address
    return server;
}

std::string SchemeOf(const Request& r)
{
    return (r.flags & kHttpFlagSecure) != 0 ? "https" : "http";
}

std::string UrlOf(const Request& r)
{
    std::string url = SchemeOf(r) + "://" + HostForUrl(r.connection->server);
    const std::uint16_t port = r.connection->port;
    const std::uint16_t standard = (r.flags & kHttpFlagSecure) != 0 ? 443 : 80;
    if (port != 0 && port != standard) url += ":" + std::to_string(port);
    if (r.object.empty() || (r.object.front() != '/' && r.object != "*")) url += "/";
    url += r.object;
    return url;
}

// Several bits may be set, and curl then chooses among them. Passport has no counterpart here,
// which is why HttpSetCredentials refuses it.
long AuthBits(std::uint32_t scheme)
{
    long bits = 0;
    if (scheme & kHttpAuthBasic) bits |= static_cast<long>(CURLAUTH_BASIC);
    if (scheme & kHttpAuthNtlm) bits |= static_cast<long>(CURLAUTH_NTLM);
    if (scheme & kHttpAuthDigest) bits |= static_cast<long>(CURLAUTH_DIGEST);
    if (scheme & kHttpAuthNegotiate) bits |= static_cast<long>(CURLAUTH_NEGOTIATE);
    return bits;
}

// Sets the transfer's options for one send; false (error set) when curl refuses one.
bool Configure(Request& r, const std::vector<std::string>& extra)
{
    CURL* e = r.easy;
    // Clears the options of the previous send, so everything below has to be set each time. The
    // old header list can be freed only after this, when the handle no longer refers to it.
    curl::easy_reset(e);
    if (r.list) {
        curl::slist_free_all(r.list);
        r.list = nullptr;
    }
    const Session& s = *r.session;
    const std::string url = UrlOf(r);
    // curl copies string options, so local strings such as this one may go away when the function
    // returns. The header list and the error buffer are not copied and therefore belong to the
    // request.
    bool ok = curl::easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK;
    curl::easy_setopt(e, CURLOPT_ERRORBUFFER, r.errorBuffer);
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl::easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl::easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl::easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl::easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
    curl::easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl::easy_setopt(e, CURLOPT_HEADERDATA, &r);
    curl::easy_setopt(e, CURLOPT_WRITEFUNCTION, OnWrite);
    curl::easy_setopt(e, CURLOPT_WRITEDATA, &r);
    curl::easy_setopt(e, CURLOPT_READFUNCTION, OnRead);
    curl::easy_setopt(e, CURLOPT_READDATA, &r);
    curl::easy_setopt(e, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl::easy_setopt(e, CURLOPT_DEBUGDATA, &r);
    // Without this OnDebug is not called, headerSent stays false and HttpSendRequest would not
    // notice that the header went out.
    curl::easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl::easy_setopt(e, CURLOPT_PREREQFUNCTION, OnPrereq);
    curl::easy_setopt(e, CURLOPT_PREREQDATA, &r);
    // Keeps a proxy's answer to CONNECT away from OnHeader, where its status line would start a
    // response block of its own.
    curl::easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A redirect is delivered to the caller as an ordinary response.
    curl::easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    if (!s.agent.empty()) curl::easy_setopt(e, CURLOPT_USERAGENT, s.agent.c_str());
    // Only an explicit HTTP/1.0 changes the version; an empty or other text gives 1.1.
    curl::easy_setopt(
        e, CURLOPT_HTTP_VERSION,
        EqualNoCase(r.version, "HTTP/1.0") ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (!r.referrer.empty()) curl::easy_setopt(e, CURLOPT_REFERER, r.referrer.c_str());

    // The method and the body
    const std::string verb = r.verb.empty() ? "GET" : r.verb;
    if (verb == "HEAD") {
        // Tells curl that no body follows; with just the verb changed it would wait for the bytes
        // that Content-Length announces.
        curl::easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (verb == "GET" && r.total == 0) {
        curl::easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        // The general case for verbs with a body. No data pointer is set, so curl fetches the
        // bytes through OnRead and takes the length from total. A PUT travels this way with its
        // verb replaced, and so does a GET that has a body.
        curl::easy_setopt(e, CURLOPT_POST, 1L);
        curl::easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.total));
        if (verb != "POST") curl::easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    // The header: the added lines, then the send's; what curl adds on its own is kept out
    // unless the caller gave it.
    std::vector<std::string> lines = r.headers;
    lines.insert(lines.end(), extra.begin(), extra.end());
    // An Accept line given explicitly wins over the list from HttpOpenRequest. Types "a/b" and
    // "c/d" become "Accept: a/b, c/d".
    if (!r.accept.empty() && !HasHeader(lines, "Accept")) {
        std::string accept = "Accept: ";
        for (std::size_t i = 0; i < r.accept.size(); ++i) accept += (i ? ", " : "") + r.accept[i];
        lines.push_back(accept);
    }
    if ((r.flags & kHttpFlagRefresh) != 0) {
        if (!HasHeader(lines, "Pragma")) lines.emplace_back("Pragma: no-cache");
        if (!HasHeader(lines, "Cache-Control")) lines.emplace_back("Cache-Control: no-cache");
    }
    // A name with nothing after the colon makes curl omit a header it would otherwise add. For
    // Expect this also avoids waiting for an interim 100 response before a larger body is sent.
    if (!HasHeader(lines, "Accept")) lines.emplace_back("Accept:");
    if (!HasHeader(lines, "Content-Type")) lines.emplace_back("Content-Type:");
    if (!HasHeader(lines, "Expect")) lines.emplace_back("Expect:");
    for (const std::string& line : lines) {
        // On failure the list built so far is untouched and still held by r.list, so it is freed
        // with the request or at the next send.
        curl_slist* next = curl::slist_append(r.list, line.c_str());
        if (!next) {
            http_detail::SetError(kHttpErrorNotEnoughMemory);
            return false;
        }
        r.list = next;
    }
    curl::easy_setopt(e, CURLOPT_HTTPHEADER, r.list);

    // The proxy: a named one unless the destination bypasses it; the default access leaves
    // the choice to curl, which reads the environment (http_proxy, https_proxy, no_proxy).
    if (s.access == kHttpAccessNamedProxy &&
        !http_detail::Bypasses(r.connection->server, s.bypass)) {
        const std::string proxy = "http://" + s.proxy;
        curl::easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    } else if (s.access != kHttpAccessDefaultProxy) {
        // An empty name switches proxies off, the environment's included. It applies to direct
        // access and to a destination the named proxy is bypassed for; with default access the
        // option is left alone.
        curl::easy_setopt(e, CURLOPT_PROXY, "");
    }

    // TLS
    const bool ignoreCa = (r.securityFlags & kHttpSecurityIgnoreUnknownCA) != 0;
    const bool ignoreDate = (r.securityFlags & kHttpSecurityIgnoreCertDateInvalid) != 0;
    const bool ignoreName = (r.securityFlags & kHttpSecurityIgnoreCertCNInvalid) != 0;
    curl::easy_setopt(e, CURLOPT_SSL_VERIFYPEER, (ignoreCa || ignoreDate) ? 0L : 1L);
    curl::easy_setopt(e, CURLOPT_SSL_VERIFYHOST, ignoreName ? 0L : 2L);
    if (!r.caFile.empty()) curl::easy_setopt(e, CURLOPT_CAINFO, r.caFile.c_str());

    // Time-outs: curl keeps the connection's (resolution included); the others are the
    // pump's.
    const long connectMs = (r.timeouts.resolve > 0 ? r.timeouts.resolve : 0) +
                           (r.timeouts.connect > 0 ? r.timeouts.connect : 0);
    // With the defaults this is 0 + 60000 ms. When both parts are 0 the option is not set and
    // curl's own default applies.
    if (connectMs > 0) curl::easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectMs);

    // Credentials
    const std::string& user = r.serverAuth.scheme ? r.serverAuth.user : r.user;
    const std::string& password = r.serverAuth.scheme ? r.serverAuth.password : r.password;
    if (r.serverAuth.scheme != 0)
        curl::easy_setopt(e, CURLOPT_HTTPAUTH, AuthBits(r.serverAuth.scheme));
    // The name is set even when empty if a scheme was chosen: NTLM and Negotiate can then work
    // with the user's default credentials, which curl attempts only when a user name option is
    // present.
    if (!user.empty() || r.serverAuth.scheme != 0) {
        curl::easy_setopt(e, CURLOPT_USERNAME, user.c_str());
        curl::easy_setopt(e, CURLOPT_PASSWORD, password.c_str());
    }
    // The same precedence as for the server: credentials set for the proxy first, else the name
    // and password copied from the session.
    const std::string& proxyUser = r.proxyAuth.scheme ? r.proxyAuth.user : r.proxyUser;
    const std::string& proxyPassword = r.proxyAuth.scheme ? r.proxyAuth.password : r.proxyPassword;
    if (r.proxyAuth.scheme != 0)
        curl::easy_setopt(e, CURLOPT_PROXYAUTH, AuthBits(r.proxyAuth.scheme));
    if (!proxyUser.empty() || r.proxyAuth.scheme != 0) {
        curl::easy_setopt(e, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
        curl::easy_setopt(e, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
    }
    if (!ok) http_detail::SetError(kHttpErrorInvalidUrl, url);
    return ok;
}

// Guards the functions that read the response; it distinguishes a request not sent from one whose
// response header is still awaited.
bool RequireResponse(Request& r)
{
    if (!r.started) {
        http_detail::SetError(kHttpErrorIncorrectHandleState, "the request has not been sent");
        return false;
    }
    if (!r.headersComplete) {
        http_detail::SetError(kHttpErrorIncorrectHandleState, "the response has not been received");
        return false;
    }
    return true;
}

// Copies what the reply buffer holds into `buffer`; resumes curl once there is room.
std::size_t TakeBuffered(Request& r, unsigned char* buffer, std::size_t size)
{
    const std::size_t n = std::min(size, r.Buffered());
    std::memcpy(buffer, r.received.data() + r.receivedOffset, n);
    r.receivedOffset += n;
    if (r.receivedOffset == r.received.size()) {
        r.received.clear();
        r.receivedOffset = 0;
    } else if (r.receivedOffset > r.received.size() / 2) {
        r.received.erase(r.received.begin(),
                         r.received.begin() + static_cast<std::ptrdiff_t>(r.receivedOffset));
        r.receivedOffset = 0;
    }
    // The flag is cleared before curl resumes, because easy_pause may deliver the kept chunk at
    // once and OnWrite may pause again. The send direction stays paused if it still waits for the
    // caller's data.
    if (r.writePaused && r.Buffered() < r.receiveLimit) {
        r.writePaused = false;
        curl::easy_pause(r.easy, r.readPaused ? CURLPAUSE_SEND : CURLPAUSE_CONT);
    }
    return n;
}

// The response header lines of the last response, status line first.
std::vector<std::string> ResponseLines(const Request& r)
{
    return SplitLines(r.head.Response());
}

// size is the capacity on entry. On success it becomes the length without the closing zero, on
// failure the capacity needed with it: for "text/html" that is 9 or 10. A null buffer is thus a
// way to ask for the size; size itself must not be null.
bool CopyOut(const std::string& text, void* buffer, std::uint32_t* size)
{
    const std::size_t need = text.size() + 1;
    if (!buffer || *size < need) {
        *size = static_cast<std::uint32_t>(need);
        http_detail::SetError(kHttpErrorInsufficientBuffer);
        return false;
    }
    std::memcpy(buffer, text.c_str(), need);
    *size = static_cast<std::uint32_t>(text.size());
    return true;
}

}  // namespace

namespace http_detail {

// Called on failures only, so a successful call leaves the previous error standing. The code is
// meaningful right after a call that failed, on the same thread.
void SetError(unsigned long code, std::string detail)
{
    t_lastError = code;
    t_lastDetail = std::move(detail);
}

void InstallMessages()
{
    // A table that the program has set already is left in place.
    if (!HttpServiceMessages()) SetHttpServiceMessages(&g_messages);
}

}  // namespace http_detail

unsigned long HttpLastError() noexcept
{
    return t_lastError;
}

// The arguments are checked here, so Configure can rely on a named proxy having a name.
HttpHandle HttpOpen(const Chaine& agent, std::uint32_t accessType, const Chaine& proxy,
                    const Chaine& bypass, std::uint32_t)
{
    if (!GlobalInit()) {
        http_detail::SetError(kHttpErrorInternal, curl::LoadError());
        return nullptr;
    }
    if (accessType != kHttpAccessDefaultProxy && accessType != kHttpAccessNoProxy &&
        accessType != kHttpAccessNamedProxy) {
        http_detail::SetError(kHttpErrorInvalidParameter, "unknown access type");
        return nullptr;
    }
    if (accessType == kHttpAccessNamedProxy && proxy.IsEmpty()) {
        http_detail::SetError(kHttpErrorInvalidParameter, "a named proxy without a name");
        return nullptr;
    }
    auto s = std::make_shared<Session>();
    s->agent = agent.view();
    s->access = accessType;
    s->proxy = proxy.view();
    s->bypass = bypass.view();
    return MakeBox(std::move(s));
}

// The connection takes its own reference to the session and a snapshot of its limits, security
// flags and CA file. Nothing goes over the network yet; a bad server shows up at HttpSendRequest.
HttpHandle HttpConnect(HttpHandle session, const Chaine& server, std::uint16_t port, std::uint32_t)
{
    auto* box = static_cast<Box*>(session);
    if (!Get<Session>(session, Object::Kind::Session)) return nullptr;
    if (server.IsEmpty()) {
        http_detail::SetError(kHttpErrorInvalidUrl, "no server name");
        return nullptr;
    }
    auto c = std::make_shared<Connection>();
    c->session = std::static_pointer_cast<Session>(box->object);
    c->server = server.view();
    c->port = port;
    c->timeouts = c->session->timeouts;
    c->securityFlags = c->session->securityFlags;
    c->caFile = c->session->caFile;
    return MakeBox(std::move(c));
}

HttpHandle HttpOpenRequest(HttpHandle connection, const Chaine& verb, const Chaine& objectName,
                           const Chaine& version, const Chaine& referrer,
                           const std::vector<Chaine>& acceptTypes, std::uint32_t flags)
{
    // Only a pointer so far; it is used after Get has accepted the handle.
    auto* box = static_cast<Box*>(connection);
    if (!Get<Connection>(connection, Object::Kind::Connection)) return nullptr;
    auto r = std::make_shared<Request>();
    r->connection = std::static_pointer_cast<Connection>(box->object);
    r->session = r->connection->session;
    r->verb = verb.IsEmpty() ? std::string("GET") : std::string(verb.view());
    r->object = objectName.view();
    r->version = version.view();
    r->referrer = referrer.view();
    for (const Chaine& type : acceptTypes)
        if (!type.IsEmpty()) r->accept.emplace_back(type.view());
    r->flags = flags;
    r->timeouts = r->connection->timeouts;
    r->securityFlags = r->connection->securityFlags;
    r->caFile = r->connection->caFile;
    // Proxy credentials come directly from the session, since connections do not carry them over.
    // The server's user and password are not inherited and must be set on the request.
    r->proxyUser = r->session->proxyUser;
    r->proxyPassword = r->session->proxyPassword;
    r->easy = curl::easy_init();
    r->multi = curl::multi_init();
    // If just one of the two could be made, the request's destructor releases it on return.
    if (!r->easy || !r->multi) {
        http_detail::SetError(kHttpErrorNotEnoughMemory, "curl could not start a transfer");
        return nullptr;
    }
    return MakeBox(std::move(r));
}

// Drops the caller's reference only. A session or connection lives on while a request refers to
// it; a request without other holders ends here, along with its transfer.
bool HttpCloseHandle(HttpHandle handle)
{
    Object* object = GetAny(handle);
    if (!object) return false;
    // Sent while the object is still whole, so the callback can use its context for the last time.
    object->Notify(kHttpStatusHandleClosing);
    auto* box = static_cast<Box*>(handle);
    box->magic = 0;
    delete box;
    return true;
}

bool HttpSetOption(HttpHandle handle, std::uint32_t option, std::uintptr_t value)
{
    Object* o = GetAny(handle);
    if (!o) return false;
    // Clamped so that a huge value does not turn negative as an int: 0xFFFFFFFF becomes
    // 0x7FFFFFFF.
    const int ms = static_cast<int>(std::min<std::uintptr_t>(value, 0x7FFFFFFF));
    switch (option) {
        case kHttpOptionContextValue:
            o->context = value;
            return true;
        case kHttpOptionResolveTimeout:
            o->timeouts.resolve = ms;
            return true;
        case kHttpOptionConnectTimeout:
            o->timeouts.connect = ms;
            return true;
        case kHttpOptionSendTimeout:
            o->timeouts.send = ms;
            return true;
        case kHttpOptionReceiveTimeout:
            o->timeouts.receive = ms;
            return true;
        case kHttpOptionSecurityFlags:
            o->securityFlags = static_cast<std::uint32_t>(value);
            return true;
        case kHttpOptionReceiveBuffer:
            // A limit of 0 is refused because TakeBuffered resumes curl only when the unread
            // amount is below the limit, and nothing is below 0. The break leads to the common
            // error for invalid options.
            if (o->kind != Object::Kind::Request || value == 0) break;
            static_cast<Request*>(o)->receiveLimit = value;
            return true;
        default:
            break;
    }
    http_detail::SetError(kHttpErrorInvalidOption, "option " + std::to_string(option));
    return false;
}

// Text options are stored on the handle given and take effect at a later send. The agent belongs
// to the session alone; the rest is accepted by each kind of handle, but Configure reads the
// values of the request.
bool HttpSetOption(HttpHandle handle, std::uint32_t option, const Chaine& value)
{
    Object* o = GetAny(handle);
    if (!o) return false;
    const std::string text(value.view());
    switch (option) {
        case kHttpOptionUserAgent:
            if (o->kind != Object::Kind::Session) break;
            static_cast<Session*>(o)->agent = text;
            return true;
        case kHttpOptionCaFile:
            o->caFile = text;
            return true;
        case kHttpOptionUsername:
            o->user = text;
            return true;
        case kHttpOptionPassword:
            o->password = text;
            return true;
        case kHttpOptionProxyUsername:
            o->proxyUser = text;
            return true;
        case kHttpOptionProxyPassword:
            o->proxyPassword = text;
            return true;
        default:
            break;
    }
    http_detail::SetError(kHttpErrorInvalidOption, "option " + std::to_string(option));
    return false;
}

// Returns the stored numbers; a time-out set as -1 through HttpSetTimeouts comes back as 0.
bool HttpQueryOption(HttpHandle handle, std::uint32_t option, std::uintptr_t& value)
{
    Object* o = GetAny(handle);
    if (!o) return false;
    switch (option) {
        case kHttpOptionContextValue:
            value = o->context;
            return true;
        case kHttpOptionResolveTimeout:
            value = static_cast<std::uintptr_t>(o->timeouts.resolve);
            return true;
        case kHttpOptionConnectTimeout:
            value = static_cast<std::uintptr_t>(o->timeouts.connect);
            return true;
        case kHttpOptionSendTimeout:
            value = static_cast<std::uintptr_t>(o->timeouts.send);
            return true;
        case kHttpOptionReceiveTimeout:
            value = static_cast<std::uintptr_t>(o->timeouts.receive);
            return true;
        case kHttpOptionSecurityFlags:
            value = o->securityFlags;
            return true;
        default:
            break;
    }
    http_detail::SetError(kHttpErrorInvalidOption, "option " + std::to_string(option));
    return false;
}

// The buffer rules are those of CopyOut. Passwords cannot be read back: they fall under the
// invalid options.
bool HttpQueryOption(HttpHandle handle, std::uint32_t option, char* buffer, std::uint32_t* size)
{
    Object* o = GetAny(handle);
    if (!o || !size) {
        // GetAny has already set its own error for a bad handle, which must not be overwritten.
        if (o) http_detail::SetError(kHttpErrorInvalidParameter);
        return false;
    }
    std::string text;
    switch (option) {
        case kHttpOptionUserAgent:
            // The agent is stored only in the session, so the other kinds reach it through their
            // reference.
            if (o->kind == Object::Kind::Session)
                text = static_cast<Session*>(o)->agent;
            else if (o->kind == Object::Kind::Request)
                text = static_cast<Request*>(o)->session->agent;
            else
                text = static_cast<Connection*>(o)->session->agent;
            break;
        case kHttpOptionUrl:
            if (o->kind != Object::Kind::Request) {
                http_detail::SetError(kHttpErrorIncorrectHandleType);
                return false;
            }
            text = UrlOf(*static_cast<Request*>(o));
            break;
        case kHttpOptionCaFile:
            text = o->caFile;
            break;
        case kHttpOptionUsername:
            text = o->user;
            break;
        case kHttpOptionProxyUsername:
            text = o->proxyUser;
            break;
        default:
            http_detail::SetError(kHttpErrorInvalidOption, "option " + std::to_string(option));
            return false;
    }
    return CopyOut(text, buffer, size);
}

// Everything is checked before anything is stored, so a bad value leaves all four limits as they
// were. On a session or connection the new limits reach only objects opened later.
bool HttpSetTimeouts(HttpHandle handle, int resolve, int connect, int send, int receive)
{
    Object* o = GetAny(handle);
    if (!o) return false;
    if (resolve < -1 || connect < -1 || send < -1 || receive < -1) {
        http_detail::SetError(kHttpErrorInvalidParameter, "a negative time-out");
        return false;
    }
    // -1 waits without end, as 0 does.
    o->timeouts = {std::max(resolve, 0), std::max(connect, 0), std::max(send, 0),
                   std::max(receive, 0)};
    return true;
}

HttpStatusCallback HttpSetStatusCallback(HttpHandle handle, HttpStatusCallback callback,
                                         std::uint32_t mask)
{
    Object* o = GetAny(handle);
    if (!o) return nullptr;
    // Handed back so the caller can restore it; null also when none was installed.
    HttpStatusCallback previous = o->callback;
    o->callback = callback;
    o->mask = callback ? mask : 0;
    return previous;
}

bool HttpAddRequestHeaders(HttpHandle request, const Chaine& headers, std::uint32_t modifiers)
{
    auto* r = Get<Request>(request, Object::Kind::Request);
    if (!r) return false;
    const std::vector<std::string> lines = SplitLines(headers.view());
    // A first pass over the names, so that a malformed line is refused before any header has been
    // changed.
    for (const std::string& line : lines) {
        const std::string_view name = NameOf(line);
        if (name.empty()) {
            http_detail::SetError(kHttpErrorInvalidParameter, "not a header line: " + line);
            return false;
        }
    }
    // Each line sees the effect of those before it: two lines of the same name in one call meet
    // each other. If the add-if-new rule refuses a line, the earlier ones stay added.
    for (const std::string& line : lines) {
        const std::string_view name = NameOf(line);
        auto same = std::find_if(r->headers.begin(), r->headers.end(), [&](const std::string& l) {
            return EqualNoCase(NameOf(l), name);
        });
        const std::string_view value = Trim(std::string_view(line).substr(line.find(':') + 1));
        if ((modifiers & kHttpAddHeaderAddIfNew) != 0 && same != r->headers.end()) {
            http_detail::SetError(kHttpErrorInvalidParameter,
                                  "the header is already there: " + std::string(name));
            return false;
        }
        // Appends to the first header of that name: "Accept: a" with a second "Accept: b" and the
        // comma flag becomes "Accept: a, b". If both flags are given the comma wins. Without an
        // existing header the line falls through and is added.
        if ((modifiers & (kHttpAddHeaderCoalesceWithComma | kHttpAddHeaderCoalesceWithSemicolon)) !=
                0 &&
            same != r->headers.end()) {
            *same += (modifiers & kHttpAddHeaderCoalesceWithComma) ? ", " : "; ";
            *same += value;
            continue;
        }
        // Removes every header of that name, not just the first, before the new one is added.
        if ((modifiers & kHttpAddHeaderReplace) != 0) {
            r->headers.erase(
                std::remove_if(r->headers.begin(), r->headers.end(),
                               [&](const std::string& l) { return EqualNoCase(NameOf(l), name); }),
                r->headers.end());
            if (value.empty()) continue;  // replacing with nothing removes the header
            r->headers.push_back(std::string(name) + ": " + std::string(value));
            continue;
        }
        // Without a matching modifier a repeated name gives a second header line.
        r->headers.push_back(line);
    }
    return true;
}

// Starts the exchange and returns when the header and the data given here are out, when curl waits
// for more of the body, or when the response header has arrived. May be called again on the same
// request to repeat it with new headers or credentials.
bool HttpSendRequest(HttpHandle request, const Chaine& headers, const void* data,
                     std::uint32_t dataLength, std::uint64_t totalLength, std::uintptr_t context)
{
    auto* r = Get<Request>(request, Object::Kind::Request);
    if (!r) return false;
    // The announced length covers at least the data at hand: 10 bytes with a total of 0 are sent
    // as a body of 10.
    if (totalLength < dataLength) totalLength = dataLength;
    const std::vector<std::string> extra = SplitLines(headers.view());
    r->ResetTransfer();
    // 0 keeps the context value set earlier.
    if (context != 0) r->context = context;
    r->total = totalLength;
    if (!Configure(*r, extra)) return false;
    r->sendData = static_cast<const unsigned char*>(data);
    r->sendLength = data ? dataLength : 0;
    if (curl::multi_add_handle(r->multi, r->easy) != CURLM_OK) {
        http_detail::SetError(kHttpErrorInternal, "curl refused the transfer");
        return false;
    }
    r->inMulti = true;
    r->started = true;
    // Until the header is out and the data given has been taken (or the peer answered).
    const bool ok = Pump(*r, r->timeouts.send, [r] {
        return (r->headerSent && r->sendLength == 0 && (r->given == r->total || r->readPaused)) ||
               r->headersComplete;
    });
    if (!ok) return false;
    // A transfer that failed after its response head came (the peer closing mid-body) leaves
    // that failure to the reads of the body: the response itself is there.
    if (!r->headersComplete && !Result(*r)) return false;
    if (r->done && !r->headerSent) {
        http_detail::SetError(kHttpErrorConnectionError, "the request could not be sent");
        return false;
    }
    // With part of the body still owed, the notification is left to the HttpWriteData call that
    // completes it.
    if (r->given == r->total) r->Notify(kHttpStatusRequestSent);
    // The header is out: curl's debug reports would only cost time during the body, unless
    // curl may send it again to answer a challenge.
    if (r->headerSent && r->serverAuth.scheme == 0 && r->proxyAuth.scheme == 0)
        curl::easy_setopt(r->easy, CURLOPT_VERBOSE, 0L);
    return true;
}

// Sends a further part of the announced body and waits until curl has taken it, so the caller may
// reuse its memory on return.
bool HttpWriteData(HttpHandle request, const void* data, std::uint32_t size, std::uint32_t* written)
{
    auto* r = Get<Request>(request, Object::Kind::Request);
    if (!r) return false;
    if (written) *written = 0;
    if (!r->started || r->sendLength != 0) {
        http_detail::SetError(kHttpErrorIncorrectHandleState, "the request has not been sent");
        return false;
    }
    // Bytes beyond the announced length are not sent: with 100 announced, 40 given and 80 offered,
    // 60 are taken and written says so.
    const std::uint64_t room = r->total - r->given;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, room));
    if (n == 0 || r->headersComplete) {
        // Nothing more is announced, or the server has answered already: the bytes are
        // dropped and the answer read as usual.
        if (written) *written = static_cast<std::uint32_t>(n);
        return r->headersComplete || Result(*r);
    }
    if (r->done) {
        if (!Result(*r)) return false;
        http_detail::SetError(kHttpErrorConnectionError,
                              "the server ended the exchange before the body was sent");
        return false;
    }
    r->sendData = static_cast<const unsigned char*>(data);
    r->sendLength = n;
    // The data must be in place before curl resumes, because OnRead would pause again if it found
    // none. A paused receive direction keeps its pause.
    if (r->readPaused) {
        r->readPaused = false;
        curl::easy_pause(r->easy, r->writePaused ? CURLPAUSE_RECV : CURLPAUSE_CONT);
    }
    const bool ok =
        Pump(*r, r->timeouts.send, [r] { return r->sendLength == 0 || r->headersComplete; });
    // Worked out before sendLength is cleared, which is done on every outcome so that no pointer
    // to the caller's memory remains.
    const std::size_t taken = n - r->sendLength;
    r->sendData = nullptr;
    r->sendLength = 0;
    if (!ok) return false;
    if (!r->headersComplete && !Result(*r)) return false;
    if (r->done && !r->headersComplete && taken < n) {
        http_detail::SetError(kHttpErrorConnectionError,
                              "the server ended the exchange before the body was sent");
        return false;
    }
    // Reports the full n even if the response came first and curl left some bytes untaken: the
    // server has answered, and the remainder is no longer needed.
    if (written) *written = static_cast<std::uint32_t>(n);
    if (r->given == r->total) r->Notify(kHttpStatusRequestSent);
    return true;
}

// Waits for the header of the final response; interim 1xx responses and challenges that curl
// answers itself pass by on the way. The body is left for the read functions, apart from what
// happens to arrive meanwhile.
bool HttpReceiveResponse(HttpHandle request)
{
    auto* r = Get<Request>(request, Object::Kind::Request);
    if (!r) return false;
    if (!r->started) {
        http_detail::SetError(kHttpErrorIncorrectHandleState, "the request has not been sent");
        return false;
    }
    // Without this check both sides would wait: the server for the remaining body, this call for a
    // response. An answer already received, or a finished transfer, makes the missing bytes
    // irrelevant.
    if (!r->headersComplete && !r->done && r->given < r->total) {
        http_detail::SetError(kHttpErrorIncorrectHandleState,
                              std::to_string(r->total - r->given) +
                                  " bytes of the announced body have not been written");
        return false;
    }
    r->Notify(kHttpStatusReceivingResponse);
    if (!Pump(*r, r->timeouts.receive, [r] { return r->headersComplete; })) return false;
    // Pump also returns true for a transfer that ended, so the header may still be absent: either
    // curl reports why, or the server closed without answering.
    if (!r->headersComplete) {
        if (!Result(*r)) return false;
        http_detail::SetError(kHttpErrorInvalidServerResponse, "the server sent no response");
        return false;
    }
    // The request header has been seen: curl's debug reports would only cost time now.
    curl::easy_setopt(r->easy, CURLOPT_VERBOSE, 0L);
    auto length = static_cast<std::uint32_t>(r->head.Response().size());
    r->Notify(kHttpStatusResponseReceived, &length, sizeof length);
    return true;
}

// Waits until something is buffered or the transfer ends. Success with 0 available therefore means
// the end of the body, while a transfer that broke off is reported as a failure once the buffer is
// empty.
bool HttpQueryDataAvailable(HttpHandle request, std::uint32_t* available)
{
    auto* r = Get<Request>(request, Object::Kind::Request);
    if (!r || !RequireResponse(*r)) return false;
    if (r->Buffered() == 0 && !r->done) {
        if (!Pump(*r, r->timeouts.receive, [r] { return r->Buffered() != 0; })) return false;
    }
    if (r->Buffered() == 0 && !Result(*r)) return false;
    if (available)
        *available = static_cast<std::uint32_t>(std::min<std::size_t>(r->Buffered(), 0xFFFFFFFFu));
    return true;
}

// Returns what is at hand rather than filling the whole buffer, so callers loop until read is 0.
// With size 0 the result is also 0 and says nothing about the end.
bool HttpReadData(HttpHandle request, void* buffer, std::uint32_t size, std::uint32_t* read)
{
    auto* r = Get<Request>(request, Object::Kind::Request);
    if (read) *read = 0;
    if (!r || !RequireResponse(*r)) return false;
    if (size == 0) return true;
    auto* out = static_cast<unsigned char*>(buffer);
    // Bytes received earlier go first, and they are handed out even if the transfer has failed
    // since; the failure shows when the buffer is empty.
    if (r->Buffered() != 0) {
        const std::size_t n = TakeBuffered(*r, out, size);
        if (read) *read = static_cast<std::uint32_t>(n);
        return true;
    }
    if (!r->done) {
        // Lets OnWrite copy straight into the caller's memory. What does not fit goes into the
        // reply buffer for the next call.
        r->direct = out;
        r->directSize = size;
        r->directGot = 0;
        const bool ok =
            Pump(*r, r->timeouts.receive, [r] { return r->directGot != 0 || r->Buffered() != 0; });
        // Saved before the fields are cleared; they must not keep pointing at the caller's buffer
        // once this call returns.
        const std::size_t got = r->directGot;
        r->direct = nullptr;
        r->directSize = r->directGot = 0;
        if (!ok) return false;
        if (got != 0) {
            if (read) *read = static_cast<std::uint32_t>(got);
            return true;
        }
        if (r->Buffered() != 0) {
            const std::size_t n = TakeBuffered(*r, out, size);
            if (read) *read = static_cast<std::uint32_t>(n);
            return true;
        }
    }
    // Nothing came and the transfer is over: true with 0 bytes read marks a clean end, false a
    // broken one.
    return Result(*r);
}

// Drives the rest of the body to the consumer within this one call. The receive limit counts time
// without progress, not the length of the whole download.
bool HttpReadDataTo(HttpHandle request, HttpDataSink sink, void* context, std::uint64_t* delivered)
{
    auto* r = Get<Request>(request, Object::Kind::Request);
    if (delivered) *delivered = 0;
    if (!r || !RequireResponse(*r)) return false;
    if (!sink) {
        http_detail::SetError(kHttpErrorInvalidParameter, "no consumer");
        return false;
    }
    std::uint64_t count = 0;
    // What the buffer holds first, then what curl brings, as it comes.
    if (r->Buffered() != 0) {
        const std::size_t n = r->Buffered();
        if (!sink(context, r->received.data() + r->receivedOffset, n)) {
            http_detail::SetError(kHttpErrorOperationCancelled, "the consumer stopped");
            // The refused bytes stay in the buffer, and delivered remains 0.
            return false;
        }
        count += n;
        r->received.clear();
        r->receivedOffset = 0;
    }
    // The consumer first: a chunk curl kept while paused comes as soon as it resumes.
    r->sink = sink;
    r->sinkContext = context;
    r->sinkRefused = false;
    r->sunk = 0;
    if (r->writePaused) {
        r->writePaused = false;
        curl::easy_pause(r->easy, r->readPaused ? CURLPAUSE_SEND : CURLPAUSE_CONT);
    }
    // The condition never holds, so this ends only with the transfer, a time-out or a curl
    // failure. A refusal by the consumer also ends the transfer, through the 0 that OnWrite
    // returns.
    const bool ok = Pump(*r, r->timeouts.receive, [] { return false; });
    r->sink = nullptr;
    r->sinkContext = nullptr;
    count += r->sunk;
    // Set before the checks, so a caller learns how much was delivered even when the call then
    // fails.
    if (delivered) *delivered = count;
    if (!ok) return false;
    if (r->sinkRefused) {
        http_detail::SetError(kHttpErrorOperationCancelled, "the consumer stopped");
        return false;
    }
    return Result(*r);
}

// Finds one header value and returns it as text, as a 32-bit number or as a date, depending on the
// flags in info; the number flag is tested before the date flag.
bool HttpQueryHeaders(HttpHandle request, std::uint32_t info, const Chaine& name, void* buffer,
                      std::uint32_t* size, std::uint32_t* index)
{
    auto* r = Get<Request>(request, Object::Kind::Request);
    if (!r) return false;
    if (!size) {
        http_detail::SetError(kHttpErrorInvalidParameter, "no buffer size");
        return false;
    }
    // info carries the query number and the modifier flags together; the flags are removed to get
    // the position for QueryValue.
    const std::uint32_t level = info & ~kHttpQueryModifierMask;
    const bool ofRequest = (info & kHttpQueryFlagRequestHeaders) != 0;
    if (ofRequest && !r->headerSent) {
        http_detail::SetError(kHttpErrorIncorrectHandleState, "the request has not been sent");
        return false;
    }
    if (!ofRequest && !RequireResponse(*r)) return false;
    const std::vector<std::string> lines =
        ofRequest ? SplitLines(r->requestHeader) : ResponseLines(*r);
    std::string value;
    if (const unsigned long error =
            http_detail::QueryValue(lines, level, name.view(), index ? *index : 0, value)) {
        http_detail::SetError(error, error == kHttpErrorHeaderNotFound
                                         ? std::string()
                                         : "no header of number " + std::to_string(level));
        return false;
    }
    if ((info & kHttpQueryFlagNumber) != 0) {
        std::uint32_t number = 0;
        // The size is checked before the value is converted, so a caller can ask for the size
        // needed even if the value would not convert.
        if (!buffer || *size < sizeof number) {
            *size = sizeof number;
            http_detail::SetError(kHttpErrorInsufficientBuffer);
            return false;
        }
        if (!http_detail::ParseNumber(value, number)) {
            http_detail::SetError(kHttpErrorInvalidQueryRequest, "not a number: " + value);
            return false;
        }
        std::memcpy(buffer, &number, sizeof number);
        *size = sizeof number;
    } else if ((info & kHttpQueryFlagSystemTime) != 0) {
        _SYSTEMTIME time;
        if (!buffer || *size < sizeof time) {
            *size = sizeof time;
            http_detail::SetError(kHttpErrorInsufficientBuffer);
            return false;
        }
        if (!http_detail::ParseHttpDate(value, time)) {
            http_detail::SetError(kHttpErrorInvalidQueryRequest, "not a date: " + value);
            return false;
        }
        std::memcpy(buffer, &time, sizeof time);
        *size = sizeof time;
    } else if (!CopyOut(value, buffer, size)) {
        return false;
    }
    // Advanced only on success. A loop can thus walk through repeated headers until none is found,
    // and a retry with a larger buffer gets the same header again.
    if (index) ++*index;
    return true;
}

// Meant for a 401 or 407 that curl did not settle itself; the status decides which of the two
// challenge headers is read and which target is reported.
bool HttpQueryAuthSchemes(HttpHandle request, std::uint32_t* supported, std::uint32_t* first,
                          std::uint32_t* target)
{
    auto* r = Get<Request>(request, Object::Kind::Request);
    if (!r || !RequireResponse(*r)) return false;
    const bool proxy = r->head.Status() == 407;
    if (r->head.Status() != 401 && !proxy) {
        http_detail::SetError(kHttpErrorIncorrectHandleState,
                              "the response is no authentication challenge");
        return false;
    }
    std::uint32_t firstScheme = 0;
    const std::uint32_t all = http_detail::AuthSchemes(
        ResponseLines(*r), proxy ? "Proxy-Authenticate" : "WWW-Authenticate", firstScheme);
    if (all == 0) {
        http_detail::SetError(kHttpErrorHeaderNotFound, "no scheme the service knows");
        return false;
    }
    if (supported) *supported = all;
    if (first) *first = firstScheme;
    if (target) *target = proxy ? kHttpAuthTargetProxy : kHttpAuthTargetServer;
    return true;
}

// Stores the credentials only; they act when the next HttpSendRequest configures curl. From then
// on OnHeader treats a matching challenge as one that curl may answer.
bool HttpSetCredentials(HttpHandle request, std::uint32_t target, std::uint32_t scheme,
                        const Chaine& user, const Chaine& password)
{
    auto* r = Get<Request>(request, Object::Kind::Request);
    if (!r) return false;
    const std::uint32_t known =
        kHttpAuthBasic | kHttpAuthNtlm | kHttpAuthDigest | kHttpAuthNegotiate;
    // Several known schemes may be combined, but one unknown bit refuses the whole call and leaves
    // the earlier credentials unchanged.
    if (scheme == 0 || (scheme & ~known) != 0 ||
        (target != kHttpAuthTargetServer && target != kHttpAuthTargetProxy)) {
        http_detail::SetError(kHttpErrorInvalidParameter, "unknown scheme or target");
        return false;
    }
    Credentials& c = target == kHttpAuthTargetProxy ? r->proxyAuth : r->serverAuth;
    c.scheme = scheme;
    c.user = user.view();
    c.password = password.view();
    return true;
}

}  // namespace norvik::platform
