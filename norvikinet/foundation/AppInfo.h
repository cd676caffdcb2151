// Application information: process-wide values that the application sets at start-up (its
// names, its publisher's folder name, its version) and that the library reads, for example
// in log files and notices. Thread-safe.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <cstdint>

namespace norvik {

class NORVIKINET_API AppInfo {
public:
    /// The named values "App.ShortName", "App.Name" and "App.SocietyID" (also any other
    /// name an application sets); empty when not set.
    static Chaine Get(const Chaine& name);
    static void Set(const Chaine& name, const Chaine& value);

    static Chaine ShortName() { return Get("App.ShortName"); }
    static Chaine Name() { return Get("App.Name"); }
    static Chaine SocietyID() { return Get("App.SocietyID"); }
    static void SetShortName(const Chaine& v) { Set("App.ShortName", v); }
    static void SetName(const Chaine& v) { Set("App.Name", v); }
    static void SetSocietyID(const Chaine& v) { Set("App.SocietyID", v); }

    /// The version as four 16-bit parts, most significant first; 0 when not set.
    static void SetVersion(std::uint64_t version) noexcept;
    static std::uint64_t Version() noexcept;
    /// The version written "%d.%d.%d.%d".
    static Chaine VersionText();
};

/// The running application's version value (the argument selects the module; 0 is the
/// application itself, the only one known here).
NORVIKINET_API std::uint64_t GetThisAppVersionValue(int module = 0) noexcept;

}  // namespace norvik
