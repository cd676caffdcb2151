// EHTTPSendRequest: one HTTP request on the client side (method, URL, version, header and
// body document) written to an output stream: the request line, the header, and the body
// through a stream limited to the announced length. It opens no connection and never
// retries. Not copyable (the document owns its parts). One thread; writing throws what the
// output stream throws, and writing more body than announced throws EInetException
// msg::kTooMuchDataSent.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/foundation/ETimeStamp.h>
#include <norvikinet/mime/EHTTP.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/url/EInetURL.h>

#include <cstdint>

namespace norvik {

class EInetLimitedLengthFOStream;
class EInetOStream;
class ENTLMSession;

class NORVIKINET_API EHTTPSendRequest {
public:
    /// What Reset keeps: the document's parts and the header, and whether the header is
    /// prepared again (Host, Authorization from the URL, Date, the product token).
    enum ResetFlags : std::uint32_t {
        kResetAll = 0,        ///< parts removed, header emptied and prepared again
        kKeepHeader = 1,      ///< parts removed, header kept as it is
        kKeepAllPrepare = 2,  ///< parts and header kept, header prepared over them
        kKeepAll = 3,         ///< parts and header kept as they are
    };

    /// The library's product token, kept last in every User-Agent line.
    static constexpr const char* kProductName = "NorvikTessel";
    static constexpr int kProductVersion[4] = {19, 0, 1006, 0};

    /// Stores the values, creates the document with form-data mode off and prepares the
    /// header.
    EHTTPSendRequest(const EInetURL& url, const Chaine& method, bool usingProxy = false,
                     EHTTP::Version version = EHTTP::HTTP10);
    EHTTPSendRequest(const EHTTPSendRequest&) = delete;
    EHTTPSendRequest& operator=(const EHTTPSendRequest&) = delete;
    virtual ~EHTTPSendRequest();

    /// A new URL and method; the document and the header as `flags` says.
    void Reset(const EInetURL& url, const Chaine& method, ResetFlags flags);
    /// The same after storing `usingProxy`.
    void Reset(const EInetURL& url, bool usingProxy, const Chaine& method, ResetFlags flags);

    /// The request line: method, target (the whole URL through a proxy, else the path with
    /// its query) and version, then "\r\n".
    void SendRequest(EInetOStream& out) const;
    /// The header lines and the empty line that ends them; nothing for HTTP/0.9.
    void SendHeader(EInetOStream& out) const;
    /// Announces a body of exactly `length` bytes, writes the request line and the header,
    /// and returns the stream the body goes into (give it to EndSend).
    EInetLimitedLengthFOStream* BeginSend(EInetOStream& out, std::uint64_t length);
    /// Writes the document's body into `body`.
    void SendDoc(EInetLimitedLengthFOStream* body);
    /// Destroys `body` (nothing for null); the stream under it stays open.
    void EndSend(EInetLimitedLengthFOStream* body);

    /// «Connection: Keep-Alive» set or removed, for HTTP/1.0 only; HasKeepAlive is true only
    /// for HTTP/1.0 with exactly that value.
    void SetKeepAlive();
    void RemoveKeepAlive();
    bool HasKeepAlive() const;
    void SetConnection(const Chaine& value) { Header().SetConnection(value); }

    const Chaine& Method() const noexcept { return m_method; }
    EHTTP::Version Version() const noexcept { return m_version; }
    const EInetURL& URL() const noexcept { return m_url; }
    bool IsUsingProxy() const noexcept { return m_usingProxy; }
    EMimeDocFormData& Doc() noexcept { return m_doc; }
    const EMimeDocFormData& Doc() const noexcept { return m_doc; }
    EHTTPHeader& Header() { return m_doc.Header(); }
    const EHTTPHeader& Header() const { return m_doc.Header(); }

    // The header's operations of the same names.
    void SetAuthorization(const Chaine& value) { Header().SetAuthorization(value); }
    void SetBasicAuthorization(const Chaine& user, const Chaine& password)
    {
        Header().SetBasicAuthorization(user, password);
    }
    void SetBasicAuthorization(const EInetURL& url) { Header().SetBasicAuthorization(url); }
    void SetBasicProxyAuthorization(const Chaine& user, const Chaine& password)
    {
        Header().SetBasicProxyAuthorization(user, password);
    }
    void SetProxyAuthorization(const Chaine& value) { Header().SetProxyAuthorization(value); }
    bool HasProxyAuthorization() const { return Header().HasProxyAuthorization(); }
    bool SetNTLMNegociateAuthorization(ENTLMSession* session)
    {
        return Header().SetNTLMNegociateAuthorization(session);
    }
    bool SetNTLMAuthenticateAuthorization(ENTLMSession* session, const Chaine& challenge)
    {
        return Header().SetNTLMAuthenticateAuthorization(session, challenge);
    }
    bool SetNTLMNegociateProxyAuthorization(ENTLMSession* session)
    {
        return Header().SetNTLMNegociateProxyAuthorization(session);
    }
    bool SetNTLMAuthenticateProxyAuthorization(ENTLMSession* session, const Chaine& challenge)
    {
        return Header().SetNTLMAuthenticateProxyAuthorization(session, challenge);
    }
    void SetContentEncoding(const Chaine& value) { Header().SetContentEncoding(value); }
    void SetContentType(const Chaine& type, EInetEncodedBuffer::eType encoding)
    {
        Header().SetContentType(type, encoding);
    }
    void SetContentTypeXML(EInetEncodedBuffer::eType encoding)
    {
        Header().SetContentTypeXML(encoding);
    }
    void SetDate() { Header().SetDate(); }
    void SetDate(const ETimeStamp& stamp) { Header().SetDate(stamp); }
    void SetFrom(const Chaine& value) { Header().SetFrom(value); }
    void SetHost(const Chaine& server, unsigned short port) { Header().SetHost(server, port); }
    void SetHost(const EInetURL& url) { Header().SetHost(url); }
    void SetIfModifiedSince(const ETimeStamp& stamp) { Header().SetIfModifiedSince(stamp); }
    void SetReferer(const EInetURL& url) { Header().SetReferer(url); }
    void SetSOAPAction(const Chaine& action) { Header().SetSOAPAction(action); }
    void SetSOAPAction(const EInetURL& url) { Header().SetSOAPAction(url); }
    void SetSOAPAction(const char* action) { Header().SetSOAPAction(action); }
    void AddNoCache() { Header().AddNoCache(); }
    void SetNoCache() { Header().SetNoCache(); }
    void AddPragma(const Chaine& name, const Chaine& value) { Header().AddPragma(name, value); }
    void AddUserAgent(const Chaine& name, const Chaine& version)
    {
        Header().AddUserAgent(name, version);
    }
    /// The header's SetUserAgent, then the product token appended again, so that it stays
    /// last: «App/2.1 NorvikTessel/19.0.1006.0».
    void SetUserAgent(const Chaine& name, const Chaine& version);

    /// "19.0.1006.0".
    static Chaine ProductVersion();

private:
    void PrepareHeader();

    Chaine m_method;
    EHTTP::Version m_version;
    EInetURL m_url;
    EMimeDocFormData m_doc;
    bool m_usingProxy;
};

}  // namespace norvik
