// Descriptor reads and writes of the tool's streaming commands (encode, decode, convert, mime).
#include "Descriptors.h"

#include "Command.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

namespace norvik::tool {

std::size_t ReadInput(int fd, unsigned char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        // Zero is the end of the input, not a failure, so it is returned like any other count.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw std::runtime_error(Tr("reading the input: {1}", {std::strerror(errno)}));
    }
}

bool WriteAllTo(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        // An interrupted call wrote nothing, so p and size still describe what is left.
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 does not set errno, and the caller would otherwise report an
        // older cause.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace norvik::tool
