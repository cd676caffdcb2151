// ESMTPFinder: the candidate SMTP servers for the current user, in order: the application's
// default server (its profile), the servers that mail programs left in the current user's
// settings (HKEY_CURRENT_USER, and the profile file one of them names), then the servers that
// Linux mail programs name (Thunderbird, msmtp, git send-email), with their port, protection
// and user. Missing settings are skipped silently; nothing throws but std::bad_alloc. A value;
// one thread at a time per object.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/http_server/ERegKey.h>
#include <norvikinet/mail/ESMTPClient.h>
#include <norvikinet/platform/CString.h>
#include <norvikinet/platform/CStringArray.h>

#include <vector>

namespace norvik {

class NORVIKINET_API ESMTPFinder {
public:
    using CString = platform::CString;
    using CStringArray = platform::CStringArray;

    /// The profile section and entry that hold the default server when none is given.
    static constexpr const char* kDefaultSection = "Settings";
    static constexpr const char* kDefaultEntry = "SMTP Server";
    /// The buffer sizes of the settings reads: longer values and names are not taken.
    static constexpr int kRegistryValueBuffer = 256;
    static constexpr int kSubKeyNameBuffer = 255;
    static constexpr int kProfileValueLength = 255;

    /// One candidate with what its source says about it.
    struct sCandidate {
        CString server;  ///< host name or dotted address
        int port = 0;    ///< 0: the default (25; 465 with implicit TLS)
        ESMTPClient::eSecurity security = ESMTPClient::eSecurityNone;
        CString user;    ///< empty: no authentication
        CString caFile;  ///< CA certificates (PEM) to trust; empty: the system's
        CString source;  ///< where it came from, for people to read
        /// True when the source said anything beyond the name.
        bool HasSettings() const noexcept
        {
            return port != 0 || security != ESMTPClient::eSecurityNone || !user.IsEmpty();
        }
    };

    /// Null arguments select "Settings" and "SMTP Server". Reads the default server from the
    /// application's profile.
    explicit ESMTPFinder(const char* section = nullptr, const char* entry = nullptr);
    ESMTPFinder(const ESMTPFinder& other);
    ESMTPFinder& operator=(const ESMTPFinder& other);
    virtual ~ESMTPFinder();

    /// The default server, or null when it is empty.
    const char* GetDefaultServer() const;
    /// Writes `server` into the application's profile (null removes the entry) and keeps it.
    void SetDefaultServer(const char* server);

    /// Fills `servers` with the candidates' names, in order; returns 0.
    virtual int GetServersList(CStringArray& servers);
    /// The same candidates with their settings and sources; returns their count. A server
    /// named by several sources keeps its first place; when that source said nothing of its
    /// port, protection or user, the first later source that does gives them.
    virtual int GetCandidates(std::vector<sCandidate>& candidates);

protected:
    static int AddServerInList(CStringArray& list, const char* server);
    static int AddRegistryList(CStringArray& list);
    static int AddMSOutlookServerList(CStringArray& list);
    static int AddMSMailAndNewsServerList(CStringArray& list);
    static int GetForteAgentServer(CString& server);
    static int GetRegistryValue(HKEY root, const char* key, const char* value, CString& result);
    /// The servers of the Linux mail programs: Thunderbird's default profile, msmtp's
    /// configuration files, git's sendemail settings; returns how many were added.
    static int AddLinuxMailProgramsList(std::vector<sCandidate>& candidates);

private:
    CString m_section;
    CString m_entry;
    CString m_defaultServer;
};

}  // namespace norvik
