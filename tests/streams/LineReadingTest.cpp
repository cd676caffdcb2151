// Reading line by line with Find, Receive and Extract, as the server and the mail reader do:
// every line's bytes and the position after it, whatever the device's read sizes, whether the
// caller keeps, drops or refills its lines; and Chaine::Assign, which refills a line's buffer.
#include "support/TestStreams.h"

#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace norvik {
namespace {

using test::TrickleIStream;

// The lines of `text` cut after each `end` byte; the last one may have no end.
std::vector<std::string> Split(const std::string& text, char end = '\n')
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t at = text.find(end, start);
        const std::size_t stop = at == std::string::npos ? text.size() : at + 1;
        lines.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return lines;
}

// The input position `p` after taking `text` too: LFs and the bytes after the last.
void Advance(EInetStreamPosition& p, const std::string& text)
{
    const std::size_t last = text.rfind('\n');
    if (last == std::string::npos) {
        p.Col() += static_cast<std::uint32_t>(text.size());
        return;
    }
    p.Line() += static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    p.Col() = static_cast<std::uint32_t>(text.size() - last - 1);
}

enum class Taking { kKeepEach, kDropEach, kIntoOne };

// Reads every line of `in` (ended by `end`, found with Find or FindOneOf), checking each
// against `expected` and the position after it.
void ReadAndCheck(EInetIStream& in, const std::vector<std::string>& expected, Taking taking,
                  const char* ends)
{
    std::vector<Chaine> kept;
    Chaine into("a text the first line replaces");
    std::size_t taken = 0;
    EInetStreamPosition position;
    for (const std::string& want : expected) {
        const auto find = [&] {
            return ends[1] == '\0' ? in.Find(ends[0]) : in.FindOneOf(Chaine(ends));
        };
        int at = find();
        while (at < 0 && in.Receive()) at = find();
        const unsigned int count = at >= 0 ? static_cast<unsigned int>(at) + 1 : EInetIStream::kAll;
        Chaine line;
        if (taking == Taking::kIntoOne) {
            in.Extract(count, into);
            line = into;
        } else {
            line = in.Extract(count);
        }
        ASSERT_EQ(line.ToStdString(), want) << "after " << taken << " bytes";
        taken += want.size();
        Advance(position, want);
        ASSERT_EQ(in.Position(), position);
        if (taking == Taking::kKeepEach) kept.push_back(line);
    }
    EXPECT_EQ(in.Find('\n'), -1);
    EXPECT_FALSE(in.Receive());
    EXPECT_EQ(in.ContentLength(), 0u);
    // Kept lines keep their own text while the stream fills its buffers again.
    for (std::size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(kept[i].ToStdString(), expected[i]) << "kept line " << i;
}

TEST(LineReadingTest, EveryLineAndPositionWhateverTheReads)
{
    std::string lengths;  // lines of each length the copy treats apart, around its steps
    for (const int n : {0,  1,  2,  3,  4,   5,   7,   8,    9,    15,   16,   17,   31,  32,
                        33, 63, 64, 65, 255, 256, 257, 1023, 1024, 1025, 4095, 4096, 4097})
        lengths += std::string(static_cast<std::size_t>(n), 'a' + n % 26) + "\n";
    std::string random;
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        const std::size_t n = rng() % 130;
        for (std::size_t k = 0; k < n; ++k) random += static_cast<char>('a' + rng() % 26);
        random += '\n';
    }
    const std::string nul("a\0b\n\0\n\0\0\0x", 10);
    struct Case {
        const char* what;
        std::string text;
        const char* ends;
    } cases[] = {
        {"short lines", "a\nbb\nccc\n", "\n"},
        {"no final line end", "first\nsecond\nno end", "\n"},
        {"only line ends", "\n\n\n\n", "\n"},
        {"one line without an end", "abc", "\n"},
        {"CR LF lines, cut at the LF", "GET / HTTP/1.0\r\nHost: a\r\n\r\nbody", "\n"},
        {"CR LF lines, cut at CR or LF", "a\r\nbc\r\n\r\nd", "\r\n"},
        {"embedded NUL", nul, "\n"},
        {"lengths around every copy step", lengths, "\n"},
        {"a line longer than the reads and the reused buffer", std::string(10000, 'L') + "\nz\n",
         "\n"},
        {"random lines", random, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> expected;
        for (const std::string& piece : Split(c.text, c.ends[0]))
            // Cut at CR or LF: a LF right after a CR is a line of its own.
            if (c.ends[1] == '\0')
                expected.push_back(piece);
            else
                for (const std::string& sub : Split(piece, c.ends[1])) expected.push_back(sub);
        for (const unsigned int step : {1u, 2u, 3u, 7u, 64u, 4096u}) {
            SCOPED_TRACE(step);
            for (const Taking taking : {Taking::kKeepEach, Taking::kDropEach, Taking::kIntoOne}) {
                SCOPED_TRACE(static_cast<int>(taking));
                TrickleIStream in(c.text, step);
                ReadAndCheck(in, expected, taking, c.ends);
            }
        }
        // The memory stream, which the benchmarks read.
        EInetChaineIStream memory{Chaine(c.text)};
        ReadAndCheck(memory, expected, Taking::kDropEach, c.ends);
    }
}

// The header lines of `text` as the HTTP and mail readers cut them, a byte at a time: a line
// ends after LF, after CR LF, or after a CR that no LF follows; the last may have no end.
std::vector<std::string> HeaderLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        line += text[i];
        const bool pair = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (pair) line += text[++i];
        if (text[i] == '\n' || text[i] == '\r') lines.push_back(std::move(line)), line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// One header line of `in`, read as the header readers do: FindOneOf CR or LF in what arrived
// since the last look; after a CR, more bytes until the next one shows whether a LF follows.
// False when nothing is left.
bool ReadHeaderLine(EInetIStream& in, Taking taking, Chaine& into)
{
    static const Chaine kEnds("\r\n");
    bool ended = false;
    unsigned int scanned = 0;
    int at = in.FindOneOf(kEnds);
    while (at < 0 && !ended) {
        scanned = in.ContentLength();
        if (in.Receive())
            at = in.FindOneOf(kEnds, scanned);
        else
            ended = true;
    }
    unsigned int take = in.ContentLength();
    if (at >= 0) {
        take = static_cast<unsigned int>(at) + 1;
        if (in.Content()[at] == '\r') {
            while (in.ContentLength() <= take && !ended) ended = !in.Receive();
            if (in.ContentLength() > take && in.Content()[take] == '\n') ++take;
        }
    }
    if (take == 0) return false;
    if (taking == Taking::kIntoOne)
        in.Extract(take, into);
    else
        into = in.Extract(take);
    return true;
}

// CR, LF and CR LF, a lone CR at a read's end, lines longer than the reads and the buffers,
// no final line end, NUL and bytes above 0x7F: the lines found with the wide search are those
// cut a byte at a time, whatever the device's read sizes and however the lines are taken.
TEST(LineReadingTest, HeaderLinesAlikeByTheWideSearchAndByteByByte)
{
    std::string ends;  // each line end at many offsets from the reads' ends
    for (int n = 0; n < 70; ++n)
        ends += std::string(static_cast<std::size_t>(n), 'h') + (n % 3 == 0   ? "\r"
                                                                 : n % 3 == 1 ? "\n"
                                                                              : "\r\n");
    std::string random;
    std::mt19937 rng(3);
    for (int i = 0; i < 4000; ++i)
        random += rng() % 9 == 0 ? "\r\n"[rng() % 2] : static_cast<char>(rng() % 256);
    const struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"LF, CR, CR LF", "a\nb\rc\r\nd\n"},
        {"empty lines of each end", "\n\r\r\n\r\r\n\n\r"},
        {"a CR ends the text", "Host: a\r\nX: b\r"},
        {"no final line end", "Host: a\r\nlast"},
        {"NUL and high bytes", std::string("\0\r\0\n\x8D\r\n\xFF\x8A\r\0", 11)},
        {"each end at every offset", ends},
        {"CR LF split across 4096",
         std::string(4095, 'x') + "\r\n" + std::string(4095, 'y') + "\r" + "\nz"},
        {"lines longer than the reads", std::string(10000, 'L') + "\r" + std::string(9000, 'M') +
                                            "\n" + std::string(5000, 'N') + "\r\n"},
        {"random bytes and ends", random},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> expected = HeaderLines(c.text);
        for (const unsigned int step : {1u, 2u, 3u, 16u, 33u, 4096u}) {
            for (const Taking taking : {Taking::kKeepEach, Taking::kDropEach, Taking::kIntoOne}) {
                SCOPED_TRACE("reads of " + std::to_string(step) + ", taking " +
                             std::to_string(static_cast<int>(taking)));
                TrickleIStream in(c.text, step);
                std::vector<std::string> got;
                std::vector<Chaine> kept;
                Chaine line("a text the first line replaces");
                while (got.size() <= expected.size() && ReadHeaderLine(in, taking, line)) {
                    got.push_back(line.ToStdString());
                    if (taking == Taking::kKeepEach) kept.push_back(line);
                }
                ASSERT_EQ(got, expected);
                for (std::size_t i = 0; i < kept.size(); ++i)
                    ASSERT_EQ(kept[i].view(), expected[i]);
                EInetStreamPosition position;
                Advance(position, c.text);
                EXPECT_EQ(in.Position(), position);
            }
        }
    }
}

// Extract into a string: its content is replaced; a copy that shares its buffer keeps the old
// text; kAll and 0 take all and nothing; a count beyond the content throws and changes nothing.
TEST(LineReadingTest, ExtractIntoAStringLeavesItsCopiesAlone)
{
    EInetChaineIStream in{Chaine("one\ntwo\nthree")};
    ASSERT_TRUE(in.Receive());
    Chaine line("old");
    const Chaine copy = line;
    in.Extract(4, line);
    EXPECT_EQ(line, Chaine("one\n"));
    EXPECT_EQ(copy, Chaine("old"));
    const Chaine shared = line;  // the next line must not show through this copy
    in.Extract(4, line);
    EXPECT_EQ(line, Chaine("two\n"));
    EXPECT_EQ(shared, Chaine("one\n"));
    EXPECT_THROW(in.Extract(6, line), std::out_of_range);
    EXPECT_EQ(line, Chaine("two\n"));
    in.Extract(0, line);
    EXPECT_TRUE(line.IsEmpty());
    in.Extract(EInetIStream::kAll, line);
    EXPECT_EQ(line, Chaine("three"));
    EXPECT_EQ(in.Position(), EInetStreamPosition(2, 5));
}

// Lines handed to another thread, which drops them while the stream fills the buffer it gets
// back: the count that tells the stream the buffer is free again is shared between threads
// (ThreadSanitizer checks the handover).
TEST(LineReadingTest, LinesDroppedOnAnotherThread)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    EInetChaineIStream in{Chaine(text)};
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Chaine> queue;
    bool done = false;
    std::string seen;
    std::thread consumer([&] {
        for (;;) {
            std::unique_lock<std::mutex> guard(lock);
            ready.wait(guard, [&] { return done || !queue.empty(); });
            if (queue.empty()) return;
            Chaine line = std::move(queue.front());
            queue.pop_front();
            guard.unlock();
            seen += line.view();  // read, then dropped here
        }
    });
    for (;;) {
        const int lf = in.Find('\n');
        if (lf < 0 && !in.Receive()) break;
        if (lf < 0) continue;
        Chaine line = in.Extract(static_cast<unsigned int>(lf) + 1);
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(std::move(line));
        ready.notify_one();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    ready.notify_one();
    consumer.join();
    EXPECT_TRUE(seen == text);
}

TEST(LineReadingTest, AssignRefillsAnUnsharedBufferOnly)
{
    Chaine s;
    s.Assign("abcdefgh", 8);
    EXPECT_EQ(s, Chaine("abcdefgh"));
    const char* buffer = s.c_str();
    s.Assign("xyz", 3);  // shorter: the same buffer
    EXPECT_EQ(s, Chaine("xyz"));
    EXPECT_EQ(s.c_str(), buffer);
    EXPECT_EQ(s.c_str()[3], '\0');

    const Chaine copy = s;
    s.Assign("12", 2);  // shared: a buffer of its own, the copy unchanged
    EXPECT_EQ(s, Chaine("12"));
    EXPECT_EQ(copy, Chaine("xyz"));
    EXPECT_NE(s.c_str(), copy.c_str());

    const std::string big(5000, 'b');
    s.Assign(big.data(), static_cast<int>(big.size()));  // larger: grows
    EXPECT_TRUE(s.view() == big);
    s.Assign("n\0l", 3);
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s[1], '\0');
    s.Assign("ignored", 0);
    EXPECT_TRUE(s.IsEmpty());

    // With bytes to read after the text, a short one is copied in one block: only its own
    // bytes become the text, longer or shorter than the last; without them (an exact-sized
    // source, which AddressSanitizer watches) nothing past the text is read.
    std::string source(400, ' ');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
    Chaine line;
    for (const int n : {1, 300, 15, 16, 17, 127, 128, 129, 0, 2, 255, 256, 257, 64, 128, 3}) {
        SCOPED_TRACE(n);
        line.Assign(source.data(), n, static_cast<int>(source.size()));
        EXPECT_TRUE(line.view() == source.substr(0, static_cast<std::size_t>(n)));
        EXPECT_EQ(line.c_str()[n], '\0');
        const auto exact = std::make_unique<char[]>(static_cast<std::size_t>(n) + 1);
        std::memcpy(exact.get(), source.data() + 7, static_cast<std::size_t>(n));
        Chaine shared = line.AssignAndShare(exact.get(), n, n);
        EXPECT_TRUE(shared.view() == source.substr(7, static_cast<std::size_t>(n)));
        EXPECT_TRUE(line.view() == shared.view());
    }

    // AssignAndShare: the copy and the string hold the same text; once the copy is gone the
    // buffer is filled again in place.
    Chaine reader;
    Chaine first = reader.AssignAndShare("first line\n", 11);
    EXPECT_EQ(first, Chaine("first line\n"));
    const char* kept = reader.c_str();
    EXPECT_TRUE(reader.IsShared());
    Chaine second = reader.AssignAndShare("second\n", 7);  // `first` still holds the old one
    EXPECT_EQ(first, Chaine("first line\n"));
    EXPECT_EQ(second, Chaine("second\n"));
    second = Chaine();
    const Chaine third = reader.AssignAndShare("3\n", 2);
    EXPECT_EQ(third, Chaine("3\n"));
    EXPECT_EQ(third.c_str(), reader.c_str());
    EXPECT_NE(reader.c_str(), kept);
}

}  // namespace
}  // namespace norvik
