// EHTTPSendResponse: one HTTP response, its status line and its document (header and body,
// an EMimeDocFormData in plain mode), written to an output stream whole (SendAll) or with
// a body streamed by the caller (BeginSend, EndSend). Every header carries the Date line and
// the product token "NorvikTessel/19.0.1006.0" after the application's own Server token.
// With the header-only flag (HEAD) no body byte is sent. Each send takes a stream, or uses
// the default stream when given null; none is owned. Sending throws what the stream throws.
// One thread.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/foundation/PTableau.h>
#include <norvikinet/mime/EHTTP.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>

#include <cstdint>

namespace norvik {

class EInetOStream;
class EInetLimitedLengthFOStream;
class EInetURL;
class ETimeStamp;

class NORVIKINET_API EHTTPSendResponse {
public:
    /// The product token added to every Server line.
    static constexpr const char* kProductName = "NorvikTessel";
    static constexpr int kProductVersion[4] = {19, 0, 1006, 0};

    explicit EHTTPSendResponse(EHTTPStatusLine::StatusCode code = EHTTPStatusLine::OK,
                               EHTTP::Version version = EHTTP::HTTP11,
                               const Chaine& reason = Chaine());
    virtual ~EHTTPSendResponse();
    EHTTPSendResponse(const EHTTPSendResponse&) = delete;
    EHTTPSendResponse& operator=(const EHTTPSendResponse&) = delete;

    bool OnlyHead() const noexcept { return m_onlyHead; }
    void SetOnlyHead(bool onlyHead) noexcept { m_onlyHead = onlyHead; }
    EHTTPStatusLine& Status() noexcept { return m_status; }
    const EHTTPStatusLine& Status() const noexcept { return m_status; }
    void SetStatus(EHTTPStatusLine::StatusCode code, EHTTP::Version version, const Chaine& reason);
    EHTTP::Version Version() const noexcept { return m_status.Version(); }
    EMimeDocFormData& Doc() noexcept { return m_doc; }
    const EMimeDocFormData& Doc() const noexcept { return m_doc; }
    /// The response header (the document's).
    EHTTPHeader& Header() { return m_doc.Header(); }
    const EHTTPHeader& Header() const { return m_doc.Header(); }
    bool HasContentType() const;
    EInetOStream* DefaultStream() const noexcept { return m_default; }
    void SetDefaultStream(EInetOStream* stream) noexcept { m_default = stream; }

    // The header's own setters.
    void SetAllow(const PTableau<Chaine>& methods);
    void SetAllow(const Chaine& methods);
    void SetConnection(const Chaine& value);
    void SetContentLocation(const EInetURL& url);
    void SetContentType(const Chaine& type, EInetEncodedBuffer::eType encoding);
    void SetContentTypeHTML();
    void SetContentTypeXML(EInetEncodedBuffer::eType encoding);
    void SetDate(const ETimeStamp& stamp);
    void SetDate();
    void SetExpires(const ETimeStamp& stamp);
    void SetExpired();
    void SetLocation(const EInetURL& url);
    void SetNoCache();
    void AddServer(const Chaine& name, const Chaine& version);
    /// The application's Server token, then the product token.
    void SetServer(const Chaine& name, const Chaine& version);

    /// The status line and its line end (nothing for HTTP/0.9), in one write.
    void SendResponse(EInetOStream* stream = nullptr) const;
    /// The header and the one empty line that ends it (nothing for HTTP/0.9), in one write;
    /// a one-part document without a Content-Type says "text/html".
    void SendHeader(EInetOStream* stream = nullptr) const;
    /// The whole response: status line, header (with the body's Content-Length unless the
    /// header has one) and body (not with the header-only flag).
    void SendAll(EInetOStream* stream = nullptr) const;
    /// Sends the status line and the header with Content-Length `length`, and returns the
    /// stream the body is written into (limited to `length`, or to 0 bytes with the
    /// header-only flag). Give it back with EndSend.
    EInetLimitedLengthFOStream* BeginSend(std::uint64_t length, EInetOStream* stream = nullptr);
    /// Writes the document's body into `body` (nothing with the header-only flag).
    void SendDoc(EInetLimitedLengthFOStream* body);
    void EndSend(EInetLimitedLengthFOStream* body);

    /// Adds the product token to the Server line; every constructor and SetServer call it.
    void AddTesselServer();

private:
    EInetOStream& OutStream(EInetOStream* stream) const;

    bool m_onlyHead = false;
    EHTTPStatusLine m_status;
    EMimeDocFormData m_doc;
    EInetOStream* m_default = nullptr;
};

}  // namespace norvik
