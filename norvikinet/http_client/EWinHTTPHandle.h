// The platform HTTP service's handles as reference-counted objects: EWinHTTPSession (user agent
// and proxy), EWinHTTPConnection (server and port) and EWinHTTPRequest (one exchange), with
// status callbacks (EWinHTTPCallback, gathered in an EWinHTTPCallbackCollection). Objects start
// with one reference and delete themselves at the last Release; a request holds its connection
// and a connection its session. A handle is used by one thread at a time; counts and the
// callback collection may be touched from any. Failing service calls throw
// EInetWinHttpErrException with the service's code and text.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/foundation/EUnknown.h>
#include <norvikinet/foundation/PTableau.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/mime/EMimeHeaderLine.h>
#include <norvikinet/platform/HttpService.h>
#include <norvikinet/platform/SystemTime.h>
#include <norvikinet/url/EHTTPProxy.h>
#include <norvikinet/url/EInetURL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace norvik {

/// Receives the status notifications of the handles it is added to, on the thread of the
/// service call that caused them.
class NORVIKINET_API EWinHTTPCallback : public virtual ECountedUnknown {
public:
    EWinHTTPCallback() = default;
    EWinHTTPCallback(const EWinHTTPCallback&) = delete;
    EWinHTTPCallback& operator=(const EWinHTTPCallback&) = delete;

    /// `status` is one of platform::kHttpStatus...; `info` is valid during the call only.
    virtual void OnStatusChange(unsigned long status, void* info, unsigned long infoLength) = 0;

protected:
    ~EWinHTTPCallback() override;
};

/// The callbacks of one handle, each held by one reference, called in the order of their
/// addresses. Thread-safe; a callback may add or remove callbacks while it is called.
class NORVIKINET_API EWinHTTPCallbackCollection {
public:
    EWinHTTPCallbackCollection() = default;
    EWinHTTPCallbackCollection(const EWinHTTPCallbackCollection&) = delete;
    EWinHTTPCallbackCollection& operator=(const EWinHTTPCallbackCollection&) = delete;
    /// Releases every callback.
    virtual ~EWinHTTPCallbackCollection();

    /// Adds `cb` with a reference of its own; nothing when it is there already (or null).
    void Add(EWinHTTPCallback* cb);
    /// Removes `cb` and releases its reference; nothing when it is not there.
    void Remove(EWinHTTPCallback* cb);
    bool Contains(EWinHTTPCallback* cb) const;
    std::size_t Size() const;
    /// Calls every callback. What a callback throws is passed on.
    virtual void OnStatusChange(unsigned long status, void* info, unsigned long infoLength);

private:
    mutable std::recursive_mutex m_lock;
    std::set<EWinHTTPCallback*> m_callbacks;
};

/// A handle of the service with its callbacks. Not copyable; closed when destroyed.
class NORVIKINET_API EWinHTTPHandle : public virtual ECountedUnknown {
public:
    EWinHTTPHandle() = default;
    EWinHTTPHandle(const EWinHTTPHandle&) = delete;
    EWinHTTPHandle& operator=(const EWinHTTPHandle&) = delete;

    /// Closes the held handle, then holds `handle` (when not null) and routes its status
    /// notifications to OnStatusChange.
    void Attach(void* handle);
    /// Stops the notifications; returns the handle and forgets it (the caller closes it).
    void* Detach();
    /// Detaches and closes the handle, when one is held.
    void Close();
    void* Handle() const noexcept { return m_handle; }

    void AddCallback(EWinHTTPCallback* cb) { m_callbacks.Add(cb); }
    void RemoveCallback(EWinHTTPCallback* cb) { m_callbacks.Remove(cb); }
    const EWinHTTPCallbackCollection& Callbacks() const noexcept { return m_callbacks; }

protected:
    ~EWinHTTPHandle() override;
    /// Passes the notification to the callbacks.
    virtual void OnStatusChange(unsigned long status, void* info, unsigned long infoLength);
    /// Throws EInetWinHttpErrException when no handle is held.
    void* RequireHandle() const;

private:
    static void StatusCallback(void* handle, std::uintptr_t context, std::uint32_t status,
                               void* info, std::uint32_t infoLength);

    void* m_handle = nullptr;
    EWinHTTPCallbackCollection m_callbacks;
};

/// A handle whose options can be set and read.
class NORVIKINET_API EWinHTTPHandleWithOptions : public EWinHTTPHandle {
public:
    /// A number option (platform::kHttpOption...).
    void SetOption(unsigned long option, unsigned long value);
    /// A text option.
    void SetOption(unsigned long option, const Chaine& value);
    Chaine QueryOptionString(unsigned long option);
    /// The resolve, connect, send and receive time-outs, in milliseconds (0: no limit).
    void SetTimeouts(int resolve, int connect, int send, int receive);

protected:
    ~EWinHTTPHandleWithOptions() override;
};

/// A session: the user agent «App/version NorvikTessel/19.0.1006.0» and the proxy.
class NORVIKINET_API EWinHTTPSession : public EWinHTTPHandleWithOptions {
public:
    /// A new session (one reference) with a copy of `proxy`, opened at once.
    static EWinHTTPSession* Alloc(const EHTTPProxy& proxy);

    /// (Re)opens the session: a proxy with a server and a port is named, with its bypass
    /// list; otherwise the environment's proxies apply.
    void Open();
    /// Used by the next Open.
    void SetProxy(const EHTTPProxy& proxy) { m_proxy = proxy; }
    const EHTTPProxy& Proxy() const noexcept { return m_proxy; }
    /// The user agent Open gives the service.
    static Chaine UserAgent();

    /// The proxy the system's configuration gives for `url` (libproxy with PAC and WPAD, or
    /// the environment).
    EHTTPProxy GetProxyForURL(const EInetURL& url) const;
    /// The environment's proxy for http destinations.
    static EHTTPProxy GetDefaultProxyConfiguration();
    /// The automatic configuration script's URL; empty when there is none.
    static Chaine DetectAutoProxyConfigUrl(unsigned long flags);

protected:
    explicit EWinHTTPSession(const EHTTPProxy& proxy) : m_proxy(proxy) {}
    ~EWinHTTPSession() override;

private:
    EHTTPProxy m_proxy;
};

/// A connection to one server and port, holding its session.
class NORVIKINET_API EWinHTTPConnection : public EWinHTTPHandle {
public:
    /// A new connection (one reference) on `session` (a reference taken), or on a session of
    /// its own with the environment's proxies when null; connected when `server` is not empty.
    static EWinHTTPConnection* Alloc(const Chaine& server, unsigned short port,
                                     EWinHTTPSession* session);

    void Connect(const Chaine& server, unsigned short port);
    EWinHTTPSession* Session() const noexcept { return m_session; }
    const Chaine& InitialServer() const noexcept { return m_server; }
    unsigned short InitialPort() const noexcept { return m_port; }

protected:
    explicit EWinHTTPConnection(EWinHTTPSession* session) : m_session(session) {}
    ~EWinHTTPConnection() override;

private:
    EWinHTTPSession* m_session;
    Chaine m_server;
    unsigned short m_port = 0;
};

/// One request: its verb, version, referrer, accept types and flags, its headers, body and
/// response.
class NORVIKINET_API EWinHTTPRequest : public EWinHTTPHandleWithOptions {
public:
    /// «all bits set»: the total length of Send is the data's length.
    static constexpr unsigned long kDataLength = ~0ul;

    /// A new request (one reference) on a new connection to the URL's server and port,
    /// opened for its path and query with `flags`.
    static EWinHTTPRequest* Alloc(const EInetURL& url, unsigned long flags,
                                  EWinHTTPSession* session, const Chaine& verb);
    /// A new request on `connection` (a reference taken), opened when `objectName` is not
    /// empty.
    static EWinHTTPRequest* Alloc(EWinHTTPConnection* connection, const Chaine& objectName,
                                  unsigned long flags, const Chaine& verb);

    void Open(const Chaine& objectName, unsigned long flags);

    // Settings of the next Open
    void SetVerb(const Chaine& verb) { m_verb = verb; }
    void SetVersion(const Chaine& version) { m_version = version; }
    void SetReferrer(const Chaine& referrer) { m_referrer = referrer; }
    void SetAcceptTypes(const PTableauClefsNoCase& types) { m_acceptTypes = types; }
    void AddAcceptType(const Chaine& type) { m_acceptTypes.Add(type); }
    void SetOpenFlags(unsigned long flags) { m_openFlags = flags; }
    const Chaine& Verb() const noexcept { return m_verb; }
    const Chaine& Version() const noexcept { return m_version; }
    const Chaine& Referrer() const noexcept { return m_referrer; }
    const PTableauClefsNoCase& AcceptTypes() const noexcept { return m_acceptTypes; }
    unsigned long OpenFlags() const noexcept { return m_openFlags; }
    EWinHTTPConnection* Connection() const noexcept { return m_connection; }
    EWinHTTPSession* Session() const noexcept { return m_connection->Session(); }

    // Headers (modifiers: platform::kHttpAddHeader...)
    void AddRequestHeader(const EMimeHeaderLine& line, unsigned long modifiers);
    void AddRequestHeader(Chaine name, const Chaine& value, unsigned long modifiers);
    /// The header's lines but Content-Length, at once.
    void AddRequestHeaders(const EHTTPHeader& header, unsigned long modifiers);

    /// Sends the request with the lines of `header` (Content-Length left out), the first
    /// `dataLength` bytes of `data` and a body of `totalLength` bytes in all (kDataLength:
    /// `dataLength`); the rest of the body goes through WriteData.
    void Send(const void* data, unsigned long dataLength, unsigned long totalLength,
              const EHTTPHeader& header);
    void Send(const Chaine& data, unsigned long totalLength, const EHTTPHeader& header);
    void ReceiveResponse();

    unsigned long QueryDataAvailable();
    /// Bytes read, 0 at the end of the body.
    unsigned long ReadData(void* buffer, unsigned long size);
    Chaine ReadData(unsigned long size);
    /// Hands the rest of the body to `sink` as it arrives, without copying it first; returns
    /// the bytes delivered. What `sink` throws stops the transfer and is passed on.
    std::uint64_t ReadDataTo(const std::function<void(const void* data, std::size_t size)>& sink);
    unsigned long WriteData(const void* data, unsigned long size);
    unsigned long WriteData(const Chaine& data);

    // The response's header (info: platform::kHttpQuery..., with an optional modifier);
    // `index`, when not null, selects the occurrence and is advanced past it.
    Chaine QueryHeaderString(unsigned long info, unsigned long* index = nullptr) const;
    Chaine QueryHeaderString(const Chaine& name, unsigned long* index = nullptr) const;
    unsigned long QueryHeaderNumber(unsigned long info, unsigned long* index = nullptr) const;
    unsigned long QueryHeaderNumber(const Chaine& name, unsigned long* index = nullptr) const;
    platform::_SYSTEMTIME QueryHeaderTime(unsigned long info, unsigned long* index = nullptr) const;
    platform::_SYSTEMTIME QueryHeaderTime(const Chaine& name, unsigned long* index = nullptr) const;
    /// False when the header is not there; other failures throw.
    bool HasHeader(unsigned long info, unsigned long* index = nullptr) const;
    bool HasHeader(const Chaine& name, unsigned long* index = nullptr) const;
    /// The response header without its status line.
    EHTTPHeader QueryHeader() const;
    /// The status line: version, code and text.
    EHTTPStatusLine QueryReplyStatus() const;

    /// The schemes (platform::kHttpAuth...) the last 401 or 407 offers, the first of them,
    /// and the target (server 0, proxy 1).
    void QueryAuthSchemes(unsigned long* supported, unsigned long* first, unsigned long* target);
    /// Credentials for the next Send; Negotiate uses the user's Kerberos tickets.
    void SetCredentials(unsigned long target, unsigned long scheme, const Chaine& user,
                        const Chaine& password);

protected:
    EWinHTTPRequest(EWinHTTPConnection* connection, const Chaine& verb)
        : m_connection(connection), m_verb(verb)
    {
    }
    ~EWinHTTPRequest() override;

private:
    // Sized by a first call that must fail with the insufficient-buffer error.
    Chaine QueryText(unsigned long info, const Chaine& name, unsigned long* index) const;
    bool Has(unsigned long info, const Chaine& name, unsigned long* index) const;

    EWinHTTPConnection* m_connection;
    Chaine m_verb;
    Chaine m_version;
    Chaine m_referrer;
    PTableauClefsNoCase m_acceptTypes;
    unsigned long m_openFlags = 0;
};

}  // namespace norvik
