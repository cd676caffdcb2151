// Internal helpers shared by the transfer-encoding filters (Base64, quoted-printable, UU); not
// part of the public API.
#pragma once

#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/streams/EInetOStream.h>

#include <cstdint>
#include <exception>

namespace norvik::transfer_detail {

/// The most characters a decoder reads from its source in one go.
inline constexpr unsigned int kMaxTextRead = 1u << 20;

/// n * num / den rounded to the nearest, without overflow.
inline unsigned int MulDiv(unsigned int n, unsigned int num, unsigned int den) noexcept
{
    return static_cast<unsigned int>((std::uint64_t{n} * num + den / 2) / den);
}

/// Ends an encoder from its destructor, where nothing may be thrown: a failure of the
/// destination goes to the debug sink.
inline void EndQuietly(EInetOStream& encoder, const char* className) noexcept
{
    try {
        encoder.End();
    } catch (const std::exception& e) {
        try {
            platform::DebugOutput(Chaine(className) + ": ending failed: " + e.what());
        } catch (...) {
        }
    }
}

}  // namespace norvik::transfer_detail
