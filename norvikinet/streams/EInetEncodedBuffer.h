// Character encodings of the stream framework: the encoding enumeration that every output
// stream carries.
#pragma once

#include <norvikinet/Export.h>

namespace norvik {

class NORVIKINET_API EInetEncodedBuffer {
public:
    /// The character encodings the library knows.
    enum eType {
        eUndefined = 0,  ///< not determined yet
        eUTF8 = 1,
        eUTF16BE = 2,
        eUTF16LE = 3,
        eISO8859_1 = 4,    ///< native: copied unchanged
        eWindows1252 = 5,  ///< native: copied unchanged
        eIBM850 = 6,
        eUSASCII = 7,  ///< native: copied unchanged
        eUnsupported = 8,
    };
};

}  // namespace norvik
