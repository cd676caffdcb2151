// What a server needs of the socket layer beyond Socket.h: the bind test that tells whether an
// IPv4 address belongs to this machine, the linger setting of a closing connection, accepting a
// pending connection together with its client's address, the reserve descriptor that lets a
// server shed a connection when every descriptor is taken, and the reverse look-up of its
// clients' names, cached. Functions return 0 or the errno value of the failure, as in
// Socket.h. Thread-safe.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/Socket.h>

struct sockaddr_in;

namespace norvik::platform {

/// True when a datagram socket can be bound to `address` with port 0, that is when the address
/// is one of this machine's (127.x.x.x included). False for other families and on failure.
NORVIKINET_API bool CanBindLocally(const sockaddr_in& address) noexcept;

/// Accepts a connection waiting on the non-blocking `listener` without waiting (ETIMEDOUT when
/// none is waiting; EMFILE or ENFILE when no descriptor is left for it); `client` receives the
/// peer's IPv4 address. The connection is close-on-exec and has no cancel event: nothing
/// cancels a server connection's waits, which end by their time-outs.
NORVIKINET_API int AcceptPending(SocketHandle listener, SocketHandle& accepted,
                                 sockaddr_in& client);

/// A descriptor held in reserve (on /dev/null), -1 when none could be opened; given up with
/// CloseReserve when the process has no other descriptor left.
NORVIKINET_API int OpenReserve() noexcept;
NORVIKINET_API void CloseReserve(int reserve) noexcept;

/// The host name of `address` by reverse look-up (empty when it has none), as HostNameOf
/// tells it, but each address is looked up at most once a minute: a server asks for the same
/// few clients over and over.
NORVIKINET_API Chaine CachedHostNameOf(const sockaddr_in& address);
/// The same for the local address of a connected `socket`; empty when it has none.
NORVIKINET_API Chaine CachedLocalHostNameOf(SocketHandle socket);

}  // namespace norvik::platform
