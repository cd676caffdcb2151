// MIME parsing and form writing. Parsing: long folded header lines and lines of many
// semicolon-separated parameters, at growing lengths; the fitted complexity shows that the
// time grows linearly with the line's length. Writing: a form with one 256 MiB file part to
// an EInetComputeSizeOStream and to a file stream, beside `cat` of the same file into a file
// in the same run; the last case prints the ratios (goal: at least 0.5 of cat's speed).
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/mime/EMimeHeader.h>
#include <norvikinet/mime/EMimeHeaderLine.h>
#include <norvikinet/streams/EInetFileOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

namespace {

using norvik::Chaine;

// «X: p0=v; p1="a;b"; ...» of about `length` bytes.
Chaine SemicolonLine(std::int64_t length)
{
    std::string line = "X-Params: main";
    for (int i = 0; static_cast<std::int64_t>(line.size()) < length; ++i)
        line += (i % 3 == 0) ? "; q" + std::to_string(i) + "=\"a;b\""
                             : "; p" + std::to_string(i) + "=v";
    return Chaine(line);
}

// A header line folded over continuation lines of about 60 bytes, `length` bytes in all.
Chaine FoldedHeader(std::int64_t length)
{
    std::string text = "Subject: start";
    while (static_cast<std::int64_t>(text.size()) < length)
        text += "\r\n\t word word word word word word word word word";
    text += "\r\nNext: 1\r\n";
    return Chaine(text);
}

// One line folded in place («a\r\n b»), cleaned by the line itself.
Chaine FoldedLine(std::int64_t length)
{
    std::string text = "Subject: start";
    while (static_cast<std::int64_t>(text.size()) < length) text += "\r\n  word\tword ";
    return Chaine(text);
}

void BM_ParseSemicolonLine(benchmark::State& state)
{
    const Chaine line = SemicolonLine(state.range(0));
    for (auto _ : state) {
        const norvik::EMimeHeaderLine parsed(line);
        benchmark::DoNotOptimize(parsed.Values().GetSize());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseSemicolonLine)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

void BM_ParseFoldedHeader(benchmark::State& state)
{
    const Chaine text = FoldedHeader(state.range(0));
    for (auto _ : state) {
        const norvik::EMimeHeader header(text);
        benchmark::DoNotOptimize(header.Size());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseFoldedHeader)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

void BM_ParseFoldedLine(benchmark::State& state)
{
    const Chaine text = FoldedLine(state.range(0));
    for (auto _ : state) {
        const norvik::EMimeHeaderLine parsed(text);
        benchmark::DoNotOptimize(parsed.Values().GetSize());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseFoldedLine)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

// The 256 MiB file, made once in $TMPDIR (or /tmp) and removed at exit.
constexpr std::size_t kFileSize = 256u << 20;

std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
}

const std::string& BigFile()
{
    static const std::string path = [] {
        std::string p = Folder() + "/norvik-bench-mime-XXXXXX";
        const int fd = ::mkstemp(p.data());
        std::mt19937_64 rng(1);
        std::string block(1 << 20, '\0');
        for (std::size_t done = 0; done < kFileSize; done += block.size()) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const std::uint64_t v = rng();
                std::memcpy(&block[i], &v, 8);
            }
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                std::abort();
        }
        ::close(fd);
        std::atexit([] {
            ::unlink(BigFile().c_str());
            ::unlink((BigFile() + ".out").c_str());
        });
        return p;
    }();
    return path;
}

double g_secondsCompute = 0, g_secondsFile = 0, g_secondsCat = 0;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FormToComputeSize(benchmark::State& state)
{
    norvik::EMimeDocFormData doc;
    doc.AddFDFile(Chaine(BigFile()), Chaine("file"), Chaine(), Chaine());
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        norvik::EInetComputeSizeOStream out;
        doc.SendTo(out, 3);
        benchmark::DoNotOptimize(out.Size());
        seconds += Seconds(start);
    }
    g_secondsCompute = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_FormToComputeSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FormToFile(benchmark::State& state)
{
    norvik::EMimeDocFormData doc;
    doc.AddFDFile(Chaine(BigFile()), Chaine("file"), Chaine(), Chaine());
    const std::string out = BigFile() + ".out";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            norvik::EInetFileOStream file{Chaine(out)};
            doc.SendTo(file, 3);
        }
        seconds += Seconds(start);
    }
    g_secondsFile = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_FormToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Cat(benchmark::State& state)
{
    const std::string command = "cat '" + BigFile() + "' > '" + BigFile() + ".out'";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
        seconds += Seconds(start);
    }
    g_secondsCat = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Ratios(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(g_secondsCat);
    if (g_secondsCat > 0) {
        state.counters["compute_vs_cat"] = g_secondsCat / g_secondsCompute;
        state.counters["file_vs_cat"] = g_secondsCat / g_secondsFile;
        std::printf(
            "speed relative to cat (above 0.5 meets the goal): compute size %.2f, "
            "file stream %.2f\n",
            g_secondsCat / g_secondsCompute, g_secondsCat / g_secondsFile);
    }
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
