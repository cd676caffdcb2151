// Transfer encodings on the same 64 MiB inputs (random bytes, and CR LF text), the library
// against coreutils' base64 and Python's binascii in one run: EBase64::Encode and
// DecodeAsChaine, the Base64 filter stack, quoted-printable encoding and decoding. The peers
// read the same files; Python times its own call in process, like the library. base64(1) runs
// as a whole process (its start, reading the file and writing to /dev/null included), so the
// library's in-process figures against it only show the order of things: bench/transfer.sh,
// whole process against whole process, is the Base64 comparison that counts. Each operation's
// cases run in turn (the order rotating) BENCH_RUNS times (default 5); the table prints the
// medians and each ratio (above 1: the library is faster).
#include "BenchSupport.h"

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

namespace {

using norvik::Chaine;

// A multiple of 8, which RandomBytes relies on, since it fills its string in 8-byte steps.
constexpr std::size_t kSize = 64u << 20;
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kBase64 = "/usr/bin/base64";

// main sets it before PrepareInputs; the cases read it only when they run, so it must keep its
// value until the benchmarks are done.
std::string g_dir;                                     // the input files
// Keyed by Case::name. The benchmark loop in main appends to it and PrintRatios takes the medians,
// so a case that never succeeded has no entry.
std::map<std::string, std::vector<double>> g_seconds;  // seconds of each run, per case

// The fixed seed gives the same bytes on each run, so figures from separate runs compare. The last
// copy starts at kSize - 8 and ends exactly at the end of the string.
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
    // Plain remainders of the generator's output, not a distribution, whose results differ between
    // standard libraries: the text is the same everywhere.
    std::mt19937 rng(2);
    std::string t;
    t.reserve(kSize + 128);
    std::string line;
    while (t.size() < kSize) {
        line.clear();
        const std::size_t length = 20 + rng() % 81;
        while (line.size() < length) {
            const unsigned int r = rng() % 100;
            // Out of 100 draws, 0 to 14 give a space, 15 and 16 the single byte E9, 17 an equals
            // sign, and 18 to 99 a letter (18 gives 's', 26 gives 'a'). Quoted-printable has to
            // escape the E9 and the equals sign, so the encoders meet both plain runs and escapes.
            line += r < 15 ? ' ' : r < 17 ? '\xE9' : r < 18 ? '=' : static_cast<char>('a' + r % 26);
        }
        t += line;
        t += "\r\n";
    }
    // The loop overshoots by less than one line of at most 102 bytes, which the 128 spare bytes
    // reserved above cover. The cut may fall inside the last line, but it makes both inputs
    // exactly kSize, the size PrintRatios computes its rates from.
    t.resize(kSize);
    return t;
}

// The temporary stream is destroyed at the end of the statement, which closes the file before a
// peer process can open it.
void WriteFile(const std::string& name, const std::string& data)
{
    std::ofstream(g_dir + "/" + name, std::ios::binary)
        .write(data.data(), std::streamsize(data.size()));
}

// Reads a file on first use and keeps it for the rest of the run. The reference stays valid when
// other inputs are added, because a std::map does not move its elements. The library cases call
// this before their clock starts, so reading the file is not counted.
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

// The clock is monotonic, so a change of the system time during a run cannot distort the figure.
double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `argv` with standard input from a file and standard output to /dev/null; seconds.
double RunProcess(const std::vector<std::string>& argv, const std::string& input)
{
    return bench::RunProcess(argv, input, "/dev/null");
}

// Python times its own call on the file's bytes, in seconds.
double RunPython(const std::string& call, const std::string& input)
{
    // `call` is completed to a statement on the binascii module: "a2b_qp(data)" becomes
    // "binascii.a2b_qp(data); print(...)". Reading the file and starting the interpreter fall
    // outside the two perf_counter readings.
    const std::string script =
        "import binascii, sys, time\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "t = time.perf_counter(); binascii." +
        call + "; print(time.perf_counter() - t)\n";
    // The shell sees the script in double quotes and the path in single quotes. So `call` must
    // hold no double quote, dollar sign or backquote, and the path no single quote.
    const std::string command = std::string(kPython) + " -c \"" + script + "\" '" + input + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return 0;
    double seconds = 0;
    // No number on the output means that Python or the call failed; the 0 returned then makes main
    // stop the group with an error.
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    // Waits for the child to end, so it does not compete with the next case for the processor.
    pclose(p);
    return seconds;
}

// The name is cut at its slashes, the last one to find who ran and the first one to find the
// operation, so none of the three parts may contain a slash itself.
struct Case {
    std::string name;  // operation/input/who
    // Takes a name relative to g_dir, not a path, and returns seconds; zero or less means failure.
    std::function<double(const std::string& input)> run;
    std::string input;  // file name
};

// The lambdas capture nothing and reach the data through their argument, Input and g_dir, so they
// remain usable after the loop's strings are gone. Cases sharing operation and input form one
// group, and each group needs exactly one "library" case, whose time main reports to Google
// Benchmark.
std::vector<Case> Cases()
{
    using namespace norvik;
    std::vector<Case> cases;
    for (const std::string in : {"random", "text"}) {
        const std::string b64 = in + ".b64", qp = in + ".qp";
        // Here `false` asks for output broken into lines and `true`, further down, for a single
        // line. The copy into a Chaine is made before the clock starts.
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
                                 // Four characters for every three bytes, plus the line ends: a
                                 // line of 76 characters holds 57 input bytes and adds 2 for CR
                                 // LF, one byte in 28.5, so one in 28 is slightly more than
                                 // enough. The allocation itself is timed.
                                 out.Reserve(
                                     static_cast<int>(data.size() / 3 * 4 + data.size() / 28));
                                 EInetChaineOStream target(out);
                                 EInetBase64FOStream encoder(target);
                                 // 65536 is 3 * 21845 + 1, so groups of three bytes straddle the
                                 // pieces and the encoder has to carry bytes from one Send to the
                                 // next.
                                 for (std::size_t i = 0; i < data.size(); i += 65536)
                                     encoder.Send(std::string_view(data).substr(i, 65536));
                                 // Ends the encoding, including a last group of fewer than three
                                 // bytes, so it belongs inside the timed part.
                                 encoder.End();
                                 benchmark::DoNotOptimize(out);
                             });
                         },
                         in});
        // Without options base64(1) wraps its output into lines, hence its place beside the
        // line-broken encoding and not the one-line one.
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
        // newline=False drops the line feed that b2a_base64 would add, leaving one unbroken line
        // like the library's.
        cases.push_back({"base64 encode, one line/" + in + "/binascii.b2a_base64",
                         [](const std::string& f) {
                             return RunPython("b2a_base64(data, newline=False)", g_dir + "/" + f);
                         },
                         in});
        // The name keeps the original input ("random") while the file read is its encoded form
        // ("random.b64"), so encoding and decoding rows line up in the table.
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
                                 // Only the lengths are added up: each decoded piece is dropped
                                 // after Extract, whereas the library case above builds the whole
                                 // result.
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
                                 // Decoding quoted-printable never lengthens the text, as an
                                 // escape of three characters gives one byte, so the encoded
                                 // length is room enough.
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

// Needs g_dir and must run before any case. The encoded files come from the library's own
// encoders, and both sides decode the same ones.
void PrepareInputs()
{
    using namespace norvik;
    const std::pair<const char*, std::string> inputs[] = {{"random", RandomBytes()},
                                                          {"text", Text()}};
    for (const auto& [name, data] : inputs) {
        WriteFile(name, data);
        // Decoders read base64(1)'s layout (LF line ends), which every decoder here takes.
        Chaine b64 = EBase64::Encode(Chaine(data), false);
        // Encode separates lines with CR LF; after the replacement a final LF closes the last
        // line, as in the output of base64(1).
        b64.Replace("\r\n", "\n");
        b64 += "\n";
        WriteFile(std::string(name) + ".b64", b64.ToStdString());
        Chaine qp;
        EInetChaineOStream target(qp);
        EInetQuotedPrintableFOStream encoder(target);
        encoder.Send(Chaine(data));
        // Completes `qp`, which must not be read before this call.
        encoder.End();
        WriteFile(std::string(name) + ".qp", qp.ToStdString());
    }
}

// Reads g_seconds, so it has to follow the benchmark run. Groups left out by a filter are simply
// absent from the table.
void PrintRatios(int runs)
{
    std::printf("\n%-28s %-7s %-22s %10s %10s %7s  (%d runs, medians; in process unless said)\n",
                "operation", "input", "library", "lib MiB/s", "peer MiB/s", "ratio", runs);
    // Group by operation and input: each library variant against the faster peer.
    std::map<std::string, std::map<std::string, double>> groups;
    for (const auto& [name, seconds] : g_seconds) {
        // "base64 decode/text/library" goes to group "base64 decode/text" under "library".
        const auto slash = name.rfind('/');
        groups[name.substr(0, slash)][name.substr(slash + 1)] = bench::Median(seconds);
    }
    for (const auto& [key, whos] : groups) {
        double peer = 0;
        std::string peerName;
        // Keeps the peer with the smallest positive median; 0 stands for none found yet. For
        // Base64 decoding this chooses between base64(1) and binascii.
        for (const auto& [who, s] : whos)
            if (who != "library" && who != "filter stack" && s > 0 && (peer == 0 || s < peer)) {
                peer = s;
                peerName = who;
            }
        const auto slash = key.find('/');
        const std::string op = key.substr(0, slash), input = key.substr(slash + 1);
        // Rates count the unencoded size, for decoding too. With 0.05 s for the library and 0.1 s
        // for the peer, the row shows 1280 and 640 MiB/s and a ratio of 2.00.
        const double mib = static_cast<double>(kSize) / (1 << 20);
        for (const char* lib : {"library", "filter stack"}) {
            const auto it = whos.find(lib);
            // Not every operation has a filter stack case, and without a peer's time there is no
            // ratio to print.
            if (it == whos.end() || peer == 0) continue;
            const bool process = peerName.find("coreutils") != std::string::npos;
            std::printf("%-28s %-7s %-22s %10.0f %10.0f %6.2fx  (vs %s%s)\n", op.c_str(),
                        input.c_str(), lib, mib / it->second, mib / peer, peer / it->second,
                        peerName.c_str(),
                        process ? ", a whole process: see bench/transfer.sh" : "");
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const bench::TempFolder folder;
    g_dir = folder.Path();
    PrepareInputs();
    // The cases of one operation and input run in turn within each iteration.
    std::map<std::string, std::vector<Case>> groups;
    // The key is the name without its last part; within a group the cases keep the order in which
    // Cases() lists them.
    for (const Case& c : Cases()) groups[c.name.substr(0, c.name.rfind('/'))].push_back(c);
    const int runs = bench::Runs(5);
    for (const auto& [key, members] : groups) {
        const std::vector<Case> cases = members;
        // The iteration count is fixed, so Google Benchmark makes no trial calls to estimate one,
        // which would add extra samples to g_seconds.
        benchmark::RegisterBenchmark(
            key.c_str(),
            [cases](benchmark::State& state) {
                std::size_t round = 0;
                for (auto _ : state) {
                    double library = 0;
                    for (std::size_t k = 0; k < cases.size(); ++k) {
                        // With three cases, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2
                        // runs 2, 0, 1, so no case always profits from following the same
                        // neighbour.
                        const Case& c = cases[(k + round) % cases.size()];
                        const double s = c.run(c.input);
                        // One failing case, such as a missing peer program, ends its whole group;
                        // the other groups still run.
                        if (s <= 0) {
                            state.SkipWithError((c.name + " failed").c_str());
                            return;
                        }
                        g_seconds[c.name].push_back(s);
                        if (c.name.ends_with("/library")) library = s;
                    }
                    ++round;
                    // Manual timing needs one value per iteration. Only the library's seconds are
                    // reported here, since the elapsed time would also contain the peers and the
                    // copies made before each clock; the other cases appear only in the table.
                    state.SetIterationTime(library);
                }
            })
            ->UseManualTime()
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios(runs);
    benchmark::Shutdown();
    return 0;
}
