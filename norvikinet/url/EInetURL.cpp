// EInetURL: parsing, writing, percent-encoding and resolution of URL values.
#include <norvikinet/url/EInetURL.h>

#include <norvikinet/foundation/detail/Decimal.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/url/detail/Schemes.h>
#include <norvikinet/url/detail/UrlText.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace norvik {

namespace {

// The characters that Encode leaves as they are. "_" is not among them, so Encode writes it as
// "%5F", and IsBracketedIPv6 has to allow it separately.
bool IsUnreserved(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '~' || c == '-';
}

// The value 0 to 15 of a hexadecimal digit in either case, or -1. Callers use the negative result
// as their test for "not a digit".
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One gathered UTF-8 sequence as one native character: "?" for a malformed sequence, for a
// 4-byte one (beyond 16 bits) and for a character the native page lacks.
char NativeOfUtf8(const unsigned char* seq, int length)
{
    // A result of exactly one native character is accepted; an empty or longer one becomes the
    // default character, so one gathered sequence adds one character to the decoded text.
    const Chaine native =
        platform::Utf8ToNative(std::string_view(reinterpret_cast<const char*>(seq), length));
    return native.GetLength() == 1 ? native[0] : platform::kDefaultChar;
}

// Drive letters: a decoded server of two characters whose second one is ":".
bool IsDriveServer(const Chaine& decoded)
{
    return decoded.GetLength() == 2 && decoded[1] == ':';
}

}  // namespace

namespace url_detail {

// The number must fit 0..65535. "-0" is accepted as 0, other negative numbers are refused. Zero
// comes back as a value and not as a failure, so a caller for whom 0 is no port must test for it,
// as EInetProxy::SetServer does.
std::optional<unsigned short> ParsePortNumber(std::string_view text)
{
    const detail::Decimal d = detail::ReadDecimal(text, 65535, detail::kLikeStrtol);
    if (d.overflow || (d.negative && d.magnitude != 0)) return std::nullopt;
    return static_cast<unsigned short>(d.magnitude);
}

// Checks the characters between the brackets, not the grouping of the digits. Four characters is
// the shortest form, "[::]".
bool IsBracketedIPv6(std::string_view text)
{
    if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
    const std::string_view inner = text.substr(1, text.size() - 2);
    const std::size_t zone = inner.find('%');
    const std::string_view address = inner.substr(0, zone);
    // A colon is required, so a bracketed word of hexadecimal letters such as "[abc]" is not taken
    // for an address.
    if (address.find(':') == std::string_view::npos) return false;
    for (const char c : address)
        if (!(c == ':' || c == '.' || HexValue(c) >= 0)) return false;
    if (zone == std::string_view::npos) return true;
    // The zone ("%25eth0" as URLs write it): unreserved characters and escapes.
    const std::string_view name = inner.substr(zone + 1);
    if (name.empty()) return false;
    for (const char c : name)
        if (!(IsUnreserved(static_cast<unsigned char>(c)) || c == '%' || c == '_')) return false;
    return true;
}

// The returned views point into `text`, which must outlive them. `hasPort` tells "host:" (a port
// part that is empty) from "host" (none at all).
std::optional<HostPort> SplitHostPort(std::string_view text)
{
    HostPort split;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // An opening bracket commits the text to being an IPv6 address: a missing "]" or wrong
        // content fails and is not retried as a plain name.
        if (close == std::string_view::npos || !IsBracketedIPv6(text.substr(0, close + 1)))
            return std::nullopt;
        split.host = text.substr(0, close + 1);
        const std::string_view after = text.substr(close + 1);
        if (after.empty()) return split;
        // After the bracket, nothing or ":" may follow. "[::1]:80" gives the host "[::1]" and the
        // port "80", while "[::1]80" is refused.
        if (after.front() != ':') return std::nullopt;
        split.port = after.substr(1);
        split.hasPort = true;
        return split;
    }
    // The first colon ends the host, which is why an IPv6 address must come in brackets: a bare
    // "::1" would give an empty host and the port ":1".
    const std::size_t colon = text.find(':');
    split.host = text.substr(0, colon);
    if (colon != std::string_view::npos) {
        split.port = text.substr(colon + 1);
        split.hasPort = true;
    }
    return split;
}

}  // namespace url_detail

// Unlike the constructor from separate parts, this one takes the text as already percent-encoded,
// except for the host.
EInetURL::EInetURL(const Chaine& text)
{
    SetURL(text);
}

EInetURL::EInetURL(const char* text)
{
    SetURL(Chaine(text));
}

// Builds the URL from separate parts that are encoded here, apart from the query, which must come
// encoded. The order of the calls matters, because a later setter may overwrite what an earlier
// one split off.
EInetURL::EInetURL(const Chaine& server, const Chaine& reference, const Chaine& fragment,
                   const Chaine& query, const Chaine& protocol, const Chaine& user,
                   const Chaine& password, unsigned short port)
{
    m_port = port;
    // The user is not split, so a ":" in it is encoded as "%3A" and cannot be mistaken later for
    // the start of the password.
    SetUser(user, false, false);
    m_password = Encode(password, false);
    // The server text is searched for a port when none was given: "host:8080" with port 0 stores
    // 8080. If that text is malformed, the server stays empty and the port 0.
    if (!server.IsEmpty()) SetServer(server, port == 0, false);
    // The reference is split when neither a query nor a fragment is given. Otherwise a "?" or "#"
    // in it is text and gets encoded.
    if (!reference.IsEmpty()) SetReference(reference, query.IsEmpty() && fragment.IsEmpty(), false);
    // Encode would turn "&" and "=" into escapes and merge the parameters into one name, so the
    // query is passed as already encoded.
    if (!query.IsEmpty()) SetQuery(query, true, true);
    // Set after the query, so an explicit fragment replaces one that SetQuery split off at a "#".
    if (!fragment.IsEmpty()) SetFragment(fragment, false);
    if (!protocol.IsEmpty()) SetProtocol(protocol, false);
}

EInetURL::~EInetURL() = default;

// --- percent-encoding -----------------------------------------------------------------------

Chaine EInetURL::Encode(const Chaine& text, bool keepSlash)
{
    // Two digit tables, because the two kinds of escape differ in case: a space becomes "%20" and
    // "/" becomes "%2F", while bytes from 0x7F up are written in lower case, such as "%c3%a9". "%"
    // itself becomes "%25", so encoding a text twice changes it.
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    const unsigned char* p = text.bytes();
    // Nothing to escape (the usual case): the text itself, shared.
    int plain = 0;
    while (plain < text.GetLength() && (IsUnreserved(p[plain]) || (keepSlash && p[plain] == '/')))
        ++plain;
    if (plain == text.GetLength()) return text;
    Chaine out;
    // A starting size and no limit: an escaped ASCII character takes three bytes, and one outside
    // ASCII takes three for each byte of its UTF-8 form.
    out.Reserve(text.GetLength());
    for (int i = 0; i < text.GetLength(); ++i) {
        const unsigned char c = p[i];
        if (IsUnreserved(c) || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else if (c >= 0x7F) {
            // Native bytes are converted one at a time, which treats the native page as one byte
            // per character. This mirrors Decode, which turns a whole UTF-8 sequence back into one
            // native character.
            const std::string utf8 =
                platform::NativeToUtf8(std::string_view(reinterpret_cast<const char*>(p + i), 1));
            for (const char b : utf8) {
                const auto u = static_cast<unsigned char>(b);
                const char esc[3] = {'%', kLower[u >> 4], kLower[u & 0xF]};
                out.Append(esc, 3);
            }
        } else {
            const char esc[3] = {'%', kUpper[c >> 4], kUpper[c & 0xF]};
            out.Append(esc, 3);
        }
    }
    return out;
}

// Turns escapes back into native characters. "%C3%A9" runs as follows: 0xC3 opens a sequence of
// two bytes, 0xA9 completes it, and NativeOfUtf8 adds a single character. A sequence still
// unfinished at the end of the text adds nothing.
Chaine EInetURL::Decode(const Chaine& text)
{
    if (text.Find('%') < 0) return text;  // nothing escaped: the text itself, shared
    Chaine out;
    out.Reserve(text.GetLength());
    unsigned char seq[4] = {};
    int expected = 0;  // length of the UTF-8 sequence being gathered; 0 when idle
    int have = 0;
    const int n = text.GetLength();
    const char* p = text.c_str();
    for (int i = 0; i < n; ++i) {
        if (p[i] != '%') {
            out += p[i];
            // A plain character ends a sequence that was being gathered, and its bytes are
            // dropped: "%C3a" gives "a".
            expected = have = 0;
            continue;
        }
        // The characters after a dropped "%" are read as plain text, so "a%4" gives "a4" and "%zz"
        // gives "zz".
        if (i + 2 >= n) continue;  // fewer than two characters after "%": drop the "%"
        const int hi = HexValue(p[i + 1]);
        const int lo = HexValue(p[i + 2]);
        if (hi < 0 || lo < 0) continue;  // not an escape: drop the "%", read on
        const auto b = static_cast<unsigned char>((hi << 4) | lo);
        i += 2;
        if (expected > 0) {
            // Any escaped byte is taken while a sequence is open, even one that cannot continue
            // it: "%C3%41" is gathered as two bytes and comes out as "?". `seq` has room for four
            // bytes, the largest value of `expected`.
            seq[have++] = b;
            if (have == expected) {
                out += NativeOfUtf8(seq, expected);
                expected = have = 0;
            }
        } else if (b >= 0xC0) {
            // The lead byte gives the length of the sequence: from 0xF0 four bytes, from 0xE0
            // three, from 0xC0 two.
            expected = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            seq[0] = b;
            have = 1;
        } else {
            // ASCII, or a byte from 0x80 to 0xBF that follows no lead byte; it is added as it
            // stands, as a native byte.
            out += static_cast<char>(b);
        }
    }
    return out;
}

// --- whole text -----------------------------------------------------------------------------

void EInetURL::Clear()
{
    m_protocol.Empty();
    m_server.Empty();
    m_port = 0;
    m_user.Empty();
    m_password.Empty();
    m_reference.Empty();
    m_query.Empty();
    m_fragment.Empty();
}

// The port is not looked at: a URL that holds nothing but a port counts as empty.
bool EInetURL::IsEmpty() const
{
    return m_protocol.IsEmpty() && m_server.IsEmpty() && m_user.IsEmpty() && m_password.IsEmpty() &&
           m_reference.IsEmpty() && m_query.IsEmpty() && m_fragment.IsEmpty();
}

// Parses an encoded URL in the order scheme, authority, path. The fields are cleared first because
// the setters called below leave alone whatever the text does not mention.
EInetURL& EInetURL::SetURL(const Chaine& text)
{
    Clear();
    if (text.IsEmpty()) return *this;

    Chaine rest = text;
    if (text[0] != '/') {
        const int colon = text.Find(':');
        // A colon in second place marks a drive letter and not a scheme. "C:\dir\a.txt" becomes
        // "//C:/dir/a.txt" with protocol "file", so "C:" ends up as the server and "/dir/a.txt" as
        // the reference.
        if (colon == 1) {
            m_protocol = "file";
            Chaine path = text;
            path.Replace('\\', '/');
            rest = "//" + path;
        } else if (colon >= 0) {
            // "mailto:bob" takes this branch: the protocol is "mailto" and, as no "//" follows,
            // "bob" becomes the reference.
            SetProtocol(text.Left(colon), true);
            rest = text.Mid(colon + 1);
        }
    }

    if (!rest.StartsWith("//")) {
        SetReference(rest, true, true);
        return *this;
    }

    // The authority ends at the first "/", "?" or "#": a "?" or "#" straight after the host
    // starts the query or the fragment, and a "@" inside them never names a user.
    rest = rest.Mid(2);
    const int end = rest.FindOneOf("/?#");
    const Chaine authority = end < 0 ? rest : rest.Left(end);
    Chaine path = end < 0 ? Chaine() : rest.Mid(end);
    // With a server the reference begins with "/": "//host?x=1" has the path "/?x=1", hence the
    // reference "/" and the query "x=1".
    if (!path.StartsWith("/")) path = "/" + path;
    // The protocol must be set by now, as it decides how the authority is read. For a file it is
    // stored whole, so the colon of "C:" does not start a port.
    if (IsLocalFile()) {
        SetServer(authority, false, true);
    } else {
        Chaine userPart;
        Chaine hostPart;
        bool valid = true;
        if (authority.Split('@', userPart, hostPart)) {
            SetUser(userPart, true, true);
            // The user part is stored as written, but the host is encoded here, so its port is
            // read without decoding.
            valid = SetServerChecked(hostPart, true, false);
        } else {
            valid = SetServerChecked(authority, true, false);
        }
        // A bad port or bracket empties the whole URL, so the caller sees IsEmpty and not a URL
        // with some of its parts missing.
        if (!valid) {
            Clear();
            return *this;
        }
    }
    SetReference(path, true, true);
    return *this;
}

// Without the local form, or for a URL that is no file, the result is the encoded reference, query
// and fragment. In local form "C:" and "/dir/a%20b" give "C:\dir\a b".
Chaine EInetURL::Path(bool localForm) const
{
    const bool local = localForm && IsLocalFile();
    Chaine result;
    if (local) result = m_server;
    result += m_reference;
    // A query without a reference is left out, whereas the fragment is written in either case.
    if (!m_reference.IsEmpty() && !m_query.IsEmpty()) result += "?" + m_query;
    if (!m_fragment.IsEmpty()) result += "#" + m_fragment;
    if (!local) return result;

    // Separators are replaced before decoding, so a "/" written as "%2F" belongs to a name and
    // does not become a separator.
    result.Replace('/', '\\');
    if (result.StartsWith("\\") && result.Find(':', 1) >= 0) result.Delete(0, 1);
    return Decode(result);
}

Chaine EInetURL::AsChaine(bool omitScheme, bool withoutUser) const
{
    Chaine scheme;
    if (m_protocol.IsEmpty()) {
        scheme = Protocol(true);
        // A guessed scheme is dropped on request when it is "http", so that a guess of another
        // kind remains visible. A stored scheme is dropped whatever it is. Both need a server,
        // without which the text would lose its meaning.
        if (omitScheme && scheme == "http" && !m_server.IsEmpty()) scheme.Empty();
    } else {
        scheme = m_protocol;
        if (omitScheme && !m_server.IsEmpty()) scheme.Empty();
    }

    // A port that is its scheme's default is left out; without a scheme, the port's scheme is
    // written unless it is the default scheme.
    unsigned short port = m_port;
    const bool noScheme = scheme.IsEmpty();
    if (const url_detail::SchemeInfo* known = url_detail::SchemeOfPort(port);
        known != nullptr && (noScheme || scheme.EqualsNoCase(known->scheme))) {
        port = 0;
        if (noScheme && known->scheme != url_detail::kDefaultScheme) scheme = Chaine(known->scheme);
    }

    // One text, built in place: scheme, authority, path.
    const Chaine path = Path(false);
    Chaine result;
    // The 3 covers "://", the 6 a colon and five digits of port, and the last 1 the "/" that may
    // be put before the path.
    result.Reserve(scheme.GetLength() + 3 + m_user.GetLength() + 1 + m_password.GetLength() + 1 +
                   m_server.GetLength() + 6 + 1 + path.GetLength());
    if (!scheme.IsEmpty()) {
        result += scheme;
        result += ':';
    }
    // Without a server neither the user nor the port is written, and a password is written just
    // when there is a user to go with it.
    if (!m_server.IsEmpty()) {
        result += "//";
        if (!withoutUser && !m_user.IsEmpty()) {
            result += m_user;
            if (!m_password.IsEmpty()) {
                result += ':';
                result += m_password;
            }
            result += '@';
        }
        result += m_server;
        if (port != 0) {
            // Eight characters hold ":" and the five digits of 65535, so the conversion cannot run
            // out of room. to_chars writes no terminator, hence the explicit length.
            char text[8] = {':'};
            const char* end = std::to_chars(text + 1, text + sizeof text, port).ptr;
            result += std::string_view(text, static_cast<std::size_t>(end - text));
        }
        if (!path.StartsWith("/")) result += '/';
    }
    result += path;

    // Nothing but the scheme ("http:" or "http://") is no URL.
    const int n = scheme.GetLength();
    if (n != 0 && (result.GetLength() == n + 1 ||
                   (result.GetLength() == n + 3 && result.view().substr(n + 1) == "//")))
        result.Empty();
    return result;
}

// --- elements -------------------------------------------------------------------------------

Chaine EInetURL::Server() const
{
    return Decode(m_server);
}
Chaine EInetURL::User() const
{
    return Decode(m_user);
}
Chaine EInetURL::Password() const
{
    return Decode(m_password);
}
Chaine EInetURL::Reference() const
{
    return Decode(m_reference);
}
Chaine EInetURL::Query() const
{
    return Decode(m_query);
}
Chaine EInetURL::Fragment() const
{
    return Decode(m_fragment);
}

// Without a stored protocol, `defaulted` asks for a guess, tried in this order: the scheme known
// for the port, nothing for an empty URL, "file" without a server or with a drive letter, "ftp"
// for a server named "ftp.", then "http".
Chaine EInetURL::Protocol(bool defaulted) const
{
    if (!defaulted || !m_protocol.IsEmpty()) return Decode(m_protocol);
    if (const url_detail::SchemeInfo* known = url_detail::SchemeOfPort(m_port))
        return Chaine(known->scheme);
    if (m_server.IsEmpty() && m_reference.IsEmpty() && m_query.IsEmpty() && m_fragment.IsEmpty())
        return Chaine();
    if (m_server.IsEmpty()) return "file";
    const Chaine server = Decode(m_server);
    if (IsDriveServer(server)) return "file";
    if (server.StartsWith("ftp.", true)) return "ftp";
    return "http";
}

unsigned short EInetURL::Port(bool defaulted) const
{
    if (!defaulted || m_port != 0) return m_port;
    // Protocol reads m_port directly and does not call Port, so the two defaults do not call each
    // other in a loop.
    const Chaine protocol = Protocol(true);
    return url_detail::DefaultPort(protocol.IsEmpty() ? url_detail::kDefaultScheme
                                                      : protocol.view());
}

// The port is not touched. With no stored port, Port(true) follows the new protocol; a stored one
// stays.
EInetURL& EInetURL::SetProtocol(const Chaine& text, bool alreadyEncoded)
{
    m_protocol = alreadyEncoded ? text : Encode(text, false);
    return *this;
}

EInetURL& EInetURL::SetFragment(const Chaine& text, bool alreadyEncoded)
{
    m_fragment = alreadyEncoded ? text : Encode(text, false);
    return *this;
}

EInetURL& EInetURL::SetPassword(const Chaine& text, bool alreadyEncoded)
{
    m_password = alreadyEncoded ? text : Encode(text, false);
    return *this;
}

EInetURL& EInetURL::SetPort(unsigned short port)
{
    m_port = port;
    return *this;
}

// Drops the success flag of SetServerChecked: after a malformed text with `split`, the server is
// empty and the port 0.
EInetURL& EInetURL::SetServer(const Chaine& text, bool split, bool alreadyEncoded)
{
    SetServerChecked(text, split, alreadyEncoded);
    return *this;
}

// Stores the host and, with `split`, a port found in the text. It returns false when the text
// cannot be split or its port is out of range; SetURL uses that to reject the whole URL.
bool EInetURL::SetServerChecked(const Chaine& text, bool split, bool alreadyEncoded)
{
    // A bracketed IPv6 address is kept as written: its ":" and brackets are no text to encode.
    const auto store = [&](std::string_view host) {
        m_server = url_detail::IsBracketedIPv6(host) ? Chaine(host)
                   : alreadyEncoded                  ? Chaine(host)
                                                     : Encode(Chaine(host), false);
    };
    if (!split) {
        store(text.view());
        return true;
    }
    const std::optional<url_detail::HostPort> parts = url_detail::SplitHostPort(text.view());
    std::optional<unsigned short> port;
    if (parts && parts->hasPort) {
        const Chaine portText(parts->port);
        // The decoded text is a temporary that lives until the end of this statement. That is long
        // enough, since the parser returns a number and not a view.
        port =
            url_detail::ParsePortNumber(alreadyEncoded ? Decode(portText).view() : portText.view());
    }
    if (!parts || (parts->hasPort && !port)) {
        // No server to reach rather than another one.
        m_server.Empty();
        m_port = 0;
        return false;
    }
    store(parts->host);
    // A text without a port leaves the stored one alone, so changing just the host keeps the
    // earlier port.
    if (parts->hasPort) m_port = *port;
    return true;
}

// With `split`, "bob:pw" sets both fields. A text without ":" sets the user and leaves the stored
// password as it was.
EInetURL& EInetURL::SetUser(const Chaine& text, bool split, bool alreadyEncoded)
{
    Chaine user;
    Chaine password;
    if (split && text.Split(':', user, password)) {
        m_user = alreadyEncoded ? user : Encode(user, false);
        SetPassword(password, alreadyEncoded);
    } else {
        m_user = alreadyEncoded ? text : Encode(text, false);
    }
    return *this;
}

EInetURL& EInetURL::SetReference(const Chaine& text, bool split, bool alreadyEncoded)
{
    Chaine reference = text;
    Chaine before;
    Chaine after;
    // The "?" is looked for first, and SetQuery then splits the fragment off the rest: "a?x=1#top"
    // gives "a", "x=1" and "top". A part that the text lacks is not cleared but keeps its former
    // value.
    if (split && text.Find('?') >= 0) {
        text.Split('?', before, after);
        reference = before;
        SetQuery(after, true, alreadyEncoded);
    } else if (split && text.Find('#') >= 0) {
        text.Split('#', before, after);
        reference = before;
        SetFragment(after, alreadyEncoded);
    }
    // Slashes are kept when encoding, as they separate the segments of the path.
    m_reference = alreadyEncoded ? reference : Encode(reference, true);
    return *this;
}

// When not already encoded, "&" and "=" are escaped too, so Params then sees a single name. A
// query of several parameters must come encoded.
EInetURL& EInetURL::SetQuery(const Chaine& text, bool split, bool alreadyEncoded)
{
    Chaine query;
    Chaine fragment;
    if (split && text.Split('#', query, fragment)) {
        m_query = alreadyEncoded ? query : Encode(query, false);
        SetFragment(fragment, alreadyEncoded);
    } else {
        m_query = alreadyEncoded ? text : Encode(text, false);
    }
    return *this;
}

bool EInetURL::IsLocalFile() const
{
    return Protocol(true).EqualsNoCase("file");
}

// Judged by the port and not by the scheme: a written port counts first, and the scheme matters
// just for its default port.
bool EInetURL::IsKnownSecurePort() const
{
    const url_detail::SchemeInfo* known = url_detail::SchemeOfPort(Port(true));
    return known != nullptr && known->secure;
}

// --- parameters -----------------------------------------------------------------------------

FDictionnaryNoCase<Chaine> EInetURL::Params() const
{
    FDictionnaryNoCase<Chaine> params;
    if (m_query.IsEmpty()) return params;
    std::vector<EPair<Chaine, Chaine>> pairs;
    int start = 0;
    const int n = m_query.GetLength();
    // The test includes `n`, so "a=1&" gives the pair "a", "1" and then an empty pair, which
    // SetParam skips when it writes the query again.
    while (start <= n) {
        int end = m_query.Find('&', start);
        if (end < 0) end = n;
        Chaine name;
        Chaine value;
        m_query.Mid(start, end - start).Split('=', name, value);
        // Decoding follows the splitting, so "%26" and "%3D" inside a value do not cut it. A "+"
        // stays a "+".
        pairs.push_back({Decode(name), Decode(value)});
        start = end + 1;
    }
    // Sorted first, so that each pair lands at the end of the map (a query of many names
    // would otherwise take quadratic time); stable, so a repeated name keeps its first
    // spelling and its last value.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return ChaineLessNoCase()(a.key, b.key); });
    for (const auto& pair : pairs) params.SetAt(pair.key, pair.value);
    return params;
}

// Sets one parameter, or removes it when the value is empty, by rebuilding the whole query. That
// also sorts it and merges repeated names: "b=2&a=1" with "c" set to "3" becomes "a=1&b=2&c=3".
EInetURL& EInetURL::SetParam(Chaine name, Chaine value, bool alreadyEncoded)
{
    FDictionnaryNoCase<Chaine> params = Params();
    // Params holds decoded text, so the arguments must be decoded too; otherwise an encoded name
    // would miss its entry and be encoded twice below.
    if (alreadyEncoded) {
        name = Decode(name);
        value = Decode(value);
    }
    if (!value.IsEmpty()) {
        params.SetAt(name, value);
    } else if (!params.RemoveKey(name)) {
        // Nothing to remove: the query keeps its original order and spelling.
        return *this;
    }

    Chaine query;
    for (const auto& entry : params) {
        if (entry.key.IsEmpty() && entry.value.IsEmpty()) continue;
        if (!query.IsEmpty()) query += "&";
        query += Encode(entry.key, false);
        // A parameter without a value is written as its name alone, so "flag=" comes back as
        // "flag".
        if (!entry.value.IsEmpty()) query += "=" + Encode(entry.value, false);
    }
    m_query = query;
    return *this;
}

// --- comparison and resolution --------------------------------------------------------------

bool EInetURL::operator==(const EInetURL& other) const
{
    // Needed because IsEmpty ignores the port: two empty URLs with different ports are equal here,
    // but would fail the port test at the end.
    if (IsEmpty() && other.IsEmpty()) return true;
    if (Server().CompareNoCase(other.Server()) != 0) return false;
    if (User().CompareNoCase(other.User()) != 0) return false;
    if (Password().CompareNoCase(other.Password()) != 0) return false;
    if (Reference().CompareNoCase(other.Reference()) != 0) return false;
    if (Fragment().CompareNoCase(other.Fragment()) != 0) return false;
    if (Query().CompareNoCase(other.Query()) != 0) return false;
    if (Protocol(true).CompareNoCase(other.Protocol(true)) != 0) return false;
    if (!(Params() == other.Params())) return false;
    return Port(true) == other.Port(true);
}

// Resolves `relative` against this URL and changes this URL in place. The protocol is handled
// first, because changing it resets a port that the steps after it may set again.
EInetURL& EInetURL::MoveToRelative(const EInetURL& relative)
{
    if (!relative.m_protocol.IsEmpty() &&
        relative.Protocol(false).CompareNoCase(Protocol(true)) != 0) {
        m_protocol = relative.m_protocol;
        // The old port belonged to the old protocol; 0 lets the new protocol's default apply.
        m_port = 0;
    }
    if (!relative.m_server.IsEmpty()) {
        SetServer(relative.m_server, false, true);
        // A new server brings its own port, even when that is 0, so the old server's port is not
        // carried over to it.
        m_port = relative.m_port;
    } else if (relative.m_port != 0) {
        m_port = relative.m_port;
    }
    // A new server also replaces the user and password, with empty ones if it has none, so the
    // credentials of the old server do not go to another one.
    if (!relative.m_user.IsEmpty() || !relative.m_password.IsEmpty() ||
        !relative.m_server.IsEmpty()) {
        m_user = relative.m_user;
        m_password = relative.m_password;
    }
    // The query and fragment are replaced even by empty ones, since they belong to the former
    // reference. Both are already in encoded form.
    SetQuery(relative.m_query, false, true);
    m_fragment = relative.m_fragment;

    const Chaine& ref = relative.m_reference;
    if (ref.StartsWith("/")) {
        m_reference = ref;
    } else if (m_reference.IsEmpty() || m_reference.EndsWith("/")) {
        m_reference += ref;
    } else {
        // The part after the last "/" is replaced: "/a/b.html" and "c.html" give "/a/c.html".
        // Segments such as ".." are joined as they are, not resolved.
        const int slash = m_reference.ReverseFind('/');
        m_reference = slash >= 0 ? m_reference.Left(slash + 1) + ref : ref;
    }
    return *this;
}

// --- socket addresses -----------------------------------------------------------------------

namespace {

// The host name of one end of a socket, found by `endpointOf` (its local or its peer end);
// empty when the end is unknown or its address has no name.
Chaine HostNameOfEnd(int socket, int (*endpointOf)(int, platform::IPv4Endpoint&) noexcept)
{
    platform::IPv4Endpoint end;
    // A nonzero result means that the end could not be read, and `end` is then not used.
    if (endpointOf(socket, end) != 0) return Chaine();
    return platform::HostNameOf(end.address);
}

}  // namespace

// A name that cannot be found leaves no server: SetServer with an empty text empties it.
EInetURL& EInetURL::SetSocketServer(const sockaddr_in* address)
{
    // A null address is treated like a name that cannot be found. The stored port is not changed,
    // as the text is not split.
    return SetServer(address ? platform::HostNameOf(*address) : Chaine(), false, false);
}

EInetURL& EInetURL::SetSocketServer(int socket)
{
    // Names this side of the connection, whereas SetRemoteServer names the peer.
    return SetServer(HostNameOfEnd(socket, platform::LocalEndpointOf), false, false);
}

EInetURL& EInetURL::SetRemoteServer(int socket)
{
    return SetServer(HostNameOfEnd(socket, platform::PeerEndpointOf), false, false);
}

}  // namespace norvik
