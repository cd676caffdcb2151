// EInetProxy: bypass matching, server selection and the system proxy settings.
#include <norvikinet/url/EInetProxy.h>

#include <norvikinet/foundation/detail/Decimal.h>
#include <norvikinet/platform/detail/ProxyEnvironment.h>
#include <norvikinet/url/EInetURL.h>
#include <norvikinet/url/detail/NoProxyPatterns.h>
#include <norvikinet/url/detail/Schemes.h>
#include <norvikinet/url/detail/UrlText.h>
#include <norvikinet/url/detail/WildcardPattern.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

namespace {

// Local: the loopback names and addresses, and names without a dot. An IPv6 address is no
// name: only its loopback address is local.
bool IsLocalHost(const Chaine& host)
{
    // The bracket test comes first because an IPv6 address usually holds no dot and would
    // otherwise pass the dot test below as a short local name.
    if (url_detail::IsBracketedIPv6(host.view())) return host == "[::1]";
    // An empty host has no dot either, so it counts as local: with local bypass on, a URL without
    // a server goes direct.
    return host.EqualsNoCase("localhost") || host.EqualsNoCase("127.0.0.1") || host.Find('.') < 0;
}

// The host as bypass patterns name it: an IPv6 address without its brackets.
std::string_view MatchedHost(const Chaine& host)
{
    // The result is a view into `host`, so it must not outlive that object.
    std::string_view text = host.view();
    if (url_detail::IsBracketedIPv6(text)) text = text.substr(1, text.size() - 2);
    return text;
}

// Lowers ASCII letters alone, so the result does not depend on the locale and other bytes pass
// through unchanged.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The parts of one proxy setting, already decoded. `hasUser` tells a setting with an "@" from one
// without, since the user itself may be empty ("@host").
struct ProxySetting {
    Chaine scheme;
    Chaine host;
    unsigned short port = 0;
    Chaine user;
    Chaine password;
    bool hasUser = false;
};

// Reads «[scheme://][user[:password]@]host[:port][/...]» as curl does; nothing when the
// value names no usable proxy (no host, a bad port, a scheme curl does not speak).
std::optional<ProxySetting> ParseProxySetting(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    ProxySetting s;
    std::string scheme = "http";
    const std::size_t sep = text.find("://");
    if (sep != std::string_view::npos) {
        scheme = Lower(text.substr(0, sep));
        text.remove_prefix(sep + 3);
    }
    const unsigned short defaultPort = url_detail::DefaultProxyPort(scheme);
    if (defaultPort == 0) return std::nullopt;
    s.scheme = Chaine(scheme);

    // The cut comes before the search for "@", so an "@" in the path is not taken for the end of a
    // user part.
    std::string_view authority = text.substr(0, text.find_first_of("/?#"));
    // The user part ends at the first "@"; a host that still holds one is refused.
    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        // The first ":" ends the user: "bob:a:b" gives the user "bob" and the password "a:b".
        // Splitting comes before decoding, so a ":" written as "%3A" stays part of the user name.
        const std::size_t colon = userInfo.find(':');
        s.user = EInetURL::Decode(Chaine(userInfo.substr(0, colon)));
        if (colon != std::string_view::npos)
            s.password = EInetURL::Decode(Chaine(userInfo.substr(colon + 1)));
        s.hasUser = true;
        authority.remove_prefix(at + 1);
    }

    // Both views point into the caller's text. They are copied or converted before the return.
    const std::optional<url_detail::HostPort> parts = url_detail::SplitHostPort(authority);
    if (!parts) return std::nullopt;
    const std::string_view host = parts->host;
    const std::string_view port = parts->port;
    // With "u@x@h" the user is "u" and the rest "x@h" still holds an "@", so the setting is
    // refused here.
    if (host.empty() || host.find('@') != std::string_view::npos) return std::nullopt;
    s.host = Chaine(host);
    s.port = defaultPort;
    if (!port.empty()) {
        // The whole text must be a number up to 65535: "80x" and "70000" both refuse the setting
        // instead of falling back to the default port.
        const detail::Decimal value = detail::ReadDecimal(port, 65535);
        if (!value.IsWhole(port) || value.overflow) return std::nullopt;
        // A written port of 0 keeps the scheme's default, because IsUsingProxy reads port 0 as "no
        // proxy".
        if (value.magnitude != 0) s.port = static_cast<unsigned short>(value.magnitude);
    }
    return s;
}

}  // namespace

// --- construction ---------------------------------------------------------------------------

EInetProxy::EInetProxy(const Chaine& protocol, const Chaine& server, unsigned short port)
    : m_destProtocol(protocol), m_proxyProtocol(protocol), m_server(server), m_port(port)
{
}

// The server starts empty, so without `autoDetect`, or when nothing is found, IsUsingProxy is
// false although a port is stored.
EInetProxy::EInetProxy(const Chaine& protocol, unsigned short port, bool autoDetect)
    : m_destProtocol(protocol), m_proxyProtocol(protocol), m_port(port)
{
    if (autoDetect) AutoDetect();
}

EInetProxy::~EInetProxy() = default;

// --- system settings ------------------------------------------------------------------------

bool EInetProxy::AutoDetect()
{
    return ReadFromWininet();
}

// Clears the old result first, so a failed reading leaves no earlier server behind. The port and
// the local bypass flag are not reset: the empty server alone is enough to make IsUsingProxy
// false.
bool EInetProxy::ReadFromWininet()
{
    m_server.Empty();
    m_bypass.RemoveAll();
    m_proxyProtocol = m_destProtocol;

    // The bypass list is read before the proxy variable, so it is filled even when the method then
    // returns false. A server set later by SetServer is subject to it.
    if (const std::optional<Chaine> noProxy = platform::NoProxyVariable())
        AddBypass(url_detail::NoProxyPatterns(noProxy->view()));

    const std::optional<Chaine> value = platform::ProxyVariable(m_destProtocol);
    if (!value) return false;
    const std::optional<ProxySetting> setting = ParseProxySetting(value->view());
    if (!setting) return false;
    m_proxyProtocol = setting->scheme;
    m_server = setting->host;
    m_port = setting->port;
    // The authorization kind in force is passed back in, so the setting replaces the user and
    // password but not the choice that CanUseNTLM reads.
    if (setting->hasUser) SetAuthorization(setting->user, setting->password, m_authorization);
    return true;
}

// --- use of the proxy -----------------------------------------------------------------------

bool EInetProxy::IsUsingProxy() const
{
    return !m_server.IsEmpty() && m_port != 0;
}

// Expects a host name without a port. The order is: no proxy set, then local hosts, then the
// patterns; the first pattern that matches sends the host direct.
bool EInetProxy::IsUsingProxy(const Chaine& server) const
{
    if (!IsUsingProxy()) return false;
    const Chaine host = CleanAddress(server);
    if (m_localBypass && IsLocalHost(host)) return false;
    // The cleaned host loses its brackets here, since "[" opens a character set in a pattern; an
    // IPv6 pattern is therefore written without them.
    for (const Chaine& pattern : m_bypass)
        if (url_detail::WildcardMatch(MatchedHost(host), pattern.view())) return false;
    return true;
}

bool EInetProxy::IsUsingProxy(const EInetURL& url) const
{
    // The defaulted protocol is compared, so a URL without a written scheme can still use the
    // proxy when its guessed scheme fits.
    return url.Protocol(true).EqualsNoCase(m_destProtocol.view()) && IsUsingProxy(url.Server());
}

// Returns a reference to a member, which follows later changes and must not outlive this object.
const Chaine& EInetProxy::GetProtocol(const Chaine& server) const
{
    return IsUsingProxy(server) ? m_proxyProtocol : m_destProtocol;
}

const Chaine& EInetProxy::GetProtocol(const EInetURL& url) const
{
    return IsUsingProxy(url) ? m_proxyProtocol : m_destProtocol;
}

// Both outputs are set on either path; the return value tells which of the two ends they name.
bool EInetProxy::GetServer(const Chaine& server, unsigned short port, Chaine& toServer,
                           unsigned short& toPort) const
{
    if (IsUsingProxy(server)) {
        toServer = m_server;
        toPort = m_port;
        return true;
    }
    toServer = server;
    toPort = port;
    return false;
}

bool EInetProxy::GetServer(const EInetURL& url, Chaine& toServer, unsigned short& toPort) const
{
    // A URL of another protocol also ends in the direct branch, where its port is the written one
    // or its scheme's default.
    if (IsUsingProxy(url)) {
        toServer = m_server;
        toPort = m_port;
        return true;
    }
    toServer = url.Server();
    toPort = url.Port(true);
    return false;
}

// --- settings -------------------------------------------------------------------------------

void EInetProxy::SetServer(const Chaine& server, unsigned short port)
{
    // A nonzero port means that the text is not split: "host:81" with port 80 is stored as the
    // server "host:81".
    if (port != 0) {
        m_server = server;
        m_port = port;
        return;
    }
    const std::optional<url_detail::HostPort> parts = url_detail::SplitHostPort(server.view());
    if (!parts) {
        m_server.Empty();  // a broken bracket: no proxy rather than a wrong one
        return;
    }
    m_server = Chaine(parts->host);
    Chaine portText(parts->port);
    portText.Remove(' ');
    // "proxy:8080" stores "proxy" and 8080; "proxy:0" or "proxy:70000" stores "proxy" and leaves
    // the port as it was.
    const std::optional<unsigned short> parsed = url_detail::ParsePortNumber(portText.view());
    if (parsed && *parsed != 0) m_port = *parsed;
}

void EInetProxy::SetAuthorization(const Chaine& user, const Chaine& password, ProxyAuth kind)
{
    m_user = user;
    m_password = password;
    m_authorization = kind;
}

// Depends on the stored kind alone, not on whether a user or a proxy is set. Any value other than
// the two listed answers false.
bool EInetProxy::CanUseNTLM() const
{
    return m_authorization == ProxyAuthDefault || m_authorization == ProxyAuthNTLM;
}

// --- bypass list ----------------------------------------------------------------------------

Chaine EInetProxy::CleanAddress(const Chaine& text)
{
    // Blanks inside the text go too, not just those at its ends. Patterns and hosts both pass
    // through here, so they are compared in the same form.
    Chaine out = text;
    out.Remove(' ');
    out.Remove('\t');
    return out;
}

void EInetProxy::AddBypass(const Chaine& pattern)
{
    if (pattern.EqualsNoCase("<local>")) {
        m_localBypass = true;
        return;
    }
    const Chaine clean = CleanAddress(pattern);
    m_bypass.Remove(clean);  // the new spelling replaces an equal pattern
    m_bypass.Add(clean);
}

void EInetProxy::AddBypass(const PTableau<Chaine>& patterns)
{
    // The same result as adding the patterns one by one (a later spelling replaces an equal
    // pattern), built in one sorted pass: a no_proxy list of many names would otherwise take
    // quadratic time.
    std::vector<Chaine> all;
    // Everything is copied into `all` before the stored list is emptied below.
    for (const Chaine& pattern : patterns) {
        if (pattern.EqualsNoCase("<local>"))
            m_localBypass = true;
        else
            all.push_back(CleanAddress(pattern));
    }
    // Nothing but "<local>" entries, or no entry at all: the stored list stays as it is.
    if (all.empty()) return;
    std::reverse(all.begin(), all.end());  // the last spelling first, so that it is kept
    for (const Chaine& old : m_bypass) all.push_back(old);
    // Stability decides which spelling wins. With "Foo" stored and "foo", "FOO" added, `all` is
    // "FOO", "foo", "Foo"; the three compare equal, keep that order, and the first one, "FOO", is
    // the one kept.
    std::stable_sort(all.begin(), all.end(), ChaineLessNoCase());
    m_bypass.RemoveAll();
    for (const Chaine& pattern : all) m_bypass.Add(pattern);  // in order: each lands at the end
}

// The pattern is cleaned as AddBypass does, so the text that added it also removes it. "<local>"
// is not handled here: local bypass is turned off with SetLocalBypass.
void EInetProxy::RemBypass(const Chaine& pattern)
{
    m_bypass.Remove(CleanAddress(pattern));
}

Chaine EInetProxy::BypassString() const
{
    // Works on a copy, so that "<local>" is sorted among the patterns without becoming a stored
    // pattern itself.
    PTableauClefsNoCase all = m_bypass;
    if (m_localBypass) all.Add("<local>");
    Chaine out;
    for (const Chaine& pattern : all) {
        if (!out.IsEmpty()) out += ";";
        out += pattern;
    }
    return out;
}

const Chaine& EInetProxy::Bypassed(unsigned int i) const
{
    // A static empty text lets the method return a reference for an index out of range. A
    // reference to a real pattern should not be kept across a change of the list.
    static const Chaine empty;
    return i < static_cast<unsigned int>(m_bypass.GetSize()) ? m_bypass[static_cast<int>(i)]
                                                             : empty;
}

}  // namespace norvik
