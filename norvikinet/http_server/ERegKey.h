// ERegKey: a settings key by name under a root, kept on Linux in the settings store of that
// root: one INI-style file per root under $XDG_CONFIG_HOME/norvikinet/, the key's path as
// its section. The root kRootToolsSettings (0x80000010) is the library's own store. Values
// are read and written through ERegValue; nothing here throws but std::bad_alloc.
// Thread-safe; other processes may use the same store at once.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/http_server/ERegValue.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace norvik {

namespace platform {
class SettingsStore;
}

/// The id of a settings root (ERegKey::kRoot...): which settings file a key path lives in.
using HKEY = std::uint32_t;

class NORVIKINET_API ERegKey {
public:
    static constexpr HKEY kRootCurrentUser = 0x80000001u;
    static constexpr HKEY kRootLocalMachine = 0x80000002u;
    /// The tools library's own root, where the library keeps its settings.
    static constexpr HKEY kRootToolsSettings = 0x80000010u;

    /// The key `name` (its parts separated by backslashes) under `root`. Nothing is created
    /// until a value is written.
    ERegKey(const Chaine& name, HKEY root);
    ~ERegKey();
    ERegKey(const ERegKey&) = default;
    ERegKey& operator=(const ERegKey&) = default;

    /// One named value of the key.
    ERegValue operator[](const Chaine& valueName) const;

    /// The names of the key's direct subkeys, in the order the store first holds them (a
    /// subkey exists when it or a key below it has a section of its own).
    std::vector<Chaine> SubKeyNames() const;

    /// The key's path as stored: no leading, trailing or doubled backslashes.
    const Chaine& Name() const noexcept { return m_name; }
    HKEY Root() const noexcept { return m_root; }
    /// The file that holds the root's values (empty when no home folder is known).
    static Chaine StoreFile(HKEY root);

private:
    Chaine m_name;
    HKEY m_root;
    std::shared_ptr<platform::SettingsStore> m_store;
};

}  // namespace norvik
