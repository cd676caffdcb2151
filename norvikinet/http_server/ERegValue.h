// ERegValue: one named value of a settings key (ERegKey::operator[]). Reads give the stored
// value or the caller's default when it is missing or unreadable; writes store it at once,
// atomically (see platform::SettingsStore), and never throw: a failed write leaves the old
// value and is seen with WriteFailed. Texts are native; the store keeps them as UTF-8.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <memory>

namespace norvik {

namespace platform {
class SettingsStore;
}

class NORVIKINET_API ERegValue {
public:
    ERegValue(std::shared_ptr<platform::SettingsStore> store, Chaine key, Chaine name);
    ~ERegValue();
    ERegValue(const ERegValue&) = default;
    ERegValue& operator=(const ERegValue&) = default;

    /// The stored boolean ("1" or "0"; "true", "false", "yes", "no" are read too), or
    /// `defaultValue` when the value is missing or holds something else.
    bool GetBool(bool defaultValue) const;
    ERegValue& SetBool(bool value);
    /// The stored text, or `defaultValue` when missing.
    Chaine GetString(const Chaine& defaultValue = Chaine()) const;
    ERegValue& SetString(const Chaine& value);
    bool Exists() const;
    /// Removes the value; removing a missing value succeeds.
    ERegValue& Delete();

    /// True when the last write of this object did not reach the store.
    bool WriteFailed() const noexcept { return m_writeFailed; }
    const Chaine& Name() const noexcept { return m_name; }

private:
    std::shared_ptr<platform::SettingsStore> m_store;
    Chaine m_key;
    Chaine m_name;
    bool m_writeFailed = false;
};

}  // namespace norvik
