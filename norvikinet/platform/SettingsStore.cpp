// The settings file's locked read-modify-write and its atomic replacement.
#include <norvikinet/platform/SettingsStore.h>

#include <norvikinet/platform/Directory.h>
#include <norvikinet/platform/detail/Posix.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>

namespace norvik::platform {
namespace {

constexpr unsigned int kFolderMode = 0700;
constexpr unsigned int kFileMode = 0600;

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

// Closes a descriptor when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    int Get() const noexcept { return m_fd; }
    bool Valid() const noexcept { return m_fd >= 0; }
    void Reset(int fd) noexcept
    {
        Close();
        m_fd = fd;
    }
    /// The close's own errno (a late write error of some file systems), else 0.
    int Close() noexcept
    {
        if (m_fd < 0) return 0;
        const int err = posix::Close(m_fd);
        m_fd = -1;
        return err;
    }

private:
    int m_fd;
};

// Opens `path`; the errno value of a failure, else 0.
int OpenFile(const std::string& path, int flags, unsigned int mode, Descriptor& out) noexcept
{
    int fd = -1;
    const int err = posix::Open(path.c_str(), flags, mode, fd);
    out.Reset(fd);
    return err;
}

int ReadAll(int fd, std::string& out)
{
    char buf[8192];
    for (;;) {
        std::size_t got = 0;
        if (const int err = posix::ReadSome(fd, buf, sizeof buf, got)) return err;
        if (got == 0) return 0;
        out.append(buf, got);
    }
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
    int tmpFd = -1;
    err = posix::MakeTemporary(tmpl.data(), tmpFd);  // mode 0600
    if (err != 0) return false;
    Descriptor tmp(tmpFd);
    std::size_t written = 0;
    err = posix::WriteAll(tmp.Get(), text.data(), text.size(), written);
    if (err == 0) err = posix::Sync(tmp.Get());
    const int closeErr = tmp.Close();
    if (err == 0) err = closeErr;
    if (err == 0) err = posix::Rename(tmpl.c_str(), path.c_str());
    if (err != 0) {
        posix::Unlink(tmpl.c_str());
        return false;
    }
    // The rename lasts through a crash only once the folder's entry is on the disk.
    Descriptor dir;
    if (OpenFile(folder, O_RDONLY | O_DIRECTORY, 0, dir) == 0) posix::Sync(dir.Get());
    return true;
}

// The file's text; a missing file is an empty text. False with `err` on a read failure,
// so that a change never replaces a file that could not be read.
bool ReadText(const std::string& path, std::string& text, int& err)
{
    text.clear();
    Descriptor fd;
    err = OpenFile(path, O_RDONLY, 0, fd);
    if (err != 0) return err == ENOENT;
    err = ReadAll(fd.Get(), text);
    return err == 0;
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
    Descriptor lock;
    if (const int e = OpenFile(lockPath, O_RDWR | O_CREAT, kFileMode, lock)) return fail(e);
    if (const int e = posix::Lock(lock.Get(), true)) return fail(e);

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
