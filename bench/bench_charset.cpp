// UTF-8 encoding and decoding of 64 MiB of native text (random bytes, and French-like text)
// through EInetEncodedBuffer and through glibc's iconv(3), in one run; BM_Ratio prints each
// rate and the library/iconv ratio (above 1 means the library is faster).
#include <norvikinet/streams/EInetEncodedBuffer.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include <iconv.h>

namespace {

using norvik::Chaine;
using norvik::EInetEncodedBuffer;

// Both inputs are exactly this long, and Measure derives its rates from this constant, not from
// the string it is given.
constexpr std::size_t kSize = 64u << 20;

// Random native bytes, without the five that Windows-1252 leaves undefined (iconv rejects
// them), so that both sides convert the same input.
const std::string& RandomNative()
{
    static const std::string text = [] {
        // The fixed seed gives the same bytes in every run, so figures from different runs
        // compare.
        std::mt19937 rng(7);
        std::string t(kSize, '\0');
        for (auto& c : t) {
            unsigned int b;
            // An undefined value is drawn again instead of being replaced, so the other 251 values
            // stay equally likely.
            do {
                b = rng() & 0xFF;
            } while (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D);
            c = static_cast<char>(b);
        }
        return t;
    }();
    return text;
}

// Words of mostly ASCII letters with some accented ones and punctuation.
const std::string& Text()
{
    static const std::string text = [] {
        // Windows-1252 bytes. Literals such as "ann\xE9" "e" are split because a hex escape takes
        // every hex digit that follows, so the e would join it. "le" stands twice and is drawn
        // twice as often.
        static const char* const words[] = {
            "le",
            "de",
            "caf\xE9",
            "\xE9t\xE9",
            "ann\xE9"
            "e",
            "tr\xE8s",
            "o\xF9",
            "ma\xEEtre",
            "gar\xE7on",
            "No\xEBl",
            "donn\xE9"
            "es",
            "syst\xE8me",
            "\xE0",
            "la",
            "fen\xEAtre",
            "r\xE9seau",
            "serveur",
            "message",
            "le",
            "et",
            "pour",
            "\x80",
            "na\xEFve",
        };
        std::mt19937 rng(11);
        std::string t;
        // The last pass may overshoot by a word and its separator, at most 9 bytes, so the spare
        // 64 avoid a reallocation.
        t.reserve(kSize + 64);
        while (t.size() < kSize) {
            t += words[rng() % (sizeof words / sizeof *words)];
            t += (rng() % 12 == 0) ? ".\r\n" : " ";
        }
        // Cuts the overshoot; with one byte per character, no character can be split.
        t.resize(kSize);
        return t;
    }();
    return text;
}

std::string IconvConvert(const char* from, const char* to, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    // A Windows-1252 character takes at most three bytes in UTF-8 (0x80 becomes E2 82 AC), so one
    // iconv call has room for the whole result.
    std::string out(in.size() * 3 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    std::size_t il = in.size();
    char* op = out.data();
    std::size_t ol = out.size();
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) {
        std::perror("iconv");
        std::abort();
    }
    iconv_close(cd);
    // iconv lowers ol by what it writes: for the 4 bytes of "caf\xE9", out starts at 28, 5 are
    // written, ol ends at 23 and 5 remain.
    out.resize(out.size() - ol);
    return out;
}

// The cache is keyed by the string's address, not its content, so pass only strings that live
// unchanged until exit, as those of RandomNative and Text do. Map entries don't move, so returned
// references stay valid when others are added.
const std::string& Utf8Of(const std::string& native)
{
    static std::map<const std::string*, std::string> cache;
    auto it = cache.find(&native);
    if (it == cache.end())
        it = cache.emplace(&native, IconvConvert("WINDOWS-1252", "UTF-8", native)).first;
    return it->second;
}

// Measure fills it and BM_Ratio reads it, under keys such as "encode/random/library".
std::map<std::string, double> g_best;  // best rate in MiB/s of native text, per case

// Times each iteration by itself and keeps the fastest, also across the repeated calls Google
// Benchmark makes to reach the minimum time. 64 MiB in 0.032 s, for example, counts as 2000 MiB/s.
template <class F>
void Measure(benchmark::State& state, const std::string& name, F work)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(work());
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = static_cast<double>(kSize) / (1 << 20) / s;
        if (rate > g_best[name]) g_best[name] = rate;
    }
    // Native bytes are counted when decoding too, so both directions share one scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// One iconv descriptor and output block, reused across iterations as the library's buffer is.
struct IconvRun {
    // outSize must hold the whole converted text: iconv fails when the output is full, and the
    // call operator then aborts.
    IconvRun(const char* from, const char* to, std::size_t outSize)
        : cd(iconv_open(to, from)), out(outSize, '\0')
    {
    }
    ~IconvRun() { iconv_close(cd); }
    std::size_t operator()(const std::string& in)
    {
        // Null arguments put the descriptor back in its initial state, so no iteration depends on
        // the one before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in.data());
        std::size_t il = in.size();
        char* op = out.data();
        std::size_t ol = out.size();
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) std::abort();
        return out.size() - ol;
    }
    iconv_t cd;
    std::string out;
};

void EncodeLibrary(benchmark::State& state, const char* name, const std::string& (*input)())
{
    const std::string& native = input();
    // Built before Measure, so the copy is not timed.
    const Chaine text(native);
    EInetEncodedBuffer buffer(EInetEncodedBuffer::eUTF8);
    Measure(state, name, [&] {
        buffer.DeleteEncodedBuffer(~0u);  // empties, keeping the storage
        buffer.Add(text);
        return buffer.GetEncodedBufferLength();
    });
}

void EncodeIconv(benchmark::State& state, const char* name, const std::string& (*input)())
{
    const std::string& native = input();
    IconvRun run("WINDOWS-1252", "UTF-8", native.size() * 3);
    Measure(state, name, [&] { return run(native); });
}

void DecodeLibrary(benchmark::State& state, const char* name, const std::string& (*input)())
{
    const std::string& native = input();
    // The UTF-8 comes from iconv, so the final comparison does not rest on the library's own
    // encoder.
    const std::string& utf8 = Utf8Of(native);
    EInetEncodedBuffer buffer(EInetEncodedBuffer::eUTF8);
    unsigned char* p = buffer.GetEncodedBuffer(static_cast<unsigned int>(utf8.size()));
    utf8.copy(reinterpret_cast<char*>(p), utf8.size());
    buffer.ReleaseEncodedBuffer(static_cast<int>(utf8.size()));
    std::string out(utf8.size(), '\0');
    // The buffer is filled once, so each iteration relies on DecodeTo leaving the encoded bytes in
    // place.
    Measure(state, name,
            [&] { return buffer.DecodeTo(out.data(), static_cast<unsigned int>(out.size())); });
    // out has the UTF-8 length, which is never shorter than the native text, so only its first
    // native.size() bytes are compared, outside the timing.
    if (out.compare(0, native.size(), native) != 0) std::abort();  // same text back
}

void DecodeIconv(benchmark::State& state, const char* name, const std::string& (*input)())
{
    const std::string& native = input();
    const std::string& utf8 = Utf8Of(native);
    IconvRun run("UTF-8", "WINDOWS-1252", utf8.size());
    Measure(state, name, [&] { return run(utf8); });
}

// Measures nothing itself: it publishes the rates that earlier cases left in g_best. A case that
// was filtered out reads as 0, and without an iconv rate the ratio is 0.
void BM_Ratio(benchmark::State& state)
{
    for (auto _ : state) {
    }
    for (const char* input : {"random", "text"}) {
        for (const char* op : {"encode", "decode"}) {
            // Must spell the names as CASE builds them; a mismatch would silently read 0.
            const std::string key = std::string(op) + "/" + input;
            const double lib = g_best[key + "/library"];
            const double peer = g_best[key + "/iconv"];
            state.counters[key + "/library_MiBps"] = lib;
            state.counters[key + "/iconv_MiBps"] = peer;
            state.counters[key + "/ratio"] = peer > 0 ? lib / peer : 0;
        }
    }
}

// Inputs are passed as functions: built once on first use, never copied.
#define CASE(fn, op, input, side, data)                                          \
    BENCHMARK_CAPTURE(fn, op##_##input##_##side, #op "/" #input "/" #side, data) \
        ->Unit(benchmark::kMillisecond)                                          \
        ->MinTime(1)

CASE(EncodeLibrary, encode, random, library, RandomNative);
CASE(EncodeIconv, encode, random, iconv, RandomNative);
CASE(DecodeLibrary, decode, random, library, RandomNative);
CASE(DecodeIconv, decode, random, iconv, RandomNative);
CASE(EncodeLibrary, encode, text, library, Text);
CASE(EncodeIconv, encode, text, iconv, Text);
CASE(DecodeLibrary, decode, text, library, Text);
CASE(DecodeIconv, decode, text, iconv, Text);
// Keep this registered last: cases run in registration order by default, and the rates must exist
// by then.
BENCHMARK(BM_Ratio)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
