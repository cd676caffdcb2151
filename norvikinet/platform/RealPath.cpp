// realpath(3) with the buffer it allocates.
#include <norvikinet/platform/RealPath.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace norvik::platform {

bool RealPath(const Chaine& path, Chaine& resolved, int* error)
{
    // A NUL inside the text would silently cut the path the system sees.
    if (path.IsEmpty() ||
        std::memchr(path.c_str(), '\0', static_cast<std::size_t>(path.GetLength()))) {
        if (error) *error = ENOENT;
        return false;
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        if (error) *error = errno;
        return false;
    }
    resolved = Chaine(real);
    std::free(real);
    return true;
}

bool IsInsideFolder(const Chaine& path, const Chaine& folder) noexcept
{
    if (folder == "/") return path.StartsWith("/");
    if (!path.StartsWith(folder.view())) return false;
    return path.GetLength() == folder.GetLength() || path[folder.GetLength()] == '/';
}

}  // namespace norvik::platform
