// The two streams of EHTTPClient: its connection, which counts the body bytes for progress
// and copies the traffic into carbon files, and the output filter that stops an upload as
// soon as the server has refused it. Used by one client, on its thread.
#pragma once

#include <norvikinet/http_client/EHTTPClient.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/streams/EInetFilterStreams.h>
#include <norvikinet/streams/EInetSocketIOStream.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace norvik {

class EHTTPReadResponse;

class NORVIKINET_API EHTTPClient::CHTTPSocketIOStream : public EInetSocketIOStream {
public:
    /// A send or receive length not known (no body progress).
    static constexpr std::uint64_t kUnknownLength = ~std::uint64_t{0};

    /// Looks `server` up (after step 0), connects (after step 1) with the read time-out in
    /// seconds, and creates the carbon files whose paths are not empty (mode 0600; a file that
    /// cannot be created is left out). Throws what the lookup and the connection throw.
    CHTTPSocketIOStream(EHTTPClient* owner, const Chaine& server, unsigned short port,
                        unsigned int seconds, EInetEncodedBuffer::eType encoding,
                        const Chaine& carbonIn, const Chaine& carbonOut);
    /// Closes the carbon files (they stay on disk) and the socket.
    ~CHTTPSocketIOStream() override;

    std::uint64_t SendLength() const noexcept { return m_sendLength; }
    std::uint64_t ReceiveLength() const noexcept { return m_receiveLength; }
    std::uint64_t BytesSent() const noexcept { return m_sent; }
    std::uint64_t BytesReceived() const noexcept { return m_received; }
    /// Sets the length; the count starts again at 0 when the length changes.
    void SetSendLength(std::uint64_t length) noexcept;
    void SetReceiveLength(std::uint64_t length) noexcept;
    /// Counts `count` bytes read before the receive length was known (when the count is 0).
    void CountReceived(std::uint64_t count) noexcept
    {
        if (m_received == 0) m_received = count;
    }
    bool HasCarbonIn() const noexcept { return m_carbonIn != nullptr; }
    bool HasCarbonOut() const noexcept { return m_carbonOut != nullptr; }

    /// Read with its progress and carbon copy, straight into the caller's buffer (bulk copies
    /// of a body take large reads this way).
    unsigned int ReadInto(unsigned char* buffer, unsigned int size) { return Read(buffer, size); }

    /// True at once while bytes read ahead are waiting; otherwise the socket's wait.
    bool WaitForData(unsigned int seconds) override;

    /// How much one receive from the socket asks for: a reply body comes in large blocks,
    /// which the stream core's small reads then take from memory.
    static constexpr unsigned int kReadAhead = 256 * 1024;

protected:
    /// The largest read the stream core takes.
    unsigned int GetBufferSize() override;
    unsigned int Read(unsigned char* buffer, unsigned int size) override;
    bool Write(const unsigned char* data, unsigned int size) override;

private:
    static std::unique_ptr<platform::CFile> OpenCarbon(const Chaine& path);
    static void CopyTo(std::unique_ptr<platform::CFile>& file, const void* data,
                       unsigned int size) noexcept;

    EHTTPClient* m_owner;
    std::uint64_t m_sendLength = kUnknownLength;
    std::uint64_t m_receiveLength = kUnknownLength;
    std::uint64_t m_sent = 0;
    std::uint64_t m_received = 0;
    std::unique_ptr<platform::CFile> m_carbonIn;
    std::unique_ptr<platform::CFile> m_carbonOut;
    // Bytes received from the socket and not read yet: [m_aheadBegin, m_aheadEnd).
    std::unique_ptr<unsigned char[]> m_ahead;
    unsigned int m_aheadBegin = 0;
    unsigned int m_aheadEnd = 0;
};

class NORVIKINET_API EHTTPClient::CCheckSuccessFOStream : public EInetFilterOStream {
public:
    /// Writes into `destination` while `response` has no refusal.
    CCheckSuccessFOStream(EInetOStream& destination, EHTTPReadResponse& response);

protected:
    /// Before passing bytes on: when the status line has already arrived and is not 2xx, the
    /// header is read and EInetHTTPStatusException is thrown.
    bool Write(const unsigned char* data, unsigned int size) override;

private:
    EHTTPReadResponse* m_response;
};

}  // namespace norvik
