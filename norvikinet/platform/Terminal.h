// The controlling terminal, for a secret typed by the user: a prompt on the terminal and a
// line read back without echo (termios), the terminal's settings restored afterwards, also
// when the read fails. Nothing throws but std::bad_alloc.
#pragma once

#include <norvikinet/Export.h>

#include <cstddef>
#include <string>

namespace norvik::platform {

/// The longest secret read; the rest of a longer line is read and dropped.
inline constexpr std::size_t kMaxSecretLength = 1024;

/// Writes `prompt` to the process's controlling terminal (/dev/tty), reads one line from it
/// with echo off and returns it without its line end in `secret` (Backspace erases). False
/// (errno-style code in `*error` when given) when there is no terminal, the read fails, or the
/// user pressed Ctrl-C or Ctrl-D (ECANCELED); `secret` is then empty.
NORVIKINET_API bool ReadSecretFromTerminal(const char* prompt, std::string& secret,
                                           int* error = nullptr);

}  // namespace norvik::platform
