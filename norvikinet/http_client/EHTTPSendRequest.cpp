// Writing one HTTP request: request line, header, length-limited body.
#include <norvikinet/http_client/EHTTPSendRequest.h>

#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>
#include <norvikinet/streams/EInetOStream.h>

namespace norvik {

namespace {

// The first Negotiate step is short and goes out without any Content-Length line.
constexpr int kShortNegotiateLength = 90;
// Limits what SendTo writes to the header; SendDoc passes 0 instead, so the body goes out
// separately, through the length-limited stream.
constexpr unsigned long kHeaderFlags = EMimePart::kHeader | EMimePart::kHeaderOnly;

}  // namespace

EHTTPSendRequest::EHTTPSendRequest(const EInetURL& url, const Chaine& method, bool usingProxy,
                                   EHTTP::Version version)
    : m_method(method), m_version(version), m_url(url), m_usingProxy(usingProxy)
{
    m_doc.SetFormDataMode(false);
    PrepareHeader();
}

EHTTPSendRequest::~EHTTPSendRequest() = default;

Chaine EHTTPSendRequest::ProductVersion()
{
    return Chaine::Format("%d.%d.%d.%d", kProductVersion[0], kProductVersion[1], kProductVersion[2],
                          kProductVersion[3]);
}

// Works from m_url, so the URL must be stored before this runs. It is called by the constructor
// and by Reset; with kKeepAllPrepare these setters run over a header that already has lines.
void EHTTPSendRequest::PrepareHeader()
{
    EHTTPHeader& header = Header();
    header.SetHost(m_url);
    header.SetBasicAuthorization(m_url);
    header.SetDate();
    header.AddUserAgent(kProductName, ProductVersion());
}

void EHTTPSendRequest::Reset(const EInetURL& url, const Chaine& method, ResetFlags flags)
{
    m_url = url;
    m_method = method;
    // kKeepHeader passes true and keeps the header, kResetAll passes false and empties it.
    // kKeepAll matches neither this test nor the next, so only URL and method change.
    if (flags == kResetAll || flags == kKeepHeader) m_doc.Reset(flags == kKeepHeader);
    if (flags == kResetAll || flags == kKeepAllPrepare) PrepareHeader();
}

void EHTTPSendRequest::Reset(const EInetURL& url, bool usingProxy, const Chaine& method,
                             ResetFlags flags)
{
    m_usingProxy = usingProxy;
    Reset(url, method, flags);
}

void EHTTPSendRequest::SendRequest(EInetOStream& out) const
{
    Chaine line = m_method + " " + (m_usingProxy ? m_url.AsChaine(false, true) : m_url.Path(true));
    // HTTP/0.9 gets no version word at all; every value other than HTTP10 and HTTP09 is written as
    // 1.1.
    if (m_version == EHTTP::HTTP10) {
        line += " HTTP/1.0";
    } else if (m_version != EHTTP::HTTP09) {
        line += " HTTP/1.1";
    }
    out.Send(line);
    out.SendEol(false);
}

void EHTTPSendRequest::SendHeader(EInetOStream& out) const
{
    if (m_version == EHTTP::HTTP09) return;
    unsigned long flags = kHeaderFlags;
    const EHTTPHeader& header = Header();
    const Chaine name = EMimeHeaderLineAuthorization::DefaultName();
    if (header.Exist(name)) {
        const EMimeHeaderLineAuthorization authorization(header[name]);
        // The limit is strict: a Negotiate value of 89 characters drops the Content-Length line,
        // one of 90 keeps it. The flag affects this output only; the line stays in the document's
        // header.
        if (authorization.Method() == "Negotiate" &&
            authorization.Value().GetLength() < kShortNegotiateLength) {
            flags |= EMimePart::kNoContentLength;
        }
    }
    m_doc.SendTo(out, flags);
    out.SendEol(false);
}

EInetLimitedLengthFOStream* EHTTPSendRequest::BeginSend(EInetOStream& out, std::uint64_t length)
{
    const EMimeHeaderLineContentLength contentLength(length);
    // Must come before SendHeader, which writes whatever the header then holds. The value stays in
    // the header after the send.
    Header().SetValue(contentLength.Name(), contentLength.Values());
    {
        // The request line and the header leave in one write.
        EInetOStreamUseBuffer buffer(out);
        SendRequest(out);
        SendHeader(out);
    }
    return new EInetLimitedLengthFOStream(out, length);
}

void EHTTPSendRequest::SendDoc(EInetLimitedLengthFOStream* body)
{
    if (body != nullptr) m_doc.SendTo(*body, 0);
}

void EHTTPSendRequest::EndSend(EInetLimitedLengthFOStream* body)
{
    delete body;
}

void EHTTPSendRequest::SetKeepAlive()
{
    // HTTP/1.0 closes the connection after a reply unless asked otherwise, while HTTP/1.1 keeps it
    // open by default, so only 1.0 needs the line.
    if (m_version == EHTTP::HTTP10) Header().SetConnection("Keep-Alive");
}

void EHTTPSendRequest::RemoveKeepAlive()
{
    if (m_version == EHTTP::HTTP10) Header().Remove(EMimeHeaderLineConnection::DefaultName());
}

bool EHTTPSendRequest::HasKeepAlive() const
{
    return m_version == EHTTP::HTTP10 && Header().Connection() == "Keep-Alive";
}

void EHTTPSendRequest::SetUserAgent(const Chaine& name, const Chaine& version)
{
    Header().SetUserAgent(name, version);
    Header().AddUserAgent(kProductName, ProductVersion());
}

}  // namespace norvik
