// Message boxes and the debug sink: where the library shows a message to the user and where
// it writes its debug traces. Applications install handlers; both are thread-safe.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <functional>

namespace norvik::platform {

/// Icon flag of an error message box.
inline constexpr unsigned int kIconError = 0x10;
/// Help context meaning "none".
inline constexpr unsigned int kNoHelpContext = 0xFFFFFFFFu;

/// Shows `text` (native) to the user. The default handler writes it to stderr in UTF-8.
using MessageBoxHandler =
    std::function<void(const Chaine& text, unsigned int flags, unsigned int helpContext)>;
/// Installs a handler (empty restores the default); returns the previous one.
NORVIKINET_API MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
NORVIKINET_API void ShowMessageBox(const Chaine& text, unsigned int flags,
                                   unsigned int helpContext);

/// Receives every debug trace (native text). Without a handler the traces go to stderr when
/// the environment variable NORVIKINET_DEBUG is set, and nowhere otherwise.
using DebugHandler = std::function<void(const Chaine& text)>;
NORVIKINET_API DebugHandler SetDebugHandler(DebugHandler handler);
NORVIKINET_API void DebugOutput(const Chaine& text);
/// True when a trace would reach somewhere (a handler, or NORVIKINET_DEBUG).
NORVIKINET_API bool DebugEnabled();

}  // namespace norvik::platform
