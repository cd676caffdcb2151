// The service handles: callbacks, options, sessions and connections.
#include <norvikinet/http_client/EWinHTTPHandle.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/http_client/EHTTPSendRequest.h>
#include <norvikinet/http_server/EFileVersion.h>

#include <vector>

namespace norvik {

namespace {

// Keeps a platform service handle inside a reference-counted object and sends its status
// notifications to a locked set of callbacks. Attach registers the object's address as the
// handle's context; StatusCallback turns that address back into the object, whose OnStatusChange
// hands the event to the collection. Sessions and connections add how a handle is opened: a
// connection connects through its session's handle, so the session must be open first and is kept
// referenced until the connection is destroyed. A false or null result from the service becomes an
// exception built from the last error, except where noted.
[[noreturn]] void ThrowServiceError()
{
    throw EInetWinHttpErrException(platform::HttpLastError());
}

// Holds one reference for the duration of a call.
class Hold {
public:
    // `cb` must not be null: the reference is taken through it at once.
    explicit Hold(EWinHTTPCallback* cb) : m_cb(cb) { m_cb->AddRef(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Empties the source, so the reference is released once although the object moved.
    Hold(Hold&& other) noexcept : m_cb(other.m_cb) { other.m_cb = nullptr; }
    ~Hold()
    {
        if (m_cb) m_cb->Release();
    }
    EWinHTTPCallback* operator->() const noexcept { return m_cb; }

private:
    EWinHTTPCallback* m_cb;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Callbacks

EWinHTTPCallback::~EWinHTTPCallback() = default;

EWinHTTPCallbackCollection::~EWinHTTPCallbackCollection()
{
    // The set is emptied under the lock and the references dropped after it, so a callback
    // destroyed by its last Release no longer finds itself in the collection.
    std::set<EWinHTTPCallback*> callbacks;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        callbacks.swap(m_callbacks);
    }
    for (EWinHTTPCallback* cb : callbacks) cb->Release();
}

void EWinHTTPCallbackCollection::Add(EWinHTTPCallback* cb)
{
    if (!cb) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Insert and AddRef share one lock, so a Remove on another thread cannot drop the reference
    // before it is taken. A second Add of the same pointer takes no further reference, and one
    // Remove undoes both.
    if (m_callbacks.insert(cb).second) cb->AddRef();
}

void EWinHTTPCallbackCollection::Remove(EWinHTTPCallback* cb)
{
    bool removed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        removed = m_callbacks.erase(cb) != 0;
    }
    // Released after this function's own lock is gone, since the last Release may run the
    // callback's destructor. Null ends up here with `removed` false, as Add does not store it.
    if (removed) cb->Release();
}

bool EWinHTTPCallbackCollection::Contains(EWinHTTPCallback* cb) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_callbacks.count(cb) != 0;
}

std::size_t EWinHTTPCallbackCollection::Size() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_callbacks.size();
}

void EWinHTTPCallbackCollection::OnStatusChange(unsigned long status, void* info,
                                                unsigned long infoLength)
{
    // Held during the calls too: the recursive mutex lets a callback use the collection on this
    // thread, while other threads wait until the delivery is over.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A callback may remove itself or others: the calls go to the set as it was, each one
    // held alive for its call.
    std::vector<Hold> callbacks;
    callbacks.reserve(m_callbacks.size());
    // Takes the references for the whole set before the first call. With callbacks A and B, A may
    // remove B: B leaves the set but is still called this time, and its reference here ends with
    // the vector.
    for (EWinHTTPCallback* cb : m_callbacks) callbacks.emplace_back(cb);
    for (Hold& cb : callbacks) cb->OnStatusChange(status, info, infoLength);
}

// ---------------------------------------------------------------------------------------------
// Handles

EWinHTTPHandle::~EWinHTTPHandle()
{
    // By now the derived parts are gone. Close unhooks the notifications before closing, so none
    // is sent to the half-destroyed object.
    Close();
}

void EWinHTTPHandle::StatusCallback(void*, std::uintptr_t context, std::uint32_t status, void* info,
                                    std::uint32_t infoLength)
{
    auto* self = reinterpret_cast<EWinHTTPHandle*>(context);
    // A context of zero is what Detach leaves behind; such a notification is dropped.
    if (self) self->OnStatusChange(status, info, infoLength);
}

void EWinHTTPHandle::Attach(void* handle)
{
    Close();
    m_handle = handle;
    if (!handle) return;
    // The context is set before the callback is installed, because StatusCallback finds the object
    // through it. If the service refuses the context, the handle is still held but sends no
    // notifications.
    if (platform::HttpSetOption(handle, platform::kHttpOptionContextValue,
                                reinterpret_cast<std::uintptr_t>(this)))
        platform::HttpSetStatusCallback(handle, &EWinHTTPHandle::StatusCallback,
                                        platform::kHttpStatusAllNotifications);
}

void* EWinHTTPHandle::Detach()
{
    void* handle = m_handle;
    if (handle) {
        // The callback goes first and the context second, the reverse of Attach, so the callback
        // is not left installed without its object.
        platform::HttpSetStatusCallback(handle, nullptr, 0);
        platform::HttpSetOption(handle, platform::kHttpOptionContextValue, std::uintptr_t{0});
    }
    m_handle = nullptr;
    return handle;
}

void EWinHTTPHandle::Close()
{
    // Detach runs before the service closes the handle, so `m_handle` is already null during the
    // close, and a second Close does nothing.
    if (m_handle) platform::HttpCloseHandle(Detach());
}

void EWinHTTPHandle::OnStatusChange(unsigned long status, void* info, unsigned long infoLength)
{
    m_callbacks.OnStatusChange(status, info, infoLength);
}

void* EWinHTTPHandle::RequireHandle() const
{
    // No service call has failed here, so the code is given directly instead of being read from
    // the last error.
    if (!m_handle) throw EInetWinHttpErrException(platform::kHttpErrorIncorrectHandleState);
    return m_handle;
}

// ---------------------------------------------------------------------------------------------
// Options

EWinHTTPHandleWithOptions::~EWinHTTPHandleWithOptions() = default;

void EWinHTTPHandleWithOptions::SetOption(unsigned long option, unsigned long value)
{
    if (!platform::HttpSetOption(RequireHandle(), static_cast<std::uint32_t>(option),
                                 static_cast<std::uintptr_t>(value)))
        ThrowServiceError();
}

void EWinHTTPHandleWithOptions::SetOption(unsigned long option, const Chaine& value)
{
    if (!platform::HttpSetOption(RequireHandle(), static_cast<std::uint32_t>(option), value))
        ThrowServiceError();
}

Chaine EWinHTTPHandleWithOptions::QueryOptionString(unsigned long option)
{
    void* handle = RequireHandle();
    std::uint32_t size = 0;
    const auto opt = static_cast<std::uint32_t>(option);
    // The first call has no buffer and only asks for the size. Success means there was nothing to
    // copy, hence the empty string; the insufficient-buffer error is the expected answer and
    // leaves the needed bytes in `size`.
    if (platform::HttpQueryOption(handle, opt, nullptr, &size)) return Chaine();
    if (platform::HttpLastError() != platform::kHttpErrorInsufficientBuffer) ThrowServiceError();
    std::vector<char> buffer(size);
    if (!platform::HttpQueryOption(handle, opt, buffer.data(), &size)) ThrowServiceError();
    // The length comes from `size` as the second call left it, not from a search for a terminator.
    return Chaine(std::string_view(buffer.data(), size));
}

void EWinHTTPHandleWithOptions::SetTimeouts(int resolve, int connect, int send, int receive)
{
    if (!platform::HttpSetTimeouts(RequireHandle(), resolve, connect, send, receive))
        ThrowServiceError();
}

// ---------------------------------------------------------------------------------------------
// Sessions

EWinHTTPSession::~EWinHTTPSession() = default;

EWinHTTPSession* EWinHTTPSession::Alloc(const EHTTPProxy& proxy)
{
    auto* session = new EWinHTTPSession(proxy);
    try {
        session->Open();
    } catch (...) {
        // Drops the only reference, which destroys the session that failed to open.
        session->Release();
        throw;
    }
    return session;
}

Chaine EWinHTTPSession::UserAgent()
{
    // «App/1.2.3.4 NorvikTessel/19.0.1006.0»; an application without a short name is left
    // out, as a product token cannot be empty.
    const Chaine product =
        Chaine(EHTTPSendRequest::kProductName) + "/" + EHTTPSendRequest::ProductVersion();
    const Chaine app = AppInfo::ShortName();
    if (app.IsEmpty()) return product;
    EFileVersion version;
    version.GetModuleVersion(nullptr);
    return app + "/" + version.VersionString(0) + " " + product;
}

void EWinHTTPSession::Open()
{
    // The old handle is closed first, so a failed reopen leaves the session without one.
    Close();
    const Chaine agent = UserAgent();
    void* handle = nullptr;
    // Both parts are needed for a named proxy: server «proxy» and port 8080 give «proxy:8080»,
    // while port 0 falls back to the default access and ignores the bypass list.
    if (!m_proxy.Server().IsEmpty() && m_proxy.Port() != 0) {
        const Chaine name = m_proxy.Server() + ":" + Chaine::Format("%u", m_proxy.Port());
        handle = platform::HttpOpen(agent, platform::kHttpAccessNamedProxy, name,
                                    m_proxy.BypassString(), 0);
    } else {
        handle =
            platform::HttpOpen(agent, platform::kHttpAccessDefaultProxy, Chaine(), Chaine(), 0);
    }
    if (!handle) ThrowServiceError();
    Attach(handle);
}

EHTTPProxy EWinHTTPSession::GetProxyForURL(const EInetURL& url) const
{
    platform::WINHTTP_PROXY_INFO info;
    // Needs an open session, as the lookup runs on its handle.
    if (!platform::HttpGetProxyForUrl(
            Handle(), url.AsChaine(false, false), platform::kHttpAutoProxyAutoDetect,
            platform::kHttpAutoDetectTypeDhcp | platform::kHttpAutoDetectTypeDnsA, Chaine(), info))
        ThrowServiceError();
    return EHTTPProxy(info, false);
}

EHTTPProxy EWinHTTPSession::GetDefaultProxyConfiguration()
{
    platform::WINHTTP_PROXY_INFO info;
    if (!platform::HttpGetDefaultProxyConfiguration(info)) ThrowServiceError();
    return EHTTPProxy(info, false);
}

Chaine EWinHTTPSession::DetectAutoProxyConfigUrl(unsigned long flags)
{
    Chaine url;
    // A failure is not thrown here: the caller sees an empty string.
    if (!platform::HttpDetectAutoProxyConfigUrl(static_cast<std::uint32_t>(flags), url))
        return Chaine();
    return url;
}

// ---------------------------------------------------------------------------------------------
// Connections

EWinHTTPConnection::~EWinHTTPConnection()
{
    // Closes the connection's handle while the session is still referenced; the Release after it
    // may destroy the session and close its handle.
    Close();
    if (m_session) m_session->Release();
}

EWinHTTPConnection* EWinHTTPConnection::Alloc(const Chaine& server, unsigned short port,
                                              EWinHTTPSession* session)
{
    // Either way the connection owns one reference: an added one on the caller's session, or the
    // first one of a new session. The destructor's single Release therefore fits both cases.
    if (session)
        session->AddRef();
    else
        session = EWinHTTPSession::Alloc(EHTTPProxy(false));
    auto* connection = new EWinHTTPConnection(session);
    try {
        if (!server.IsEmpty()) connection->Connect(server, port);
    } catch (...) {
        connection->Release();
        throw;
    }
    return connection;
}

void EWinHTTPConnection::Connect(const Chaine& server, unsigned short port)
{
    Close();
    void* handle = platform::HttpConnect(m_session->Handle(), server, port, 0);
    if (!handle) ThrowServiceError();
    // Server and port are recorded only once the service has accepted them. After a failed Connect
    // they still name the previous server, though its handle is closed.
    m_server = server;
    m_port = port;
    Attach(handle);
}

}  // namespace norvik
