// EInetProxy: bypass matching, server selection and the system proxy settings.
#include <norvikinet/url/EInetProxy.h>

#include <norvikinet/url/EInetURL.h>
#include <norvikinet/url/detail/UrlText.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

namespace {

// --- wildcard patterns ----------------------------------------------------------------------

struct PatternToken {
    enum Kind { Literal, Any, Digit, Star, Set } kind = Literal;
    unsigned char c = 0;
    bool negated = false;
    std::string set;  // pairs of bytes: each item as (low, high)
};

// Splits a pattern into tokens; nothing when a "[" has no closing "]" (such a pattern
// matches no host).
std::optional<std::vector<PatternToken>> Tokenize(std::string_view pattern)
{
    std::vector<PatternToken> tokens;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        PatternToken t;
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c == '*') {
            if (!tokens.empty() && tokens.back().kind == PatternToken::Star) continue;
            t.kind = PatternToken::Star;
        } else if (c == '?') {
            t.kind = PatternToken::Any;
        } else if (c == '#') {
            t.kind = PatternToken::Digit;
        } else if (c == '`' && i + 1 < pattern.size()) {
            t.c = static_cast<unsigned char>(pattern[++i]);
        } else if (c == '[') {
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '!') {
                t.negated = true;
                ++j;
            }
            const std::size_t close = pattern.find(']', j);
            if (close == std::string_view::npos) return std::nullopt;
            t.kind = PatternToken::Set;
            for (std::size_t k = j; k < close; ++k) {
                char low = pattern[k];
                char high = low;
                if (k + 2 < close && pattern[k + 1] == '-') {
                    high = pattern[k + 2];
                    k += 2;
                }
                t.set += low;
                t.set += high;
            }
            i = close;
        } else {
            t.c = c;
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

bool TokenMatches(const PatternToken& t, unsigned char c)
{
    switch (t.kind) {
        case PatternToken::Any:
            return true;
        case PatternToken::Digit:
            return c >= '0' && c <= '9';
        case PatternToken::Set: {
            bool in = false;
            for (std::size_t k = 0; k + 1 < t.set.size() && !in; k += 2) {
                in = c >= static_cast<unsigned char>(t.set[k]) &&
                     c <= static_cast<unsigned char>(t.set[k + 1]);
            }
            return in != t.negated;
        }
        case PatternToken::Literal:
            return c == t.c;
        case PatternToken::Star:
            break;
    }
    return false;
}

// Whole-text wildcard match. Every token but "*" takes exactly one character, so retrying
// from the last "*" is enough (linear in practice, never worse than text x pattern).
bool WildcardMatch(std::string_view text, std::string_view pattern)
{
    const auto tokens = Tokenize(pattern);
    if (!tokens) return false;
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t starToken = std::string_view::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        const auto c = static_cast<unsigned char>(text[t]);
        if (p < tokens->size() && (*tokens)[p].kind == PatternToken::Star) {
            starToken = p++;
            starText = t;
        } else if (p < tokens->size() && TokenMatches((*tokens)[p], c)) {
            ++p;
            ++t;
        } else if (starToken != std::string_view::npos) {
            p = starToken + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < tokens->size() && (*tokens)[p].kind == PatternToken::Star) ++p;
    return p == tokens->size();
}

bool IsLocalHost(const Chaine& host)
{
    return host.EqualsNoCase("localhost") || host.EqualsNoCase("127.0.0.1") || host.Find('.') < 0;
}

// --- the proxy environment ------------------------------------------------------------------

// A variable's value; null when it is unset or empty (curl reads an empty one as unset).
const char* Environment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The variable naming the proxy for `protocol`, in curl's order; null when none is set.
const char* ProxyVariable(const Chaine& protocol)
{
    const std::string lower = Lower(protocol.view()) + "_proxy";
    const char* value = Environment(lower);
    // For http only the lower-case name counts: a CGI program's environment carries a
    // client's "Proxy:" request header as HTTP_PROXY.
    if (value == nullptr && lower != "http_proxy") value = Environment(Upper(lower));
    if (value == nullptr) value = Environment("all_proxy");
    if (value == nullptr) value = Environment("ALL_PROXY");
    return value;
}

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
    unsigned short defaultPort = 0;
    if (scheme == "http" || scheme == "socks" || scheme == "socks4" || scheme == "socks4a" ||
        scheme == "socks5" || scheme == "socks5h") {
        defaultPort = 1080;
    } else if (scheme == "https") {
        defaultPort = 443;
    } else {
        return std::nullopt;
    }
    s.scheme = Chaine(scheme);

    std::string_view authority = text.substr(0, text.find_first_of("/?#"));
    // The user part ends at the first "@"; a host that still holds one is refused.
    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        s.user = EInetURL::Decode(Chaine(userInfo.substr(0, colon)));
        if (colon != std::string_view::npos)
            s.password = EInetURL::Decode(Chaine(userInfo.substr(colon + 1)));
        s.hasUser = true;
        authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
    }
    if (host.empty() || host.find('@') != std::string_view::npos) return std::nullopt;
    s.host = Chaine(host);
    s.port = defaultPort;
    if (!port.empty()) {
        unsigned long value = 0;
        for (const char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(c - '0');
            if (value > 65535) return std::nullopt;
        }
        if (value != 0) s.port = static_cast<unsigned short>(value);
    }
    return s;
}

// A literal host as a pattern that matches it whatever the case: letters become "[xX]",
// wildcard characters are quoted.
Chaine LiteralNoCase(std::string_view text)
{
    Chaine out;
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            const char lower = static_cast<char>(c | 0x20);
            const char upper = static_cast<char>(lower - 0x20);
            const char set[4] = {'[', lower, upper, ']'};
            out.Append(set, 4);
        } else {
            if (c == '*' || c == '?' || c == '#' || c == '[' || c == ']' || c == '`') out += '`';
            out += c;
        }
    }
    return out;
}

bool IsIPv4(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// One digit position that takes the digits lo..hi.
std::string DigitSet(int lo, int hi)
{
    if (lo == hi) return std::string(1, static_cast<char>('0' + lo));
    if (lo == 0 && hi == 9) return "#";
    return std::string{'[', static_cast<char>('0' + lo), '-', static_cast<char>('0' + hi), ']'};
}

// Patterns for the numbers lo..hi that are all written with `width` digits (`prefix` before
// them), as digit sets: 16..31 gives "1[6-9]", "2#" and "3[0-1]".
void SameWidthRange(const std::string& prefix, int lo, int hi, int width,
                    std::vector<std::string>& out)
{
    if (width == 1) {
        out.push_back(prefix + DigitSet(lo, hi));
        return;
    }
    int unit = 1;
    for (int i = 1; i < width; ++i) unit *= 10;
    int first = lo / unit;
    int last = hi / unit;
    if (first == last) {
        SameWidthRange(prefix + DigitSet(first, first), lo % unit, hi % unit, width - 1, out);
        return;
    }
    if (lo % unit != 0) {
        SameWidthRange(prefix + DigitSet(first, first), lo % unit, unit - 1, width - 1, out);
        ++first;
    }
    const bool partialLast = hi % unit != unit - 1;
    if (partialLast) --last;
    if (first <= last) out.push_back(prefix + DigitSet(first, last) + std::string(width - 1, '#'));
    if (partialLast)
        SameWidthRange(prefix + DigitSet(last + 1, last + 1), 0, hi % unit, width - 1, out);
}

// Patterns for the octet values lo..hi as an address writes them (no leading zeros).
std::vector<std::string> OctetRange(int lo, int hi)
{
    std::vector<std::string> out;
    const int widthStart[] = {0, 10, 100, 1000};
    for (int width = 1; width <= 3; ++width) {
        const int a = std::max(lo, widthStart[width - 1]);
        const int b = std::min(hi, widthStart[width] - 1);
        if (a <= b) SameWidthRange("", a, b, width, out);
    }
    return out;
}

// The patterns of a network «address/bits»: what curl's prefix comparison admits. Nothing
// when the address or the bit count is unusable.
void AddNetworkPatterns(const std::string& network, std::string_view bitsText,
                        PTableau<Chaine>& patterns)
{
    in_addr address{};
    if (inet_pton(AF_INET, network.c_str(), &address) != 1) return;
    // The bit count is read as atoi reads it: no digits count as 0, a negative or a count
    // above 32 matches nothing.
    std::size_t i = 0;
    bool negative = false;
    if (i < bitsText.size() && (bitsText[i] == '+' || bitsText[i] == '-'))
        negative = bitsText[i++] == '-';
    int bits = 0;
    for (; i < bitsText.size() && bitsText[i] >= '0' && bitsText[i] <= '9' && bits <= 32; ++i)
        bits = bits * 10 + (bitsText[i] - '0');
    if (negative && bits != 0) return;
    if (bits > 32) return;
    if (bits == 0 || bits == 32) {  // curl compares the whole address for both
        patterns.Add(Chaine(network));
        return;
    }
    const unsigned char* octets = reinterpret_cast<const unsigned char*>(&address);
    std::vector<std::string> heads = {std::string()};
    const int whole = bits / 8;
    for (int k = 0; k < whole; ++k) heads[0] += std::to_string(octets[k]) + ".";
    int next = whole;
    if (bits % 8 != 0) {
        const int free = 8 - bits % 8;
        const int lo = (octets[whole] >> free) << free;
        std::vector<std::string> longer;
        for (const std::string& octet : OctetRange(lo, lo + (1 << free) - 1))
            longer.push_back(heads[0] + octet + (whole < 3 ? "." : ""));
        heads = std::move(longer);
        ++next;
    }
    // Every octet after the prefix takes any one to three digits.
    for (int k = next; k < 4; ++k) {
        std::vector<std::string> longer;
        for (const std::string& head : heads)
            for (const char* octet : {"#", "##", "###"})
                longer.push_back(head + octet + (k < 3 ? "." : ""));
        heads = std::move(longer);
    }
    for (const std::string& head : heads) patterns.Add(Chaine(head));
}

// The bypass patterns of one no_proxy entry, with the meaning curl gives the entry.
void AddNoProxyEntry(std::string_view entry, PTableau<Chaine>& patterns)
{
    const std::size_t slash = entry.find('/');
    if (slash != std::string_view::npos) {
        AddNetworkPatterns(std::string(entry.substr(0, slash)), entry.substr(slash + 1), patterns);
        return;
    }
    if (entry.front() == '[' && entry.back() == ']' && entry.size() > 2)
        entry = entry.substr(1, entry.size() - 2);
    if (entry.find(':') != std::string_view::npos) {
        patterns.Add(LiteralNoCase(entry));  // IPv6: the address itself
        return;
    }
    if (IsIPv4(std::string(entry))) {
        patterns.Add(Chaine(entry));
        return;
    }
    // A name: curl ignores one trailing and one leading dot of the entry, and one trailing
    // dot of the host ("www.example.com." is www.example.com).
    if (entry.back() == '.') entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    // Digits and dots that are no address never match an address, and no host name is made
    // of them alone.
    if (entry.find_first_not_of("0123456789.") == std::string_view::npos) return;
    const Chaine literal = LiteralNoCase(entry);
    for (const Chaine& name : {literal, "*." + literal}) {
        patterns.Add(name);
        patterns.Add(name + ".");
    }
}

// The bypass patterns of a no_proxy value: entries separated by commas and blanks.
PTableau<Chaine> NoProxyPatterns(std::string_view value)
{
    PTableau<Chaine> patterns;
    if (value == "*") {
        patterns.Add("*");
        return patterns;
    }
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == ',')) ++i;
        std::size_t end = i;
        while (end < value.size() && value[end] != ' ' && value[end] != '\t' && value[end] != ',')
            ++end;
        const std::string_view entry = value.substr(i, end - i);
        i = end;
        if (!entry.empty()) AddNoProxyEntry(entry, patterns);
    }
    return patterns;
}

}  // namespace

// --- construction ---------------------------------------------------------------------------

EInetProxy::EInetProxy(const Chaine& protocol, const Chaine& server, unsigned short port)
    : m_destProtocol(protocol), m_proxyProtocol(protocol), m_server(server), m_port(port)
{
}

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

bool EInetProxy::ReadFromWininet()
{
    m_server.Empty();
    m_bypass.RemoveAll();
    m_proxyProtocol = m_destProtocol;

    const char* noProxy = Environment("no_proxy");
    if (noProxy == nullptr) noProxy = Environment("NO_PROXY");
    if (noProxy != nullptr) AddBypass(NoProxyPatterns(noProxy));

    const char* value = ProxyVariable(m_destProtocol);
    if (value == nullptr) return false;
    const std::optional<ProxySetting> setting = ParseProxySetting(value);
    if (!setting) return false;
    m_proxyProtocol = setting->scheme;
    m_server = setting->host;
    m_port = setting->port;
    if (setting->hasUser) SetAuthorization(setting->user, setting->password, m_authorization);
    return true;
}

// --- use of the proxy -----------------------------------------------------------------------

bool EInetProxy::IsUsingProxy() const
{
    return !m_server.IsEmpty() && m_port != 0;
}

bool EInetProxy::IsUsingProxy(const Chaine& server) const
{
    if (!IsUsingProxy()) return false;
    const Chaine host = CleanAddress(server);
    if (m_localBypass && IsLocalHost(host)) return false;
    for (const Chaine& pattern : m_bypass)
        if (WildcardMatch(host.view(), pattern.view())) return false;
    return true;
}

bool EInetProxy::IsUsingProxy(const EInetURL& url) const
{
    return url.Protocol(true).EqualsNoCase(m_destProtocol.view()) && IsUsingProxy(url.Server());
}

const Chaine& EInetProxy::GetProtocol(const Chaine& server) const
{
    return IsUsingProxy(server) ? m_proxyProtocol : m_destProtocol;
}

const Chaine& EInetProxy::GetProtocol(const EInetURL& url) const
{
    return IsUsingProxy(url) ? m_proxyProtocol : m_destProtocol;
}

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
    if (port != 0) {
        m_server = server;
        m_port = port;
        return;
    }
    Chaine host;
    Chaine portText;
    server.Split(':', host, portText);
    m_server = host;
    portText.Remove(' ');
    const unsigned short parsed = url_detail::ParsePortNumber(portText.view());
    if (parsed != 0) m_port = parsed;
}

void EInetProxy::SetAuthorization(const Chaine& user, const Chaine& password, ProxyAuth kind)
{
    m_user = user;
    m_password = password;
    m_authorization = kind;
}

bool EInetProxy::CanUseNTLM() const
{
    return m_authorization == ProxyAuthDefault || m_authorization == ProxyAuthNTLM;
}

// --- bypass list ----------------------------------------------------------------------------

Chaine EInetProxy::CleanAddress(const Chaine& text)
{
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
    for (const Chaine& pattern : patterns) {
        if (pattern.EqualsNoCase("<local>"))
            m_localBypass = true;
        else
            all.push_back(CleanAddress(pattern));
    }
    if (all.empty()) return;
    std::reverse(all.begin(), all.end());  // the last spelling first, so that it is kept
    for (const Chaine& old : m_bypass) all.push_back(old);
    std::stable_sort(all.begin(), all.end(), ChaineLessNoCase());
    m_bypass.RemoveAll();
    for (const Chaine& pattern : all) m_bypass.Add(pattern);  // in order: each lands at the end
}

void EInetProxy::RemBypass(const Chaine& pattern)
{
    m_bypass.Remove(CleanAddress(pattern));
}

Chaine EInetProxy::BypassString() const
{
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
    static const Chaine empty;
    return i < static_cast<unsigned int>(m_bypass.GetSize()) ? m_bypass[static_cast<int>(i)]
                                                             : empty;
}

}  // namespace norvik
