// Feeds arbitrary server bytes to ESMTPClient over a loopback connection: a server thread
// sends the input at once, closes its side and takes what the client says until it closes.
// The first byte chooses the client's way: the plain dialogue, STARTTLS with credentials, or
// TLS from the first byte (a handshake with garbage). Nothing may throw or crash; the status
// stays one of the enumeration's values and, since every reply has arrived when the server
// closes, each call returns.
#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/mail/ESMTPClient.h>

#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

int g_listener = -1;
unsigned short g_port = 0;

void Serve(const std::uint8_t* data, std::size_t size)
{
    if (!norvik::test::Readable(g_listener, 2000)) return;
    const int fd = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    norvik::test::SendAllAndClose(fd, data, size, 2000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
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
    const int way = data[0] % 3;
    std::thread server(Serve, data + 1, size - 1);
    {
        CInternetMailDoc doc;
        doc.OnNewDocument();
        doc.SetFrom("alice@example.org", "Alice");
        doc.SetTo("bob@example.org, carol@example.org");
        doc.SetSubject("Fuzz");
        doc.SetText("Hello.\r\n.dot\r\n");
        ESMTPClient client;
        if (way == 1) {
            client.SetSecurity(ESMTPClient::eSecurityStartTls);
            client.SetCredentials("alice", "secret");
        } else if (way == 2) {
            client.SetSecurity(ESMTPClient::eSecurityTls);
        }
        if (client.Connect("127.0.0.1", g_port)) {
            client.Send(&doc);
            client.Send(&doc);
        }
        client.Disconnect();
        const int status = client.GetStatus();
        if (status < eSMTPClientError || status > eSMTPClientData) std::abort();
    }
    server.join();
    return 0;
}
