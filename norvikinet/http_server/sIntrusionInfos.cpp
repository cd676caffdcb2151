// The intrusion record.
#include <norvikinet/http_server/sIntrusionInfos.h>

#include <norvikinet/platform/SockAddrIn.h>

namespace norvik {

sIntrusionInfos::sIntrusionInfos() : type(IntrusionInvalidRequest) {}

sIntrusionInfos::sIntrusionInfos(const sIntrusionInfos&) = default;

sIntrusionInfos& sIntrusionInfos::operator=(const sIntrusionInfos&) = default;

sIntrusionInfos::~sIntrusionInfos() = default;

std::uint32_t sIntrusionInfos::AddressValue() const noexcept
{
    return platform::NetworkOrderAddressOf(const_cast<platform::SockAddrStorage&>(address).Get());
}

}  // namespace norvik
