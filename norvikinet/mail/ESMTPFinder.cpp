// The SMTP server finder: the application's default, the mail programs' settings in the
// current user's store, then the Linux mail programs' files.
#include <norvikinet/mail/ESMTPFinder.h>

#include <norvikinet/mail/detail/MailProgramSettings.h>
#include <norvikinet/platform/AppProfile.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/platform/UserFolders.h>

namespace norvik {
namespace {

using sCandidate = ESMTPFinder::sCandidate;

// Used only in the text that KeyText builds for a candidate's source. The lookups themselves go
// through ERegKey::kRootCurrentUser, so changing this string changes what is shown, not what is
// read.
constexpr const char* kRootName = "HKEY_CURRENT_USER";
constexpr const char* kMailAndNewsKey = "Software\\Microsoft\\Internet Mail and News\\Mail";
constexpr const char* kMailAndNewsValue = "Default SMTP Server";
constexpr const char* kNetscapeKey = "Software\\Netscape\\Netscape Navigator\\Services";
constexpr const char* kNetscapeValue = "SMTP_Server";
constexpr const char* kOutlookAccountsKey =
    "Software\\Microsoft\\Internet Account Manager\\Accounts";
constexpr const char* kOutlookValue = "SMTP Server";
// Here the names of the subkeys are the servers themselves, whereas under kOutlookAccountsKey each
// subkey is an account that holds the server in a value.
constexpr const char* kMailAndNewsServersKey =
    "Software\\Microsoft\\Internet Mail and News\\Mail\\SMTP";
// The server is not in this key: the value gives the path of an ini file, and kForteSection and
// kForteEntry locate the server inside that file.
constexpr const char* kForteKey = "Software\\Forte\\Agent\\Paths";
constexpr const char* kForteValue = "IniFile";
constexpr const char* kForteSection = "Servers";
constexpr const char* kForteEntry = "MailServer";

// Appends a candidate unless it is empty or already listed (names compared ignoring case);
// a listed candidate without settings takes those of the new one. 1 when appended.
int AddCandidate(std::vector<sCandidate>& list, sCandidate candidate)
{
    if (candidate.server.IsEmpty()) return 0;
    for (sCandidate& known : list) {
        if (!known.server.EqualsNoCase(candidate.server)) continue;
        // Settings are taken as a set and only while the known entry has none, so port, security,
        // user and CA file always come from one source. Example: a host found in the registry and
        // later in an msmtp file with port 587 stays one entry at its first position, now with
        // port 587 and both sources named. A second account on that host changes nothing more.
        if (!known.HasSettings() && candidate.HasSettings()) {
            known.port = candidate.port;
            known.security = candidate.security;
            known.user = candidate.user;
            known.caFile = candidate.caFile;
            known.source += "; settings from ";
            known.source += candidate.source;
        }
        // A merge counts as 0 too, so the totals of the collectors count new names, not settings
        // found.
        return 0;
    }
    list.push_back(std::move(candidate));
    return 1;
}

// Port, security, user and CA file keep the defaults of sCandidate, which leaves the entry open to
// settings from a later source.
sCandidate Named(const Chaine& server, const Chaine& source)
{
    sCandidate c;
    c.server = server;
    c.source = source;
    return c;
}

Chaine KeyText(const char* key)
{
    return Chaine(kRootName) + "\\" + key;
}

// A text value read as into a fixed buffer with room for its terminating NUL: a longer one
// is not taken.
bool ReadValue(HKEY root, const char* key, const char* value, Chaine& result)
{
    if (key == nullptr || value == nullptr) return false;
    const ERegValue v = ERegKey(key, root)[value];
    if (!v.Exists()) return false;
    const Chaine text = v.GetString();
    // The comparison is >= because the NUL needs a place: a buffer of n characters takes a text of
    // at most n - 1. On this and every other failure `result` keeps its old content.
    if (text.GetLength() >= ESMTPFinder::kRegistryValueBuffer) return false;
    result = text;
    return true;
}

bool GetCurrentUserValue(const char* key, const char* value, Chaine& result)
{
    return ReadValue(ERegKey::kRootCurrentUser, key, value, result);
}

int CollectRegistry(std::vector<sCandidate>& list)
{
    int added = 0;
    const std::pair<const char*, const char*> values[] = {{kMailAndNewsKey, kMailAndNewsValue},
                                                          {kNetscapeKey, kNetscapeValue}};
    for (const auto& [key, value] : values) {
        Chaine server;
        if (GetCurrentUserValue(key, value, server))
            added += AddCandidate(list, Named(server, KeyText(key) + ": " + value));
    }
    // A flag rather than a count: two new servers still give 1, unlike the other collectors, which
    // return how many they added.
    return added > 0 ? 1 : 0;
}

int CollectOutlook(std::vector<sCandidate>& list)
{
    int added = 0;
    for (const Chaine& sub :
         ERegKey(kOutlookAccountsKey, ERegKey::kRootCurrentUser).SubKeyNames()) {
        // The same limit as for values: a name that would leave no room for the NUL is skipped,
        // and the loop goes on with the next account.
        if (sub.GetLength() >= ESMTPFinder::kSubKeyNameBuffer) continue;
        const Chaine key = Chaine(kOutlookAccountsKey) + "\\" + sub;
        Chaine server;
        if (GetCurrentUserValue(key.c_str(), kOutlookValue, server))
            added += AddCandidate(list, Named(server, KeyText(key.c_str()) + ": " + kOutlookValue));
    }
    return added;
}

int CollectMailAndNews(std::vector<sCandidate>& list)
{
    int added = 0;
    for (const Chaine& sub :
         ERegKey(kMailAndNewsServersKey, ERegKey::kRootCurrentUser).SubKeyNames()) {
        if (sub.GetLength() >= ESMTPFinder::kSubKeyNameBuffer) continue;
        added += AddCandidate(list, Named(sub, KeyText(kMailAndNewsServersKey) + "\\" + sub));
    }
    return added;
}

// Works in two steps, the registry for the path of the ini file and then the file for the server.
// `server` is emptied first, so a failure never leaves an old name in it; `iniFile` may be filled
// even when the result is false.
bool ForteServer(Chaine& server, Chaine& iniFile)
{
    server.Empty();
    if (!GetCurrentUserValue(kForteKey, kForteValue, iniFile) || iniFile.IsEmpty()) return false;
    std::string value;
    if (!mail_settings::PrivateProfileValue(mail_settings::ReadSettingsFile(iniFile.ToStdString()),
                                            kForteSection, kForteEntry, value))
        return false;
    // An overlong entry is cut to the limit here, whereas ReadValue refuses an overlong value.
    if (value.size() > static_cast<std::size_t>(ESMTPFinder::kProfileValueLength))
        value.resize(ESMTPFinder::kProfileValueLength);
    server = Chaine(value);
    return !server.IsEmpty();
}

// ---- The Linux mail programs. ----

ESMTPClient::eSecurity SecurityOf(mail_settings::Security s)
{
    // There is no default label, so a compiler can warn when an enumerator is added and not
    // handled; until then such a value would end as eSecurityNone.
    switch (s) {
        case mail_settings::Security::startTls:
            return ESMTPClient::eSecurityStartTls;
        case mail_settings::Security::tls:
            return ESMTPClient::eSecurityTls;
        case mail_settings::Security::none:
            break;
    }
    return ESMTPClient::eSecurityNone;
}

// Host, user and CA file arrive as UTF-8 and are converted before AddCandidate compares the host
// with the names already listed. The result is 0 when the host was known, even if its settings
// were taken over.
int AddServer(std::vector<sCandidate>& list, const mail_settings::Server& s, const Chaine& source)
{
    sCandidate c;
    c.server = platform::Utf8ToNative(s.host);
    c.port = s.port;
    c.security = SecurityOf(s.security);
    c.user = platform::Utf8ToNative(s.user);
    c.caFile = platform::Utf8ToNative(s.caFile);
    c.source = source;
    return AddCandidate(list, std::move(c));
}

Chaine Native(const std::string& utf8)
{
    return platform::Utf8ToNative(utf8);
}

int CollectThunderbird(std::vector<sCandidate>& list, const std::string& home)
{
    if (home.empty()) return 0;
    const std::string folder = home + "/.thunderbird";
    bool relative = true;
    const std::string profile = mail_settings::ThunderbirdDefaultProfile(
        mail_settings::ReadSettingsFile(folder + "/profiles.ini"), relative);
    if (profile.empty()) return 0;
    // A relative profile "abc.default" gives <home>/.thunderbird/abc.default/prefs.js, while an
    // absolute "/data/mail" gives /data/mail/prefs.js.
    const std::string prefs = (relative ? folder + "/" + profile : profile) + "/prefs.js";
    int added = 0;
    bool first = true;
    for (const mail_settings::Server& s :
         mail_settings::ThunderbirdServers(mail_settings::ReadSettingsFile(prefs))) {
        Chaine source = "Thunderbird " + Native(prefs) + " (" + Native(s.label);
        if (first) source += ", default";
        source += ")";
        // Cleared whether or not the server gets appended, so a first server that is already
        // listed does not pass the "default" mark on to the second. The mark relies on
        // ThunderbirdServers returning the default server first.
        first = false;
        added += AddServer(list, s, source);
    }
    return added;
}

int CollectMsmtp(std::vector<sCandidate>& list, const std::string& home, const std::string& config)
{
    int added = 0;
    // Both files are read and both contribute, the one in the home folder first, so its settings
    // win for a host named in both. An unknown folder gives an empty path, which is skipped;
    // otherwise "/.msmtprc" in the root folder would be tried.
    for (const std::string& path : {home.empty() ? std::string() : home + "/.msmtprc",
                                    config.empty() ? std::string() : config + "/msmtp/config"}) {
        if (path.empty()) continue;
        for (const mail_settings::Server& s :
             mail_settings::MsmtpServers(mail_settings::ReadSettingsFile(path)))
            added +=
                AddServer(list, s, "msmtp " + Native(path) + " (account " + Native(s.label) + ")");
    }
    return added;
}

int CollectGit(std::vector<sCandidate>& list, const std::string& home, const std::string& config)
{
    // git reads the XDG file first and ~/.gitconfig after it: a setting of the later file wins.
    mail_settings::Server chosen;
    std::string chosenPath;
    for (const std::string& path : {config.empty() ? std::string() : config + "/git/config",
                                    home.empty() ? std::string() : home + "/.gitconfig"}) {
        if (path.empty()) continue;
        bool found = false;
        mail_settings::Server s =
            mail_settings::GitSendEmailServer(mail_settings::ReadSettingsFile(path), found);
        // A file that names no server leaves the choice from the earlier file in place.
        if (found) {
            chosen = std::move(s);
            chosenPath = path;
        }
    }
    // The path doubles as the mark that a server was found, since it is set only together with
    // `chosen`.
    if (chosenPath.empty()) return 0;
    return AddServer(list, chosen, "git " + Native(chosenPath) + " (sendemail.smtpServer)");
}

// Copies the names without AddCandidate, so duplicates or empty names already in the caller's list
// survive the round trip through ToNames.
std::vector<sCandidate> FromNames(const platform::CStringArray& names)
{
    std::vector<sCandidate> list;
    for (const Chaine& n : names) list.push_back(Named(n, Chaine()));
    return list;
}

// Rewrites the whole array. The collectors only append or fill in settings, so the caller's names
// keep their order and new ones follow; port, security and user are lost here.
void ToNames(const std::vector<sCandidate>& list, platform::CStringArray& names)
{
    names.RemoveAll();
    for (const sCandidate& c : list) names.Add(c.server);
}

}  // namespace

// A null section or entry selects the built-in default. The profile is read only here, so a later
// change made to it elsewhere is not seen by this object.
ESMTPFinder::ESMTPFinder(const char* section, const char* entry)
    : m_section(section ? section : kDefaultSection), m_entry(entry ? entry : kDefaultEntry)
{
    m_defaultServer = platform::GetProfileString(m_section.c_str(), m_entry.c_str(), "");
}

ESMTPFinder::ESMTPFinder(const ESMTPFinder& other) = default;
ESMTPFinder& ESMTPFinder::operator=(const ESMTPFinder& other) = default;
ESMTPFinder::~ESMTPFinder() = default;

// The pointer refers to the member's own text: it must not be kept across SetDefaultServer, an
// assignment or the end of the object.
const char* ESMTPFinder::GetDefaultServer() const
{
    return m_defaultServer.IsEmpty() ? nullptr : m_defaultServer.c_str();
}

// Updates the stored profile and the copy in memory together. A null server is passed on to the
// profile as null and leaves the member empty, so GetDefaultServer then returns null.
void ESMTPFinder::SetDefaultServer(const char* server)
{
    platform::WriteProfileString(m_section.c_str(), m_entry.c_str(), server);
    m_defaultServer = server ? server : "";
}

// The result is always 0; the number of servers has to be taken from the array, whose old content
// is replaced.
int ESMTPFinder::GetServersList(CStringArray& servers)
{
    std::vector<sCandidate> candidates;
    GetCandidates(candidates);
    ToNames(candidates, servers);
    return 0;
}

// The order of the sources matters: the first to name a server fixes its position and spelling,
// and later ones can only add settings. The result is the size of the merged list.
int ESMTPFinder::GetCandidates(std::vector<sCandidate>& candidates)
{
    candidates.clear();
    if (!m_defaultServer.IsEmpty())
        AddCandidate(candidates,
                     Named(m_defaultServer, "application profile [" + m_section + "] " + m_entry));
    CollectRegistry(candidates);
    CollectOutlook(candidates);
    CollectMailAndNews(candidates);
    Chaine server;
    Chaine iniFile;
    if (ForteServer(server, iniFile))
        AddCandidate(candidates, Named(server, "Forte Agent " + iniFile + " [" + kForteSection +
                                                   "] " + kForteEntry));
    // These programs supply port, security and user, so running them last lets them complete the
    // bare names gathered above.
    AddLinuxMailProgramsList(candidates);
    return static_cast<int>(candidates.size());
}

int ESMTPFinder::AddServerInList(CStringArray& list, const char* server)
{
    if (server == nullptr || *server == '\0') return 0;
    for (const Chaine& s : list)
        if (s.EqualsNoCase(server)) return 0;
    list.Add(server);
    return 1;
}

// Returns 1 when at least one name was new, not how many.
int ESMTPFinder::AddRegistryList(CStringArray& list)
{
    std::vector<sCandidate> candidates = FromNames(list);
    const int result = CollectRegistry(candidates);
    ToNames(candidates, list);
    return result;
}

int ESMTPFinder::AddMSOutlookServerList(CStringArray& list)
{
    std::vector<sCandidate> candidates = FromNames(list);
    const int added = CollectOutlook(candidates);
    ToNames(candidates, list);
    return added;
}

int ESMTPFinder::AddMSMailAndNewsServerList(CStringArray& list)
{
    std::vector<sCandidate> candidates = FromNames(list);
    const int added = CollectMailAndNews(candidates);
    ToNames(candidates, list);
    return added;
}

// `server` is emptied even when the result is 0.
int ESMTPFinder::GetForteAgentServer(CString& server)
{
    Chaine iniFile;
    return ForteServer(server, iniFile) ? 1 : 0;
}

int ESMTPFinder::GetRegistryValue(HKEY root, const char* key, const char* value, CString& result)
{
    return ReadValue(root, key, value, result) ? 1 : 0;
}

// Either folder may be empty; the collectors skip the paths that depend on it. The sum counts new
// names only, so it can be 0 although settings were added to known candidates.
int ESMTPFinder::AddLinuxMailProgramsList(std::vector<sCandidate>& candidates)
{
    const std::string home = platform::HomeFolder();
    const std::string config = platform::ConfigHome();
    return CollectThunderbird(candidates, home) + CollectMsmtp(candidates, home, config) +
           CollectGit(candidates, home, config);
}

}  // namespace norvik
