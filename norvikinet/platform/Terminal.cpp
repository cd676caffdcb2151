// A secret read from the controlling terminal with echo off.
#include <norvikinet/platform/Terminal.h>

#include <norvikinet/platform/detail/Posix.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <termios.h>

namespace norvik::platform {

namespace {

constexpr char kInterrupt = 0x03;  // Ctrl-C
constexpr char kEndOfFile = 0x04;  // Ctrl-D
constexpr char kBackspace = 0x08;
constexpr char kErase = 0x7F;

}  // namespace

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
    // Byte by byte, without echo and without the terminal's signals: Ctrl-C and Ctrl-D are
    // read here and end the read (a process that handles its signals on a loop would not get
    // to them while this thread waits).
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    // Echo goes off before the prompt shows: what is typed after the prompt is never flushed
    // away (only what was typed ahead of it) and never shown.
    int err = 0;
    while (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
        if (errno != EINTR) {
            err = errno;
            break;
        }
    }
    std::size_t written = 0;
    if (err == 0 && prompt != nullptr) posix::WriteAll(fd, prompt, std::strlen(prompt), written);
    bool ended = false;
    while (err == 0) {
        char c;
        std::size_t got = 0;
        err = posix::ReadSome(fd, &c, 1, got);
        if (err != 0) break;
        if (got == 0) break;  // the terminal went away
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        if (c == kInterrupt || (c == kEndOfFile && secret.empty())) {
            err = ECANCELED;
            break;
        }
        if (c == kErase || c == kBackspace) {
            if (!secret.empty()) secret.pop_back();
            continue;
        }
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
