// mkdir of each missing component, from the top down.
#include <norvikinet/platform/Directory.h>

#include <cerrno>

#include <sys/stat.h>

namespace norvik::platform {
namespace {

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool CreateDirectories(const std::string& path, unsigned int mode, int* error)
{
    if (path.empty()) {
        if (error) *error = ENOENT;
        return false;
    }
    if (IsFolder(path)) return true;
    // Every prefix that ends before a slash, then the whole path.
    for (std::size_t pos = 1;; ++pos) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        if (!part.empty() && part.back() != '/' &&
            ::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            if (error) *error = errno;
            return false;
        }
        if (pos == std::string::npos) break;
    }
    if (IsFolder(path)) return true;
    if (error) *error = ENOTDIR;
    return false;
}

}  // namespace norvik::platform
