// EFTPProxy: the FTP form of the proxy settings.
#include <norvikinet/url/EFTPProxy.h>

#include <norvikinet/url/detail/Schemes.h>

namespace norvik {

namespace {
// Sets up the proxy settings for FTP on top of EInetProxy and keeps access modes within the
// described range; the mode's value indexes this array, so its order must follow the enum.
const char* const kAccessModeDescriptions[] = {
    "User with no logon",         "SITE hostname", "Proxy OPEN", "Transparent",
    "user@firewalluser@hostname",
};
constexpr int kAccessModeCount = 5;
}  // namespace

EFTPProxy::EFTPProxy(bool autoDetect)
    : EInetProxy("ftp", url_detail::DefaultPort("ftp"), autoDetect)
{
}

EFTPProxy::EFTPProxy(const Chaine& server, unsigned short port) : EInetProxy("ftp", server, port) {}

EFTPProxy::~EFTPProxy() = default;

void EFTPProxy::SetAccessMode(AccessMode mode)
{
    // The enum's base is int, so a cast can bring in any value, negative ones included; both ends
    // are tested.
    m_accessMode = (mode >= 0 && mode < kAccessModeCount) ? mode : AccessTransparent;
}

Chaine EFTPProxy::GetAccessModeDescription(AccessMode mode)
{
    return (mode >= 0 && mode < kAccessModeCount) ? Chaine(kAccessModeDescriptions[mode])
                                                  : Chaine();
}

}  // namespace norvik
