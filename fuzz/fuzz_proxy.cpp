// Fuzzes the proxy settings read from outside: the input's lines are a proxy variable's value,
// a no_proxy value, a bypass pattern and a destination host.
#include <norvikinet/url/EHTTPProxy.h>
#include <norvikinet/url/EInetURL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string lines[4];
    for (std::string& line : lines) {
        const std::size_t end = input.find('\n');
        line = std::string(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        // The environment cannot hold NUL bytes.
        line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
    }
    // The last input byte picks the variables that carry the values (the others unset).
    const unsigned char pick = size > 0 ? data[size - 1] : 0;
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
    const char* proxyNames[] = {"http_proxy", "all_proxy", "ALL_PROXY", "http_proxy"};
    ::setenv(proxyNames[pick & 3], lines[0].c_str(), 1);
    ::setenv((pick & 4) ? "NO_PROXY" : "no_proxy", lines[1].c_str(), 1);
    norvik::EHTTPProxy proxy(true);
    proxy.AddBypass(norvik::Chaine(lines[2]));
    (void)proxy.IsUsingProxy(norvik::Chaine(lines[3]));
    (void)proxy.IsUsingProxy(norvik::EInetURL(norvik::Chaine(lines[3])));
    (void)proxy.GetProtocol(norvik::Chaine(lines[3]));
    (void)proxy.BypassString();
    proxy.RemBypass(norvik::Chaine(lines[2]));

    norvik::platform::WINHTTP_PROXY_INFO info;
    info.accessType = norvik::platform::kWinHttpAccessTypeNamedProxy;
    info.proxy = norvik::platform::NativeToWide(lines[0]);
    info.proxyBypass = norvik::platform::NativeToWide(lines[1]);
    const norvik::EHTTPProxy described(info, false);
    (void)described.IsUsingProxy(norvik::Chaine(lines[3]));
    return 0;
}
