// The ending step of the clients' scope adaptors (send and receive), run from their
// destructors. Internal.
#pragma once

#include <exception>

namespace norvik::http_detail {

/// Runs `end`. Its failure propagates, unless the stack is already unwinding from another
/// failure: that one is what the caller sees, and a second would terminate the program.
template <typename End>
void EndUnlessUnwinding(End end)
{
    if (std::uncaught_exceptions() == 0) {
        end();
        return;
    }
    try {
        end();
    } catch (...) {
    }
}

}  // namespace norvik::http_detail
