// Writing a response: status line, header, body, whole or streamed.
#include <norvikinet/http_server/EHTTPSendResponse.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/ETimeStamp.h>
#include <norvikinet/foundation/detail/LastMade.h>
#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetOStream.h>
#include <norvikinet/url/EInetURL.h>

#include <stdexcept>

namespace norvik {

EHTTPSendResponse::EHTTPSendResponse(EHTTPStatusLine::StatusCode code, EHTTP::Version version,
                                     const Chaine& reason)
    : m_status(EHTTPStatusLine::NoCode, EHTTP::HTTP11, Chaine())
{
    m_status.Set(code, version, reason);
    m_doc.SetFormDataMode(false);
    Header().SetDate();
    AddTesselServer();
}

EHTTPSendResponse::~EHTTPSendResponse() = default;

void EHTTPSendResponse::SetStatus(EHTTPStatusLine::StatusCode code, EHTTP::Version version,
                                  const Chaine& reason)
{
    m_status.Set(code, version, reason);
}

bool EHTTPSendResponse::HasContentType() const
{
    return Header().Exist("Content-Type");
}

EInetOStream& EHTTPSendResponse::OutStream(EInetOStream* stream) const
{
    EInetOStream* out = stream != nullptr ? stream : m_default;
    if (out == nullptr) throw std::logic_error("EHTTPSendResponse: no output stream");
    return *out;
}

void EHTTPSendResponse::SetAllow(const PTableau<Chaine>& methods)
{
    EHTTPMethodSet set;
    for (int i = 0; i < methods.GetSize(); ++i) set.Add(methods[i]);
    Header().SetAllow(set);
}
void EHTTPSendResponse::SetAllow(const Chaine& methods)
{
    Header().SetAllow(methods);
}
void EHTTPSendResponse::SetConnection(const Chaine& value)
{
    Header().SetConnection(value);
}
void EHTTPSendResponse::SetContentLocation(const EInetURL& url)
{
    Header().SetContentLocation(url);
}
void EHTTPSendResponse::SetContentType(const Chaine& type, EInetEncodedBuffer::eType encoding)
{
    Header().SetContentType(type, encoding);
}
void EHTTPSendResponse::SetContentTypeHTML()
{
    Header().SetContentTypeHTML();
}
void EHTTPSendResponse::SetContentTypeXML(EInetEncodedBuffer::eType encoding)
{
    Header().SetContentTypeXML(encoding);
}
void EHTTPSendResponse::SetDate(const ETimeStamp& stamp)
{
    Header().SetDate(stamp);
}
void EHTTPSendResponse::SetDate()
{
    Header().SetDate();
}
void EHTTPSendResponse::SetExpires(const ETimeStamp& stamp)
{
    Header().SetExpires(stamp);
}
void EHTTPSendResponse::SetExpired()
{
    Header().SetExpired();
}
void EHTTPSendResponse::SetLocation(const EInetURL& url)
{
    Header().SetLocation(url);
}
void EHTTPSendResponse::SetNoCache()
{
    Header().SetNoCache();
}
void EHTTPSendResponse::AddServer(const Chaine& name, const Chaine& version)
{
    Header().AddServer(name, version);
}

namespace {

const Chaine& ProductVersion()
{
    // Formatted once: every response carries it.
    static const Chaine version = Chaine::Format(
        "%d.%d.%d.%d", EHTTPSendResponse::kProductVersion[0], EHTTPSendResponse::kProductVersion[1],
        EHTTPSendResponse::kProductVersion[2], EHTTPSendResponse::kProductVersion[3]);
    return version;
}

}  // namespace

void EHTTPSendResponse::SetServer(const Chaine& name, const Chaine& version)
{
    // The Server value that SetServer and AddTesselServer leave depends on the name and
    // version alone; a server gives the same ones to every response, so each thread keeps
    // the last result and stores it as the two steps would.
    thread_local detail::LastMade<EMimeHeaderLine, Chaine, Chaine> last;
    const EMimeHeaderLine& line = last.Get(
        [&] {
            EHTTPHeader steps;
            steps.SetServer(name, version);
            steps.AddServer(kProductName, ProductVersion());
            return steps.Get(Chaine(EMimeHeaderLineServer::DefaultName()), 0);
        },
        name, version);
    Header().SetValue(line.Name(), line.Values());
}

void EHTTPSendResponse::AddTesselServer()
{
    // Without a Server line yet (a new response), the product token is a line of its own:
    // each thread keeps it made.
    thread_local const EMimeHeaderLine alone = [] {
        EHTTPHeader steps;
        steps.AddServer(kProductName, ProductVersion());
        return steps.Get(Chaine(EMimeHeaderLineServer::DefaultName()), 0);
    }();
    EHTTPHeader& header = Header();
    if (!header.Exist(alone.Name())) {
        header.Add(alone);
        return;
    }
    header.AddServer(kProductName, ProductVersion());
}

void EHTTPSendResponse::SendResponse(EInetOStream* stream) const
{
    if (Version() == EHTTP::HTTP09) return;
    // The line depends on the code, version and reason alone, and a server sends the same
    // one again and again: each thread keeps the last one made.
    thread_local detail::LastMade<Chaine, EHTTPStatusLine::StatusCode, EHTTP::Version, Chaine> last;
    OutStream(stream).Send(last.Get(
        [&] {
            Chaine line = m_status.AsChaine();
            line += "\r\n";
            return line;
        },
        m_status.Code(), m_status.Version(), m_status.Msg()));
}

void EHTTPSendResponse::SendHeader(EInetOStream* stream) const
{
    if (Version() == EHTTP::HTTP09) return;
    EInetOStream& out = OutStream(stream);
    // The document writes its header and the empty line that ends it; the default type
    // must come before that line, or it would become the body's first bytes.
    Chaine text;
    {
        EInetChaineOStream capture(text, out.GetEncoding());
        m_doc.SendTo(capture, EMimePart::kHeader | EMimePart::kHeaderOnly);
    }
    if (m_doc.Size() == 1 && !HasContentType() && text.EndsWith("\r\n")) {
        text.Insert(text.GetLength() - 2, "Content-Type: text/html\r\n");
    }
    out.Send(text);
}

void EHTTPSendResponse::SendAll(EInetOStream* stream) const
{
    EInetOStream& out = OutStream(stream);
    const bool oneWrite = m_onlyHead || m_doc.Size() == 1;
    if (oneWrite) out.BeginBuffering();
    try {
        SendResponse(&out);
        unsigned long flags = EMimePart::kHeader | EMimePart::kPartFlag;
        if (m_onlyHead) flags |= EMimePart::kHeaderOnly;
        if (Version() == EHTTP::HTTP09) flags = 0;
        m_doc.SendTo(out, flags);
    } catch (...) {
        if (oneWrite) out.EndBuffering();
        throw;
    }
    if (oneWrite) out.EndBuffering();
}

EInetLimitedLengthFOStream* EHTTPSendResponse::BeginSend(std::uint64_t length, EInetOStream* stream)
{
    EInetOStream& out = OutStream(stream);
    Header().Remove("Content-Length");
    Header().Add("Content-Length", Chaine::Format("%llu", static_cast<unsigned long long>(length)));
    SendResponse(&out);
    SendHeader(&out);
    return new EInetLimitedLengthFOStream(out, m_onlyHead ? 0 : length);
}

void EHTTPSendResponse::SendDoc(EInetLimitedLengthFOStream* body)
{
    if (m_onlyHead || body == nullptr) return;
    m_doc.SendTo(*body, 0);
}

void EHTTPSendResponse::EndSend(EInetLimitedLengthFOStream* body)
{
    delete body;
}

}  // namespace norvik
