// TCP sockets over IPv4: every socket call of the library is made here, once. Descriptors are
// opened close-on-exec; every wait is a poll on the socket and on the socket's own eventfd, so
// that CancelBlockingCall from another thread makes the waiting call fail (ECANCELED) and the
// socket stays usable. Functions return 0 or the errno value of the failure (errno is also
// left set to it): one error form. Each socket is used by one thread at a time, apart from
// CancelBlockingCall and AbortSocket, which any thread may call.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/platform/NetAddress.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

struct sockaddr_in;
struct timeval;

namespace norvik::platform {

/// A socket descriptor.
using SocketHandle = int;
/// No socket (the all-bits-set handle of the stream classes).
inline constexpr SocketHandle kNoSocket = -1;

/// How long a wait may last; kWaitForever for no limit, zero to look only.
using WaitTime = std::chrono::microseconds;
inline constexpr WaitTime kWaitForever{-1};

/// Room for one sockaddr_in, for code that does not include the system's socket headers.
class NORVIKINET_API SockAddrStorage {
public:
    /// A zeroed address.
    SockAddrStorage() noexcept;
    sockaddr_in& Get() noexcept;

private:
    alignas(8) unsigned char m_bytes[16];
};

/// The seconds and microseconds of `tv` (negative fields count as 0).
NORVIKINET_API void SplitTimeval(const timeval& tv, unsigned int& seconds,
                                 unsigned int& microseconds) noexcept;

/// A new IPv4 stream socket, close-on-exec and non-blocking, with its cancel event.
NORVIKINET_API int CreateTcpSocket(SocketHandle& socket);
/// Connects `socket` to `address`, waiting at most `timeout` (ETIMEDOUT when it runs out).
NORVIKINET_API int ConnectSocket(SocketHandle socket, const sockaddr_in& address,
                                 WaitTime timeout = kWaitForever);
/// A connected pair of local stream sockets (AF_UNIX), both close-on-exec with cancel events.
NORVIKINET_API int CreateSocketPair(SocketHandle& first, SocketHandle& second);

/// A listening IPv4 socket on `port` (0: the system chooses), on every address or on
/// 127.0.0.1 only; SO_REUSEADDR, close-on-exec.
NORVIKINET_API int ListenTcp(unsigned short port, bool anyAddress, int backlog,
                             SocketHandle& socket);
/// Waits at most `timeout` for a connection on `listener` and accepts it (close-on-exec, with
/// a cancel event). ETIMEDOUT when the time ran out.
NORVIKINET_API int AcceptSocket(SocketHandle listener, WaitTime timeout, SocketHandle& accepted);

/// Waits until `socket` is readable (`read`) and/or writable (`write`), at most `timeout`.
/// 0 with `ready` false when the time ran out; a hang-up or error counts as ready, so that the
/// next call reports it. ECANCELED when cancelled, EBADF for a closed descriptor.
NORVIKINET_API int WaitSocket(SocketHandle socket, bool read, bool write, WaitTime timeout,
                              bool& ready);
/// Receives at most `size` bytes, waiting at most `timeout` for the first one (ETIMEDOUT when
/// none came; a zero `timeout` takes only what is there, without a wait). `received` is 0
/// when the peer closed its side.
NORVIKINET_API int ReceiveSome(SocketHandle socket, void* buffer, std::size_t size,
                               WaitTime timeout, std::size_t& received);
/// Receives at most `size` bytes that have arrived already, with one system call and no wait:
/// EWOULDBLOCK when none has. `received` is 0 when the peer closed its side. ECANCELED when a
/// cancel is pending (it is taken, as a wait would take it).
NORVIKINET_API int ReceiveNow(SocketHandle socket, void* buffer, std::size_t size,
                              std::size_t& received);
/// ECANCELED when a cancel of `socket` is pending, which it takes; else 0. No system call:
/// for a call that is served from memory but must fail as a waiting one would.
NORVIKINET_API int TakePendingCancel(SocketHandle socket);
/// Sends every byte, over as many sends as it takes, never raising SIGPIPE. Each wait for
/// room lasts at most `stall`: a peer that takes nothing for that long fails it (ETIMEDOUT).
/// `sent` counts the bytes handed to the system, also on failure.
NORVIKINET_API int SendAll(SocketHandle socket, const void* data, std::size_t size, WaitTime stall,
                           std::size_t& sent);

/// Makes the call waiting on `socket` (or, when none waits, the next one) fail with
/// ECANCELED; the socket stays usable. Any thread. ENOTSOCK for a socket not made here.
NORVIKINET_API int CancelBlockingCall(SocketHandle socket);
/// Turns Nagle's algorithm off (`noDelay`) or on: for request-and-reply exchanges whose
/// writes are already gathered, so that a short last write does not wait for the peer's
/// delayed acknowledgement.
NORVIKINET_API int SetNoDelay(SocketHandle socket, bool noDelay);
/// Shuts down one or both directions (`read`, `write`).
NORVIKINET_API int ShutdownSocket(SocketHandle socket, bool read, bool write);
/// The hard abort: both directions shut down, so that every call on the socket ends at once.
/// Any thread. The descriptor stays open until CloseSocket.
NORVIKINET_API int AbortSocket(SocketHandle socket);
/// Closes the descriptor and its cancel event. The socket must not be in use by another thread.
NORVIKINET_API int CloseSocket(SocketHandle socket);

/// The local port of a bound socket (a listener on port 0 tells the port chosen); 0 when it
/// has none. The addresses of a socket and their texts are NetAddress's.
NORVIKINET_API unsigned short LocalPort(SocketHandle socket) noexcept;

}  // namespace norvik::platform
