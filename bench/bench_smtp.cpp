// 1000 mails of 10 KiB to aiosmtpd on loopback (tests/interop/smtp_server.py, storing
// nothing), one connection each, side by side in one run: ESMTPClient (Connect, Send,
// Disconnect, the document's source written for each mail) and Python's smtplib
// (bench/bench_smtp_peer.py, the same loop with the email package). Rounds alternate which
// side goes first; the program prints the median rate of each side, the ratio (above 1: the
// library is faster) and the spread. BENCH_RUNS rounds (default 5), BENCH_SMTP_MAILS mails a
// round (default 1000). Needs Debian's python3-aiosmtpd.
#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/mail/ESMTPClient.h>

#include "BenchSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kMailSize = 10 * 1024;

// aiosmtpd in a child process: it prints its port, and ends when its stdin closes.
class Server {
public:
    explicit Server(const std::string& folder)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string log = folder + "/server.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const std::string script =
            std::string(NORVIKINET_SOURCE_DIR) + "/tests/interop/smtp_server.py";
        std::vector<std::string> argv = {kPython, script, "--out", folder, "--no-store"};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&m_pid, kPython, &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        m_port = std::atoi(line.c_str());
    }
    ~Server()
    {
        if (m_stdin >= 0) ::close(m_stdin);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

std::string Text(int size)
{
    const std::string line =
        std::string("0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz",
                    70) +
        "\r\n";
    std::string text;
    while (static_cast<int>(text.size()) < size) text += line;
    text.resize(static_cast<std::size_t>(size));
    return text;
}

double Library(int port, int mails, const std::string& text)
{
    return bench::Seconds([&] {
        for (int i = 0; i < mails; ++i) {
            norvik::CInternetMailDoc doc;
            doc.OnNewDocument();
            doc.SetFrom("alice@example.org", "Alice");
            doc.SetTo("bob@example.org");
            doc.SetSubject(("Mail " + std::to_string(i)).c_str());
            doc.SetText(text.c_str());
            norvik::ESMTPClient client;
            if (!client.Connect("127.0.0.1", port) || !client.Send(&doc)) {
                std::fprintf(stderr, "mail %d: %s\n", i, client.GetFailureText().c_str());
                std::exit(1);
            }
            client.Disconnect();
        }
    });
}

double Peer(int port, int mails, const bench::TempFolder& folder)
{
    const std::string script = std::string(NORVIKINET_SOURCE_DIR) + "/bench/bench_smtp_peer.py";
    const std::string out = folder / "peer.out";
    if (bench::RunProcess({kPython, script, std::to_string(port), std::to_string(mails),
                           std::to_string(kMailSize)},
                          "/dev/null", out) <= 0) {
        return 0;
    }
    // The loop's own time, without the interpreter's start.
    double seconds = 0;
    std::ifstream(out) >> seconds;
    return seconds;
}

}  // namespace

int main()
{
    if (::access(kPython, X_OK) != 0) {
        std::fprintf(stderr, "bench_smtp: no %s, skipped\n", kPython);
        return 0;
    }
    ::signal(SIGPIPE, SIG_IGN);
    const int runs = bench::Runs(5);
    const char* n = std::getenv("BENCH_SMTP_MAILS");
    const int mails = n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 1000;
    bench::TempFolder folder;
    Server server(folder.Path());
    if (server.Port() == 0) {
        std::fprintf(stderr, "bench_smtp: aiosmtpd did not start\n");
        return 1;
    }
    const std::string text = Text(kMailSize);
    std::vector<double> lib, peer;
    for (int r = 0; r < runs; ++r) {
        // Alternated, so that drift in the machine's load meets both sides alike.
        if (r % 2 == 0) {
            lib.push_back(Library(server.Port(), mails, text));
            peer.push_back(Peer(server.Port(), mails, folder));
        } else {
            peer.push_back(Peer(server.Port(), mails, folder));
            lib.push_back(Library(server.Port(), mails, text));
        }
        if (peer.back() <= 0) {
            std::fprintf(stderr, "bench_smtp: the peer failed\n");
            return 1;
        }
    }
    const double l = bench::Median(lib), p = bench::Median(peer);
    std::printf("\n%-40s %12s %12s %7s %11s  (%d runs of %d mails, medians)\n", "path",
                "lib mails/s", "peer mails/s", "ratio", "spread", runs, mails);
    std::printf("%-40s %12.0f %12.0f %6.2fx %5.0f%%/%.0f%% smtplib\n",
                "smtp 10 KiB mails, one connection each", mails / l, mails / p, p / l,
                bench::Spread(lib), bench::Spread(peer));
    std::fflush(stdout);
    return 0;
}
