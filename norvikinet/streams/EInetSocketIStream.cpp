// Reading a socket with a receive time-out.
#include <norvikinet/streams/EInetSocketIStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/Socket.h>
#include <norvikinet/resources/MessageIds.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace norvik {

namespace {

// Reads a socket under a time-out, with a look-ahead shared by waiting and reading. WaitForData
// tries a receive first and keeps the bytes, the peer's close or an error, and Read hands these
// out before it touches the socket again, so the byte order holds. Changing the socket discards
// what was kept.
platform::SocketHandle Handle(unsigned int socket) noexcept
{
    return socket == EInetSocketIStream::kNoSocket ? platform::kNoSocket
                                                   : static_cast<platform::SocketHandle>(socket);
}

}  // namespace

EInetSocketIStream::EInetSocketIStream(unsigned int socket, const timeval& timeout)
    : m_socket(socket)
{
    platform::SplitTimeval(timeout, m_seconds, m_microseconds);
}

EInetSocketIStream::EInetSocketIStream(unsigned int socket, unsigned int seconds,
                                       unsigned int microseconds)
    : m_socket(socket), m_seconds(seconds), m_microseconds(microseconds)
{
}

EInetSocketIStream::~EInetSocketIStream() = default;

bool EInetSocketIStream::WaitForData(unsigned int seconds)
{
    const platform::SocketHandle socket = Handle(m_socket);
    if (HasFound()) {
        // Still readable; a cancel fails this call as it would have failed the wait.
        if (const int err = platform::TakePendingCancel(socket)) {
            ThrowWinErr(static_cast<unsigned long>(err));
        }
        return true;
    }
    // What has arrived is taken at once and kept for Read: only an empty socket costs a wait.
    if (m_found.empty()) {
        // A size of 0 or one above the limit becomes kMaxReadSize. The buffer is sized once and
        // then reused, so a later change of GetBufferSize has no effect on it.
        unsigned int n = GetBufferSize();
        if (n == 0 || n > kMaxReadSize) n = kMaxReadSize;
        m_found.resize(n);
    }
    std::size_t got = 0;
    const int err = platform::ReceiveNow(socket, m_found.data(), m_found.size(), got);
    if (err == 0) {
        m_foundBegin = 0;
        m_foundEnd = static_cast<unsigned int>(got);
        // Success with no bytes is the peer's close. It is recorded as a state because the byte
        // range is empty and HasFound would otherwise be false.
        if (got == 0) m_foundState = kFoundEnd;
        return true;
    }
    // A closed descriptor or a cancel fails the wait itself, as the poll does.
    if (err == EBADF || err == ECANCELED) ThrowWinErr(static_cast<unsigned long>(err));
    if (err != EWOULDBLOCK) {
        // A failed socket is readable: the Read that follows reports the failure.
        m_foundState = err;
        return true;
    }
    // Only EWOULDBLOCK gets this far. Nothing is received after this wait, so the next Read
    // fetches the data itself.
    const platform::WaitTime wait =
        seconds == kWaitForever ? platform::kWaitForever : std::chrono::seconds(seconds);
    bool ready = false;
    if (const int waited = platform::WaitSocket(socket, true, false, wait, ready)) {
        ThrowWinErr(static_cast<unsigned long>(waited));
    }
    return ready;
}

void EInetSocketIStream::ThrowWinErr(unsigned long error, const platform::MessageTable* module)
{
    throw EInetWinErrStreamException(error, module);
}

unsigned int EInetSocketIStream::GetBufferSize()
{
    return kBufferSize;
}

unsigned int EInetSocketIStream::Read(unsigned char* buffer, unsigned int size)
{
    // Kept bytes are not topped up from the socket: with 1024 kept, reads of 400 return 400, 400
    // and 224.
    if (HasFound()) return TakeFound(buffer, size);
    const platform::WaitTime wait =
        m_seconds == 0 && m_microseconds == 0
            ? platform::kWaitForever
            : std::chrono::seconds(m_seconds) + std::chrono::microseconds(m_microseconds);
    std::size_t got = 0;
    if (const int err = platform::ReceiveSome(Handle(m_socket), buffer, size, wait, got)) {
        ThrowReadError(err);
    }
    return static_cast<unsigned int>(got);
}

unsigned int EInetSocketIStream::TakeFound(unsigned char* buffer, unsigned int size)
{
    // Leaves before the state is consumed, so an empty read cannot swallow a kept end or error.
    if (size == 0) return 0;
    // Served from memory, but cancelled as a receive would be.
    if (const int err = platform::TakePendingCancel(Handle(m_socket))) ThrowReadError(err);
    if (m_foundBegin < m_foundEnd) {
        const unsigned int n = std::min(size, m_foundEnd - m_foundBegin);
        std::memcpy(buffer, m_found.data() + m_foundBegin, n);
        m_foundBegin += n;
        return n;
    }
    // Reached once the kept bytes are used up. The state is reported once and cleared, so the read
    // after it asks the socket again.
    const int state = std::exchange(m_foundState, 0);
    if (state != kFoundEnd) ThrowReadError(state);
    return 0;
}

void EInetSocketIStream::ThrowReadError(int error)
{
    // This also covers an ETIMEDOUT that WaitForData met and kept, not just a receive that ran out
    // of time.
    if (error == ETIMEDOUT) throw EInetStreamException(msg::kTimeout, LibraryModule());
    ThrowWinErr(static_cast<unsigned long>(error));
}

void EInetSocketIStream::SetSocket(unsigned int socket) noexcept
{
    m_socket = socket;
    // Empties the range but keeps the buffer's memory for the next socket.
    m_foundBegin = m_foundEnd = 0;
    m_foundState = 0;
}

}  // namespace norvik
