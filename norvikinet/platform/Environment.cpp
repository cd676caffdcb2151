// The process environment on POSIX.
#include <norvikinet/platform/detail/Environment.h>

#include <cstdlib>

namespace norvik::platform {

std::optional<Chaine> EnvironmentValue(const char* name)
{
    // Copied at once: the text getenv gives may change with the next setenv.
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return Chaine(value);
}

}  // namespace norvik::platform
