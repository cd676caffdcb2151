// A mail with a 50 MiB attachment, written (GetSource into a file) and read back (the
// attachment decoded into its temporary file) through CInternetMailDoc, and the same two
// steps through Python's email package side by side. Each step runs in a child process of its
// own, so that its peak resident size (getrusage's ru_maxrss of the child) is its own; a child
// that only starts up gives the base. The goal: the library's peak does not grow with the
// attachment beyond its encoded size once. Not a Google Benchmark: the figures are time and
// memory. Usage: bench_mail_large [MiB]   (default 50; other arguments, such as the Google
// Benchmark flags that ./dev bench passes on, are ignored)
#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/platform/CArchive.h>
#include <norvikinet/platform/CFile.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace norvik;
using Clock = std::chrono::steady_clock;

struct Figures {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Runs `work` in a child; its time as the child measured it (written to a pipe) and its peak
// resident size.
template <class Fn>
Figures InChild(Fn work)
{
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const auto start = Clock::now();
        const bool ok = work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::string line = std::to_string(seconds) + " " + (ok ? "1" : "0");
        if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(3);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    char buffer[128] = {};
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return {};
    Figures f;
    f.peakKiB = usage.ru_maxrss;
    if (n > 0) {
        f.seconds = std::strtod(buffer, nullptr);
        f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return f;
}

Figures Python(const std::string& script)
{
    return InChild([&script] {
        const int rc = std::system(("/usr/bin/python3 -c '" + script + "'").c_str());
        return rc == 0;
    });
}

bool SameBytes(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() ||
            !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
    }
    return fa.eof() && fb.eof();
}

std::uint64_t FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

void Print(const char* what, const Figures& lib, const Figures& peer, long baseLib, long basePeer,
           double mib)
{
    std::printf("%-6s library %6.2f s %7.1f MiB/s  peak %7.1f MiB (%+.1f over base)%s\n", what,
                lib.seconds, mib / lib.seconds, lib.peakKiB / 1024.0,
                (lib.peakKiB - baseLib) / 1024.0, lib.ok ? "" : "  FAILED");
    std::printf("%-6s python  %6.2f s %7.1f MiB/s  peak %7.1f MiB (%+.1f over base)%s\n", what,
                peer.seconds, mib / peer.seconds, peer.peakKiB / 1024.0,
                (peer.peakKiB - basePeer) / 1024.0, peer.ok ? "" : "  FAILED");
    std::printf("%-6s speed ratio %.2fx, memory ratio %.3fx (library / python, over base)\n", what,
                peer.seconds / lib.seconds,
                static_cast<double>(lib.peakKiB - baseLib) /
                    static_cast<double>(std::max(1L, peer.peakKiB - basePeer)));
}

}  // namespace

int main(int argc, char** argv)
{
    int mib = 50;
    if (argc > 1 && argv[1][0] >= '1' && argv[1][0] <= '9') mib = std::atoi(argv[1]);
    if (mib <= 0 || mib > 4096) return 2;
    const char* tmpEnv = std::getenv("TMPDIR");
    std::string dir = (tmpEnv && *tmpEnv) ? tmpEnv : "/tmp";
    dir += "/bench-mail-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) return 1;
    // The documents' temporary files go into the scratch folder too.
    ::setenv("TMPDIR", dir.c_str(), 1);
    const std::string attachment = dir + "/attachment.bin";
    const std::string libSource = dir + "/library.eml";
    const std::string pySource = dir + "/python.eml";
    {
        std::mt19937_64 random(42);
        std::ofstream out(attachment, std::ios::binary);
        std::vector<std::uint64_t> block(8192);
        for (std::uint64_t written = 0; written < std::uint64_t(mib) << 20;
             written += block.size() * 8) {
            for (auto& v : block) v = random();
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 8));
        }
    }

    const Figures baseLib = InChild([] {
        CInternetMailDoc doc;
        return doc.OnNewDocument();
    });
    const Figures basePeer = Python("import email");

    const Figures writeLib = InChild([&] {
        CInternetMailDoc doc;
        doc.OnNewDocument();
        doc.SetFrom("sender@example.com", "Sender");
        doc.SetTo("rcpt@example.com", "Recipient");
        doc.SetSubject("A large attachment");
        doc.SetText("The file is attached.\r\n");
        if (doc.AddFile(attachment.c_str()) != 0 || doc.GetFilesCount() != 1) return false;
        platform::CFile file(Chaine(libSource),
                             platform::CFile::modeCreate | platform::CFile::modeWrite);
        platform::CArchive archive(&file, platform::CArchive::store);
        doc.Serialize(archive);
        archive.Close();
        file.Close();
        return true;
    });
    const Figures writePeer = Python(
        "from email.message import EmailMessage\n"
        "m = EmailMessage()\n"
        "m[\"From\"] = \"Sender <sender@example.com>\"\n"
        "m[\"To\"] = \"Recipient <rcpt@example.com>\"\n"
        "m[\"Subject\"] = \"A large attachment\"\n"
        "m.set_content(\"The file is attached.\\n\")\n"
        "m.add_attachment(open(\"" +
        attachment +
        "\", \"rb\").read(), maintype=\"application\", subtype=\"octet-stream\", "
        "filename=\"attachment.bin\")\n"
        "open(\"" +
        pySource + "\", \"wb\").write(bytes(m))\n");

    const std::uint64_t encoded = FileSize(libSource);
    const Figures readLib = InChild([&] {
        CInternetMailDoc doc;
        if (!doc.OnOpenDocument(Chaine(libSource)) || doc.GetFilesCount() != 1) return false;
        // Taken over, so that it can be compared once the child has ended.
        return doc.GetFile(0, 1) != nullptr;
    });
    // The attachment's name was taken (the original is beside it): the copy is numbered.
    const bool same = SameBytes(attachment, dir + "/attachment (1).bin");
    const Figures readPeer = Python(
        "import email, email.policy\n"
        "m = email.message_from_binary_file(open(\"" +
        libSource +
        "\", \"rb\"), policy=email.policy.default)\n"
        "a = [p for p in m.iter_attachments()][0].get_content()\n"
        "open(\"" +
        dir + "/python.bin\", \"wb\").write(a)\n");

    std::printf(
        "mail with a %d MiB attachment; its source %.1f MiB (library), %.1f MiB "
        "(python)\n",
        mib, encoded / 1048576.0, FileSize(pySource) / 1048576.0);
    std::printf("base: library child %.1f MiB, python %.1f MiB\n", baseLib.peakKiB / 1024.0,
                basePeer.peakKiB / 1024.0);
    Print("write", writeLib, writePeer, baseLib.peakKiB, basePeer.peakKiB, mib);
    Print("read", readLib, readPeer, baseLib.peakKiB, basePeer.peakKiB, mib);
    std::printf("read   the decoded attachment %s the original, byte for byte\n",
                same ? "equals" : "DIFFERS FROM");
    const double growth =
        static_cast<double>(std::max(writeLib.peakKiB, readLib.peakKiB) - baseLib.peakKiB) * 1024.0;
    std::printf(
        "goal: library peak over base (%.1f MiB) at most the encoded size once "
        "(%.1f MiB): %s\n",
        growth / 1048576.0, encoded / 1048576.0,
        growth <= static_cast<double>(encoded) ? "met" : "NOT met");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return same && writeLib.ok && readLib.ok && writePeer.ok && readPeer.ok ? 0 : 1;
}
