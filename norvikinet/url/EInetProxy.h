// EInetProxy: how to reach the servers of one protocol through a proxy: the proxy's server,
// port and protocol, its credentials, and the destinations that bypass it. Settings come from
// the application or from the system (the proxy environment variables, read as curl reads
// them). A plain value, one thread at a time per object; nothing here throws (but allocation).
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/foundation/PTableau.h>

#include <cstdint>

namespace norvik {

class EInetURL;

class NORVIKINET_API EInetProxy {
public:
    /// How the proxy may authenticate; stored as passed. Only 0 and 3 allow NTLM/Negotiate.
    enum ProxyAuth : std::uint32_t {
        ProxyAuthDefault = 0,
        ProxyAuthNTLM = 3,
    };

    /// Both protocols `protocol`; server and port stored as passed.
    EInetProxy(const Chaine& protocol, const Chaine& server, unsigned short port);
    /// Both protocols `protocol`, no server, `port`; reads the system settings when
    /// `autoDetect`.
    EInetProxy(const Chaine& protocol, unsigned short port, bool autoDetect);
    EInetProxy(const EInetProxy& other) = default;
    EInetProxy& operator=(const EInetProxy& other) = default;
    virtual ~EInetProxy();

    /// Reads the system's proxy settings for the destination protocol; true when a proxy was
    /// found. Without one the server is empty and every destination is reached directly.
    ///
    /// The settings are the environment: `<protocol>_proxy` (then upper case, except that for
    /// http only `http_proxy` counts, since CGI puts a client's "Proxy:" header in
    /// `HTTP_PROXY`), else `all_proxy` (then `ALL_PROXY`); an empty variable counts as unset,
    /// the first one set decides, and an unusable value means no proxy. Its URL gives the
    /// server, the port (curl's defaults when absent: 1080, 443 for https), the proxy protocol
    /// (http when no scheme is written) and, when present, the user and password.
    /// `no_proxy` (then `NO_PROXY`) entries become bypass patterns with curl's meaning: a name
    /// bypasses itself and every host under it, whatever the case and with or without a
    /// trailing dot; an IPv4 address bypasses itself, a network written as address/bits the
    /// addresses of that prefix; "*" alone bypasses everything.
    bool AutoDetect();

    /// True when a server and a port are set.
    bool IsUsingProxy() const;
    /// True when the proxy is used for `server` (local and bypassed hosts are not).
    bool IsUsingProxy(const Chaine& server) const;
    /// True when the URL's protocol is the destination protocol and its server uses the proxy.
    bool IsUsingProxy(const EInetURL& url) const;
    /// A text is a server name (not a URL).
    bool IsUsingProxy(const char* server) const { return IsUsingProxy(Chaine(server)); }
    /// The proxy protocol when the proxy is used for the destination, else the destination
    /// protocol.
    const Chaine& GetProtocol(const Chaine& server) const;
    /// The same for the URL's server, when the URL's protocol is the destination protocol.
    const Chaine& GetProtocol(const EInetURL& url) const;
    /// A text is a server name (not a URL).
    const Chaine& GetProtocol(const char* server) const { return GetProtocol(Chaine(server)); }
    /// Where to connect for `server`:`port`: the proxy (true) or the destination (false).
    bool GetServer(const Chaine& server, unsigned short port, Chaine& toServer,
                   unsigned short& toPort) const;
    /// Where to connect for `url`: the proxy (true) or the URL's server and port (false).
    bool GetServer(const EInetURL& url, Chaine& toServer, unsigned short& toPort) const;

    /// With `port` 0, «host:port» or «[v6address]:port» is split (a port that is missing, zero
    /// or outside 0..65535 keeps the current one; a broken bracket leaves no server);
    /// otherwise the text is stored as the server and `port` as the port.
    void SetServer(const Chaine& server, unsigned short port);
    /// The proxy's port.
    void SetPort(unsigned short port) { m_port = port; }
    /// The protocol spoken with the proxy.
    void SetProxyProtocol(const Chaine& protocol) { m_proxyProtocol = protocol; }
    /// Credentials for the proxy and the authorization kind (stored as passed).
    void SetAuthorization(const Chaine& user, const Chaine& password, ProxyAuth kind);
    /// True when the authorization kind allows NTLM or Negotiate with the proxy.
    bool CanUseNTLM() const;

    /// Local bypass: "localhost", "127.0.0.1" and names without a dot go direct.
    void SetLocalBypass(bool bypass) { m_localBypass = bypass; }
    /// Adds a wildcard pattern ("*" any run, "?" one character, "#" one digit, "[a-z]" and
    /// "[!a-z]" sets, "`" quotes the next character; letters match exactly), spaces and tabs
    /// removed. "<local>" turns local bypass on instead.
    void AddBypass(const Chaine& pattern);
    /// Adds each pattern in order, as above.
    void AddBypass(const PTableau<Chaine>& patterns);
    /// Removes the pattern equal (without regard to case) to `pattern` without its blanks.
    void RemBypass(const Chaine& pattern);
    /// The patterns, and "<local>" when local bypass is on, sorted without regard to case and
    /// joined with ";".
    Chaine BypassString() const;

    /// The protocol of the destinations this object serves ("http", "ftp").
    const Chaine& DestProtocol() const { return m_destProtocol; }
    /// The protocol spoken with the proxy.
    const Chaine& ProxyProtocol() const { return m_proxyProtocol; }
    /// The proxy's host, without port (an IPv6 address in its brackets, «[::1]»); empty when
    /// there is no proxy.
    const Chaine& Server() const { return m_server; }
    /// The proxy's port.
    unsigned short Port() const { return m_port; }
    /// The authorization kind, as stored.
    ProxyAuth Authorization() const { return m_authorization; }
    /// The proxy's user name.
    const Chaine& AuthorizationUser() const { return m_user; }
    /// The proxy's password (kept in memory only).
    const Chaine& AuthorizationPassword() const { return m_password; }
    /// True when local destinations go direct.
    bool IsLocalBypassed() const { return m_localBypass; }
    /// Pattern `i` in sorted order; empty when `i` is out of range.
    const Chaine& Bypassed(unsigned int i) const;
    /// The number of patterns.
    int BypassCount() const { return m_bypass.GetSize(); }

protected:
    /// Reads the system settings (see AutoDetect): empties the server and the bypass list,
    /// sets the proxy protocol to the destination protocol, then takes what the settings say;
    /// false when they name no usable proxy.
    bool ReadFromWininet();
    /// `text` with every space and tab removed.
    static Chaine CleanAddress(const Chaine& text);

private:
    Chaine m_destProtocol;
    Chaine m_proxyProtocol;
    Chaine m_server;
    unsigned short m_port = 0;
    ProxyAuth m_authorization = ProxyAuthDefault;
    Chaine m_user;
    Chaine m_password;
    bool m_localBypass = true;
    PTableauClefsNoCase m_bypass;
};

}  // namespace norvik
