// EFTPProxy: the proxy for FTP destinations, with the FTP access mode and the passive-mode
// flag. No client of the library uses it; applications keep their FTP settings in it.
// A plain value, one thread at a time per object; nothing here throws (but allocation).
#pragma once

#include <norvikinet/url/EInetProxy.h>

namespace norvik {

class NORVIKINET_API EFTPProxy : public EInetProxy {
public:
    /// How the FTP proxy is addressed: which login dialogue the client holds with it.
    enum AccessMode : int {
        AccessUserNoLogon = 0,               ///< "User with no logon"
        AccessSiteHostname = 1,              ///< "SITE hostname"
        AccessProxyOpen = 2,                 ///< "Proxy OPEN"
        AccessTransparent = 3,               ///< "Transparent"
        AccessUserAtFirewallUserAtHost = 4,  ///< "user@firewalluser@hostname"
    };

    /// Protocol "ftp", port 21, no server; reads the system settings when `autoDetect`.
    explicit EFTPProxy(bool autoDetect);
    /// Protocol "ftp" and the given server and port.
    EFTPProxy(const Chaine& server, unsigned short port);
    EFTPProxy(const EFTPProxy& other) = default;
    EFTPProxy& operator=(const EFTPProxy& other) = default;
    ~EFTPProxy() override;

    /// True when FTP data connections are to be passive.
    bool GetPassiveMode() const { return m_passive; }
    void SetPassiveMode(bool passive) { m_passive = passive; }
    /// How the FTP proxy is addressed (initially AccessTransparent).
    AccessMode GetAccessMode() const { return m_accessMode; }
    /// A mode without description (outside 0 to 4) is stored as AccessTransparent.
    void SetAccessMode(AccessMode mode);
    /// The mode's description; empty for a value outside 0 to 4.
    static Chaine GetAccessModeDescription(AccessMode mode);

private:
    bool m_passive = false;
    AccessMode m_accessMode = AccessTransparent;
};

}  // namespace norvik
