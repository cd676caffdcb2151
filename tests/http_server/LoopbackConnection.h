// One TCP connection over loopback for the server tests: a listener on a free port of
// 127.0.0.1, a client socket connected to it and the accepted server side. The client end
// is driven with plain socket calls; everything is closed at the end of the test.
#pragma once

#include <norvikinet/platform/Socket.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace norvik::test {

class LoopbackConnection {
public:
    LoopbackConnection()
    {
        using namespace std::chrono_literals;
        if (platform::ListenTcp(0, false, 5, m_listener) != 0) throw std::runtime_error("listen");
        const unsigned short port = platform::LocalPort(m_listener);
        m_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_client < 0 || ::connect(m_client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            throw std::runtime_error("connect");
        }
        if (platform::AcceptSocket(m_listener, 10s, m_server) != 0) {
            throw std::runtime_error("accept");
        }
    }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection()
    {
        CloseClient();
        if (m_server != platform::kNoSocket) platform::CloseSocket(m_server);
        if (m_listener != platform::kNoSocket) platform::CloseSocket(m_listener);
    }

    /// The accepted side, as the stream classes take it.
    unsigned int Server() const { return static_cast<unsigned int>(m_server); }
    int Client() const { return m_client; }

    void Send(const std::string& bytes) const
    {
        ASSERT_EQ(::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    /// The client has sent everything (its sending side is shut).
    void FinishSending() const { ::shutdown(m_client, SHUT_WR); }
    void CloseClient()
    {
        if (m_client >= 0) ::close(m_client);
        m_client = -1;
    }
    /// What the server sent until it closed or shut its side (at most 10 seconds).
    std::string ReceiveAll() const
    {
        timeval tv{10, 0};
        ::setsockopt(m_client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string all;
        char buf[4096];
        for (int i = 0; i < 100000; ++i) {
            const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
            if (n <= 0) break;
            all.append(buf, static_cast<std::size_t>(n));
        }
        return all;
    }

private:
    platform::SocketHandle m_listener = platform::kNoSocket;
    platform::SocketHandle m_server = platform::kNoSocket;
    int m_client = -1;
};

}  // namespace norvik::test
