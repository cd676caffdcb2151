// The process environment, read in one place: the library never calls getenv elsewhere.
// Internal.
#pragma once

#include <norvikinet/foundation/Chaine.h>

#include <optional>

namespace norvik::platform {

/// The value of the environment variable `name`; nothing when it is unset or empty (an empty
/// variable counts as unset, as curl and the C library's locale functions read it).
std::optional<Chaine> EnvironmentValue(const char* name);

}  // namespace norvik::platform
