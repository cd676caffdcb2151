// EHTTPHeader: the header of an HTTP request or response, an EMimeHeader with typed reads and
// writes of the lines the clients and the server use (authorization, challenges, cache
// control, dates, content type, URLs). Getters read the first line of a name and never fail;
// setters replace the first line's value or append a line. A value; one thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/ETimeStamp.h>
#include <norvikinet/mime/EMimeHeader.h>
#include <norvikinet/mime/EMimeHeaderLineDates.h>
#include <norvikinet/mime/EMimeHeaderLineURLs.h>
#include <norvikinet/mime/EMimeHeaderLines.h>

#include <cstdint>

namespace norvik {

class ENTLMSession;

class NORVIKINET_API EHTTPHeader : public EMimeHeader {
public:
    EHTTPHeader() = default;
    /// Reads a block of header text as EMimeHeader(Chaine) does.
    explicit EHTTPHeader(const Chaine& text) : EMimeHeader(text) {}
    EHTTPHeader(const EHTTPHeader&) = default;
    EHTTPHeader& operator=(const EHTTPHeader&) = default;
    ~EHTTPHeader() override;

    /// The methods of the Allow line (the empty set without one).
    EHTTPMethodSet Allow() const;
    void SetAllow(const EHTTPMethodSet& methods);
    void SetAllow(const Chaine& methods);
    /// Adds `method` to the Allow line's set (no-case, no duplicates).
    void AddAllow(const Chaine& method);

    /// The Authorization value (empty without the line).
    Chaine Authorization() const;
    void SetAuthorization(const Chaine& value);
    /// "Basic " and the Base64 of «user:password».
    void SetBasicAuthorization(const Chaine& user, const Chaine& password);
    /// With the URL's user name and password; nothing when the URL has no user name.
    void SetBasicAuthorization(const EInetURL& url);
    /// Stores the session's first-step string; false (header unchanged) when it has none.
    bool SetNTLMNegociateAuthorization(ENTLMSession* session);
    /// Stores the session's answer to `challenge` (the server's Base64 token); false (header
    /// unchanged) when it has none.
    bool SetNTLMAuthenticateAuthorization(ENTLMSession* session, const Chaine& challenge);

    /// The values of the Connection, Content-Encoding and From lines (empty without them).
    Chaine Connection() const;
    void SetConnection(const Chaine& value);
    Chaine ContentEncoding() const;
    void SetContentEncoding(const Chaine& value);
    Chaine From() const;
    void SetFrom(const Chaine& value);

    /// The Content-Length value read as a number (0 when absent or unreadable).
    std::uint64_t ContentLength() const;

    /// The URLs of the Content-Location, Location and Referer lines (the empty URL without).
    EInetURL ContentLocation() const;
    void SetContentLocation(const EInetURL& url);
    EInetURL Location() const;
    void SetLocation(const EInetURL& url);
    EInetURL Referer() const;
    /// The URL without its user name and password.
    void SetReferer(const EInetURL& url);
    /// The SOAPAction text as received, and as a URL.
    Chaine SOAPAction() const;
    EInetURL SOAPActionURL() const;
    void SetSOAPAction(const Chaine& action);
    void SetSOAPAction(const EInetURL& url);
    void SetSOAPAction(const char* action) { SetSOAPAction(Chaine(action)); }

    // Content type
    /// A copy of the first Content-Type line (a line without value when there is none).
    EMimeHeaderLineContentType ContentType() const;
    bool HasContentType() const;
    bool IsContentTypeHTML() const;
    bool IsContentTypeXML() const;
    /// `type` with the encoding's charset parameter (none for eUndefined).
    void SetContentType(const Chaine& type, EInetEncodedBuffer::eType encoding);
    /// "text/html", no charset.
    void SetContentTypeHTML();
    void SetContentTypeXML(EInetEncodedBuffer::eType encoding);

    // Dates, written in the RFC 1123 form (null when absent or unreadable)
    ETimeStamp Date() const;
    void SetDate(const ETimeStamp& stamp);
    /// The current time.
    void SetDate();
    ETimeStamp Expires() const;
    void SetExpires(const ETimeStamp& stamp);
    /// Expires five minutes ago.
    void SetExpired();
    ETimeStamp IfModifiedSince() const;
    void SetIfModifiedSince(const ETimeStamp& stamp);
    ETimeStamp LastModified() const;

    /// The Host value (empty without the line, or for a local server).
    Chaine Host() const;
    /// «server:port», or a line without value for "localhost", "127.0.0.1" and "".
    void SetHost(const Chaine& server, unsigned short port);
    void SetHost(const EInetURL& url);

    /// Whether the Pragma line has "no-cache" (Cache-Control is not consulted).
    bool HasNoCache() const;
    /// Adds the no-cache pragma, or a name=value pragma, to the Pragma line only.
    void AddNoCache();
    void AddPragma(const Chaine& name, const Chaine& value);
    /// Pragma and Cache-Control both "no-cache".
    void SetNoCache();

    /// Every WWW-Authenticate line, in header order.
    PTableau<EMimeHeaderLineWWWAuthenticate> WWWAuthenticate() const;
    /// The challenge of the first WWW-Authenticate line of scheme `method`; empty when none.
    Chaine AuthenticateChallenge(const Chaine& method) const;
    Chaine AuthenticateRealm(const Chaine& method) const;
    /// A Basic challenge among the WWW-Authenticate lines, or, without such lines, a Basic
    /// Authorization line.
    bool HasBasicAuthenticate() const;
    /// The Proxy-Authenticate counterparts of the four above; HasBasicProxyAuthenticate falls
    /// back to the Proxy-Authorization line.
    PTableau<EMimeHeaderLineProxyAuthenticate> ProxyAuthenticate() const;
    Chaine ProxyAuthenticateChallenge(const Chaine& method) const;
    Chaine ProxyAuthenticateRealm(const Chaine& method) const;
    bool HasBasicProxyAuthenticate() const;

    /// The Proxy-Authorization counterparts of the Authorization setters.
    bool HasProxyAuthorization() const;
    void SetProxyAuthorization(const Chaine& value);
    void SetBasicProxyAuthorization(const Chaine& user, const Chaine& password);
    bool SetNTLMNegociateProxyAuthorization(ENTLMSession* session);
    bool SetNTLMAuthenticateProxyAuthorization(ENTLMSession* session, const Chaine& challenge);

    /// The Server and User-Agent values; Set writes «name/version», Add appends it after
    /// a space.
    Chaine Server() const;
    void SetServer(const Chaine& name, const Chaine& version);
    void AddServer(const Chaine& name, const Chaine& version);
    Chaine UserAgent() const;
    void SetUserAgent(const Chaine& name, const Chaine& version);
    void AddUserAgent(const Chaine& name, const Chaine& version);

private:
    // The first line named `name`, or an empty line of that name.
    EMimeHeaderLine First(const char* name) const;
    Chaine FirstValue(const char* name) const;
    // Stores `line`'s elements as the value of the first line of its name.
    void Store(const EMimeHeaderLine& line);

    // Stores a session's token with `set`; false, header unchanged, when the token is empty.
    bool StoreToken(void (EHTTPHeader::*set)(const Chaine&), const Chaine& token);

    static Chaine BuildBasicAuthorizationString(const Chaine& user, const Chaine& password);
    static Chaine BuildNTLMNegociateAuthorizationString(ENTLMSession* session);
    static Chaine BuildNTLMAuthenticateAuthorizationString(ENTLMSession* session,
                                                           const Chaine& challenge);
};

}  // namespace norvik
