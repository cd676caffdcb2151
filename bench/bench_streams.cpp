// Line reading: a 64 MiB text read line by line through the library (Find, Receive, Extract,
// each line a Chaine of its own or refilled into one) and through std::getline, in memory
// (EInetChaineIStream against an std::istringstream built before the clock starts, so that neither
// side times a copy of the text) and from a file (EInetFileIStream against an std::ifstream, both
// opening the same cached file). Medians of alternated runs; the table prints both rates and the
// ratio (above 1: the library is faster).
#include "BenchSupport.h"

#include <norvikinet/streams/EInetFileIStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kSize = 64u << 20;

// Lines of 0 to 120 letters, each ending with LF.
std::string MakeText()
{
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
}

// Every line of `in`, as the server and the mail reader take their header lines: each line a
// Chaine of its own (Extract(count)), or refilled into one Chaine as std::getline refills its
// string (Extract(count, line)).
std::size_t ReadLines(norvik::EInetIStream& in, bool intoOne = false)
{
    std::size_t lines = 0, bytes = 0;
    norvik::Chaine reused;
    for (;;) {
        const int lf = in.Find('\n');
        if (lf >= 0) {
            const auto count = static_cast<unsigned int>(lf) + 1;
            if (intoOne) {
                in.Extract(count, reused);
                bytes += static_cast<std::size_t>(reused.GetLength());
            } else {
                const norvik::Chaine line = in.Extract(count);
                bytes += static_cast<std::size_t>(line.GetLength());
            }
            ++lines;
        } else if (!in.Receive()) {
            break;
        }
    }
    benchmark::DoNotOptimize(bytes);
    return lines;
}

std::size_t ReadLines(std::istream& in)
{
    std::string line;
    std::size_t lines = 0, bytes = 0;
    while (std::getline(in, line)) {
        bytes += line.size() + 1;
        ++lines;
    }
    benchmark::DoNotOptimize(bytes);
    return lines;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const bench::TempFolder folder;
    const std::string text = MakeText();
    const norvik::Chaine shared(text);
    const std::string file = folder / "lines.txt";
    std::ofstream(file, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    const std::size_t expected = ReadLines(*std::make_unique<std::istringstream>(text));
    const double mib = static_cast<double>(text.size()) / (1 << 20);

    // Each side returns its seconds, 0 when it read a wrong number of lines.
    std::vector<bench::Pair> pairs;
    for (const bool intoOne : {false, true}) {
        const std::string how = intoOne ? ", into one Chaine" : "";
        pairs.push_back({"lines in memory" + how,
                         "std::getline on istringstream",
                         mib,
                         [&, intoOne] {
                             std::size_t n = 0;
                             const double s = bench::Seconds([&] {
                                 norvik::EInetChaineIStream in(shared);
                                 n = ReadLines(in, intoOne);
                             });
                             return n == expected ? s : 0;
                         },
                         [&] {
                             std::istringstream in(text);  // the copy is made before the clock
                             std::size_t n = 0;
                             const double s = bench::Seconds([&] { n = ReadLines(in); });
                             return n == expected ? s : 0;
                         },
                         {},
                         {}});
        pairs.push_back({"lines from a file" + how,
                         "std::getline on ifstream",
                         mib,
                         [&, intoOne] {
                             std::size_t n = 0;
                             const double s = bench::Seconds([&] {
                                 norvik::EInetFileIStream in{norvik::Chaine(file)};
                                 n = ReadLines(in, intoOne);
                             });
                             return n == expected ? s : 0;
                         },
                         [&] {
                             std::size_t n = 0;
                             const double s = bench::Seconds([&] {
                                 std::ifstream in(file, std::ios::binary);
                                 n = ReadLines(in);
                             });
                             return n == expected ? s : 0;
                         },
                         {},
                         {}});
    }
    const int runs = bench::Runs(9);
    bench::RegisterPairs(pairs, runs);
    benchmark::RunSpecifiedBenchmarks();
    bench::PrintTable(pairs, runs);
    benchmark::Shutdown();
    return 0;
}
