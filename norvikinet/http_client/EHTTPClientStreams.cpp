// The client's connection with progress and carbon copies, and the upload watcher.
#include <norvikinet/http_client/detail/EHTTPClientStreams.h>

#include <norvikinet/http_client/EHTTPReadResponse.h>
#include <norvikinet/mime/EInetHTTPExceptions.h>
#include <norvikinet/platform/CFileException.h>
#include <norvikinet/platform/Socket.h>
#include <norvikinet/platform/UserNotice.h>

#include <algorithm>

namespace norvik {

// The base starts without a socket; the name lookup and the connect happen in the body, so that a
// progress step can come before each. A progress call may throw to abandon the exchange, and then
// no object exists and no request byte has been sent.
EHTTPClient::CHTTPSocketIOStream::CHTTPSocketIOStream(EHTTPClient* owner, const Chaine& server,
                                                      unsigned short port, unsigned int seconds,
                                                      EInetEncodedBuffer::eType encoding,
                                                      const Chaine& carbonIn,
                                                      const Chaine& carbonOut)
    : EInetSocketIOStream(kNoSocket, seconds, 0, encoding), m_owner(owner)
{
    m_owner->CallProgress(eStepResolve, 0, 0);
    platform::SockAddrStorage address;
    GetSockAddr(address.Get(), server, port);
    m_owner->CallProgress(eStepConnect, 0, 0);
    Connect(address.Get());
    // The carbon files come last, so an exception from a progress call, the lookup or the connect
    // leaves before either file is created or emptied.
    m_carbonIn = OpenCarbon(carbonIn);
    m_carbonOut = OpenCarbon(carbonOut);
}

EHTTPClient::CHTTPSocketIOStream::~CHTTPSocketIOStream()
{
    // The carbon files are closed (and stay on disk); their errors are of no consequence.
    for (auto* file : {&m_carbonIn, &m_carbonOut})
        if (*file) (*file)->Abort();
}

// A null result stands both for "no copy wanted" and for "could not be opened"; CopyTo takes null
// as nothing to do, so Read and Write need no test of their own.
std::unique_ptr<platform::CFile> EHTTPClient::CHTTPSocketIOStream::OpenCarbon(const Chaine& path)
{
    if (path.IsEmpty()) return nullptr;
    // A copy of the traffic holds credentials in the clear: the owner's eyes only.
    auto file = std::make_unique<platform::CFile>();
    platform::CFileException error;
    if (!file->Open(path,
                    platform::CFile::modeCreate | platform::CFile::modeWrite |
                        platform::CFile::shareDenyWrite | platform::CFile::modeNoInherit |
                        platform::CFile::modePrivate,
                    &error)) {
        platform::DebugOutput("EHTTPClient: no carbon copy into " + path);
        return nullptr;
    }
    return file;
}

void EHTTPClient::CHTTPSocketIOStream::CopyTo(std::unique_ptr<platform::CFile>& file,
                                              const void* data, unsigned int size) noexcept
{
    if (!file || size == 0) return;
    try {
        file->Write(data, size);
    } catch (...) {
        // A carbon copy that cannot be written is left out; the exchange goes on.
    }
}

// The count restarts only when the length changes. With 400 of 1000 bytes sent, setting 1000 again
// goes on from 400, while setting another length starts at 0.
void EHTTPClient::CHTTPSocketIOStream::SetSendLength(std::uint64_t length) noexcept
{
    if (length != m_sendLength) m_sent = 0;
    m_sendLength = length;
}

void EHTTPClient::CHTTPSocketIOStream::SetReceiveLength(std::uint64_t length) noexcept
{
    if (length != m_receiveLength) m_received = 0;
    m_receiveLength = length;
}

unsigned int EHTTPClient::CHTTPSocketIOStream::GetBufferSize()
{
    return kMaxReadSize;
}

bool EHTTPClient::CHTTPSocketIOStream::WaitForData(unsigned int seconds)
{
    // Bytes in the read-ahead have already left the socket, so asking the socket alone would
    // report nothing while data is waiting here.
    return m_aheadBegin < m_aheadEnd || EInetSocketIStream::WaitForData(seconds);
}

// Serves the read-ahead first, then the socket. The carbon copy is written when bytes leave the
// socket, so bytes handed out later from the read-ahead are not copied twice.
unsigned int EHTTPClient::CHTTPSocketIOStream::Read(unsigned char* buffer, unsigned int size)
{
    const bool known = m_receiveLength != kUnknownLength;
    if (known)
        m_owner->CallProgress(eStepReadBody, std::min(m_received, m_receiveLength),
                              m_receiveLength);
    unsigned int count = 0;
    if (m_aheadBegin < m_aheadEnd) {
        // May return less than asked for: with 300 bytes waiting and a size of 1000 it gives 300
        // and leaves the socket alone, so it cannot block.
        count = std::min(size, m_aheadEnd - m_aheadBegin);
        std::memcpy(buffer, m_ahead.get() + m_aheadBegin, count);
        m_aheadBegin += count;
    } else if (size >= kReadAhead) {
        // A caller with enough room receives directly into its own buffer. This branch runs only
        // when the read-ahead is empty, so the byte order holds.
        count = EInetSocketIStream::Read(buffer, size);
        CopyTo(m_carbonIn, buffer, count);
    } else {
        // One large receive; what the caller has no room for waits here, in order.
        if (!m_ahead) m_ahead = std::make_unique<unsigned char[]>(kReadAhead);
        const unsigned int got = EInetSocketIStream::Read(m_ahead.get(), kReadAhead);
        CopyTo(m_carbonIn, m_ahead.get(), got);
        count = std::min(size, got);
        std::memcpy(buffer, m_ahead.get(), count);
        // With 1000 bytes received for a size of 100, the range 100 to 1000 stays for the next
        // calls. At the end of the input both bounds become 0, which is the empty state.
        m_aheadBegin = count;
        m_aheadEnd = got;
    }
    if (count == 0) return 0;
    if (known) {
        // Counts bytes handed to the caller, not bytes received ahead. The report is capped at the
        // length, so 1200 of 1000 is shown as 1000.
        m_received += count;
        m_owner->CallProgress(eStepReadBody, std::min(m_received, m_receiveLength),
                              m_receiveLength);
    }
    return count;
}

bool EHTTPClient::CHTTPSocketIOStream::Write(const unsigned char* data, unsigned int size)
{
    const bool known = m_sendLength != kUnknownLength;
    if (known) m_owner->CallProgress(eStepSendBody, std::min(m_sent, m_sendLength), m_sendLength);
    // Copied before sending, so the carbon file also holds a block whose sending then fails; the
    // sent count grows only after success.
    CopyTo(m_carbonOut, data, size);
    const bool written = EInetSocketOStream::Write(data, size);
    if (written && known) {
        m_sent += size;
        m_owner->CallProgress(eStepSendBody, std::min(m_sent, m_sendLength), m_sendLength);
    }
    return written;
}

EHTTPClient::CCheckSuccessFOStream::CCheckSuccessFOStream(EInetOStream& destination,
                                                          EHTTPReadResponse& response)
    : EInetFilterOStream(destination), m_response(&response)
{
}

bool EHTTPClient::CCheckSuccessFOStream::Write(const unsigned char* data, unsigned int size)
{
    // Looks without waiting before each block: while no status line has arrived, the upload goes
    // on.
    if (m_response->ReadStatus(false) && !m_response->Status().IsSuccess()) {
        // The status line alone is not enough for whoever catches the exception: waiting for the
        // header here makes its lines available from the response.
        m_response->ReadHeader(true);
        throw EInetHTTPStatusException(m_response->Status().Code());
    }
    return EInetFilterOStream::Write(data, size);
}

}  // namespace norvik
