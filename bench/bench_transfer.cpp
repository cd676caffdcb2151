// Transfer encodings on the same 64 MiB inputs (random bytes, and CR LF text), the library
// against coreutils' base64 and Python's binascii in one run: EBase64::Encode and
// DecodeAsChaine, the Base64 filter stack, quoted-printable encoding and decoding. The peers
// read the same files; Python times its own call, base64(1) is timed as a whole process with
// its output to /dev/null; each runs 5 times and the best counts. The last lines print each
// ratio (above 1: the library is faster).
#include <norvikinet/streams/EBase64.h>
#include <norvikinet/streams/EInetBase64Streams.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetQuotedPrintableStreams.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using norvik::Chaine;

constexpr std::size_t kSize = 64u << 20;
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kBase64 = "/usr/bin/base64";

std::string g_dir;                     // the input files
std::map<std::string, double> g_best;  // best seconds per case

std::string RandomBytes()
{
    std::mt19937_64 rng(1);
    std::string s(kSize, '\0');
    for (std::size_t i = 0; i < kSize; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

// Words of letters with a few accented letters and equals signs, lines of 20 to 100
// characters ending with CR LF.
std::string Text()
{
    std::mt19937 rng(2);
    std::string t;
    t.reserve(kSize + 128);
    std::string line;
    while (t.size() < kSize) {
        line.clear();
        const std::size_t length = 20 + rng() % 81;
        while (line.size() < length) {
            const unsigned int r = rng() % 100;
            line += r < 15 ? ' ' : r < 17 ? '\xE9' : r < 18 ? '=' : static_cast<char>('a' + r % 26);
        }
        t += line;
        t += "\r\n";
    }
    t.resize(kSize);
    return t;
}

void WriteFile(const std::string& name, const std::string& data)
{
    std::ofstream(g_dir + "/" + name, std::ios::binary)
        .write(data.data(), std::streamsize(data.size()));
}

const std::string& Input(const std::string& name)
{
    static std::map<std::string, std::string> inputs;
    auto it = inputs.find(name);
    if (it == inputs.end()) {
        std::ifstream in(g_dir + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        it = inputs.emplace(name, s.str()).first;
    }
    return it->second;
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Record(benchmark::State& state, const std::string& name, double seconds, std::size_t bytes)
{
    state.SetIterationTime(seconds);
    auto& best = g_best[name];
    if (best == 0 || seconds < best) best = seconds;
    // Called once per iteration, while iterations() still reads 0: accumulate.
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(bytes));
}

// Runs `argv` with standard input from a file and standard output to /dev/null; seconds.
double RunProcess(const std::vector<std::string>& argv, const std::string& input)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    const double s = Seconds([&] {
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
            waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : 0;
}

// Python times its own call on the file's bytes; its best of 3, in seconds.
double RunPython(const std::string& call, const std::string& input)
{
    const std::string script =
        "import binascii, sys, time\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "best = 1e9\n"
        "for _ in range(3):\n"
        "    t = time.perf_counter(); binascii." +
        call +
        "; best = min(best, time.perf_counter() - t)\n"
        "print(best)\n";
    const std::string command = std::string(kPython) + " -c \"" + script + "\" '" + input + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return 0;
    double seconds = 0;
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    pclose(p);
    return seconds;
}

struct Case {
    std::string name;  // operation/input/who
    std::function<double(const std::string& input)> run;
    std::string input;  // file name
};

std::vector<Case> Cases()
{
    using namespace norvik;
    std::vector<Case> cases;
    for (const std::string in : {"random", "text"}) {
        const std::string b64 = in + ".b64", qp = in + ".qp";
        cases.push_back({"base64 encode, lines/" + in + "/library",
                         [](const std::string& f) {
                             const Chaine data(Input(f));
                             return Seconds(
                                 [&] { benchmark::DoNotOptimize(EBase64::Encode(data, false)); });
                         },
                         in});
        cases.push_back({"base64 encode, lines/" + in + "/filter stack",
                         [](const std::string& f) {
                             const std::string& data = Input(f);
                             return Seconds([&] {
                                 Chaine out;
                                 out.Reserve(
                                     static_cast<int>(data.size() / 3 * 4 + data.size() / 28));
                                 EInetChaineOStream target(out);
                                 EInetBase64FOStream encoder(target);
                                 for (std::size_t i = 0; i < data.size(); i += 65536)
                                     encoder.Send(std::string_view(data).substr(i, 65536));
                                 encoder.End();
                                 benchmark::DoNotOptimize(out);
                             });
                         },
                         in});
        cases.push_back(
            {"base64 encode, lines/" + in + "/coreutils base64",
             [](const std::string& f) { return RunProcess({kBase64}, g_dir + "/" + f); }, in});
        cases.push_back({"base64 encode, one line/" + in + "/library",
                         [](const std::string& f) {
                             const Chaine data(Input(f));
                             return Seconds(
                                 [&] { benchmark::DoNotOptimize(EBase64::Encode(data, true)); });
                         },
                         in});
        cases.push_back({"base64 encode, one line/" + in + "/binascii.b2a_base64",
                         [](const std::string& f) {
                             return RunPython("b2a_base64(data, newline=False)", g_dir + "/" + f);
                         },
                         in});
        cases.push_back({"base64 decode/" + in + "/library",
                         [](const std::string& f) {
                             const Chaine text(Input(f));
                             return Seconds(
                                 [&] { benchmark::DoNotOptimize(EBase64::DecodeAsChaine(text)); });
                         },
                         b64});
        cases.push_back({"base64 decode/" + in + "/filter stack",
                         [](const std::string& f) {
                             const Chaine text(Input(f));
                             return Seconds([&] {
                                 EInetChaineIStream source(text);
                                 EInetBase64FIStream decoder(source);
                                 std::size_t n = 0;
                                 while (decoder.Receive())
                                     n += decoder.Extract(EInetIStream::kAll).GetLength();
                                 benchmark::DoNotOptimize(n);
                             });
                         },
                         b64});
        cases.push_back({"base64 decode/" + in + "/coreutils base64",
                         [](const std::string& f) {
                             return RunProcess({kBase64, "-d"}, g_dir + "/" + f);
                         },
                         b64});
        cases.push_back(
            {"base64 decode/" + in + "/binascii.a2b_base64",
             [](const std::string& f) { return RunPython("a2b_base64(data)", g_dir + "/" + f); },
             b64});
        cases.push_back({"qp encode/" + in + "/library",
                         [](const std::string& f) {
                             const Chaine data(Input(f));
                             return Seconds([&] {
                                 Chaine out;
                                 EInetChaineOStream target(out);
                                 EInetQuotedPrintableFOStream encoder(target);
                                 encoder.Send(data);
                                 encoder.End();
                                 benchmark::DoNotOptimize(out);
                             });
                         },
                         in});
        cases.push_back(
            {"qp encode/" + in + "/binascii.b2a_qp",
             [](const std::string& f) { return RunPython("b2a_qp(data)", g_dir + "/" + f); }, in});
        cases.push_back({"qp decode/" + in + "/library",
                         [](const std::string& f) {
                             const Chaine text(Input(f));
                             return Seconds([&] {
                                 Chaine out;
                                 out.Reserve(text.GetLength());
                                 EInetChaineIStream source(text);
                                 EInetQuotedPrintableFIStream decoder(source);
                                 while (decoder.Receive())
                                     out += decoder.Extract(EInetIStream::kAll);
                                 benchmark::DoNotOptimize(out);
                             });
                         },
                         qp});
        cases.push_back(
            {"qp decode/" + in + "/binascii.a2b_qp",
             [](const std::string& f) { return RunPython("a2b_qp(data)", g_dir + "/" + f); }, qp});
    }
    return cases;
}

void PrepareInputs()
{
    using namespace norvik;
    char dir[] = "/tmp/norvik-bench-transfer-XXXXXX";
    if (const char* t = std::getenv("TMPDIR")) {
        static std::string tmpl = std::string(t) + "/norvik-bench-transfer-XXXXXX";
        g_dir = mkdtemp(tmpl.data()) ? tmpl : "";
    } else {
        g_dir = mkdtemp(dir) ? dir : "";
    }
    if (g_dir.empty()) std::abort();
    const std::pair<const char*, std::string> inputs[] = {{"random", RandomBytes()},
                                                          {"text", Text()}};
    for (const auto& [name, data] : inputs) {
        WriteFile(name, data);
        // Decoders read base64(1)'s layout (LF line ends), which every decoder here takes.
        Chaine b64 = EBase64::Encode(Chaine(data), false);
        b64.Replace("\r\n", "\n");
        b64 += "\n";
        WriteFile(std::string(name) + ".b64", b64.ToStdString());
        Chaine qp;
        EInetChaineOStream target(qp);
        EInetQuotedPrintableFOStream encoder(target);
        encoder.Send(Chaine(data));
        encoder.End();
        WriteFile(std::string(name) + ".qp", qp.ToStdString());
    }
}

void PrintRatios()
{
    std::printf("\n%-28s %-7s %-22s %10s %10s %7s\n", "operation", "input", "library", "lib MiB/s",
                "peer MiB/s", "ratio");
    // Group by operation and input: each library variant against the faster peer.
    std::map<std::string, std::map<std::string, double>> groups;
    for (const auto& [name, seconds] : g_best) {
        const auto slash = name.rfind('/');
        groups[name.substr(0, slash)][name.substr(slash + 1)] = seconds;
    }
    for (const auto& [key, whos] : groups) {
        double peer = 0;
        std::string peerName;
        for (const auto& [who, s] : whos)
            if (who != "library" && who != "filter stack" && s > 0 && (peer == 0 || s < peer)) {
                peer = s;
                peerName = who;
            }
        const auto slash = key.find('/');
        const std::string op = key.substr(0, slash), input = key.substr(slash + 1);
        const double mib = static_cast<double>(kSize) / (1 << 20);
        for (const char* lib : {"library", "filter stack"}) {
            const auto it = whos.find(lib);
            if (it == whos.end() || peer == 0) continue;
            std::printf("%-28s %-7s %-22s %10.0f %10.0f %6.2fx  (vs %s)\n", op.c_str(),
                        input.c_str(), lib, mib / it->second, mib / peer, peer / it->second,
                        peerName.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    PrepareInputs();
    for (const Case& c : Cases()) {
        const std::string name = c.name;
        const std::string input = c.input;
        const auto run = c.run;
        benchmark::RegisterBenchmark(
            name.c_str(),
            [=](benchmark::State& state) {
                for (auto _ : state) {
                    const double s = run(input);
                    if (s <= 0) {
                        state.SkipWithError("the peer failed or is missing");
                        break;
                    }
                    Record(state, name, s, Input(input).size());
                }
            })
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios();
    std::system(("rm -rf '" + g_dir + "'").c_str());
    benchmark::Shutdown();
    return 0;
}
