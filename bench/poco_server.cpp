// The peer of bench/server.sh: POCO's HTTPServer answering every request with one file (read
// once, at start) and "Connection: close", as the library's server does; a pool of up to 64
// threads, backlog 128. Usage: poco_server PORT FILE (prints the port once listening).
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string g_body;

class FileHandler : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest&,
                       Poco::Net::HTTPServerResponse& response) override
    {
        response.setContentType("text/html");
        response.setKeepAlive(false);
        response.sendBuffer(g_body.data(), g_body.size());
    }
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(
        const Poco::Net::HTTPServerRequest&) override
    {
        return new FileHandler;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: poco_server PORT FILE\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    g_body.assign(std::istreambuf_iterator<char>(in), {});

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    auto* params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(false);
    params->setMaxThreads(64);
    params->setMaxQueued(1024);
    Poco::ThreadPool pool(2, 64);
    Poco::Net::ServerSocket socket(
        Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(std::atoi(argv[1]))), 128);
    Poco::Net::HTTPServer server(new Factory, pool, socket, params);
    server.start();
    std::cout << socket.address().port() << std::endl;

    int signal = 0;
    sigwait(&set, &signal);
    server.stop();
    return 0;
}
