// The settings file's locked read-modify-write and its atomic replacement.
#include <norvikinet/platform/SettingsStore.h>

#include <norvikinet/platform/Directory.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik::platform {
namespace {

constexpr unsigned int kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// One mutex per path for the whole process: flock does not order the threads of one
// process that use separate descriptors of the lock file in the way a mutex does.
std::mutex& PathMutex(const std::string& path)
{
    static std::mutex registryLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;
    std::lock_guard<std::mutex> lock(registryLock);
    auto& m = registry[path];
    if (!m) m = std::make_unique<std::mutex>();
    return *m;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    int Get() const noexcept { return m_fd; }
    bool Valid() const noexcept { return m_fd >= 0; }
    // Closes and reports the close's own failure (a late write error of some file systems).
    bool Close() noexcept
    {
        if (m_fd < 0) return true;
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0 || errno == EINTR;
    }

private:
    int m_fd;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool ReadAll(int fd, std::string& out)
{
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool SyncRetrying(int fd)
{
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes `text` to a new file beside `path` and renames it over `path`; the errno value of
// the first failure in `err`.
bool ReplaceFile(const std::string& path, std::string_view text, int& err)
{
    const std::string folder = FolderOf(path);
    const std::size_t slash = path.rfind('/');
    std::string tmpl =
        folder + "/." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    Descriptor tmp(::mkostemp(tmpl.data(), O_CLOEXEC));  // mode 0600
    if (!tmp.Valid()) {
        err = errno;
        return false;
    }
    bool ok = WriteAll(tmp.Get(), text) && SyncRetrying(tmp.Get());
    if (!ok) err = errno;
    if (!tmp.Close() && ok) {
        err = errno;
        ok = false;
    }
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // The rename lasts through a crash only once the folder's entry is on the disk.
    Descriptor dir(OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (dir.Valid()) SyncRetrying(dir.Get());
    return true;
}

// The file's text; a missing file is an empty text. False with `err` on a read failure,
// so that a change never replaces a file that could not be read.
bool ReadText(const std::string& path, std::string& text, int& err)
{
    text.clear();
    Descriptor fd(OpenRetrying(path.c_str(), O_RDONLY));
    if (!fd.Valid()) {
        err = errno;
        return err == ENOENT;
    }
    if (!ReadAll(fd.Get(), text)) {
        err = errno;
        return false;
    }
    return true;
}

}  // namespace

SettingsStore::SettingsStore(std::string path) : m_path(std::move(path)) {}

IniDocument SettingsStore::Read() const
{
    std::string text;
    int err = 0;
    if (!ReadText(m_path, text, err)) return {};
    return IniDocument::Parse(text);
}

bool SettingsStore::Get(std::string_view section, std::string_view name, std::string& value) const
{
    const IniDocument doc = Read();
    const std::string* v = doc.Find(section, name);
    if (!v) return false;
    value = *v;
    return true;
}

bool SettingsStore::Update(const std::function<void(IniDocument&)>& change, int* error)
{
    int err = 0;
    auto fail = [&](int e) {
        if (error) *error = e;
        return false;
    };
    std::lock_guard<std::mutex> inProcess(PathMutex(m_path));
    if (!CreateDirectories(FolderOf(m_path), kFolderMode, &err)) return fail(err);
    const std::string lockPath = m_path + ".lock";
    Descriptor lock(OpenRetrying(lockPath.c_str(), O_RDWR | O_CREAT, kFileMode));
    if (!lock.Valid()) return fail(errno);
    int rc;
    do {
        rc = ::flock(lock.Get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(errno);

    std::string text;
    if (!ReadText(m_path, text, err)) return fail(err);
    const IniDocument before = IniDocument::Parse(text);
    IniDocument after = before;
    change(after);
    if (after == before) return true;
    if (!ReplaceFile(m_path, after.Serialize(), err)) return fail(err);
    return true;  // closing the lock file releases the flock
}

bool SettingsStore::Set(std::string_view section, std::string_view name, std::string_view value,
                        int* error)
{
    return Update([&](IniDocument& doc) { doc.Set(section, name, value); }, error);
}

bool SettingsStore::Remove(std::string_view section, std::string_view name, int* error)
{
    return Update([&](IniDocument& doc) { doc.Remove(section, name); }, error);
}

}  // namespace norvik::platform
