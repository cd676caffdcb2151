// mkdir of each missing component, from the top down.
#include <norvikinet/platform/Directory.h>

#include <norvikinet/platform/detail/Posix.h>

#include <cerrno>

namespace norvik::platform {
namespace {

bool IsFolder(const std::string& path)
{
    posix::FileStatus st;
    return posix::Status(path.c_str(), path.size(), st) == 0 &&
           st.type == posix::FileType::directory;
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
        if (!part.empty() && part.back() != '/') {
            const int err = posix::MakeDirectory(part.c_str(), mode);
            if (err != 0 && err != EEXIST) {
                if (error) *error = err;
                return false;
            }
        }
        if (pos == std::string::npos) break;
    }
    if (IsFolder(path)) return true;
    if (error) *error = ENOTDIR;
    return false;
}

}  // namespace norvik::platform
