// EHTTPProxy: the HTTP forms of the proxy settings.
#include <norvikinet/url/EHTTPProxy.h>

#include <norvikinet/url/detail/Schemes.h>

namespace norvik {

namespace {
constexpr std::string_view kHttp = "http";
constexpr std::string_view kHttps = "https";
}  // namespace

EHTTPProxy::EHTTPProxy(bool autoDetect)
    : EInetProxy(Chaine(kHttp), url_detail::DefaultPort(kHttp), autoDetect)
{
}

EHTTPProxy::EHTTPProxy(Scheme scheme, bool autoDetect)
    : EInetProxy(Chaine(scheme == Scheme::https ? kHttps : kHttp),
                 url_detail::DefaultPort(scheme == Scheme::https ? kHttps : kHttp), autoDetect)
{
}

EHTTPProxy::EHTTPProxy(const Chaine& server, unsigned short port)
    : EInetProxy(Chaine(kHttp), server, port)
{
}

EHTTPProxy::EHTTPProxy(const platform::WINHTTP_PROXY_INFO& info, bool secure)
    : EInetProxy(Chaine(secure ? kHttps : kHttp), url_detail::DefaultPort(secure ? kHttps : kHttp),
                 false)
{
    if (info.accessType == platform::kWinHttpAccessTypeNamedProxy) {
        Chaine list = platform::WideToNative(info.proxy);
        list.Replace(' ', ';');
        Chaine first;
        Chaine others;
        list.Split(';', first, others);
        SetServer(first, 0);  // «host[:port]»; a port that is missing or does not fit stays
    }
    // Like the proxy list, the bypass list separates its entries with ";" or spaces. Empty
    // entries (a bypass text of "" or ";;") name no destination and are skipped.
    Chaine bypass = platform::WideToNative(info.proxyBypass);
    bypass.Replace(' ', ';');
    PTableau<Chaine> entries;
    int start = 0;
    while (start <= bypass.GetLength()) {
        int end = bypass.Find(';', start);
        if (end < 0) end = bypass.GetLength();
        const Chaine entry = bypass.Mid(start, end - start);
        if (!CleanAddress(entry).IsEmpty()) entries.Add(entry);
        start = end + 1;
    }
    AddBypass(entries);  // in one pass: a long list stays linear-log
}

EHTTPProxy::~EHTTPProxy() = default;

}  // namespace norvik
