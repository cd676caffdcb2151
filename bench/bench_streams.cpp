// Line reading: a 64 MiB text read line by line through EInetChaineIStream (Find, Receive,
// Extract) and through std::getline over a std::istringstream, in one run; the ratio is
// printed by the last case (above 1 means the library is faster).
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kSize = 64u << 20;

const std::string& Text()
{
    static const std::string text = [] {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> length(0, 120), letter('a', 'z');
        std::string t;
        t.reserve(kSize + 128);
        while (t.size() < kSize) {
            const int n = length(rng);
            for (int i = 0; i < n; ++i) t += static_cast<char>(letter(rng));
            t += '\n';
        }
        return t;
    }();
    return text;
}

std::size_t ReadLinesLibrary(const norvik::Chaine& text)
{
    norvik::EInetChaineIStream in(text);
    std::size_t lines = 0, bytes = 0;
    for (;;) {
        const int lf = in.Find('\n');
        if (lf >= 0) {
            const norvik::Chaine line = in.Extract(static_cast<unsigned int>(lf) + 1);
            bytes += static_cast<std::size_t>(line.GetLength());
            ++lines;
        } else if (!in.Receive()) {
            break;
        }
    }
    benchmark::DoNotOptimize(bytes);
    return lines;
}

std::size_t ReadLinesGetline(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    std::size_t lines = 0, bytes = 0;
    while (std::getline(in, line)) {
        bytes += line.size() + 1;
        ++lines;
    }
    benchmark::DoNotOptimize(bytes);
    return lines;
}

double g_library = 0, g_getline = 0;  // best rates in MiB/s

template <class F>
void Measure(benchmark::State& state, F work, double& best)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(work());
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = static_cast<double>(Text().size()) / (1 << 20) / s;
        if (rate > best) best = rate;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

void BM_Library(benchmark::State& state)
{
    const norvik::Chaine text(Text());
    Measure(
        state, [&] { return ReadLinesLibrary(text); }, g_library);
}

void BM_Getline(benchmark::State& state)
{
    Measure(
        state, [&] { return ReadLinesGetline(Text()); }, g_getline);
}

void BM_Ratio(benchmark::State& state)
{
    for (auto _ : state) {
    }
    state.counters["library_MiBps"] = g_library;
    state.counters["getline_MiBps"] = g_getline;
    state.counters["ratio"] = g_getline > 0 ? g_library / g_getline : 0;
}

BENCHMARK(BM_Library)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Getline)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Ratio)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
