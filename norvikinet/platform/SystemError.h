// System error codes and texts: errno, strerror_r, and the Windows codes that callers
// name, mapped to their errno meaning.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <cerrno>

namespace norvik::platform {

/// A source of error texts other than the system's (the HTTP service's own texts).
class NORVIKINET_API MessageTable {
public:
    virtual ~MessageTable() = default;
    /// The text of `code`; false when the table has none.
    virtual bool Lookup(unsigned long code, Chaine& text) const = 0;
};

/// The calling thread's errno: read it right after the failing call, before anything that
/// may change it.
inline unsigned long LastError() noexcept
{
    return static_cast<unsigned long>(errno);
}

/// The errno value of a Windows error code the library names (1460 ERROR_TIMEOUT is
/// ETIMEDOUT, 10022 WSAEINVAL is EINVAL, the WinSock codes...); other codes unchanged.
/// Only codes above every errno value are mapped, so that an errno passes through as it is.
NORVIKINET_API unsigned long ErrnoFromWindowsCode(unsigned long code) noexcept;

/// The system's text for an error code (strerror_r, after ErrnoFromWindowsCode); false when
/// the system has none (glibc's "Unknown error N" counts as none). Native text.
NORVIKINET_API bool SystemErrorText(unsigned long code, Chaine& text);

/// The HTTP service's message table, once the HTTP client layer has installed it; null
/// before, so that its errors then take the system's texts.
NORVIKINET_API const MessageTable* HttpServiceMessages() noexcept;
NORVIKINET_API void SetHttpServiceMessages(const MessageTable* table) noexcept;

}  // namespace norvik::platform
