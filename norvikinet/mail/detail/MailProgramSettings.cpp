// Readers of the mail programs' settings files: small, forgiving parsers of outside text.
#include <norvikinet/mail/detail/MailProgramSettings.h>

#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/CFileException.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>

namespace norvik::mail_settings {
namespace {

// Turns the settings text of Thunderbird, msmtp and git, and of INI-style profile files, into
// server records or single values. ReadSettingsFile yields text, while the parsers take text and
// open no file, so the path that ThunderbirdDefaultProfile returns has to be resolved and read by
// the caller before ThunderbirdServers can run. Parsing skips what it does not recognise instead
// of reporting it. The three server readers share Trim, PortOf and IsUsableHost: a host that fails
// the check drops its server, while a bad port becomes 0 and the server stays. No state outlives a
// call.
constexpr std::string_view kSpaces = " \t\r\n\f\v";

// Returns a view into the argument, so the text behind it must outlive the result. Text of white
// space alone gives an empty view.
std::string_view Trim(std::string_view s) noexcept
{
    const std::size_t b = s.find_first_not_of(kSpaces);
    if (b == std::string_view::npos) return {};
    const std::size_t e = s.find_last_not_of(kSpaces);
    return s.substr(b, e - b + 1);
}

// Folds ASCII letters only and ignores the locale, so keywords compare alike on every system.
char Fold(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Fold(x) == Fold(y); });
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = Fold(c);
    return out;
}

// The lines of a text, at LF (a CR before it stays for Trim to remove).
template <class Fn>
void ForEachLine(std::string_view text, Fn fn)
{
    // A last line without LF is still delivered, and an empty text calls `fn` not at all. The
    // views passed to `fn` point into `text`.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        fn(text.substr(start, end - start));
        start = end + 1;
    }
}

// A port number as text: 1 to 65535, else 0.
int PortOf(std::string_view s) noexcept
{
    s = Trim(s);
    // Five digits at most keep the sum at 99999 or below, so the int cannot overflow before the
    // range test. "70000" passes here and becomes 0 at the end.
    if (s.empty() || s.size() > 5) return 0;
    int port = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

// Writes the shortest form for the code point: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
// Surrogates are not checked here; ParseString replaces them before the call.
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int Hex(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- prefs.js: a list of user_pref("name", value); calls in JavaScript syntax. ----

class PrefsScanner {
public:
    // Keeps a view, not a copy: the text must outlive the scanner.
    explicit PrefsScanner(std::string_view text) : m_text(text) {}

    // The next call's name and value (strings unquoted, numbers and booleans as written);
    // false at the end. A malformed call is skipped to the end of its line.
    bool Next(std::string& name, std::string& value)
    {
        while (SkipSpaceAndComments()) {
            const std::size_t start = m_pos;
            if (ParseCall(name, value)) return true;
            // Going back to the start matters: a string cut off by a line end has already consumed
            // that LF, and searching on from there would skip the next line, which may hold a good
            // call.
            m_pos = start;
            const std::size_t eol = m_text.find('\n', m_pos);
            m_pos = eol == std::string_view::npos ? m_text.size() : eol + 1;
        }
        return false;
    }

private:
    // True when m_pos stands on something to parse, false at the end of the text. An unterminated
    // block comment runs to the end.
    bool SkipSpaceAndComments()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (kSpaces.find(c) != std::string_view::npos) {
                ++m_pos;
            } else if (c == '#' || m_text.substr(m_pos, 2) == "//") {
                const std::size_t eol = m_text.find('\n', m_pos);
                m_pos = eol == std::string_view::npos ? m_text.size() : eol + 1;
            } else if (m_text.substr(m_pos, 2) == "/*") {
                const std::size_t end = m_text.find("*/", m_pos + 2);
                m_pos = end == std::string_view::npos ? m_text.size() : end + 2;
            } else {
                return true;
            }
        }
        return false;
    }

    // Does not pass line ends, so the parts of a call have to follow each other on one line.
    void SkipBlanks()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
    }

    // Skips blanks first, then consumes `c` if it is there. On a mismatch the blanks stay
    // consumed, which does no harm because Next goes back to the start of the failed call.
    bool Expect(char c)
    {
        SkipBlanks();
        if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
        ++m_pos;
        return true;
    }

    // Reads a string in either kind of quote, and the closing one must match the opening one. On
    // false, `out` may hold a partial string; the next call that parses overwrites it.
    bool ParseString(std::string& out)
    {
        out.clear();
        SkipBlanks();
        if (m_pos >= m_text.size() || (m_text[m_pos] != '"' && m_text[m_pos] != '\'')) return false;
        const char quote = m_text[m_pos++];
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == quote) return true;
            if (c == '\n') return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size()) return false;
            const char e = m_text[m_pos++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'x':
                case 'u': {
                    const std::size_t digits = e == 'x' ? 2 : 4;
                    if (m_pos + digits > m_text.size()) return false;
                    std::uint32_t cp = 0;
                    for (std::size_t i = 0; i < digits; ++i) {
                        const int h = Hex(m_text[m_pos + i]);
                        if (h < 0) return false;
                        cp = cp * 16 + static_cast<std::uint32_t>(h);
                    }
                    m_pos += digits;
                    // A lone surrogate is no character: it becomes U+FFFD.
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    AppendUtf8(out, cp);
                    break;
                }
                // Covers the quotes and the backslash, which stand for themselves after a
                // backslash, as does any other character not listed above.
                default:
                    out += e;
                    break;
            }
        }
        return false;
    }

    // Accepts a call only with its closing ")" and ";", so a line cut short by an interrupted
    // write gives no value.
    bool ParseCall(std::string& name, std::string& value)
    {
        std::size_t end = m_pos;
        while (end < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[end])) || m_text[end] == '_'))
            ++end;
        const std::string_view function = m_text.substr(m_pos, end - m_pos);
        if (function != "user_pref" && function != "pref" && function != "sticky_pref")
            return false;
        m_pos = end;
        if (!Expect('(') || !ParseString(name) || !Expect(',')) return false;
        SkipBlanks();
        if (m_pos < m_text.size() && (m_text[m_pos] == '"' || m_text[m_pos] == '\'')) {
            if (!ParseString(value)) return false;
        } else {
            // An unquoted value, such as 587 or true, ends at ")" or at the line end. In the
            // second case the check for ")" below fails the call.
            std::size_t v = m_pos;
            while (v < m_text.size() && m_text[v] != ')' && m_text[v] != '\n') ++v;
            value = std::string(Trim(m_text.substr(m_pos, v - m_pos)));
            m_pos = v;
        }
        return Expect(')') && Expect(';');
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// ---- A small INI reader for profiles.ini and Windows-style profile files. ----

struct IniSection {
    // Values keep the order of the file, duplicates included, and Find returns the first match.
    // Its pointer is valid as long as the section is neither changed nor destroyed.
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
    const std::string* Find(std::string_view key) const
    {
        for (const auto& [k, v] : values)
            if (EqualsNoCase(k, key)) return &v;
        return nullptr;
    }
};

std::vector<IniSection> ParseIni(std::string_view text)
{
    std::vector<IniSection> sections;
    ForEachLine(text, [&](std::string_view line) {
        line = Trim(line);
        // Comments are recognised at the start of a line only: a ";" or "#" after the "=" belongs
        // to the value.
        if (line.empty() || line[0] == ';' || line[0] == '#') return;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos) return;
            // In "[Profile0]" the bracket closes at 9, so the name is the 8 characters from 1. A
            // repeated section name starts a new entry and is not merged with the earlier one.
            sections.push_back({std::string(Trim(line.substr(1, close - 1))), {}});
            return;
        }
        const std::size_t eq = line.find('=');
        // Entries before the first section have nowhere to go and are dropped.
        if (eq == std::string_view::npos || sections.empty()) return;
        sections.back().values.emplace_back(std::string(Trim(line.substr(0, eq))),
                                            std::string(Trim(line.substr(eq + 1))));
    });
    return sections;
}

// ---- msmtp: "command argument" lines; an argument may be double-quoted. ----

std::string MsmtpArgument(std::string_view arg)
{
    // Without a leading quote the trimmed argument is taken whole, inner blanks included, which is
    // how "default : work" reaches the account parser in one piece. With one, text after the
    // closing quote is ignored.
    arg = Trim(arg);
    if (arg.size() < 2 || arg.front() != '"') return std::string(arg);
    std::string out;
    for (std::size_t i = 1; i < arg.size(); ++i) {
        if (arg[i] == '"') break;
        // The character after a backslash is taken as it is, so \" does not end the argument.
        if (arg[i] == '\\' && i + 1 < arg.size()) ++i;
        out += arg[i];
    }
    return out;
}

// The optionals tell "not set" from "off", which Inherit and the default for tls_starttls depend
// on.
struct MsmtpAccount {
    std::string name;
    std::string host;
    std::string port;
    std::optional<bool> tls;
    std::optional<bool> startTls;
    std::string user;
    std::string trustFile;
    // Copies the fields that `from` has set and leaves the others. The name is not inherited. With
    // several parents, the later one wins where both set a field.
    void Inherit(const MsmtpAccount& from)
    {
        if (!from.trustFile.empty()) trustFile = from.trustFile;
        if (!from.host.empty()) host = from.host;
        if (!from.port.empty()) port = from.port;
        if (from.tls) tls = from.tls;
        if (from.startTls) startTls = from.startTls;
        if (!from.user.empty()) user = from.user;
    }
};

// A word other than "on" or "off" gives no value, and the setting then counts as not set.
std::optional<bool> OnOff(std::string_view v)
{
    if (v.empty() || EqualsNoCase(v, "on")) return true;  // msmtp: a bare command means "on"
    if (EqualsNoCase(v, "off")) return false;
    return std::nullopt;
}

// ---- git config: "[section]" or "[section \"sub\"]", "key = value" lines. ----

// A value with its quotes and escapes resolved and a trailing comment removed.
std::string GitValue(std::string_view raw)
{
    std::string out;
    bool quoted = false;
    // For `"a b" ; note` the closing quote sets this to 3, the blank after it makes `out` 4 long,
    // and the cut at the end restores "a b". Blanks inside quotes advance it and so survive.
    std::size_t keep = 0;  // length without the unquoted spaces at the end
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            keep = out.size();
            continue;
        }
        if (!quoted && (c == '#' || c == ';')) break;
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e;
            keep = out.size();
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            // Unquoted blanks before the first character are dropped; later ones are held until
            // something follows them.
            if (!out.empty()) out += c;
            continue;
        }
        out += c;
        keep = out.size();
    }
    out.resize(keep);
    return out;
}

}  // namespace

// The readers call this after they have resolved escapes, so a line break written as \n in a
// quoted value is caught here too. Blanks, control characters and DEL are refused; bytes above
// 0x7F pass.
bool IsUsableHost(std::string_view host) noexcept
{
    if (host.empty() || host.size() > kMaxHostLength) return false;
    return std::none_of(host.begin(), host.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

// Returns the path as written, or an empty string when no profile is found. `relative` tells the
// caller whether to resolve it against another directory, and it is true when nothing is found.
std::string ThunderbirdDefaultProfile(std::string_view profilesIni, bool& relative)
{
    relative = true;
    const std::vector<IniSection> sections = ParseIni(profilesIni);
    auto startsWith = [](const std::string& s, std::string_view p) {
        return s.size() >= p.size() && EqualsNoCase(std::string_view(s).substr(0, p.size()), p);
    };
    // Install sections are tried first and win over a profile marked Default=1. They carry no
    // IsRelative entry that is read here, so a leading "/" decides.
    for (const IniSection& s : sections) {
        if (!startsWith(s.name, "Install")) continue;
        if (const std::string* d = s.Find("Default"); d && !d->empty()) {
            relative = (*d)[0] != '/';
            return *d;
        }
    }
    const IniSection* chosen = nullptr;
    for (const IniSection& s : sections) {
        if (!startsWith(s.name, "Profile") || s.Find("Path") == nullptr) continue;
        // The first profile with a path is kept as a fallback and gives way to the first one
        // marked Default=1.
        if (chosen == nullptr) chosen = &s;
        if (const std::string* d = s.Find("Default"); d && *d == "1") {
            chosen = &s;
            break;
        }
    }
    if (chosen == nullptr) return {};
    const std::string* isRelative = chosen->Find("IsRelative");
    // A missing IsRelative counts as relative; "0" alone makes the path absolute.
    relative = isRelative == nullptr || *isRelative != "0";
    return *chosen->Find("Path");
}

std::vector<Server> ThunderbirdServers(std::string_view prefsJs)
{
    static constexpr std::string_view kPrefix = "mail.smtpserver.";
    std::map<std::string, std::string> prefs;  // later calls replace earlier ones
    // The map sorts by name, so the order in which servers appear in the file is kept apart.
    std::vector<std::string> keysInFileOrder;
    PrefsScanner scanner(prefsJs);
    std::string name;
    std::string value;
    // The guard bounds the loop by the text size, whatever the scanner returns.
    for (std::size_t guard = 0; guard < prefsJs.size() + 1 && scanner.Next(name, value); ++guard) {
        if (name.compare(0, kPrefix.size(), kPrefix) == 0) {
            const std::string rest = name.substr(kPrefix.size());
            // For "mail.smtpserver.smtp1.hostname" the rest is "smtp1.hostname", the dot is at 5
            // and the key is "smtp1". Searching from the end lets a key contain dots, and dot > 0
            // refuses an empty key.
            const std::size_t dot = rest.rfind('.');
            if (dot != std::string::npos && dot > 0 && rest.substr(dot) == ".hostname") {
                const std::string key = rest.substr(0, dot);
                if (std::find(keysInFileOrder.begin(), keysInFileOrder.end(), key) ==
                    keysInFileOrder.end())
                    keysInFileOrder.push_back(key);
            }
        }
        prefs[name] = value;
    }
    auto pref = [&prefs](const std::string& n) -> std::string {
        const auto it = prefs.find(n);
        return it == prefs.end() ? std::string() : it->second;
    };

    std::vector<std::string> order;
    // Keeps the first place of a key, so the default server stays in front when the list names it
    // again.
    auto addKey = [&order](std::string_view key) {
        key = Trim(key);
        if (!key.empty() && std::find(order.begin(), order.end(), key) == order.end())
            order.emplace_back(key);
    };
    addKey(pref("mail.smtp.defaultserver"));
    const std::string list = pref("mail.smtpservers");
    std::size_t start = 0;
    // "<=" lets the part after the last comma through; an empty list gives one empty key, which
    // addKey drops.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        addKey(std::string_view(list).substr(start, comma - start));
        start = comma + 1;
    }
    // Servers that have a hostname but are missing from both settings come last.
    for (const std::string& key : keysInFileOrder) addKey(key);

    std::vector<Server> servers;
    for (const std::string& key : order) {
        const std::string base = std::string(kPrefix) + key + ".";
        Server s;
        s.host = std::string(Trim(pref(base + "hostname")));
        // This also drops keys that the list names but that have no hostname entry.
        if (!IsUsableHost(s.host)) continue;
        s.port = PortOf(pref(base + "port"));
        // try_ssl: 0 none, 1 STARTTLS when offered, 2 STARTTLS, 3 SSL/TLS. "When offered"
        // would fall back to clear text silently: it is taken as STARTTLS required.
        const std::string ssl = std::string(Trim(pref(base + "try_ssl")));
        if (ssl == "1" || ssl == "2")
            s.security = Security::startTls;
        else if (ssl == "3")
            s.security = Security::tls;
        s.user = pref(base + "username");
        s.label = key;
        servers.push_back(std::move(s));
    }
    return servers;
}

std::vector<Server> MsmtpServers(std::string_view config)
{
    MsmtpAccount defaults;
    std::vector<MsmtpAccount> accounts;
    // Settings go to the defaults until the first "account" line, and again after each "defaults"
    // line.
    MsmtpAccount* current = &defaults;
    std::string defaultAlias;  // "account default : NAME"
    ForEachLine(config, [&](std::string_view line) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') return;
        const std::size_t sp = line.find_first_of(" \t");
        const std::string command = Lower(line.substr(0, sp));
        const std::string arg =
            sp == std::string_view::npos ? std::string() : MsmtpArgument(line.substr(sp + 1));
        if (command == "defaults") {
            current = &defaults;
        } else if (command == "account") {
            const std::size_t colon = arg.find(':');
            // A copy taken now: a "defaults" section further down affects the accounts after it,
            // not this one.
            MsmtpAccount account = defaults;
            account.name = std::string(Trim(std::string_view(arg).substr(0, colon)));
            if (colon != std::string::npos) {
                std::string_view parents = std::string_view(arg).substr(colon + 1);
                std::size_t start = 0;
                while (start <= parents.size()) {
                    std::size_t comma = parents.find(',', start);
                    if (comma == std::string_view::npos) comma = parents.size();
                    const std::string_view parent = Trim(parents.substr(start, comma - start));
                    // Parents are looked up among the accounts already read, so one defined later
                    // in the file contributes nothing.
                    for (const MsmtpAccount& a : accounts)
                        if (a.name == parent) account.Inherit(a);
                    // The first parent of "default" provides its label: "account default : work"
                    // is listed as "work".
                    if (account.name == "default" && defaultAlias.empty())
                        defaultAlias = std::string(parent);
                    start = comma + 1;
                }
            }
            accounts.push_back(std::move(account));
            // push_back may move the accounts in memory, so the pointer is taken anew each time
            // and not kept across it.
            current = &accounts.back();
        } else if (command == "host") {
            current->host = arg;
        } else if (command == "port") {
            current->port = arg;
        } else if (command == "tls") {
            current->tls = OnOff(arg);
        } else if (command == "tls_starttls") {
            current->startTls = OnOff(arg);
        } else if (command == "user") {
            current->user = arg;
        } else if (command == "tls_trust_file") {
            current->trustFile = arg;
        }
    });

    std::vector<Server> servers;
    auto add = [&servers](const MsmtpAccount& a, const std::string& label) {
        Server s;
        s.host = a.host;
        if (!IsUsableHost(s.host)) return;
        s.port = PortOf(a.port);
        // Without tls on, tls_starttls has no effect. With it, STARTTLS is the default, and
        // "tls_starttls off" selects TLS from the first byte.
        if (a.tls.value_or(false))
            s.security = a.startTls.value_or(true) ? Security::startTls : Security::tls;
        s.user = a.user;
        // "system" names the system's store, as it does for msmtp.
        if (a.trustFile != "system") s.caFile = a.trustFile;
        s.label = label;
        servers.push_back(std::move(s));
    };
    // The default account first: the one named "default" (whose name, when it only points at
    // another account, is that account's).
    for (const MsmtpAccount& a : accounts)
        if (a.name == "default") add(a, defaultAlias.empty() ? a.name : defaultAlias);
    for (const MsmtpAccount& a : accounts)
        if (a.name != "default") add(a, a.name);
    return servers;
}

// Parses one configuration text. A key given several times keeps its last value, and the section
// may be opened more than once. Without a usable host, `found` is false and the server returned is
// empty.
Server GitSendEmailServer(std::string_view config, bool& found)
{
    found = false;
    bool inSendEmail = false;
    std::string host;
    std::string port;
    std::string encryption;
    std::string user;
    ForEachLine(config, [&](std::string_view line) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') return;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            const std::string_view inside =
                Trim(line.substr(1, (close == std::string_view::npos ? line.size() : close) - 1));
            // "[sendemail]" only: subsections ("[sendemail \"id\"]") are identities chosen by
            // option; the old "[sendemail.id]" spelling is one too.
            inSendEmail = close != std::string_view::npos && EqualsNoCase(inside, "sendemail");
            // A setting may follow the header on its line, as in "[sendemail] smtpuser = me", so
            // the rest is parsed on below.
            line =
                close == std::string_view::npos ? std::string_view() : Trim(line.substr(close + 1));
            if (line.empty()) return;
        }
        if (!inSendEmail) return;
        const std::size_t eq = line.find('=');
        const std::string key = Lower(Trim(line.substr(0, eq)));
        const std::string value = eq == std::string_view::npos
                                      ? std::string("true")
                                      : GitValue(Trim(line.substr(eq + 1)));
        if (key == "smtpserver")
            host = value;
        else if (key == "smtpserverport")
            port = value;
        else if (key == "smtpencryption")
            encryption = Lower(value);
        else if (key == "smtpuser")
            user = value;
    });
    Server s;
    // Trimmed again because GitValue keeps blanks that stood inside quotes.
    s.host = std::string(Trim(host));
    // A server given as a path is a sendmail-like program, not an SMTP server.
    if (!IsUsableHost(s.host) || s.host[0] == '/') return {};
    s.port = PortOf(port);
    // git's names differ from their usual sense: "tls" means STARTTLS and "ssl" means TLS from the
    // start of the connection.
    if (encryption == "tls")
        s.security = Security::startTls;
    else if (encryption == "ssl")
        s.security = Security::tls;
    s.user = user;
    s.label = "sendemail";
    found = true;
    return s;
}

// An empty result stands for a missing, unreadable or empty file alike. A longer file is cut at
// kMaxSettingsFileSize, so its last line may be incomplete.
std::string ReadSettingsFile(const std::string& path)
{
    using platform::CFile;
    std::string text;
    // Looking at the type before opening avoids touching devices and pipes.
    if (path.empty() || CFile::TypeOf(Chaine(path)) != CFile::FileType::regular) return text;
    CFile file;
    platform::CFileException error;
    // Non-blocking: a FIFO put in the file's place cannot hang the reader.
    if (!file.Open(Chaine(path), CFile::modeRead | CFile::modeNonBlocking, &error)) return text;
    try {
        // Asked again of the open file, since the path may have come to name something else after
        // the first check.
        if (file.Type() != CFile::FileType::regular) return text;
        char buffer[16384];
        while (text.size() < kMaxSettingsFileSize) {
            // The last read asks for no more than the room left, so the text cannot grow past the
            // limit.
            const unsigned int want = static_cast<unsigned int>(
                std::min<std::size_t>(sizeof buffer, kMaxSettingsFileSize - text.size()));
            const unsigned int n = file.Read(buffer, want);
            if (n == 0) break;
            text.append(buffer, n);
        }
    } catch (const platform::CFileException&) {
        // Part of a file could look like complete settings with entries missing, so a failed read
        // returns nothing.
        text.clear();
    }
    return text;
}

// Section and key ignore ASCII case. When a section appears twice, the first one that has the key
// answers. `value` stays untouched on false, so the caller's default survives.
bool PrivateProfileValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string& value)
{
    for (const IniSection& s : ParseIni(text)) {
        if (!EqualsNoCase(s.name, section)) continue;
        if (const std::string* v = s.Find(key)) {
            value = *v;
            return true;
        }
    }
    return false;
}

}  // namespace norvik::mail_settings
