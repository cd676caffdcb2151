// EHTTPProxy: the proxy for HTTP destinations, used by both HTTP clients. Built by the
// application, read from the system settings, or from the HTTP service's proxy description.
// A plain value, one thread at a time per object; nothing here throws (but allocation).
#pragma once

#include <norvikinet/platform/WinHttpProxyInfo.h>
#include <norvikinet/url/EInetProxy.h>

namespace norvik {

class NORVIKINET_API EHTTPProxy : public EInetProxy {
public:
    /// Protocol "http", port 80, no server; reads the system settings when `autoDetect`.
    explicit EHTTPProxy(bool autoDetect);
    /// The destinations a proxy object serves.
    enum class Scheme { http, https };
    /// Serves `scheme` destinations (default port 80 or 443); reads the system settings of
    /// that scheme when `autoDetect` (for https `https_proxy`, then `HTTPS_PROXY`, then
    /// `all_proxy`...). The proxy's own protocol (ProxyProtocol) says how to speak to it:
    /// "http", "https", or the SOCKS version ("socks5"...) when the setting names one.
    EHTTPProxy(Scheme scheme, bool autoDetect);
    /// Protocol "http" and the given server and port.
    EHTTPProxy(const Chaine& server, unsigned short port);
    /// From a proxy description: with access type "named proxy", the first entry of its proxy
    /// list gives the server and port; its bypass list (entries separated by ";" or spaces) is
    /// added whatever the access type.
    /// `secure` false serves "http" destinations with default port 80, true "https" ones with
    /// default port 443.
    EHTTPProxy(const platform::WINHTTP_PROXY_INFO& info, bool secure);
    EHTTPProxy(const EHTTPProxy& other) = default;
    EHTTPProxy& operator=(const EHTTPProxy& other) = default;
    ~EHTTPProxy() override;
};

}  // namespace norvik
