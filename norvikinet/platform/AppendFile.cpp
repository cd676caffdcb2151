// One O_APPEND write per record.
#include <norvikinet/platform/AppendFile.h>

#include <norvikinet/platform/detail/Posix.h>

#include <cerrno>
#include <new>

#include <fcntl.h>

namespace norvik::platform {

// Appends records through one descriptor, handing the kernel each record in a single WriteOnce
// call. Open must come first; Append and AppendUnlessEmpty then look at the link count and size
// before they write. Only Append puts the prefix into an empty file, so a caller that gets EAGAIN
// from AppendUnlessEmpty goes on to Append. Results are errno values, with 0 for success.
AppendFile::~AppendFile()
{
    Close();
}

int AppendFile::Open(const std::string& path, unsigned int mode) noexcept
{
    Close();
    return posix::Open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode, m_fd);
}

int AppendFile::Close() noexcept
{
    if (m_fd < 0) return 0;
    const int rc = posix::Close(m_fd);
    m_fd = -1;
    return rc;
}

int AppendFile::Append(std::string_view prefixWhenEmpty, std::string_view record) noexcept
{
    if (m_fd < 0) return EBADF;
    posix::FileStatus st;
    const bool known = posix::Status(m_fd, st) == 0;
    // Removed meanwhile: a record written now would reach nobody.
    if (known && st.links == 0) return ENOENT;
    std::size_t written = 0;
    // A file whose status cannot be read counts as non-empty here and gets the record without the
    // prefix.
    if (prefixWhenEmpty.empty() || !known || st.size != 0) {
        return posix::WriteOnce(m_fd, record.data(), record.size(), written);
    }
    // Empty: the prefix goes first, once, whoever else writes. A lock held elsewhere (a
    // reader's, say) is not waited for.
    const bool locked = posix::LockNoWait(m_fd, true) == 0;
    std::string_view data = record;
    std::string joined;
    // Another writer may have filled the file between the first test and the lock. If the size has
    // gone from 0 to 40 meanwhile, the record goes out alone, without a second prefix.
    if (posix::Status(m_fd, st) != 0 || st.size == 0) {
        try {
            joined.reserve(prefixWhenEmpty.size() + record.size());
            joined.append(prefixWhenEmpty).append(record);
            data = joined;
        } catch (const std::bad_alloc&) {
            if (locked) posix::Unlock(m_fd);
            return ENOMEM;
        }
    }
    const int rc = posix::WriteOnce(m_fd, data.data(), data.size(), written);
    if (locked) posix::Unlock(m_fd);
    return rc;
}

int AppendFile::AppendUnlessEmpty(std::string_view record) noexcept
{
    if (m_fd < 0) return EBADF;
    posix::FileStatus st;
    if (posix::Status(m_fd, st) == 0) {
        if (st.links == 0) return ENOENT;
        if (st.size == 0) return EAGAIN;
    } else {
        return EAGAIN;  // unknown: Append decides
    }
    std::size_t written = 0;
    return posix::WriteOnce(m_fd, record.data(), record.size(), written);
}

int AppendRecord(const std::string& path, std::string_view prefixWhenEmpty, std::string_view record,
                 unsigned int mode) noexcept
{
    AppendFile file;
    if (const int rc = file.Open(path, mode); rc != 0) return rc;
    const int rc = file.Append(prefixWhenEmpty, record);
    const int closeRc = file.Close();
    // The append's error takes precedence; a close error is returned only when the append
    // succeeded.
    return rc != 0 ? rc : closeRc;
}

}  // namespace norvik::platform
