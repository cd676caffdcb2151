// Reads arbitrary bytes as each Linux mail program's settings file (Thunderbird's
// profiles.ini and prefs.js, msmtp's configuration, git's configuration): never crashes, and
// every server kept has a usable host name and a port in range.
#include <norvikinet/mail/detail/MailProgramSettings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(const norvik::mail_settings::Server& s)
{
    if (!norvik::mail_settings::IsUsableHost(s.host) || s.port < 0 || s.port > 65535) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace ms = norvik::mail_settings;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool relative = false;
    (void)ms::ThunderbirdDefaultProfile(text, relative);
    for (const ms::Server& s : ms::ThunderbirdServers(text)) Check(s);
    for (const ms::Server& s : ms::MsmtpServers(text)) Check(s);
    bool found = false;
    const ms::Server git = ms::GitSendEmailServer(text, found);
    if (found) Check(git);
    std::string value;
    (void)ms::PrivateProfileValue(text, "Servers", "MailServer", value);
    return 0;
}
