// Feeds arbitrary reply bytes to EHTTPClient over a loopback connection: a server thread
// reads the request, sends the input and closes. The first byte chooses the way the client
// takes the reply (Exec, ExecTo, CRecvHTTPClient, an upload watched for a refusal). Failures
// are EInetException only; a body never holds more than its Content-Length. GSSAPI is hidden,
// so that a challenge is never answered (each run is one connection).
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/http_client/EHTTPClient.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>

#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int g_listener = -1;
unsigned short g_port = 0;

// One connection: the request's head, the reply bytes, the close (what the client still sends,
// an upload, is taken until it closes).
void Serve(const std::uint8_t* data, std::size_t size)
{
    using norvik::test::Readable;
    if (!Readable(g_listener, 2000)) return;
    const int fd = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           Readable(fd, 1000)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    norvik::test::SendAllAndClose(fd, data, size, 1000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("NORVIKINET_GSSAPI_LIBRARY", "libnorvikinet-fuzz-no-gssapi.so", 1);
    sockaddr_in address{};
    g_listener = norvik::test::ListenLoopback(address, 8);
    if (g_listener < 0) std::abort();
    g_port = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    if (size == 0) return 0;
    const int way = data[0] & 3;
    std::thread server(Serve, data + 1, size - 1);
    const Chaine url =
        Chaine::Format("http://127.0.0.1:%u/fuzz", static_cast<unsigned int>(g_port));
    try {
        EHTTPClient client(EInetURL(url), way == 3 ? EHTTP::POST : EHTTP::GET, EHTTPProxy(false));
        client.SetTimeOut(2);
        if (way == 0) {
            client.Exec(false);
        } else if (way == 1) {
            client.ExecTo(Chaine("/dev/null"), false, false);
        } else if (way == 2) {
            CRecvHTTPClient recv(&client, false);
            EInetIStream& body = recv.Stream();
            const std::uint64_t limit = client.ContentLength();
            std::uint64_t got = 0;
            do {
                got += body.ContentLength();
                body.Extract(EInetIStream::kAll);
            } while (body.Receive());
            if (limit != 0 && got > limit) std::abort();
        } else {
            CSendHTTPClient send(&client, 65536, EInetEncodedBuffer::eWindows1252, true);
            for (int i = 0; i < 16; ++i) send.Stream().Send(std::string(4096, 'u'));
        }
    } catch (const EInetException&) {
        // A refused reply, a cut connection, a refusal of the upload: all expected.
    }
    server.join();
    return 0;
}
