// EHTTPReadRequest: reads one HTTP request from an input stream (in the server, the socket
// stream of the connection) in three stages: the request line, the header, the body. A line
// is refused (ExceptionBadRequestLineTooLong) when no line end lies within its first 4096
// bytes; a request line not of two or three parts is refused (ExceptionBadRequest). Every
// wait for request bytes lasts at most 5 seconds (EInetWinErrStreamException, code 1460,
// when it runs out). The stream is not owned and must outlive the object. One thread.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/mime/EHTTP.h>
#include <norvikinet/mime/EHTTPHeader.h>

#include <cstdint>

namespace norvik {

class EInetIStream;
class EInetLimitedLengthFIStream;

class NORVIKINET_API EHTTPReadRequest {
public:
    /// A malformed request line (no message: id 0).
    class NORVIKINET_API ExceptionBadRequest : public EInetHTTPException {
    public:
        ExceptionBadRequest();
    };
    /// A line without a line end within its first kMaxLineLength bytes.
    class NORVIKINET_API ExceptionBadRequestLineTooLong : public ExceptionBadRequest {
    public:
        ExceptionBadRequestLineTooLong();
    };
    /// A body longer than the limit set with SetMaxBodyLength (no message: id 0).
    class NORVIKINET_API ExceptionRequestTooLarge : public EInetHTTPException {
    public:
        ExceptionRequestTooLarge();
    };

    /// The longest line: its end must lie within this many bytes.
    static constexpr unsigned int kMaxLineLength = 4096;
    /// How long each wait for request bytes lasts, in seconds.
    static constexpr unsigned int kReceiveWaitSeconds = 5;
    /// The system error a wait that ran out reports (the time-out error).
    static constexpr unsigned long kTimeoutError = 1460;
    /// The body length without a Content-Length line for a POST: up to the end of input.
    static constexpr std::uint64_t kUntilEnd = 0xFFFFFFFFu;
    /// The largest Content-Length taken as it is.
    static constexpr std::uint64_t kMaxContentLength = 0xFFFFFFFEu;

    /// The stages: nothing read, request line read, header read, finished (body taken or the
    /// connection ended).
    enum Stage : std::int32_t { kNothing = 0, kRequestLine = 1, kHeader = 2, kFinished = 3 };

    explicit EHTTPReadRequest(EInetIStream& input);
    virtual ~EHTTPReadRequest();
    EHTTPReadRequest(const EHTTPReadRequest&) = delete;
    EHTTPReadRequest& operator=(const EHTTPReadRequest&) = delete;

    /// Back to stage 0 with empty fields (the stream's unread bytes stay).
    void Reset();
    /// Reads the request line: method, URI and version. Throws the two exceptions above, or
    /// the time-out; stage 1 (3 when the connection ended).
    void ExtractRequestLine();
    /// Reads the header lines up to the empty line (the request line first at stage 0;
    /// nothing for HTTP/0.9 or at stage 3).
    void ExtractHeader();
    /// Reads the whole body into Body(), never past the end of what the client sent. Throws
    /// ExceptionRequestTooLarge, having kept nothing, when the client sends more than the
    /// maximum body length (a POST without Content-Length runs to the end of input).
    void ExtractAll();
    /// The body as a stream limited to its length (the header is read first), and to one byte
    /// more than the maximum body length, so that a reader can tell a body that is too long;
    /// null at stage 3. Give it back with ReleaseBodyStream, which ends the request (stage 3).
    EInetLimitedLengthFIStream* AllocBodyStream();
    void ReleaseBodyStream(EInetLimitedLengthFIStream* stream);

    std::int32_t Stage() const noexcept { return m_stage; }
    bool HasRequestLine() const noexcept { return m_stage != kNothing; }
    bool HasHeader() const noexcept { return m_stage > kRequestLine; }
    bool HasBody() const noexcept { return m_stage > kHeader; }
    const Chaine& Method() const noexcept { return m_method; }
    const Chaine& URI() const noexcept { return m_uri; }
    EHTTP::Version Version() const noexcept { return m_version; }
    const EHTTPHeader& Header() const noexcept { return m_header; }
    EHTTPHeader& Header() noexcept { return m_header; }
    const Chaine& Body() const noexcept { return m_body; }

    /// How long each wait for request bytes lasts (kReceiveWaitSeconds unless set; at least
    /// 1 second), so that a server can shorten or lengthen its patience with slow clients.
    void SetReceiveWait(unsigned int seconds) noexcept { m_wait = seconds > 0 ? seconds : 1; }
    unsigned int ReceiveWaitSeconds() const noexcept { return m_wait; }

    /// The most body bytes taken (kUnlimitedBody unless set): what is actually read counts,
    /// whatever the Content-Length says, so that a client cannot make the reader buffer
    /// without end.
    static constexpr std::uint64_t kUnlimitedBody = ~std::uint64_t{0};
    void SetMaxBodyLength(std::uint64_t length) noexcept { m_maxBody = length; }
    std::uint64_t MaxBodyLength() const noexcept { return m_maxBody; }

private:
    Chaine ExtractNextLine();
    /// Waits at most `seconds` for input and reads once; false when the connection ended.
    static bool ReceiveWait(EInetIStream& input, unsigned int seconds);
    std::uint64_t BodyLength() const;

    EInetIStream& m_input;
    std::int32_t m_stage = kNothing;
    Chaine m_method;
    Chaine m_uri;
    EHTTP::Version m_version = EHTTP::HTTP11;
    EHTTPHeader m_header;
    Chaine m_body;
    unsigned int m_wait = kReceiveWaitSeconds;
    std::uint64_t m_maxBody = kUnlimitedBody;
};

}  // namespace norvik
