// SettingsStore: named values kept in one INI-style UTF-8 file (IniDocument), safe against
// crashes and against other writers. A change reads, modifies and replaces the whole file
// under an exclusive flock on a lock file beside it (never replaced, so every process locks
// the same file) and under a mutex shared by every store of that path in the process; the
// file is replaced atomically (a temporary file in the same folder, written, fsync'd, renamed
// over it, then the folder fsync'd), so a reader sees the old or the new file, never a mix.
// Files and folders are created private (0600, 0700). Reading needs no lock. Thread-safe;
// nothing throws but std::bad_alloc.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/IniDocument.h>

#include <functional>
#include <string>
#include <string_view>

namespace norvik::platform {

class NORVIKINET_API SettingsStore {
public:
    /// The store kept in `path` (absolute); its lock file is `path` + ".lock".
    explicit SettingsStore(std::string path);

    const std::string& Path() const noexcept { return m_path; }

    /// The file as it is now; an empty document when it is missing or unreadable.
    IniDocument Read() const;
    /// One value; false when missing.
    bool Get(std::string_view section, std::string_view name, std::string& value) const;

    /// Applies `change` to the current document and writes the result, as one locked
    /// read-modify-write. False, with the errno value in `*error` when given, when the file
    /// could not be written; the file is then unchanged.
    bool Update(const std::function<void(IniDocument&)>& change, int* error = nullptr);
    bool Set(std::string_view section, std::string_view name, std::string_view value,
             int* error = nullptr);
    bool Remove(std::string_view section, std::string_view name, int* error = nullptr);

private:
    std::string m_path;
};

}  // namespace norvik::platform
