// EInetURL: the library's URL value. It splits a URL text into its elements, keeps each one
// percent-encoded, gives them back decoded, fills in default schemes and ports, writes the URL
// back and resolves relative URLs. A plain value (copy and compare freely, one thread at a
// time per object); it holds no resources and reports no errors (only allocation may throw).
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Associative.h>
#include <norvikinet/foundation/Chaine.h>

struct sockaddr_in;

namespace norvik {

/// A URL kept as its percent-encoded elements.
///
/// Decoded texts are native text (Windows-1252). Percent-encoding writes native characters
/// from 0x7F up as their UTF-8 bytes; decoding turns 2- and 3-byte UTF-8 sequences back into
/// native characters, and writes "?" for a 4-byte sequence (its character is outside what
/// native text can hold), for a character the native page lacks and for a malformed sequence.
///
/// Decoded paths are not safe file names as they stand: `Decode`, `Path(true)` and the getters
/// give back "%00" as a NUL byte, "%2e%2e" as "..", "%5c" as a backslash and a drive letter as
/// written, and `MoveToRelative` removes no "." or ".." segments. A caller that uses a decoded
/// path on disk must itself refuse NUL bytes, ".." segments, backslashes and drive letters (or
/// anything that leaves its root) before opening it.
class NORVIKINET_API EInetURL {
public:
    /// Empty, then `SetURL(text)`.
    EInetURL(const Chaine& text = Chaine());  // NOLINT: implicit: a text is a URL
    EInetURL(const char* text);               // NOLINT
    /// From elements: the user and password are encoded; the server is split at ":" only when
    /// `port` is 0; the reference is split at "?"/"#" only when `query` and `fragment` are
    /// both empty; the query is taken as already encoded.
    EInetURL(const Chaine& server, const Chaine& reference, const Chaine& fragment,
             const Chaine& query, const Chaine& protocol, const Chaine& user,
             const Chaine& password, unsigned short port);
    EInetURL(const EInetURL& other) = default;
    EInetURL& operator=(const EInetURL& other) = default;
    virtual ~EInetURL();

    // Whole text.
    /// Parses `text` (a URL, a path, or a drive path such as «C:\dir\file»); never throws.
    /// The authority after "//" ends at the first "/", "?" or "#", so that «http://host?q=a@b»
    /// has the server «host» and the query «q=a@b» (a "@" after the host never names a user).
    /// A host in brackets («[::1]», «[fe80::1%25eth0]») is one unit, kept with its brackets:
    /// its port is what follows "]:". An invalid authority (a port outside 0..65535, a bracket
    /// that holds no IPv6 address or is followed by anything but ":") makes the whole URL
    /// invalid: the URL is then left empty (IsEmpty() true, port 0, AsChaine() empty), so that
    /// it never points at another host or port than the text names.
    EInetURL& SetURL(const Chaine& text);
    /// The URL as text, encoded. `omitScheme` leaves out the scheme where the server makes it
    /// clear; `withoutUser` leaves out user and password.
    Chaine AsChaine(bool omitScheme, bool withoutUser) const;
    /// The path with query and fragment, encoded; with `localForm`, a local file's path as a
    /// decoded drive path («C:\dir\file.txt»).
    Chaine Path(bool localForm) const;
    /// True when all seven text elements are empty (the port is not looked at).
    bool IsEmpty() const;

    // Elements, decoded.
    /// The host name or address; an IPv6 address in its brackets («[::1]»).
    Chaine Server() const;
    /// The user name of the authority.
    Chaine User() const;
    /// The password of the authority.
    Chaine Password() const;
    /// The path, normally beginning with "/".
    Chaine Reference() const;
    /// The query, without "?".
    Chaine Query() const;
    /// The fragment, without "#".
    Chaine Fragment() const;
    /// The scheme; with `defaulted`, an empty scheme is guessed from the port and the server.
    Chaine Protocol(bool defaulted) const;
    /// The port; with `defaulted`, 0 becomes the scheme's port (80, 443, 21, 990; 0 otherwise).
    unsigned short Port(bool defaulted) const;

    // Element setters; `alreadyEncoded` stores the text as given, otherwise it is encoded
    // (the reference keeping its "/").
    /// The scheme, without ":".
    EInetURL& SetProtocol(const Chaine& text, bool alreadyEncoded);
    /// The fragment, without "#".
    EInetURL& SetFragment(const Chaine& text, bool alreadyEncoded);
    /// The password of the authority.
    EInetURL& SetPassword(const Chaine& text, bool alreadyEncoded);
    /// The port; 0 means none was given.
    EInetURL& SetPort(unsigned short port);
    /// With `split`, «host:port» sets the server and the port (decimal; no ":" keeps the
    /// port), «[v6address]:port» likewise; a port outside 0..65535 or a broken bracket leaves
    /// no server and port 0. A bracketed IPv6 address is stored as it is, never encoded.
    EInetURL& SetServer(const Chaine& text, bool split, bool alreadyEncoded);
    /// With `split`, «user:password» sets both.
    EInetURL& SetUser(const Chaine& text, bool split, bool alreadyEncoded);
    /// With `split`, a "?" starts the query (and a "#" after it the fragment); without "?",
    /// a "#" starts the fragment.
    EInetURL& SetReference(const Chaine& text, bool split, bool alreadyEncoded);
    /// With `split`, a "#" starts the fragment.
    EInetURL& SetQuery(const Chaine& text, bool split, bool alreadyEncoded);

    /// True when the defaulted scheme is "file" (any case).
    bool IsLocalFile() const;
    /// True when the defaulted port is 443 or 990.
    bool IsKnownSecurePort() const;

    // Parameters of the query.
    /// The query's «name=value» pairs, decoded; a later name replaces an earlier one.
    FDictionnaryNoCase<Chaine> Params() const;
    /// Sets `name` to `value`, or removes it when `value` is empty, and rewrites the query in
    /// the names' order. With `alreadyEncoded`, name and value are decoded first.
    EInetURL& SetParam(Chaine name, Chaine value, bool alreadyEncoded);

    /// Element by element without regard to case (parameter values exactly), defaulted scheme
    /// and port.
    bool operator==(const EInetURL& other) const;
    bool operator!=(const EInetURL& other) const { return !(*this == other); }

    /// Resolves `relative` against this URL, in place; dot segments are kept as they are.
    EInetURL& MoveToRelative(const EInetURL& relative);

    // Socket addresses. The server becomes the host name of the address (empty when the
    // address has no name or the look-up fails); the port is left alone.
    /// The socket's local address.
    EInetURL& SetSocketServer(int socket);
    /// The socket's peer address.
    EInetURL& SetRemoteServer(int socket);

    /// Percent-encodes native text: letters, digits, ".", "~", "-" (and "/" with `keepSlash`)
    /// stay; bytes from 0x7F up become their UTF-8 bytes as «%xx» (lower-case hex); every other
    /// byte becomes «%XX» (upper-case hex).
    static Chaine Encode(const Chaine& text, bool keepSlash);
    /// Decodes «%XX» escapes (see the class comment for UTF-8); a "%" without two hex digits
    /// after it is dropped, "+" stays "+".
    static Chaine Decode(const Chaine& text);

protected:
    /// Empties every element and sets the port to 0.
    void Clear();
    /// The server from an IPv4 address, as SetSocketServer does.
    EInetURL& SetSocketServer(const sockaddr_in* address);

private:
    /// SetServer; false when `text` names no usable server and port (then both are empty).
    bool SetServerChecked(const Chaine& text, bool split, bool alreadyEncoded);

    Chaine m_protocol;
    Chaine m_server;
    unsigned short m_port = 0;
    Chaine m_user;
    Chaine m_password;
    Chaine m_reference;
    Chaine m_query;
    Chaine m_fragment;
};

}  // namespace norvik
