// A secret read from the controlling terminal with echo off.
#include <norvikinet/platform/Terminal.h>

#include <norvikinet/platform/detail/Posix.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <termios.h>

namespace norvik::platform {

bool ReadSecretFromTerminal(const char* prompt, std::string& secret, int* error)
{
    secret.clear();
    auto fail = [error](int err) {
        if (error) *error = err;
        return false;
    };
    int fd = -1;
    if (const int err = posix::Open("/dev/tty", O_RDWR | O_NOCTTY, 0, fd); err != 0)
        return fail(err);
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        const int err = errno;
        posix::Close(fd);
        return fail(err);
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    quiet.c_lflag |= ICANON;
    std::size_t written = 0;
    if (prompt != nullptr) posix::WriteAll(fd, prompt, std::strlen(prompt), written);
    int err = 0;
    while (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
        if (errno != EINTR) {
            err = errno;
            break;
        }
    }
    bool ended = false;
    while (err == 0) {
        char c;
        std::size_t got = 0;
        err = posix::ReadSome(fd, &c, 1, got);
        if (err != 0) break;
        if (got == 0) break;  // end of input (Ctrl-D): no secret given
        if (c == '\n') {
            ended = true;
            break;
        }
        if (c == '\r') continue;
        if (secret.size() < kMaxSecretLength) secret += c;
    }
    while (::tcsetattr(fd, TCSAFLUSH, &saved) != 0 && errno == EINTR) {
    }
    // The line end the user typed was not echoed: end the prompt's line.
    posix::WriteAll(fd, "\n", 1, written);
    posix::Close(fd);
    if (!ended) {
        secret.assign(secret.size(), '\0');
        secret.clear();
        return fail(err != 0 ? err : EIO);
    }
    return true;
}

}  // namespace norvik::platform
