// sIntrusionInfos: the record of one intrusion, what the server saw of a request that the
// local PDF reader would not send: the kind, the client's address and, as far as they were
// read, the URI, the method and the header. EHTTPServer names it EHTTPServer::sIntrusionInfos.
// A plain value.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/platform/Socket.h>

#include <cstdint>

namespace norvik {

struct NORVIKINET_API sIntrusionInfos {
    /// The kinds of intrusion and the rule that raises each.
    enum IntrusionType : std::int32_t {
        IntrusionRemote = 0,              ///< a client not on this machine, remote access refused
        IntrusionSyntax = 1,              ///< a request line too long or not of 2 or 3 parts
        IntrusionInvalidRequest = 2,      ///< the page tree refused the URL and method
        IntrusionInvalidReferer = 3,      ///< a Referer of another host, remote access refused
        IntrusionInconsistentHeader = 4,  ///< the page tree refused the header
        IntrusionRequestTooLarge = 5,     ///< a Content-Length above the server's maximum
    };

    /// An invalid request from the all-zero address, nothing read.
    sIntrusionInfos();
    sIntrusionInfos(const sIntrusionInfos&);
    sIntrusionInfos& operator=(const sIntrusionInfos&);
    ~sIntrusionInfos();

    /// The client's IPv4 address in network order (the 32-bit value a notice shows).
    std::uint32_t AddressValue() const noexcept;

    std::int32_t type;
    platform::SockAddrStorage address;  ///< the client's sockaddr_in
    Chaine uri;
    Chaine method;
    EHTTPHeader header;
};

}  // namespace norvik
