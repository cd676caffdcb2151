// EHTTP: the HTTP constants shared by the clients and the server: protocol versions and the
// method names. Constants only; safe to read from any thread once the library is loaded.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <cstdint>

namespace norvik {

class NORVIKINET_API EHTTP {
public:
    /// A protocol version: major × 256 + minor.
    enum Version : std::int32_t {
        HTTP09 = 9,
        HTTP10 = 256,
        HTTP11 = 257,
    };

    /// "GET", "HEAD", "POST".
    static const Chaine GET;
    static const Chaine HEAD;
    static const Chaine POST;

    EHTTP() = delete;
};

}  // namespace norvik
