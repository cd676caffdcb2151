// The user's folders after the XDG base directory rules: where settings and state are kept.
// Each reads the environment when called (an absolute $XDG_CONFIG_HOME or $XDG_STATE_HOME,
// else under $HOME, else under the account's home folder). Thread-safe; never throws but
// std::bad_alloc.
#pragma once

#include <norvikinet/Export.h>

#include <string>

namespace norvik::platform {

/// The user's home folder: an absolute $HOME, else the account's; empty when none is known.
NORVIKINET_API std::string HomeFolder();
/// $XDG_CONFIG_HOME, or ~/.config; empty when no home folder is known.
NORVIKINET_API std::string ConfigHome();
/// $XDG_STATE_HOME, or ~/.local/state; empty when no home folder is known.
NORVIKINET_API std::string StateHome();

}  // namespace norvik::platform
