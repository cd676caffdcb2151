// Shared by the benchmark programs: a private temporary folder removed at exit, whole
// processes timed with their standard input and output redirected, and comparisons of the
// library against a peer from medians of alternated runs, printed as a table of both rates
// and the ratio (above 1: the library is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

/// A folder made under $TMPDIR (or /tmp), removed with everything in it when destroyed.
class TempFolder {
public:
    TempFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
        pattern += "/norvik-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        m_path = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const noexcept { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Runs `argv` (argv[0] a full path) with standard input from `input` and standard output to
/// `output` (created or cut); its seconds, or 0 when it could not run or failed.
inline double RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    const double s = Seconds([&] {
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
            waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : 0;
}

inline double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[(v.size() - 1) / 2];
}

/// (max - min) / median, in percent: how noisy the runs were.
inline double Spread(const std::vector<double>& v)
{
    const double m = Median(v);
    if (m <= 0) return 0;
    return 100 * (*std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end())) /
           m;
}

/// One comparison: the library's work and the peer's, each returning its seconds (0: failed).
struct Pair {
    std::string path;      // what is measured
    std::string peerName;  // who the peer is
    double mebibytes;      // the amount both rates are counted in
    std::function<double()> library, peer;
    std::vector<double> librarySeconds, peerSeconds;
};

/// Registers each pair as one Google Benchmark case of `runs` iterations; each iteration runs
/// the library and the peer in turn (which goes first alternates), so that drift in the
/// machine's load meets both sides alike. The case's time is the library's; PrintTable then
/// shows the medians of both. `pairs` must outlive RunSpecifiedBenchmarks.
inline void RegisterPairs(std::vector<Pair>& pairs, int runs)
{
    for (Pair& pair : pairs) {
        Pair* p = &pair;
        benchmark::RegisterBenchmark(
            p->path.c_str(),
            [p](benchmark::State& state) {
                for (auto _ : state) {
                    double lib = 0, peer = 0;
                    if (p->librarySeconds.size() % 2 == 0) {
                        lib = p->library();
                        peer = p->peer();
                    } else {
                        peer = p->peer();
                        lib = p->library();
                    }
                    if (lib <= 0 || peer <= 0) {
                        state.SkipWithError(lib <= 0 ? "the library failed" : "the peer failed");
                        break;
                    }
                    p->librarySeconds.push_back(lib);
                    p->peerSeconds.push_back(peer);
                    state.SetIterationTime(lib);
                }
                state.counters["peer_s"] = Median(p->peerSeconds);
            })
            ->UseManualTime()
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
    }
}

inline void PrintTable(const std::vector<Pair>& pairs, int runs)
{
    std::printf("\n%-40s %11s %11s %7s %11s  (%d runs, medians)\n", "path", "lib MiB/s",
                "peer MiB/s", "ratio", "spread", runs);
    for (const Pair& p : pairs) {
        const double lib = Median(p.librarySeconds), peer = Median(p.peerSeconds);
        if (lib <= 0 || peer <= 0) continue;
        char spread[32];
        std::snprintf(spread, sizeof spread, "%.0f%%/%.0f%%", Spread(p.librarySeconds),
                      Spread(p.peerSeconds));
        std::printf("%-40s %11.0f %11.0f %6.2fx %11s %s\n", p.path.c_str(), p.mebibytes / lib,
                    p.mebibytes / peer, peer / lib, spread, p.peerName.c_str());
    }
    std::fflush(stdout);
}

/// The number of alternated runs: BENCH_RUNS, default `fallback`.
inline int Runs(int fallback)
{
    const char* v = std::getenv("BENCH_RUNS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

}  // namespace bench
