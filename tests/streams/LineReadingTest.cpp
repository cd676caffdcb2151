// Reading line by line with Find, Receive and Extract, as the server and the mail reader do:
// every line's bytes and the position after it, whatever the device's read sizes, whether the
// caller keeps, drops or refills its lines; and Chaine::Assign, which refills a line's buffer.
#include "support/TestStreams.h"

#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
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
