// One O_APPEND write per record.
#include <norvikinet/platform/AppendFile.h>

#include <norvikinet/platform/detail/Posix.h>

#include <cerrno>
#include <new>

#include <fcntl.h>

namespace norvik::platform {

int AppendRecord(const std::string& path, std::string_view prefixWhenEmpty, std::string_view record,
                 unsigned int mode) noexcept
{
    int fd = -1;
    int rc = posix::Open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode, fd);
    if (rc != 0) return rc;
    posix::FileStatus st;
    std::string_view data = record;
    std::string joined;
    if (!prefixWhenEmpty.empty() && posix::Status(fd, st) == 0 && st.size == 0) {
        try {
            joined.reserve(prefixWhenEmpty.size() + record.size());
            joined.append(prefixWhenEmpty).append(record);
            data = joined;
        } catch (const std::bad_alloc&) {
            posix::Close(fd);
            return ENOMEM;
        }
    }
    std::size_t written = 0;
    rc = posix::WriteOnce(fd, data.data(), data.size(), written);
    const int closeRc = posix::Close(fd);
    return rc != 0 ? rc : closeRc;
}

}  // namespace norvik::platform
