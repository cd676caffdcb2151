// The HTTP service's proxy detection: libproxy (loaded at run time, so that the library runs
// without it) answers for a URL with the system's configuration, PAC scripts and WPAD; without
// it, the environment's proxy variables as curl reads them.
#include <norvikinet/platform/HttpService.h>

#include <norvikinet/platform/detail/Environment.h>
#include <norvikinet/platform/detail/HttpServiceImpl.h>
#include <norvikinet/platform/detail/ProxyEnvironment.h>
#include <norvikinet/url/detail/NoProxyPatterns.h>
#include <norvikinet/url/detail/WildcardPattern.h>

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::platform {

namespace {

std::string Lower(std::string_view text)
{
    Chaine out(text);
    return std::string(out.MakeLower().view());
}

// libproxy's factory, made on first use and kept for the process; its calls are serialised.
class LibProxy {
public:
    static LibProxy& Instance()
    {
        // Kept to the end of the process: freeing the factory unloads libproxy's modules,
        // whose engines (the PAC runner's JavaScript) still hold threads and memory then.
        static LibProxy* instance = new LibProxy;
        return *instance;
    }
    LibProxy(const LibProxy&) = delete;
    LibProxy& operator=(const LibProxy&) = delete;

    bool Available() const noexcept { return m_factory != nullptr; }

    /// The proxies libproxy gives for `url`, best first («http://host:port», «direct://»...);
    /// false when it gave none.
    bool Proxies(const std::string& url, std::vector<std::string>& out)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_factory) return false;
        char** list = m_get(m_factory, url.c_str());
        if (!list) return false;
        for (char** p = list; *p; ++p) out.emplace_back(*p);
        if (m_freeList) {
            m_freeList(list);
        } else {
            for (char** p = list; *p; ++p) std::free(*p);
            std::free(list);
        }
        return !out.empty();
    }

private:
    using NewFn = void* (*)();
    using GetFn = char** (*)(void*, const char*);
    using FreeListFn = void (*)(char**);

    LibProxy()
    {
        m_library = dlopen("libproxy.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!m_library) return;
        auto make = reinterpret_cast<NewFn>(dlsym(m_library, "px_proxy_factory_new"));
        m_get = reinterpret_cast<GetFn>(dlsym(m_library, "px_proxy_factory_get_proxies"));
        m_freeList =
            reinterpret_cast<FreeListFn>(dlsym(m_library, "px_proxy_factory_free_proxies"));
        if (!make || !m_get) return;
        m_factory = make();
    }

    void* m_library = nullptr;
    void* m_factory = nullptr;
    GetFn m_get = nullptr;
    FreeListFn m_freeList = nullptr;
    std::mutex m_lock;
};

// «scheme://host:port/...» → «host:port» (the port from the scheme when absent).
std::string HostPort(std::string_view proxy)
{
    std::string_view rest = proxy;
    std::string scheme = "http";
    if (const auto sep = rest.find("://"); sep != std::string_view::npos) {
        scheme = Lower(rest.substr(0, sep));
        rest.remove_prefix(sep + 3);
    }
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    rest = rest.substr(0, rest.find('/'));
    std::string out(rest);
    const bool bracketed = !out.empty() && out.front() == '[';
    const auto close = out.find(']');
    const auto colon = out.rfind(':');
    const bool hasPort =
        colon != std::string::npos && (!bracketed || (close != std::string::npos && colon > close));
    if (!hasPort && !out.empty()) out += scheme == "https" ? ":443" : ":1080";  // curl's
    return out;
}

// The host and scheme of a URL text.
void SplitUrl(std::string_view url, std::string& scheme, std::string& host)
{
    scheme = "http";
    std::string_view rest = url;
    if (const auto sep = rest.find("://"); sep != std::string_view::npos) {
        scheme = Lower(rest.substr(0, sep));
        rest.remove_prefix(sep + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        host = std::string(rest.substr(1, rest.find(']') - 1));
        return;
    }
    host = std::string(rest.substr(0, rest.find(':')));
}

std::u16string Wide(const std::string& text)
{
    return NativeToWide(text);
}

// The environment's answer: the proxy variable of the URL's scheme unless no_proxy says the
// host goes direct.
bool EnvironmentProxy(const std::string& scheme, const std::string& host, WINHTTP_PROXY_INFO& info)
{
    info = WINHTTP_PROXY_INFO{};
    const std::optional<Chaine> proxy = ProxyVariable(Chaine(std::string_view(scheme)));
    if (!proxy) return true;  // direct
    if (proxy->view().rfind("pac+", 0) == 0) {
        http_detail::SetError(kHttpErrorUnableToDownloadScript,
                              "a configuration script needs libproxy, which is not installed");
        return false;
    }
    std::string bypass;
    if (const std::optional<Chaine> none = NoProxyVariable()) {
        const PTableau<Chaine> patterns = url_detail::NoProxyPatterns(none->view());
        for (int i = 0; i < patterns.GetSize(); ++i) {
            if (!bypass.empty()) bypass += ';';
            bypass += patterns[i].view();
        }
    }
    if (!host.empty() && http_detail::Bypasses(host, bypass)) return true;
    info.accessType = kWinHttpAccessTypeNamedProxy;
    info.proxy = Wide(HostPort(proxy->view()));
    info.proxyBypass = Wide(bypass);
    return true;
}

}  // namespace

namespace http_detail {

bool Bypasses(std::string_view host, std::string_view bypass)
{
    const std::string name = Lower(host);
    while (!bypass.empty()) {
        const auto end = bypass.find_first_of("; ,");
        std::string_view entry = bypass.substr(0, end);
        bypass.remove_prefix(end == std::string_view::npos ? bypass.size() : end + 1);
        if (entry.empty()) continue;
        if (const auto sep = entry.find("://"); sep != std::string_view::npos)
            entry.remove_prefix(sep + 3);
        const std::string pattern = Lower(entry);
        if (pattern == "<local>") {
            // Names of the local network (no dot) and this machine, as EInetProxy reads it.
            if ((name.find('.') == std::string::npos && name.find(':') == std::string::npos) ||
                name == "localhost" || name == "127.0.0.1" || name == "::1")
                return true;
            continue;
        }
        if (url_detail::WildcardMatch(name, pattern)) return true;
    }
    return false;
}

}  // namespace http_detail

bool HttpGetProxyForUrl(HttpHandle, const Chaine& url, std::uint32_t, std::uint32_t, const Chaine&,
                        WINHTTP_PROXY_INFO& info)
{
    http_detail::InstallMessages();
    std::string scheme, host;
    SplitUrl(url.view(), scheme, host);
    if (host.empty()) {
        http_detail::SetError(kHttpErrorInvalidUrl, std::string(url.view()));
        return false;
    }
    LibProxy& px = LibProxy::Instance();
    if (!px.Available()) return EnvironmentProxy(scheme, host, info);
    std::vector<std::string> proxies;
    if (!px.Proxies(std::string(url.view()), proxies)) {
        http_detail::SetError(kHttpErrorAutoProxyServiceError, "libproxy gave no answer");
        return false;
    }
    info = WINHTTP_PROXY_INFO{};
    for (const std::string& p : proxies) {
        const std::string lower = Lower(p);
        if (lower.rfind("direct://", 0) == 0) return true;  // no proxy
        if (lower.rfind("http://", 0) == 0) {
            info.accessType = kWinHttpAccessTypeNamedProxy;
            info.proxy = Wide(HostPort(p));
            return true;
        }
        // SOCKS and other kinds are not HTTP proxies: the next answer is tried.
    }
    http_detail::SetError(
        kHttpErrorAutoProxyServiceError,
        "libproxy named only proxies that are not HTTP proxies: " + proxies.front());
    return false;
}

bool HttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO& info)
{
    http_detail::InstallMessages();
    return EnvironmentProxy("http", std::string(), info);
}

bool HttpDetectAutoProxyConfigUrl(std::uint32_t, Chaine& url)
{
    http_detail::InstallMessages();
    url = Chaine();
    // The configuration libproxy reads from the environment: «pac+URL» in a proxy variable.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy"}) {
        const std::optional<Chaine> value = EnvironmentValue(name);
        if (value && value->view().rfind("pac+", 0) == 0) {
            url = Chaine(value->view().substr(4));
            return true;
        }
    }
    http_detail::SetError(kHttpErrorAutodetectionFailed);
    return false;
}

}  // namespace norvik::platform
