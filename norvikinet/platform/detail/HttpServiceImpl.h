// The objects behind the HTTP service's handles, shared by HttpService.cpp (sessions,
// connections, requests on libcurl) and HttpServiceProxy.cpp (proxy detection). Internal.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/HttpService.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace norvik::platform::http_detail {

/// Records a failure of the calling thread: its code and what curl (or the layer) said.
void SetError(unsigned long code, std::string detail = {});
/// Installs the service's message table (once).
void InstallMessages();

/// The proxy to use for a destination host, given a named proxy's bypass list: true when the
/// host bypasses it ("<local>": names without a dot; wildcards, without regard to case).
NORVIKINET_API bool Bypasses(std::string_view host, std::string_view bypass);

}  // namespace norvik::platform::http_detail
