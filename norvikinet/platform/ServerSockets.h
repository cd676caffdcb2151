// What a server needs of the socket layer beyond Socket.h: the bind test that tells whether an
// IPv4 address belongs to this machine, the linger setting of a closing connection, and
// accepting a pending connection together with its client's address. Functions return 0 or
// the errno value of the failure, as in Socket.h. Thread-safe.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/Socket.h>

struct sockaddr_in;

namespace norvik::platform {

/// True when a datagram socket can be bound to `address` with port 0, that is when the address
/// is one of this machine's (127.x.x.x included). False for other families and on failure.
NORVIKINET_API bool CanBindLocally(const sockaddr_in& address) noexcept;

/// Turns lingering on for `seconds` (a close then waits at most that long for the unsent
/// bytes), or off for a negative value.
NORVIKINET_API int SetLinger(SocketHandle socket, int seconds) noexcept;

/// Accepts a connection waiting on `listener` without waiting (ETIMEDOUT when none is
/// waiting); `client` receives the peer's IPv4 address.
NORVIKINET_API int AcceptPending(SocketHandle listener, SocketHandle& accepted,
                                 sockaddr_in& client);

}  // namespace norvik::platform
