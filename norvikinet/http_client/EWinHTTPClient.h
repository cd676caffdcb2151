// EWinHTTPClient: HTTP and HTTPS requests through the platform HTTP service (libcurl), which
// frames the messages, applies the session's proxy and speaks TLS. The request header and body
// are built with the MIME classes as for EHTTPClient; the body goes out and the reply comes in
// through two streams over the request. It answers no challenge by itself (the request's
// QueryAuthSchemes and SetCredentials do) and follows no redirect. Calls block the calling
// thread; one client is used by one thread at a time and is not copyable. Throws
// EInetWinHttpErrException for failures of the service (its code and curl's text),
// EInetHTTPStatusException for refused requests when asked to, EInetFileStreamException for
// files.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/http_client/EWinHTTPHandle.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>
#include <norvikinet/streams/EInetIStream.h>
#include <norvikinet/streams/EInetOStream.h>
#include <norvikinet/url/EHTTPProxy.h>
#include <norvikinet/url/EInetURL.h>

#include <cstdint>

namespace norvik {

class EInetComputeSizeOStream;

/// The reply body of a request as an input stream: Content-Length bytes when the reply has
/// one, else until the service reports the end. Holds a reference to the request.
class NORVIKINET_API EWinHTTPRequestIStream : public EInetIStream {
public:
    static constexpr std::uint64_t kUnknownLength = ~std::uint64_t{0};

    /// The length from the reply's Content-Length, unknown without one.
    explicit EWinHTTPRequestIStream(EWinHTTPRequest* request);
    EWinHTTPRequestIStream(EWinHTTPRequest* request, std::uint64_t length);
    EWinHTTPRequestIStream(const EWinHTTPRequestIStream&) = delete;
    EWinHTTPRequestIStream& operator=(const EWinHTTPRequestIStream&) = delete;
    ~EWinHTTPRequestIStream() override;

    std::uint64_t Length() const noexcept { return m_length; }
    std::uint64_t Remaining() const noexcept { return m_remaining; }
    EWinHTTPRequest* Request() const noexcept { return m_request; }

protected:
    unsigned int GetBufferSize() override;
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    EWinHTTPRequest* m_request;
    std::uint64_t m_length;
    std::uint64_t m_remaining;
};

/// The request body as an output stream of an announced length: bytes beyond it are
/// dropped without error. Holds a reference to the request.
class NORVIKINET_API EWinHTTPRequestOStream : public EInetOStream {
public:
    EWinHTTPRequestOStream(EWinHTTPRequest* request, std::uint64_t length,
                           EInetEncodedBuffer::eType encoding);
    EWinHTTPRequestOStream(const EWinHTTPRequestOStream&) = delete;
    EWinHTTPRequestOStream& operator=(const EWinHTTPRequestOStream&) = delete;
    ~EWinHTTPRequestOStream() override;

    std::uint64_t Length() const noexcept { return m_length; }
    std::uint64_t Written() const noexcept { return m_written; }
    std::uint64_t Remaining() const noexcept { return m_length - m_written; }

protected:
    bool Write(const unsigned char* data, unsigned int size) override;

private:
    EWinHTTPRequest* m_request;
    std::uint64_t m_length;
    std::uint64_t m_written = 0;
};

class NORVIKINET_API EWinHTTPClient {
public:
    /// The request flags: no cache, and TLS for an https URL or a known secure port.
    static unsigned long FlagsFor(const EInetURL& url);

    /// A session with a copy of `proxy` and a request for `url` and `method` on it.
    EWinHTTPClient(const EInetURL& url, const Chaine& method, const EHTTPProxy& proxy);
    /// Refused: a copy would share the request and the response state.
    EWinHTTPClient(const EWinHTTPClient&) = delete;
    EWinHTTPClient& operator=(const EWinHTTPClient&) = delete;
    /// Releases the request.
    virtual ~EWinHTTPClient();

    /// A new request for `url` and `method` on the same session; the request document stays.
    void Reset(const EInetURL& url, const Chaine& method);

    EWinHTTPRequest* Request() const noexcept { return m_request; }
    bool IsResponseReceived() const noexcept { return m_responseReceived; }

    // The request
    EHTTPHeader& ReqHeader() { return m_doc.Header(); }
    const EHTTPHeader& ReqHeader() const { return m_doc.Header(); }
    EMimeDocFormData& ReqDoc() { return m_doc; }
    const EMimeDocFormData& ReqDoc() const { return m_doc; }
    void SetFormDataMode(bool on) { m_doc.SetFormDataMode(on); }
    EMimePartFile* AddReqDocFile(const Chaine& path, const Chaine& contentType,
                                 const Chaine& transferEncoding);
    EMimePartBuffer* AddReqFormData(const Chaine& data, const Chaine& name,
                                    const Chaine& contentType, const Chaine& transferEncoding);
    EMimePartFile* AddReqFormDataFile(const Chaine& path, const Chaine& name,
                                      const Chaine& contentType, const Chaine& transferEncoding);
    void AddNoCache() { ReqHeader().AddNoCache(); }
    void SetNoCache() { ReqHeader().SetNoCache(); }
    void AddPragma(const Chaine& name, const Chaine& value) { ReqHeader().AddPragma(name, value); }
    void AddUserAgent(const Chaine& name, const Chaine& version)
    {
        ReqHeader().AddUserAgent(name, version);
    }
    /// The product token of the library stays last.
    void SetUserAgent(const Chaine& name, const Chaine& version);
    void SetContentEncoding(const Chaine& value) { ReqHeader().SetContentEncoding(value); }
    void SetContentType(const Chaine& type, EInetEncodedBuffer::eType encoding)
    {
        ReqHeader().SetContentType(type, encoding);
    }
    void SetContentTypeXML(EInetEncodedBuffer::eType encoding)
    {
        ReqHeader().SetContentTypeXML(encoding);
    }
    void SetFrom(const Chaine& value) { ReqHeader().SetFrom(value); }
    void SetIfModifiedSince(const ETimeStamp& stamp) { ReqHeader().SetIfModifiedSince(stamp); }
    void SetReferer(const EInetURL& url) { ReqHeader().SetReferer(url); }
    void SetSOAPAction(const Chaine& action) { ReqHeader().SetSOAPAction(action); }
    void SetSOAPAction(const EInetURL& url) { ReqHeader().SetSOAPAction(url); }
    void SetSOAPAction(const char* action) { ReqHeader().SetSOAPAction(action); }

    /// All four time-outs of the request, in milliseconds.
    void SetTimeOut(unsigned int value);

    // Exchanges (all block the calling thread)
    /// Sends the header and announces a body of `length` bytes; give the stream back to
    /// EndSend.
    EWinHTTPRequestOStream* BeginSend(std::uint64_t length, EInetEncodedBuffer::eType encoding);
    /// Destroys `body` and waits for the response header.
    void EndSend(EWinHTTPRequestOStream* body);
    /// The reply body (sending the request with its document and receiving the response
    /// first when needed); give it back to CloseRecv.
    EWinHTTPRequestIStream* BeginRecv();
    void CloseRecv(EWinHTTPRequestIStream* body);
    /// Sends the request with its document and receives the response header. With
    /// `mustSucceed`, a status other than 2xx throws EInetHTTPStatusException.
    void Exec(bool mustSucceed);
    /// The same, then writes the reply body into the file `path`. With `onlyIfSuccess`, a
    /// status other than 2xx returns false and creates no file.
    bool ExecTo(const Chaine& path, bool mustSucceed, bool onlyIfSuccess);

    // The reply, read from the service at each call
    EHTTPStatusLine ReplyStatus() const { return m_request->QueryReplyStatus(); }
    EHTTPHeader ReplyHeader() const { return m_request->QueryHeader(); }
    bool IsReplyInformation() const { return ReplyStatus().IsInformation(); }
    bool IsReplySuccess() const { return ReplyStatus().IsSuccess(); }
    bool IsReplyRedirect() const { return ReplyStatus().IsRedirect(); }
    bool IsReplyClientErr() const { return ReplyStatus().IsClientErr(); }
    bool IsReplyServerErr() const { return ReplyStatus().IsServerErr(); }
    std::uint64_t ContentLength() const { return ReplyHeader().ContentLength(); }
    Chaine ContentEncoding() const { return ReplyHeader().ContentEncoding(); }
    EInetURL ContentLocation() const { return ReplyHeader().ContentLocation(); }
    EMimeHeaderLineContentType ContentType() const { return ReplyHeader().ContentType(); }
    ETimeStamp Date() const { return ReplyHeader().Date(); }
    ETimeStamp Expires() const { return ReplyHeader().Expires(); }
    ETimeStamp LastModified() const { return ReplyHeader().LastModified(); }
    EInetURL Location() const { return ReplyHeader().Location(); }
    Chaine Server() const { return ReplyHeader().Server(); }
    EHTTPMethodSet Allow() const { return ReplyHeader().Allow(); }
    bool HasNoCache() const { return ReplyHeader().HasNoCache(); }
    bool IsContentTypeXML() const { return ReplyHeader().IsContentTypeXML(); }

private:
    void SendDocument();

    EWinHTTPRequest* m_request = nullptr;
    EMimeDocFormData m_doc;
    bool m_responseReceived = false;
    bool m_sent = false;  // BeginSend called for the current request
};

/// Writes one request body in a scope: BeginSend on construction, EndSend on destruction.
class NORVIKINET_API CSendWinHTTPClient {
public:
    CSendWinHTTPClient(EWinHTTPClient* client, std::uint64_t length,
                       EInetEncodedBuffer::eType encoding);
    /// Ends `size` when it is still open, and announces its count and encoding.
    CSendWinHTTPClient(EWinHTTPClient* client, EInetComputeSizeOStream& size);
    CSendWinHTTPClient(const CSendWinHTTPClient&) = delete;
    CSendWinHTTPClient& operator=(const CSendWinHTTPClient&) = delete;
    /// EndSend; a failure while unwinding from another one is left out.
    ~CSendWinHTTPClient() noexcept(false);

    EWinHTTPRequestOStream& Stream() { return *m_stream; }
    operator EWinHTTPRequestOStream&() { return *m_stream; }  // NOLINT: adaptor

private:
    EWinHTTPClient* m_client;
    EWinHTTPRequestOStream* m_stream;
};

/// Reads one reply body in a scope: BeginRecv on construction, CloseRecv on destruction.
class NORVIKINET_API CRecvWinHTTPClient {
public:
    explicit CRecvWinHTTPClient(EWinHTTPClient* client);
    CRecvWinHTTPClient(const CRecvWinHTTPClient&) = delete;
    CRecvWinHTTPClient& operator=(const CRecvWinHTTPClient&) = delete;
    ~CRecvWinHTTPClient();

    EWinHTTPRequestIStream& Stream() { return *m_stream; }
    operator EWinHTTPRequestIStream&() { return *m_stream; }  // NOLINT: adaptor

private:
    EWinHTTPClient* m_client;
    EWinHTTPRequestIStream* m_stream;
};

}  // namespace norvik
