// The proxy settings of the environment, read as curl reads them. Internal.
#pragma once

#include <norvikinet/foundation/Chaine.h>

#include <optional>

namespace norvik::platform {

/// The proxy URL for destinations of `protocol`: `<protocol>_proxy`, then its upper-case name
/// (not for http: a CGI program's environment carries a client's "Proxy:" request header as
/// HTTP_PROXY), then `all_proxy`, then `ALL_PROXY`. The first one set and not empty decides;
/// nothing when none is.
std::optional<Chaine> ProxyVariable(const Chaine& protocol);

/// The destinations that go direct: `no_proxy`, then `NO_PROXY`; nothing when neither is set.
std::optional<Chaine> NoProxyVariable();

}  // namespace norvik::platform
