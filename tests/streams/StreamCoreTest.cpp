// The stream contracts: Receive's read sizes, Find and Extract with positions, Send with
// positions, buffering, failure, End, and the two filter bases.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetFilterStreams.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include "support/ThrownId.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace norvik {
namespace {

// A device that delivers a script of chunks and records how much each Read asked for.
class ScriptedIStream : public EInetIStream {
public:
    ScriptedIStream(unsigned int bufferSize, std::vector<std::string> chunks)
        : m_bufferSize(bufferSize), m_chunks(std::move(chunks))
    {
    }
    std::vector<unsigned int> asked;
    bool throwNext = false;

protected:
    unsigned int GetBufferSize() override { return m_bufferSize; }
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        asked.push_back(size);
        if (throwNext) throw std::runtime_error("device failure");
        if (m_next >= m_chunks.size()) return 0;
        const std::string& c = m_chunks[m_next++];
        const unsigned int n = std::min<unsigned int>(size, static_cast<unsigned int>(c.size()));
        std::copy_n(c.data(), n, buffer);
        return n;
    }

private:
    unsigned int m_bufferSize;
    std::vector<std::string> m_chunks;
    std::size_t m_next = 0;
};

// A device that records each Write and can refuse or throw.
class RecordingOStream : public EInetOStream {
public:
    std::vector<std::string> writes;
    int closes = 0;
    enum { kAccept, kRefuse, kThrowInet, kThrowOther } mode = kAccept;

protected:
    bool Write(const unsigned char* data, unsigned int size) override
    {
        if (mode == kRefuse) return false;
        if (mode == kThrowInet) throw EInetException(msg::kTooMuchDataSent, LibraryModule());
        if (mode == kThrowOther) throw std::runtime_error("other");
        writes.emplace_back(reinterpret_cast<const char*>(data), size);
        return true;
    }
    void Close() override { ++closes; }
};

TEST(IStreamTest, ReceiveAsksTheDeviceForBoundedSizes)
{
    struct Case {
        unsigned int bufferSize;
        unsigned int asked;
    } cases[] = {{0, 4096},    {1, 2},       {2, 2},          {100, 100},
                 {4096, 4096}, {4097, 4096}, {1u << 31, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bufferSize);
        ScriptedIStream s(c.bufferSize, {"abc"});
        EXPECT_EQ(s.Receive(), true);
        EXPECT_FALSE(s.Receive());  // the device has nothing more; no state is left behind
        ASSERT_EQ(s.asked.size(), 2u);
        EXPECT_EQ(s.asked[0], c.asked);
        EXPECT_EQ(std::string(s.Content(), s.ContentLength()),
                  std::string("abc").substr(0, c.asked));
    }
}

TEST(IStreamTest, FindExtractAndPositions)
{
    ScriptedIStream empty(0, {});
    EXPECT_EQ(empty.Find('a'), -1);
    EXPECT_EQ(empty.FindOneOf("ab"), -1);
    EXPECT_STREQ(empty.Content(), "");
    EXPECT_EQ(empty.Extract(EInetIStream::kAll), Chaine());

    ScriptedIStream s(0, {"ab\ncd"});
    ASSERT_TRUE(s.Receive());
    EXPECT_EQ(s.Find('\n'), 2);
    EXPECT_EQ(s.Find('c', 3), 3);
    EXPECT_EQ(s.Find('a', 5), -1);  // from == ContentLength()
    EXPECT_EQ(s.FindOneOf("dc", 1), 3);
    EXPECT_THROW(s.Extract(6), std::out_of_range);
    EXPECT_EQ(s.Extract(EInetIStream::kAll), Chaine("ab\ncd"));
    EXPECT_EQ(s.Position(), EInetStreamPosition(1, 2));

    // Positions accumulate over several extracts, the column restarting after each LF.
    ScriptedIStream t(0, {"x\n\nyz\nw"});
    ASSERT_TRUE(t.Receive());
    t.Extract(2);
    EXPECT_EQ(t.Position(), EInetStreamPosition(1, 0));
    t.Extract(3);
    EXPECT_EQ(t.Position(), EInetStreamPosition(2, 2));
    t.Extract(0);
    EXPECT_EQ(t.Position(), EInetStreamPosition(2, 2));
    t.Extract(2);
    EXPECT_EQ(t.Position(), EInetStreamPosition(3, 1));
}

// Lines taken one by one while the device gives short chunks: the caller keeps some, changes
// some and drops others, and each keeps its own text while the stream fills its buffers again;
// the position after each line counts exactly the bytes taken, also once the caller set it.
TEST(IStreamTest, LinesKeepTheirTextAndPositionsFollow)
{
    const std::string longLine = std::string(2000, 'x') + "\n";
    ScriptedIStream s(0, {"ab\ncd", "e\n\nfg", "h\r\n", longLine, "ij\nk"});
    enum What { kKeep, kDrop, kChange, kMove };
    struct Step {
        std::string line;
        What what;
        EInetStreamPosition after;
    } steps[] = {
        {"ab\n", kKeep, {1, 0}},    {"cde\n", kDrop, {2, 0}},  {"\n", kChange, {3, 0}},
        {"fgh\r\n", kDrop, {4, 0}}, {longLine, kKeep, {5, 0}}, {"ij\n", kMove, {106, 0}},
        {"k", kKeep, {106, 1}},
    };
    std::vector<Chaine> kept;
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line.substr(0, 8));
        int lf = s.Find('\n');
        while (lf < 0 && s.Receive()) lf = s.Find('\n');
        Chaine line = s.Extract(lf >= 0 ? static_cast<unsigned int>(lf) + 1 : EInetIStream::kAll);
        EXPECT_EQ(line.ToStdString(), step.line);
        if (step.what == kMove) s.Position().Line() += 100;  // the caller moves the position
        EXPECT_EQ(s.Position(), step.after);
        if (step.what == kChange) line += "!";
        if (step.what != kDrop) {
            kept.push_back(line);
            expected.push_back(line.ToStdString());
        }
    }
    EXPECT_FALSE(s.Receive());
    ASSERT_EQ(kept.size(), expected.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].ToStdString(), expected[i]);
    EXPECT_EQ(expected[1], "\n!");
}

TEST(IStreamTest, ReceiveKeepsUnreadAndSurvivesDeviceFailure)
{
    ScriptedIStream s(3, {"abc", "def"});
    ASSERT_TRUE(s.Receive());
    s.Extract(1);
    s.throwNext = true;
    EXPECT_THROW(s.Receive(), std::runtime_error);
    EXPECT_EQ(std::string(s.Content(), s.ContentLength()), "bc");
    s.throwNext = false;
    ASSERT_TRUE(s.Receive());
    EXPECT_EQ(std::string(s.Content(), s.ContentLength()), "bcdef");
}

TEST(OStreamTest, PositionAndLineState)
{
    RecordingOStream s;
    EXPECT_EQ(s.Position(), EInetStreamPosition(0xFFFFFFFFu, 0));
    s.Send("");
    EXPECT_EQ(s.Position(), EInetStreamPosition(0xFFFFFFFFu, 0));
    EXPECT_TRUE(s.IsBol());
    EXPECT_TRUE(s.writes.empty());

    s.Send("abc");
    EXPECT_EQ(s.Position(), EInetStreamPosition(0, 3));
    EXPECT_FALSE(s.IsBol());
    s.SendEol();
    EXPECT_TRUE(s.IsBol());
    s.SendEol();  // nothing: the line is already ended
    s.SendEol(true);
    EXPECT_EQ(s.writes, (std::vector<std::string>{"abc", "\r\n", "\r\n"}));

    // CR, LF and CR LF each end one line; a line is counted when its first byte comes, and a
    // CR LF split across two sends is still one line break.
    struct Case {
        std::vector<const char*> sends;
        EInetStreamPosition position;
    } cases[] = {
        {{"a\r\nb"}, {1, 1}},  {{"a\r", "\nb"}, {1, 1}}, {{"a\n\nb"}, {2, 1}},
        {{"a\rb\rc"}, {2, 1}}, {{"ab\r\n"}, {0, 2}},     {{"ab\r\n", "cd"}, {1, 2}},
        {{"\t"}, {0, 1}},
    };
    for (const auto& c : cases) {
        RecordingOStream t;
        for (const char* text : c.sends) t.Send(text);
        SCOPED_TRACE(c.sends[0]);
        EXPECT_EQ(t.Position(), c.position);
    }
    RecordingOStream tabs;
    tabs.SendTabs(0);
    tabs.SendTabs(3);
    EXPECT_EQ(tabs.writes, std::vector<std::string>{"\t\t\t"});
}

TEST(OStreamTest, BufferingReachesTheDeviceInOneWrite)
{
    RecordingOStream s;
    EXPECT_EQ(s.BeginBuffering(), 1u);
    EXPECT_EQ(s.BeginBuffering(), 2u);
    s.Send("a");
    s.Send("b");
    EXPECT_EQ(s.EndBuffering(), 1u);
    EXPECT_TRUE(s.writes.empty());
    EXPECT_EQ(s.EndBuffering(), 0u);
    EXPECT_EQ(s.writes, std::vector<std::string>{"ab"});
    EXPECT_EQ(s.Position(), EInetStreamPosition(0, 2));  // buffered text is counted once
    EXPECT_EQ(s.EndBuffering(), 0u);                     // unpaired: nothing happens

    {
        EInetOStreamUseBuffer guard(s);
        s.Send("c");
        s.Send("d");
        EXPECT_EQ(s.writes.size(), 1u);
    }
    EXPECT_EQ(s.writes, (std::vector<std::string>{"ab", "cd"}));
}

TEST(OStreamTest, FailedWriteDropsLaterText)
{
    RecordingOStream s;
    s.mode = RecordingOStream::kRefuse;
    EXPECT_EQ(test::ThrownId([&] { s.Send("x"); }), msg::kWriteFailed);
    EXPECT_TRUE(s.IsFailed());
    s.mode = RecordingOStream::kAccept;
    EXPECT_NO_THROW(s.Send("y"));
    EXPECT_TRUE(s.writes.empty());

    // A library exception from the device also fails the stream; other exceptions do not.
    RecordingOStream t;
    t.mode = RecordingOStream::kThrowOther;
    EXPECT_THROW(t.Send("x"), std::runtime_error);
    EXPECT_FALSE(t.IsFailed());
    t.mode = RecordingOStream::kThrowInet;
    EXPECT_THROW(t.Send("x"), EInetException);
    EXPECT_TRUE(t.IsFailed());

    // A buffer flushed after a failure is dropped too.
    RecordingOStream u;
    u.BeginBuffering();
    u.Send("pending");
    u.mode = RecordingOStream::kRefuse;
    EXPECT_THROW(u.EndBuffering(), EInetException);
    u.mode = RecordingOStream::kAccept;
    u.BeginBuffering();
    u.Send("more");
    u.EndBuffering();
    EXPECT_TRUE(u.writes.empty());
}

TEST(OStreamTest, GuardDoesNotThrowWhileUnwinding)
{
    RecordingOStream s;
    try {
        EInetOStreamUseBuffer guard(&s);
        s.Send("x");
        s.mode = RecordingOStream::kRefuse;
        throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "leaving the scope");
    }
    EXPECT_TRUE(s.IsFailed());
}

TEST(OStreamTest, EndClosesOnceAndSendStillWrites)
{
    RecordingOStream s;
    s.End();
    s.End();
    EXPECT_EQ(s.closes, 1);
    EXPECT_TRUE(s.IsClosed());
    s.Send("after");
    EXPECT_EQ(s.writes, std::vector<std::string>{"after"});
}

TEST(FilterTest, InputFilterReadsSourceThenGivesBackWhatItReadAhead)
{
    ScriptedIStream source(0, {"0123456789", "tail"});
    ASSERT_TRUE(source.Receive());
    source.Extract(2);  // consumed bytes of the source are discarded when the filter goes
    {
        EInetFilterIStream filter(source);
        EXPECT_EQ(filter.SourceStream(), &source);
        ASSERT_TRUE(filter.Receive());  // takes the source's unread content first
        EXPECT_EQ(std::string(filter.Content(), filter.ContentLength()), "23456789");
        EXPECT_EQ(source.ContentLength(), 0u);
        EXPECT_EQ(source.Position(), EInetStreamPosition(0, 10));
        filter.Extract(5);
        ASSERT_TRUE(filter.Receive());  // then the source's device, bypassing its buffer
        EXPECT_EQ(std::string(filter.Content(), filter.ContentLength()), "789tail");
        filter.Extract(4);
    }
    EXPECT_EQ(std::string(source.Content(), source.ContentLength()), "ail");

    // Given back in front of what the source still holds.
    ScriptedIStream s2(0, {"abcdef"});
    ASSERT_TRUE(s2.Receive());
    {
        EInetFilterIStream filter(&s2);
        ASSERT_TRUE(filter.Receive());
        filter.Extract(3);
    }
    EXPECT_EQ(std::string(s2.Content(), s2.ContentLength()), "def");

    // The source received more on its own meanwhile: the filter's three bytes go first.
    ScriptedIStream s3(0, {"abcdef", "ghi"});
    {
        EInetFilterIStream filter(&s3);
        ASSERT_TRUE(filter.Receive());
        filter.Extract(3);
        ASSERT_TRUE(s3.Receive());
        EXPECT_EQ(std::string(s3.Content(), s3.ContentLength()), "ghi");
    }
    EXPECT_EQ(std::string(s3.Content(), s3.ContentLength()), "defghi");
}

TEST(FilterTest, OutputFilterBypassesTheDestinationsSend)
{
    RecordingOStream dest;
    dest.BeginBuffering();  // the destination's buffer is not involved
    EInetFilterOStream filter(dest);
    EXPECT_EQ(filter.DestStream(), &dest);
    filter.Send("abc\r\n");
    EXPECT_EQ(dest.writes, std::vector<std::string>{"abc\r\n"});
    EXPECT_EQ(dest.Position(), EInetStreamPosition(0xFFFFFFFFu, 0));
    filter.End();
    EXPECT_EQ(dest.closes, 1);
    EXPECT_FALSE(dest.IsClosed());  // Close, not End

    Chaine text;
    EInetChaineOStream utf8(text, EInetEncodedBuffer::eUTF8);
    EInetFilterOStream f2(&utf8);
    EXPECT_EQ(f2.GetEncoding(), EInetEncodedBuffer::eUTF8);
}

}  // namespace
}  // namespace norvik
