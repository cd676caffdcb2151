// A 1 GiB download over loopback from nginx, side by side in one run: `curl -o FILE`,
// EHTTPClient::ExecTo into a file, a CRecvHTTPClient whose stream the program copies into a
// file, and the same two ways through the platform HTTP service (EWinHTTPClient::ExecTo,
// CRecvWinHTTPClient); then a 300 MiB upload, `curl -T FILE` against EWinHTTPClient posting
// the file. Each transfer runs in a child process of its own; the program prints the best
// rate of five runs, the ratio to curl and each child's peak resident size, also for a 64 MiB
// file, so that memory that grows with the body would show. The copies are written to
// /dev/shm when it exists. Needs nginx and curl.
#include <norvikinet/http_client/EHTTPClient.h>
#include <norvikinet/http_client/EWinHTTPClient.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>

#include <interop/NginxConf.h>
#include <support/LoopbackPort.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace norvik;

constexpr int kRounds = 5;

using test::FreePorts;
using test::WaitForPort;

// The library's ways, run in the child: ExecTo, and the receive adaptor's stream copied into
// the file, for each client.
template <class Client>
int ExecTo(const std::string& url, const std::string& out)
{
    Client client(EInetURL(url.c_str()), EHTTP::GET, EHTTPProxy(false));
    return client.ExecTo(Chaine(out.c_str()), true, true) ? 0 : 1;
}

template <class Client, class Adaptor, class... Extra>
int Recv(const std::string& url, const std::string& out, Extra... extra)
{
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (file == nullptr) return 1;
    static char buffer[1 << 20];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    Client client(EInetURL(url.c_str()), EHTTP::GET, EHTTPProxy(false));
    {
        Adaptor recv(&client, extra...);
        EInetIStream& in = recv.Stream();
        do {
            std::fwrite(in.Content(), 1, in.ContentLength(), file);
            in.Extract(EInetIStream::kAll);
        } while (in.Receive());
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

// The upload: the file as the body of a POST; nginx reads it whole and drops it.
int ServicePost(const std::string& url, const std::string& file)
{
    EWinHTTPClient client(EInetURL(url.c_str()), EHTTP::POST, EHTTPProxy(false));
    client.AddReqDocFile(Chaine(file.c_str()), "application/octet-stream", Chaine());
    client.Exec(true);
    return 0;
}

int Child(const std::string& way, const std::string& url, const std::string& out)
{
    try {
        if (way == "ExecTo") return ExecTo<EHTTPClient>(url, out);
        if (way == "CRecv") return Recv<EHTTPClient, CRecvHTTPClient>(url, out, true);
        if (way == "svExecTo") return ExecTo<EWinHTTPClient>(url, out);
        if (way == "svCRecv") return Recv<EWinHTTPClient, CRecvWinHTTPClient>(url, out);
        if (way == "svPost") return ServicePost(url, out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", way.c_str(), e.what());
    }
    return 1;
}

struct Result {
    double seconds = 0;
    double cpu = 0;  // user and system time of the child
    long peakKiB = 0;
    bool ok = false;
};

// One transfer in a child process: its wall time and peak resident size.
Result Run(const std::string& way, const std::string& url, const std::string& out,
           std::uintmax_t expected)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (way == "curl") {
            ::execlp("curl", "curl", "-s", "-o", out.c_str(), url.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (way == "curlPost") {  // `out` is the file to send
            ::execlp("curl", "curl", "-s", "-f", "-o", "/dev/null", "-X", "POST", "-T", out.c_str(),
                     url.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::_exit(Child(way, url, out));
    }
    Result r;
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKiB = usage.ru_maxrss;
    r.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::error_code ec;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           (expected == 0 || std::filesystem::file_size(out, ec) == expected);
    if (expected != 0) std::filesystem::remove(out, ec);
    return r;
}

}  // namespace

int main()
{
    char folder[] = "/tmp/norvik-download-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    const std::string d = folder;
    const std::filesystem::path nginx = "/usr/sbin/nginx";
    if (!std::filesystem::exists(nginx) || std::system("command -v curl >/dev/null") != 0) {
        std::printf("bench_download: skipped: nginx and curl are needed\n");
        std::filesystem::remove_all(d);
        return 0;
    }
    std::filesystem::create_directory(d + "/www");
    const struct {
        const char* name;
        std::uintmax_t size;
    } files[] = {{"64MiB", 64ull << 20}, {"1GiB", 1ull << 30}};
    for (const auto& f : files) {
        // Sparse files: the page cache serves them, so the disk does not enter the figures.
        const int fd = ::open((d + "/www/" + f.name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(f.size)) != 0) return 1;
        ::close(fd);
    }
    // The copies go to memory (tmpfs) where there is one: the disk's write-back would stall
    // whichever transfer meets it, and it is no part of HTTP.
    const std::string out = std::filesystem::is_directory("/dev/shm")
                                ? "/dev/shm/norvik-download-" + std::to_string(::getpid())
                                : d + "/out";
    const auto [port, upstream] = FreePorts<2>();
    // An upload is read whole by nginx (into a file in memory) before it answers: a reply
    // that came before the body would end the service client's upload at once.
    const std::string bodies = out + "-bodies";
    std::filesystem::create_directory(bodies);
    std::ofstream(d + "/nginx.conf")
        << test::NginxConfStart(d) << "  sendfile on;\n  client_max_body_size 0;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << d
        << "/www;\n    client_max_body_size 0;\n"
        << "    location /upload {\n      client_body_temp_path " << bodies << ";\n"
        << "      proxy_pass http://127.0.0.1:" << upstream << ";\n    }\n  }\n"
        << "  server {\n    listen 127.0.0.1:" << upstream << ";\n"
        << "    location / { return 200 \"ok\\n\"; }\n  }\n}\n";
    const pid_t server = ::fork();
    if (server == 0) {
        ::execl(nginx.c_str(), "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 1;
    if (server > 0 && WaitForPort(port)) {
        status = 0;
        std::printf("%-7s %-8s %10s %8s %10s %12s\n", "file", "way", "MiB/s", "vs curl", "CPU s",
                    "peak RSS");
        for (const auto& f : files) {
            const std::string url =
                "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(f.name);
            // The rounds alternate the ways, so that each meets the same load.
            const char* ways[] = {"curl", "ExecTo", "CRecv", "svExecTo", "svCRecv"};
            constexpr int kWays = 5;
            Result best[kWays];
            bool failed[kWays] = {};
            for (int round = 0; round < kRounds; ++round) {
                for (int w = 0; w < kWays; ++w) {
                    if (failed[w]) continue;
                    const Result r = Run(ways[w], url, out, f.size);
                    if (!r.ok) {
                        failed[w] = true;
                        continue;
                    }
                    const long peak = std::max(best[w].peakKiB, r.peakKiB);
                    const double cpu = best[w].ok ? std::min(best[w].cpu, r.cpu) : r.cpu;
                    if (!best[w].ok || r.seconds < best[w].seconds) best[w] = r;
                    best[w].peakKiB = peak;
                    best[w].cpu = cpu;
                }
            }
            const double curlRate = f.size / (1024.0 * 1024.0) / best[0].seconds;
            for (int w = 0; w < kWays; ++w) {
                if (failed[w] || !best[w].ok) {
                    std::printf("%-7s %-8s failed\n", f.name, ways[w]);
                    status = 1;
                    continue;
                }
                const double rate = f.size / (1024.0 * 1024.0) / best[w].seconds;
                std::printf("%-7s %-8s %10.0f %7.2fx %10.2f %8ld KiB\n", f.name, ways[w], rate,
                            failed[0] ? 0.0 : rate / curlRate, best[w].cpu, best[w].peakKiB);
            }
        }
        // The upload: 300 MiB from a sparse file, read whole and dropped by nginx.
        const std::uintmax_t upSize = 300ull << 20;
        const std::string upFile = d + "/upload.bin";
        const int fd = ::open(upFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(upSize)) != 0) return 1;
        ::close(fd);
        const std::string upUrl = "http://127.0.0.1:" + std::to_string(port) + "/upload";
        const char* upWays[] = {"curlPost", "svPost"};
        Result upBest[2];
        bool upFailed[2] = {};
        for (int round = 0; round < kRounds; ++round) {
            for (int w = 0; w < 2; ++w) {
                if (upFailed[w]) continue;
                const Result r = Run(upWays[w], upUrl, upFile, 0);
                if (!r.ok) {
                    upFailed[w] = true;
                    continue;
                }
                const long peak = std::max(upBest[w].peakKiB, r.peakKiB);
                if (!upBest[w].ok || r.seconds < upBest[w].seconds) upBest[w] = r;
                upBest[w].peakKiB = peak;
            }
        }
        for (int w = 0; w < 2; ++w) {
            if (upFailed[w] || !upBest[w].ok) {
                std::printf("300MiB  %-8s failed\n", upWays[w]);
                status = 1;
                continue;
            }
            const double rate = upSize / (1024.0 * 1024.0) / upBest[w].seconds;
            const double curlRate = upSize / (1024.0 * 1024.0) / upBest[0].seconds;
            std::printf("%-7s %-8s %10.0f %7.2fx %10.2f %8ld KiB\n", "300MiB", upWays[w], rate,
                        upFailed[0] ? 0.0 : rate / curlRate, upBest[w].cpu, upBest[w].peakKiB);
        }
    } else {
        std::printf("bench_download: nginx did not start\n");
    }
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(bodies, ec);
    std::filesystem::remove_all(d);
    return status;
}
