// Line reading: a 64 MiB text read line by line through the library (Find, Receive, Extract,
// each line a Chaine of its own or refilled into one) and through std::getline, in memory
// (EInetChaineIStream against an std::istringstream built before the clock starts, so that neither
// side times a copy of the text) and from a file (EInetFileIStream against an std::ifstream, both
// opening the same cached file); and CR LF lines cut as the header readers cut them (FindOneOf).
// Medians of alternated runs; the table prints both rates and the ratio (above 1: the library is
// faster).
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

// Lines of 0 to 120 letters, each ending with `end`.
std::string MakeText(const char* end = "\n")
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> length(0, 120), letter('a', 'z');
    std::string t;
    t.reserve(kSize + 128);
    while (t.size() < kSize) {
        const int n = length(rng);
        for (int i = 0; i < n; ++i) t += static_cast<char>(letter(rng));
        t += end;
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

// Every line of `in` cut at LF, CR LF or a lone CR, as the HTTP and mail header readers cut
// theirs: FindOneOf CR or LF in what came since the last look, then, after a CR, whether a LF
// follows; each line a Chaine of its own.
std::size_t ReadHeaderLines(norvik::EInetIStream& in)
{
    static const norvik::Chaine kEnds("\r\n");
    std::size_t lines = 0, bytes = 0;
    unsigned int scanned = 0;
    bool ended = false;
    while (!ended) {
        const int at = in.FindOneOf(kEnds, scanned);
        if (at < 0) {
            scanned = in.ContentLength();
            ended = !in.Receive();
            continue;
        }
        auto take = static_cast<unsigned int>(at) + 1;
        if (in.Content()[at] == '\r') {
            while (in.ContentLength() <= take && !ended) ended = !in.Receive();
            if (in.ContentLength() > take && in.Content()[take] == '\n') ++take;
        }
        const norvik::Chaine line = in.Extract(take);
        bytes += static_cast<std::size_t>(line.GetLength());
        scanned = 0;
        ++lines;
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
    // Header lines ending with CR LF, as HTTP and mail have them; getline cuts them at the LF
    // (the CR stays in the line).
    const std::string crlf = MakeText("\r\n");
    const norvik::Chaine sharedCrlf(crlf);
    const std::size_t expectedCrlf = ReadLines(*std::make_unique<std::istringstream>(crlf));
    pairs.push_back({"CR LF lines in memory, FindOneOf",
                     "std::getline on istringstream",
                     static_cast<double>(crlf.size()) / (1 << 20),
                     [&] {
                         std::size_t n = 0;
                         const double s = bench::Seconds([&] {
                             norvik::EInetChaineIStream in(sharedCrlf);
                             n = ReadHeaderLines(in);
                         });
                         return n == expectedCrlf ? s : 0;
                     },
                     [&] {
                         std::istringstream in(crlf);
                         std::size_t n = 0;
                         const double s = bench::Seconds([&] { n = ReadLines(in); });
                         return n == expectedCrlf ? s : 0;
                     },
                     {},
                     {}});
    const int runs = bench::Runs(9);
    bench::RegisterPairs(pairs, runs);
    benchmark::RunSpecifiedBenchmarks();
    bench::PrintTable(pairs, runs);
    benchmark::Shutdown();
    return 0;
}
