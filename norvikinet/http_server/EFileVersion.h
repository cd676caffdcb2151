// EFileVersion: the version of a module as text. The application's own version is the value
// it set in the application information (AppInfo::SetVersion); other modules carry none here.
// Never throws but std::bad_alloc; a plain value.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <cstdint>

namespace norvik {

/// The module whose version is asked for: null is the application itself (its version from
/// AppInfo); other modules have no version here.
using HINSTANCE = void*;

class NORVIKINET_API EFileVersion {
public:
    EFileVersion() = default;
    ~EFileVersion();

    /// Reads the version of `module` (null: the application). False when it has none; the
    /// version is then 0.
    bool GetModuleVersion(HINSTANCE module);
    /// The version written "%d.%d.%d.%d", most significant part first ("0.0.0.0" for none);
    /// every `form` gives this text.
    Chaine VersionString(unsigned long form) const;
    /// The four 16-bit parts, most significant first.
    std::uint64_t Version() const noexcept { return m_version; }

private:
    std::uint64_t m_version = 0;
};

}  // namespace norvik
