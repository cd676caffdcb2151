// EHTTPReadResponse: reads one HTTP response from an input stream (not owned): the status
// line, the header, then the body as a stream limited to the Content-Length. Replies without
// a status line are HTTP/0.9; lines may end in CR LF, LF or a lone CR. Non-waiting reads
// return false when data has not arrived and go on from there at the next call. A reply whose
// Content-Length is not a number that fits, or whose Content-Length lines disagree, is
// refused (ExceptionBadContentLength), so that no byte past it is taken for its body.
// Throws what the input throws, EInetHTTPException msg::kHttpBadStatusLine for a malformed status
// line. One thread.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EHTTPStatusLine.h>

#include <cstdint>

namespace norvik {

class EInetIStream;
class EInetLimitedLengthFIStream;

class NORVIKINET_API EHTTPReadResponse {
public:
    /// The longest header line taken, and the largest header (curl's limits): a server that
    /// sends more is refused with ExceptionHeaderTooLarge instead of filling the memory.
    static constexpr unsigned int kMaxLineLength = 100 * 1024;
    static constexpr unsigned int kMaxHeaderSize = 300 * 1024;

    /// The reading state.
    enum State : std::int32_t {
        kNothingRead = 0,
        kStatusRead = 1,
        kHeaderRead = 2,  ///< also for a reply without header (HTTP/0.9)
        kInputEnded = 3,
    };

    /// Content-Length lines that are not a decimal number of 63 bits at most, or that give
    /// different numbers (message msg::kHttpBadStatusLine).
    class NORVIKINET_API ExceptionBadContentLength : public EInetHTTPException {
    public:
        ExceptionBadContentLength();
    };
    /// A header line or a header beyond the limits above (message msg::kHttpBadStatusLine).
    class NORVIKINET_API ExceptionHeaderTooLarge : public EInetHTTPException {
    public:
        ExceptionHeaderTooLarge();
    };

    explicit EHTTPReadResponse(EInetIStream& input);
    explicit EHTTPReadResponse(EInetIStream* input);
    /// The copy reads from the same input.
    EHTTPReadResponse(const EHTTPReadResponse&) = default;
    EHTTPReadResponse& operator=(const EHTTPReadResponse&) = default;
    virtual ~EHTTPReadResponse();

    /// Reads the status line (or sees an HTTP/0.9 reply); false, without waiting, when `wait`
    /// is false and the bytes have not arrived.
    bool ReadStatus(bool wait);
    /// Reads the status line when needed, then the header lines up to the empty line.
    bool ReadHeader(bool wait);
    bool HasStatus() const noexcept { return m_state >= kStatusRead; }
    bool HasHeader() const noexcept { return m_state >= kHeaderRead; }
    State GetState() const noexcept { return static_cast<State>(m_state); }
    /// For the next response on the same input: state 0, empty header; the status line
    /// stays until the next one is read.
    void Reset();

    /// The body: reads the header first when needed; limited to the Content-Length, or until
    /// the input ends without one (or with 0). Bytes after it stay in the input. Give it back
    /// to ReleaseFullBody. Throws ExceptionBadContentLength for a refused reply.
    EInetLimitedLengthFIStream* GetFullBody();
    /// Destroys `body` (nothing for null).
    void ReleaseFullBody(EInetLimitedLengthFIStream* body);

    const EHTTPStatusLine& Status() const noexcept { return m_status; }
    const EHTTPHeader& Header() const noexcept { return m_header; }

    // The header's getters of the same names.
    EHTTPMethodSet Allow() const { return m_header.Allow(); }
    Chaine AuthenticateChallenge(const Chaine& method) const
    {
        return m_header.AuthenticateChallenge(method);
    }
    Chaine AuthenticateRealm(const Chaine& method) const
    {
        return m_header.AuthenticateRealm(method);
    }
    Chaine ContentEncoding() const { return m_header.ContentEncoding(); }
    std::uint64_t ContentLength() const { return m_header.ContentLength(); }
    EInetURL ContentLocation() const { return m_header.ContentLocation(); }
    EMimeHeaderLineContentType ContentType() const { return m_header.ContentType(); }
    ETimeStamp Date() const { return m_header.Date(); }
    ETimeStamp Expires() const { return m_header.Expires(); }
    ETimeStamp LastModified() const { return m_header.LastModified(); }
    EInetURL Location() const { return m_header.Location(); }
    Chaine Server() const { return m_header.Server(); }
    PTableau<EMimeHeaderLineProxyAuthenticate> ProxyAuthenticate() const
    {
        return m_header.ProxyAuthenticate();
    }
    Chaine ProxyAuthenticateChallenge(const Chaine& method) const
    {
        return m_header.ProxyAuthenticateChallenge(method);
    }
    Chaine ProxyAuthenticateRealm(const Chaine& method) const
    {
        return m_header.ProxyAuthenticateRealm(method);
    }
    PTableau<EMimeHeaderLineWWWAuthenticate> WWWAuthenticate() const
    {
        return m_header.WWWAuthenticate();
    }
    bool HasBasicAuthenticate() const { return m_header.HasBasicAuthenticate(); }
    bool HasBasicProxyAuthenticate() const { return m_header.HasBasicProxyAuthenticate(); }
    bool HasNoCache() const { return m_header.HasNoCache(); }
    bool IsContentTypeXML() const { return m_header.IsContentTypeXML(); }

protected:
    /// Takes the next line, its line end (CR LF, LF or a lone CR) included; at the end of
    /// the input, what remains. False when `wait` is false and the line has not arrived.
    bool ReadLine(Chaine& line, bool wait);

private:
    bool WaitForData(bool wait);
    // Refuses a header whose Content-Length lines do not give one number that fits.
    void CheckContentLength();

    EInetIStream* m_input;
    std::int32_t m_state = kNothingRead;
    EHTTPStatusLine m_status;
    EHTTPHeader m_header;
    // The bytes of header lines taken for this response.
    unsigned int m_headerBytes = 0;
    bool m_refused = false;
};

}  // namespace norvik
