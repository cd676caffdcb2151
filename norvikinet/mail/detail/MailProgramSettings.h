// Readers of the SMTP servers that Linux mail programs name for the user: Thunderbird's
// profiles.ini and prefs.js, msmtp's configuration and git's sendemail settings. The texts are
// outside input: every reader takes any bytes, keeps what is well-formed and never fails.
// Internal.
#pragma once

#include <norvikinet/Export.h>

#include <string>
#include <string_view>
#include <vector>

namespace norvik::mail_settings {

/// How a server's connection is protected.
enum class Security { none, startTls, tls };

/// One server as a mail program names it (UTF-8 texts). A port of 0 is the default.
struct Server {
    std::string host;
    int port = 0;
    Security security = Security::none;
    std::string user;
    std::string caFile;  ///< the CA certificates (PEM) to trust instead of the system's
    std::string label;   ///< the program's name for it (Thunderbird's key, msmtp's account)
    friend bool operator==(const Server&, const Server&) = default;
};

/// The longest host name kept; longer names and names holding spaces or control bytes are
/// dropped.
inline constexpr std::size_t kMaxHostLength = 255;
/// The most bytes read of one settings file.
inline constexpr std::size_t kMaxSettingsFileSize = 4u << 20;

/// A host name as a candidate may carry it.
NORVIKINET_API bool IsUsableHost(std::string_view host) noexcept;

/// The profile folder that Thunderbird uses by default, from its profiles.ini text: the
/// install's default, else the profile marked Default=1, else the first. Relative paths are
/// returned as they are (relative to the folder of profiles.ini); empty when there is none.
NORVIKINET_API std::string ThunderbirdDefaultProfile(std::string_view profilesIni, bool& relative);

/// The SMTP servers of a prefs.js text: the default server first, then the order of
/// "mail.smtpservers", then the other servers in the order of the file.
NORVIKINET_API std::vector<Server> ThunderbirdServers(std::string_view prefsJs);

/// The accounts of an msmtp configuration text with a host: the default account first, then
/// the others in the order of the file.
NORVIKINET_API std::vector<Server> MsmtpServers(std::string_view config);

/// git's sendemail.smtpServer of a configuration text, with its port, encryption and user;
/// `found` is false when the text names no server (or a sendmail program).
NORVIKINET_API Server GitSendEmailServer(std::string_view config, bool& found);

/// A file's text, at most kMaxSettingsFileSize bytes; empty when it is not a regular file or
/// cannot be read.
NORVIKINET_API std::string ReadSettingsFile(const std::string& path);

/// Reads a Windows-style profile file value ("[section]" and "key=value" lines, names
/// compared without regard to ASCII case, the first match wins); false when missing.
NORVIKINET_API bool PrivateProfileValue(std::string_view text, std::string_view section,
                                        std::string_view key, std::string& value);

}  // namespace norvik::mail_settings
