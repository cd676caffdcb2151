// Content sniffing on libmagic, and the extension tables of media-types and shared-mime-info.
#include <norvikinet/platform/detail/ContentSniffer.h>

#include <norvikinet/platform/detail/WholeFile.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#ifdef HAVE_LIBMAGIC
#include <magic.h>
#endif

namespace norvik::platform {

namespace {

// The extension tables are a few hundred KiB; a larger file is no such table.
constexpr std::uint64_t kMaxTableFileSize = 16 * 1024 * 1024;

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Calls `line` with each line of `text` that is neither empty nor a comment.
template <typename Fn>
void ForEachLine(std::string_view text, Fn line)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view one = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!one.empty() && one[0] != '#') line(one);
    }
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next word of `rest` (blank-separated), removed from it; empty at the end.
std::string_view NextWord(std::string_view& rest)
{
    std::size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !IsBlank(rest[j])) ++j;
    const std::string_view word = rest.substr(i, j - i);
    rest.remove_prefix(j);
    return word;
}

// Extension (lower case) to type, from /etc/mime.types first, then from the globs2 file of
// shared-mime-info (its highest weight wins); loaded once.
class ExtensionTable {
public:
    static const ExtensionTable& Get()
    {
        static const ExtensionTable table;
        return table;
    }

    std::string Find(const std::string& extension) const
    {
        auto it = m_mimeTypes.find(extension);
        if (it != m_mimeTypes.end()) return it->second;
        auto glob = m_globs.find(extension);
        return glob == m_globs.end() ? std::string() : glob->second.second;
    }

private:
    ExtensionTable()
    {
        ReadMimeTypes("/etc/mime.types");
        ReadGlobs("/usr/share/mime/globs2");
    }

    // Lines «type ext ext...»; the first line naming an extension wins.
    void ReadMimeTypes(const char* path)
    {
        ForEachLine(
            ReadWholeRegularFile(path, kMaxTableFileSize).view(), [this](std::string_view rest) {
                const std::string_view type = NextWord(rest);
                if (type.empty()) return;
                for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest))
                    m_mimeTypes.emplace(Lower(word), std::string(type));
            });
    }

    void ReadGlobs(const char* path)
    {
        // Lines «weight:type:glob[:flags]»; only plain «*.ext» globs are extensions.
        ForEachLine(
            ReadWholeRegularFile(path, kMaxTableFileSize).view(), [this](std::string_view line) {
                const std::size_t a = line.find(':');
                const std::size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
                if (b == std::string_view::npos) return;
                std::size_t c = line.find(':', b + 1);
                if (c == std::string_view::npos) c = line.size();
                const std::string_view type = line.substr(a + 1, b - a - 1);
                std::string_view glob = line.substr(b + 1, c - b - 1);
                while (!glob.empty() && IsBlank(glob.back())) glob.remove_suffix(1);
                if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.' ||
                    glob.find_first_of("*?[", 2) != std::string_view::npos)
                    return;
                int weight = 0;
                for (std::size_t i = 0; i < a; ++i) {
                    if (line[i] < '0' || line[i] > '9' || weight > 100000) break;
                    weight = weight * 10 + (line[i] - '0');
                }
                const std::string extension = Lower(glob.substr(2));
                auto it = m_globs.find(extension);
                if (it == m_globs.end() || it->second.first < weight)
                    m_globs[extension] = {weight, std::string(type)};
            });
    }

    std::unordered_map<std::string, std::string> m_mimeTypes;
    std::unordered_map<std::string, std::pair<int, std::string>> m_globs;
};

#ifdef HAVE_LIBMAGIC
// The most bytes libmagic looks at, at each end of a file.
constexpr std::size_t kSniffBytesMax = 64 * 1024;

// A loaded libmagic handle. A handle may not be used by two threads at once, and loading the
// database costs far more than a look-up, so handles are lent from a pool: each call takes one
// (or loads a new one when all are lent) and gives it back.
class MagicHandle {
public:
    MagicHandle() : m_cookie(magic_open(MAGIC_MIME_TYPE | MAGIC_SYMLINK | MAGIC_ERROR))
    {
        if (m_cookie != nullptr && magic_load(m_cookie, nullptr) != 0) {
            magic_close(m_cookie);
            m_cookie = nullptr;
        }
        // libmagic reads up to 7 MiB from the start and again from the end of a file; a content
        // type shows in its first bytes, and sending a large file must not read it twice more.
        const std::size_t bytesMax = kSniffBytesMax;
        if (m_cookie != nullptr) magic_setparam(m_cookie, MAGIC_PARAM_BYTES_MAX, &bytesMax);
    }
    ~MagicHandle()
    {
        if (m_cookie != nullptr) magic_close(m_cookie);
    }
    MagicHandle(const MagicHandle&) = delete;
    MagicHandle& operator=(const MagicHandle&) = delete;

    std::string TypeOf(const char* path) const
    {
        if (m_cookie == nullptr) return {};
        const char* type = magic_file(m_cookie, path);
        return type == nullptr ? std::string() : std::string(type);
    }
    std::string TypeOf(int fd) const
    {
        if (m_cookie == nullptr) return {};
        const char* type = magic_descriptor(m_cookie, fd);
        return type == nullptr ? std::string() : std::string(type);
    }

private:
    magic_t m_cookie;
};

class MagicPool {
public:
    static MagicPool& Get()
    {
        // Never destroyed: a thread may still sniff while static objects go.
        static auto* pool = new MagicPool;
        return *pool;
    }

    // `file` is a path or a descriptor.
    template <typename File>
    std::string TypeOf(File file)
    {
        std::unique_ptr<MagicHandle> handle;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_free.empty()) {
                handle = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        if (!handle) handle = std::make_unique<MagicHandle>();
        std::string type = handle->TypeOf(file);
        std::lock_guard<std::mutex> lock(m_lock);
        m_free.push_back(std::move(handle));
        return type;
    }

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<MagicHandle>> m_free;
};
#endif

// Answers that say no more than "some bytes" or "some text", or that are no content type.
bool IsGeneric(const std::string& type)
{
    return type.empty() || type == "application/octet-stream" || type == "text/plain" ||
           type == "application/x-empty" || type.rfind("inode/", 0) == 0;
}

std::string ExtensionOf(std::string_view path)
{
    const std::size_t sep = path.find_last_of("/\\:");
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < start) return {};
    return Lower(path.substr(dot + 1));
}

}  // namespace

Chaine ContentTypeFromExtension(const Chaine& extension)
{
    if (extension.IsEmpty()) return Chaine();
    return Chaine(ExtensionTable::Get().Find(Lower(extension.view())));
}

namespace {

// libmagic's answer when it says something, else the extension's type.
Chaine Decide(const std::string& sniffed, const Chaine& path)
{
    if (!IsGeneric(sniffed)) return Chaine(sniffed);
    const std::string byExtension = ExtensionTable::Get().Find(ExtensionOf(path.view()));
    if (!byExtension.empty()) return Chaine(byExtension);
    if (sniffed == "text/plain") return Chaine("text/plain");
    return Chaine("application/octet-stream");
}

}  // namespace

Chaine SniffContentType(const Chaine& path)
{
    std::string sniffed;
#ifdef HAVE_LIBMAGIC
    // A path with a NUL byte names no file; libmagic is not given a shortened one.
    if (path.view().find('\0') == std::string_view::npos) {
        sniffed = MagicPool::Get().TypeOf(path.c_str());
    }
#endif
    return Decide(sniffed, path);
}

Chaine SniffContentType(int fd, const Chaine& path)
{
    std::string sniffed;
#ifdef HAVE_LIBMAGIC
    if (fd >= 0) sniffed = MagicPool::Get().TypeOf(fd);
#endif
    return Decide(sniffed, path);
}

}  // namespace norvik::platform
