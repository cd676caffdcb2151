// The archive device over a socket.
#include <norvikinet/platform/CSocketFile.h>

#include <norvikinet/platform/CFileException.h>
#include <norvikinet/platform/CSocket.h>

#include <cerrno>
#include <climits>
#include <stdexcept>

namespace norvik::platform {

// Adapts a borrowed CSocket to the archive's byte device: requests are cut to the int sizes the
// socket takes, and a negative result becomes an exception through Throw.
CSocketFile::CSocketFile(CSocket* socket, bool /*archiveCompatible*/) : m_socket(socket)
{
    if (socket == nullptr) throw std::invalid_argument("CSocketFile: no socket");
}

CSocketFile::~CSocketFile() = default;

void CSocketFile::Throw() const
{
    // CauseFromErrno has no case for EPROTO, so a TLS failure surfaces with the cause
    // genericException.
    const int error = m_socket->GetLastError();
    // A TLS failure has no errno value of its own: it is a broken exchange.
    throw CFileException::FromErrno(error == CSocket::kTlsError ? EPROTO : error, CString());
}

unsigned int CSocketFile::Read(void* buffer, unsigned int count)
{
    const int n = m_socket->Receive(buffer, static_cast<int>(count > INT_MAX ? INT_MAX : count));
    if (n < 0) Throw();
    return static_cast<unsigned int>(n);
}

void CSocketFile::Write(const void* data, unsigned int count)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // With 32-bit integers, a count of 4294967295 goes out as 2147483647, 2147483647 and 1 bytes.
    // When a later chunk fails, the earlier ones have already been sent.
    while (count > 0) {
        const int chunk = static_cast<int>(count > INT_MAX ? INT_MAX : count);
        if (m_socket->Send(bytes, chunk) < 0) Throw();
        bytes += chunk;
        count -= static_cast<unsigned int>(chunk);
    }
}

}  // namespace norvik::platform
