// The proxy settings of the environment.
#include <norvikinet/platform/detail/ProxyEnvironment.h>

#include <norvikinet/platform/detail/Environment.h>

#include <string>

namespace norvik::platform {

// Looks for the protocol's own variable before the general ones, and the first one found wins:
// "HTTPS" tries https_proxy, HTTPS_PROXY, all_proxy, then ALL_PROXY.
std::optional<Chaine> ProxyVariable(const Chaine& protocol)
{
    std::string lower(protocol.view());
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    lower += "_proxy";
    std::optional<Chaine> value = EnvironmentValue(lower.c_str());
    // HTTP_PROXY is skipped on purpose: under CGI a request's Proxy header arrives in a variable
    // of that name, so a client could choose the proxy.
    if (!value && lower != "http_proxy") {
        std::string upper = lower;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        value = EnvironmentValue(upper.c_str());
    }
    if (!value) value = EnvironmentValue("all_proxy");
    if (!value) value = EnvironmentValue("ALL_PROXY");
    return value;
}

std::optional<Chaine> NoProxyVariable()
{
    std::optional<Chaine> value = EnvironmentValue("no_proxy");
    if (!value) value = EnvironmentValue("NO_PROXY");
    return value;
}

}  // namespace norvik::platform
