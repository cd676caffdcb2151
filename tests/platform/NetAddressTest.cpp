// IPv4 text and socket endpoints: the address reader against the system's own, and the
// endpoints of a real loopback connection.
#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/platform/SockAddrIn.h>

#include "support/LoopbackPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvik::platform {
namespace {

TEST(NetAddressTest, WritesDottedQuadsAsTheSystemDoes)
{
    // Octets of one, two and three digits, zeros inside and at the ends.
    const unsigned char cases[][4] = {{127, 0, 0, 1},    {0, 0, 0, 0},     {255, 255, 255, 255},
                                      {10, 100, 9, 200}, {1, 20, 199, 99}, {100, 10, 101, 110}};
    for (const auto& o : cases) {
        sockaddr_in address{};
        // The octets go in as they are written, and inet_ntop reads the stored address back, so a
        // wrong byte order would show as reversed text.
        SetIPv4(address, o[0], o[1], o[2], o[3], 80);
        char expected[INET_ADDRSTRLEN] = {};
        ASSERT_NE(::inet_ntop(AF_INET, &address.sin_addr, expected, sizeof expected), nullptr);
        SCOPED_TRACE(expected);
        EXPECT_EQ(DottedAddressOf(address), expected);
    }
}

TEST(NetAddressTest, ReadsDottedQuadsOnly)
{
    const struct {
        std::string text;
        bool ok;
        unsigned char octets[4];
    } cases[] = {
        {"127.0.0.1", true, {127, 0, 0, 1}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"10.1.2.3", true, {10, 1, 2, 3}},
        {"256.0.0.1", false, {}},
        {"1.2.3", false, {}},
        {"1.2.3.4.5", false, {}},
        {"01.2.3.4", false, {}},  // no leading zeros (no octal reading)
        {"1.2.3.4 ", false, {}},
        {" 1.2.3.4", false, {}},
        {"0x7f.0.0.1", false, {}},
        {"example.com", false, {}},
        {"::1", false, {}},
        {"", false, {}},
        {std::string("1.2.3.4\0"
                     "9",
                     9),
         false,
         {}},  // the text after a NUL counts
        {"1.2.3.4444444444444", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        IPv4Address address;
        EXPECT_EQ(ParseIPv4(c.text, address), c.ok);
        // The octets are compared only for accepted text; nothing is promised here about the
        // address after a refusal.
        if (c.ok) {
            EXPECT_EQ(std::memcmp(address.octets, c.octets, 4), 0);
        }
        // The same verdict as the system's reader wherever the text holds no NUL.
        if (c.text.find('\0') == std::string::npos) {
            in_addr system{};
            EXPECT_EQ(inet_pton(AF_INET, c.text.c_str(), &system) == 1, c.ok);
        }
    }
}

TEST(NetAddressTest, EndpointsOfALoopbackConnection)
{
    const test::ConnectedSockets sockets;
    ASSERT_TRUE(sockets.Ok());
    const int listener = sockets.listener;
    const int client = sockets.client;
    const sockaddr_in& address = sockets.address;

    IPv4Endpoint bound;
    ASSERT_EQ(LocalEndpointOf(listener, bound), 0);
    EXPECT_NE(bound.port, 0);
    // The endpoint's port is in host order and sin_port in network order. Without ntohs, port 8080
    // (0x1F90) would read as 0x901F = 36895 on a little-endian machine.
    EXPECT_EQ(bound.port, ntohs(address.sin_port));
    const unsigned char loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(bound.address.octets, loopback, 4), 0);

    IPv4Endpoint peer;
    ASSERT_EQ(PeerEndpointOf(client, peer), 0);
    EXPECT_EQ(peer.port, bound.port);
    IPv4Endpoint local;
    ASSERT_EQ(LocalEndpointOf(client, local), 0);
    EXPECT_NE(local.port, bound.port);
    EXPECT_FALSE(HostNameOf(peer.address).IsEmpty());  // the loopback address has a name
    // The overloads for an IPv4Address and for a sockaddr_in must give the same name.
    EXPECT_EQ(HostNameOf(peer.address), HostNameOf(address));

    // Not asserted, because a host may have no IPv6. The handle is then -1 and the loop below
    // passes over its row.
    const int ipv6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const struct {
        const char* what;
        int socket;
        bool peer;
        int error;
    } failures[] = {
        {"not a descriptor", -1, false, EBADF},
        {"not a socket", pipeEnds[0], false, ENOTSOCK},
        {"no peer", listener, true, ENOTCONN},
        {"IPv6 socket", ipv6, false, EAFNOSUPPORT},
    };
    for (const auto& f : failures) {
        // The EBADF row passes -1 on purpose and must run. For the IPv6 row a -1 would bring EBADF
        // instead of the expected EAFNOSUPPORT.
        if (f.socket < 0 && f.error != EBADF) continue;  // nothing to try it on here
        SCOPED_TRACE(f.what);
        IPv4Endpoint e;
        // Both functions return the error code itself, with 0 for success.
        EXPECT_EQ(f.peer ? PeerEndpointOf(f.socket, e) : LocalEndpointOf(f.socket, e), f.error);
    }
    // The listener belongs to sockets and is not closed here. The pipe's read end is closed
    // through the table, so only its write end remains for the last line.
    for (const auto& f : failures)
        if (f.socket >= 0 && f.socket != listener) ::close(f.socket);
    ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace norvik::platform
