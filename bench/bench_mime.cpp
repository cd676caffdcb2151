// MIME parsing and form writing. Parsing: long folded header lines and lines of many
// semicolon-separated parameters, at growing lengths; the fitted complexity shows that the
// time grows linearly with the line's length. Writing: see below.
#include "BenchSupport.h"

#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/mime/EMimeHeader.h>
#include <norvikinet/mime/EMimeHeaderLine.h>
#include <norvikinet/streams/EInetFileOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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

// Writing: a form with one 256 MiB file part, in process, into a file and into /dev/null
// through EInetFileOStream, each beside `cat` of the same file into the same place (a whole
// process, so it also counts its start). bench/form.sh runs both sides as whole processes:
// those are the figures that count. Counting the form's size (EInetComputeSizeOStream) writes
// nothing and has no peer; it is shown alone.
constexpr std::size_t kFileSize = 256u << 20;

void WriteBigFile(const std::string& path)
{
    std::mt19937_64 rng(1);
    std::string block(1 << 20, '\0');
    std::ofstream out(path, std::ios::binary);
    for (std::size_t done = 0; done < kFileSize; done += block.size()) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(&block[i], &v, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out.flush()) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Seconds to write the form into `target` through a file stream; 0 when its size is wrong.
double FormToFile(const std::string& big, const std::string& target, bool checkSize)
{
    norvik::EMimeDocFormData doc;
    doc.AddFDFile(Chaine(big), Chaine("file"), Chaine(), Chaine());
    const double s = bench::Seconds([&] {
        norvik::EInetFileOStream file{Chaine(target)};
        doc.SendTo(file, 0);
        file.End();
    });
    if (checkSize && std::filesystem::file_size(target) < kFileSize) return 0;
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const bench::TempFolder folder;
    const std::string big = folder / "big", out = folder / "out";
    WriteBigFile(big);
    const double mib = static_cast<double>(kFileSize) / (1 << 20);
    std::vector<bench::Pair> pairs;
    pairs.push_back({"form file part > file (in process)",
                     "cat",
                     mib,
                     [&] { return FormToFile(big, out, true); },
                     [&] {
                         return bench::RunProcess({"/usr/bin/cat", big}, "/dev/null", out);
                     },
                     {},
                     {}});
    pairs.push_back({"form file part > /dev/null (in process)",
                     "cat",
                     mib,
                     [&] { return FormToFile(big, "/dev/null", false); },
                     [&] {
                         return bench::RunProcess({"/usr/bin/cat", big}, "/dev/null", "/dev/null");
                     },
                     {},
                     {}});
    const int runs = bench::Runs(7);
    bench::RegisterPairs(pairs, runs);
    benchmark::RegisterBenchmark(
        "form file part, size only",
        [&](benchmark::State& state) {
            norvik::EMimeDocFormData doc;
            doc.AddFDFile(Chaine(big), Chaine("file"), Chaine(), Chaine());
            for (auto _ : state) {
                norvik::EInetComputeSizeOStream size;
                doc.SendTo(size, 0);
                benchmark::DoNotOptimize(size.Size());
            }
            state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    bench::PrintTable(pairs, runs);
    benchmark::Shutdown();
    return 0;
}
