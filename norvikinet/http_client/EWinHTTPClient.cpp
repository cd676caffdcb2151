// EWinHTTPClient, its two streams over a request and the two scope adaptors.
#include <norvikinet/http_client/EWinHTTPClient.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/http_client/EHTTPSendRequest.h>
#include <norvikinet/http_client/detail/DownloadFile.h>
#include <norvikinet/http_client/detail/EndOfScope.h>
#include <norvikinet/mime/EInetHTTPExceptions.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/CFileException.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace norvik {

// ---------------------------------------------------------------------------------------------
// Streams

EWinHTTPRequestIStream::EWinHTTPRequestIStream(EWinHTTPRequest* request)
    : m_request(request), m_length(kUnknownLength), m_remaining(kUnknownLength)
{
    // The reference is taken before the header is queried. When the constructor throws, the
    // destructor does not run, so the catch block has to give the reference back.
    m_request->AddRef();
    try {
        if (m_request->HasHeader(platform::kHttpQueryContentLength))
            m_length = m_request->QueryHeaderNumber(platform::kHttpQueryContentLength);
    } catch (...) {
        m_request->Release();
        throw;
    }
    // Without a Content-Length this stays kUnknownLength, which Read treats as a marker and not as
    // a count.
    m_remaining = m_length;
}

EWinHTTPRequestIStream::EWinHTTPRequestIStream(EWinHTTPRequest* request, std::uint64_t length)
    : m_request(request), m_length(length), m_remaining(length)
{
    m_request->AddRef();
}

EWinHTTPRequestIStream::~EWinHTTPRequestIStream()
{
    m_request->Release();
}

unsigned int EWinHTTPRequestIStream::GetBufferSize()
{
    // A length of 0 still asks for one byte, so that Read goes to the request and lets it report
    // the end. A body with a non-zero length that is used up returns 0 here.
    if (m_remaining == 0 && m_length == 0) return 1;
    return static_cast<unsigned int>(
        std::min<std::uint64_t>(m_remaining, std::numeric_limits<unsigned int>::max()));
}

unsigned int EWinHTTPRequestIStream::Read(unsigned char* buffer, unsigned int size)
{
    // With 100 bytes left and room for 4096, only 100 are requested. A length of 0 skips this
    // limit, which is what makes the one-byte request from GetBufferSize reach ReadData.
    if (m_length != 0) size = static_cast<unsigned int>(std::min<std::uint64_t>(size, m_remaining));
    if (size == 0) return 0;
    const auto count = static_cast<unsigned int>(m_request->ReadData(buffer, size));
    // A count of 0 is the end of the body, whatever was still expected. An unknown length is not
    // counted down, because subtracting would turn the marker into an ordinary number.
    if (count == 0)
        m_remaining = 0;
    else if (m_remaining != kUnknownLength)
        m_remaining -= std::min<std::uint64_t>(count, m_remaining);
    return count;
}

EWinHTTPRequestOStream::EWinHTTPRequestOStream(EWinHTTPRequest* request, std::uint64_t length,
                                               EInetEncodedBuffer::eType encoding)
    : EInetOStream(encoding), m_request(request), m_length(length)
{
    m_request->AddRef();
}

EWinHTTPRequestOStream::~EWinHTTPRequestOStream()
{
    m_request->Release();
}

bool EWinHTTPRequestOStream::Write(const unsigned char* data, unsigned int size)
{
    // With 10 bytes announced and 8 written, a block of 5 is cut to 2. Once nothing remains, n is
    // 0 and the request is not called.
    const auto n = static_cast<unsigned long>(std::min<std::uint64_t>(size, Remaining()));
    if (n != 0) m_written += m_request->WriteData(data, n);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The client

unsigned long EWinHTTPClient::FlagsFor(const EInetURL& url)
{
    unsigned long flags = platform::kHttpFlagRefresh;
    // An https URL speaks TLS on whatever port it names, as a known secure port does.
    if (url.IsKnownSecurePort() || url.Protocol(true).CompareNoCase("https") == 0)
        flags |= platform::kHttpFlagSecure;
    return flags;
}

EWinHTTPClient::EWinHTTPClient(const EInetURL& url, const Chaine& method, const EHTTPProxy& proxy)
{
    // As for the socket client: a single part is the body itself; SetFormDataMode turns
    // multipart form data on.
    m_doc.SetFormDataMode(false);
    // The reference from Alloc belongs to this constructor until the request exists, so it is
    // released on both paths: in the catch block and after success.
    EWinHTTPSession* session = EWinHTTPSession::Alloc(proxy);
    try {
        m_request = EWinHTTPRequest::Alloc(url, FlagsFor(url), session, method);
    } catch (...) {
        session->Release();
        throw;
    }
    // The request's connection holds the session.
    session->Release();
}

EWinHTTPClient::~EWinHTTPClient()
{
    if (m_request) m_request->Release();
}

void EWinHTTPClient::Reset(const EInetURL& url, const Chaine& method)
{
    // The new request is allocated before the old one is released, for two reasons: the session is
    // reached through the old request, and if Alloc throws, the client keeps its old request and
    // state.
    EWinHTTPRequest* next =
        EWinHTTPRequest::Alloc(url, FlagsFor(url), m_request->Session(), method);
    m_request->Release();
    m_request = next;
    // Both flags describe the current request, so they start again with the new one; otherwise
    // BeginRecv would neither send it nor wait for its response.
    m_responseReceived = false;
    m_sent = false;
}

EMimePartFile* EWinHTTPClient::AddReqDocFile(const Chaine& path, const Chaine& contentType,
                                             const Chaine& transferEncoding)
{
    return m_doc.AddFile(path, contentType, transferEncoding);
}

EMimePartBuffer* EWinHTTPClient::AddReqFormData(const Chaine& data, const Chaine& name,
                                                const Chaine& contentType,
                                                const Chaine& transferEncoding)
{
    return m_doc.AddFDData(data, name, contentType, transferEncoding);
}

EMimePartFile* EWinHTTPClient::AddReqFormDataFile(const Chaine& path, const Chaine& name,
                                                  const Chaine& contentType,
                                                  const Chaine& transferEncoding)
{
    return m_doc.AddFDFile(path, name, contentType, transferEncoding);
}

void EWinHTTPClient::SetUserAgent(const Chaine& name, const Chaine& version)
{
    ReqHeader().SetUserAgent(name, version);
    ReqHeader().AddUserAgent(EHTTPSendRequest::kProductName, EHTTPSendRequest::ProductVersion());
}

void EWinHTTPClient::SetTimeOut(unsigned int value)
{
    // The request takes signed values, so larger ones are cut to 2147483647 instead of turning
    // negative. The time-outs are set on the current request; Reset does not set them again on the
    // next one.
    const int ms = static_cast<int>(std::min<unsigned int>(value, 0x7FFFFFFF));
    m_request->SetTimeouts(ms, ms, ms, ms);
}

EWinHTTPRequestOStream* EWinHTTPClient::BeginSend(std::uint64_t length,
                                                  EInetEncodedBuffer::eType encoding)
{
    // No body bytes go with the header: the null pointer and 0 say so, and the length only
    // announces what the returned stream will carry.
    m_request->Send(nullptr, 0, static_cast<unsigned long>(length), ReqHeader());
    // Set only once Send has returned, so after a failed Send, BeginRecv still treats the request
    // as not sent.
    m_sent = true;
    return new EWinHTTPRequestOStream(m_request, length, encoding);
}

void EWinHTTPClient::EndSend(EWinHTTPRequestOStream* body)
{
    // The whole body must have been written by now, as the stream is gone before the wait for the
    // response starts. If ReceiveResponse throws, the stream is already destroyed and must not be
    // passed in again.
    delete body;
    m_request->ReceiveResponse();
    m_responseReceived = true;
}

EWinHTTPRequestIStream* EWinHTTPClient::BeginRecv()
{
    // A request not sent yet goes out with its document first, as the socket client does.
    if (!m_sent) SendDocument();
    // SendDocument has already received the response through EndSend. This branch serves a caller
    // who used BeginSend and whose response has not been received yet.
    if (!m_responseReceived) {
        m_request->ReceiveResponse();
        m_responseReceived = true;
    }
    // The stream's constructor looks up the reply's Content-Length, so the response header has to
    // be there first.
    return new EWinHTTPRequestIStream(m_request);
}

void EWinHTTPClient::CloseRecv(EWinHTTPRequestIStream* body)
{
    delete body;
}

// Settles the body length first, because BeginSend must announce it before any byte goes out, then
// writes the document and waits for the response header.
void EWinHTTPClient::SendDocument()
{
    const unsigned int length = m_doc.GetContentLength(2);
    std::uint64_t total = length;
    if (length == EMimePart::kUnknownLength) {
        // A part that cannot tell its size (or a body beyond 32 bits): counted by writing it.
        EInetComputeSizeOStream size(EInetEncodedBuffer::eWindows1252);
        // The same document is written with the same flags (0) here and in the real send below, so
        // the count matches the bytes that follow.
        m_doc.SendTo(size, 0);
        total = size.Size(true);
    }
    EWinHTTPRequestOStream* body = BeginSend(total, EInetEncodedBuffer::eWindows1252);
    try {
        // An empty document skips only the writing; BeginSend and EndSend still run, so a request
        // without a body is sent and answered.
        if (total != 0) m_doc.SendTo(*body, 0);
    } catch (...) {
        // Deletes the stream directly, since EndSend would go on to wait for a response to a body
        // that was cut short.
        delete body;
        throw;
    }
    EndSend(body);
}

void EWinHTTPClient::Exec(bool mustSucceed)
{
    SendDocument();
    if (!m_responseReceived) {
        m_request->ReceiveResponse();
        m_responseReceived = true;
    }
    if (mustSucceed) {
        // The check comes after the response header is in; the reply body is still unread when
        // this throws.
        const EHTTPStatusLine status = ReplyStatus();
        if (!status.IsSuccess()) throw EInetHTTPStatusException(status);
    }
}

bool EWinHTTPClient::ExecTo(const Chaine& path, bool mustSucceed, bool onlyIfSuccess)
{
    // With mustSucceed, a refused request throws here, before the file is created, so
    // onlyIfSuccess matters only when mustSucceed is false.
    Exec(mustSucceed);
    if (onlyIfSuccess && !ReplyStatus().IsSuccess()) return false;
    std::unique_ptr<platform::CFile> file = http_detail::CreateDownloadFile(path);
    std::unique_ptr<EWinHTTPRequestIStream> body(BeginRecv());
    try {
        // What the stream holds, then the rest straight from the transfer's buffers.
        if (!body->IsEmpty()) {
            // These bytes have already left the request, so they must reach the file before
            // ReadDataTo delivers the later ones.
            file->Write(body->Content(), body->ContentLength());
            body->Extract(EInetIStream::kAll);
        }
        m_request->ReadDataTo([&file](const void* data, std::size_t size) {
            file->Write(data, static_cast<unsigned int>(size));
        });
        // Closed inside the try block, so that a CFileException raised on closing is converted
        // like one raised on writing.
        file->Close();
    } catch (const platform::CFileException& e) {
        // release() gives up ownership before CloseRecv deletes the stream; with get() it would be
        // deleted twice. For other exceptions the unique_ptr does the deleting.
        CloseRecv(body.release());
        throw EInetFileStreamException(e);
    }
    CloseRecv(body.release());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Scope adaptors

CSendWinHTTPClient::CSendWinHTTPClient(EWinHTTPClient* client, std::uint64_t length,
                                       EInetEncodedBuffer::eType encoding)
    : m_client(client), m_stream(client->BeginSend(length, encoding))
{
}

namespace {

// Runs while the arguments of BeginSend are evaluated, so the count is final before the length is
// announced.
std::uint64_t EndedSize(EInetComputeSizeOStream& size)
{
    if (!size.IsClosed()) size.End();
    return size.Size();
}

}  // namespace

CSendWinHTTPClient::CSendWinHTTPClient(EWinHTTPClient* client, EInetComputeSizeOStream& size)
    : m_client(client), m_stream(client->BeginSend(EndedSize(size), size.GetEncoding()))
{
}

// Destructors are noexcept by default, and EndSend waits for the response, which can throw.
// Without noexcept(false) such a failure would end the program. The client must outlive this
// object.
CSendWinHTTPClient::~CSendWinHTTPClient() noexcept(false)
{
    http_detail::EndUnlessUnwinding([this] { m_client->EndSend(m_stream); });
}

CRecvWinHTTPClient::CRecvWinHTTPClient(EWinHTTPClient* client)
    : m_client(client), m_stream(client->BeginRecv())
{
}

// CloseRecv only deletes the stream and reads nothing more, so a body left half read is not
// drained here.
CRecvWinHTTPClient::~CRecvWinHTTPClient()
{
    m_client->CloseRecv(m_stream);
}

}  // namespace norvik
