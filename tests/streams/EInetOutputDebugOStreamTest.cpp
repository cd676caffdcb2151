// Debug streams: bounded debug lines out, and a copy of what is read.
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetOutputDebugFIStream.h>
#include <norvikinet/streams/EInetOutputDebugOStream.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik {
namespace {

// Collects the debug traces of a test.
class DebugTraces : public ::testing::Test {
protected:
    // The handler captures this fixture, so TearDown has to restore the previous one before the
    // fixture is destroyed.
    void SetUp() override
    {
        m_previous = platform::SetDebugHandler(
            [this](const Chaine& text) { m_pieces.push_back(text.ToStdString()); });
    }
    void TearDown() override { platform::SetDebugHandler(m_previous); }

    // The traces joined, then split into debug lines at CR LF.
    std::vector<std::size_t> LineLengths() const
    {
        // Joining comes first because a line, or even its CR LF, may be spread over several
        // traces. For "abc\r\nde" the break is found at 3, giving length 3, and the search resumes
        // at 5. The remaining 2 bytes count as an unfinished line, while a text ending in CR LF
        // adds no empty one.
        std::string all;
        for (const auto& p : m_pieces) all += p;
        std::vector<std::size_t> lengths;
        std::size_t start = 0;
        for (std::size_t at; (at = all.find("\r\n", start)) != std::string::npos; start = at + 2)
            lengths.push_back(at - start);
        if (start < all.size()) lengths.push_back(all.size() - start);
        return lengths;
    }
    std::string Joined() const
    {
        std::string all;
        for (const auto& p : m_pieces) all += p;
        return all;
    }

    std::vector<std::string> m_pieces;
    platform::DebugHandler m_previous;
};

using EInetOutputDebugOStreamTest = DebugTraces;
using EInetOutputDebugFIStreamTest = DebugTraces;

TEST_F(EInetOutputDebugOStreamTest, SplitsIntoBoundedDebugLines)
{
    // Line ends of different kinds all come out as CR LF. In the third case the CR CR LF after "a"
    // yields a single line end, and the CR LF behind it gives the empty line. Separate sends do
    // not break a line, and text already ending in a break gets no second one at destruction.
    const struct {
        std::vector<std::string> sends;
        std::string traces;
    } cases[] = {
        {{"abc"}, "abc\r\n"},
        {{"a\nb"}, "a\r\nb\r\n"},
        {{"\r\na\r\r\n\r\nb\r"}, "\r\na\r\n\r\nb\r\n"},
        {{"ab", "cd"}, "abcd\r\n"},
        {{"line\n"}, "line\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.traces);
        m_pieces.clear();
        {
            EInetOutputDebugOStream out;
            for (const auto& s : c.sends) out.Send(Chaine(s));
        }  // closes the open line
        EXPECT_EQ(Joined(), c.traces);
    }
}

TEST_F(EInetOutputDebugOStreamTest, LongLinesAreCutAt255)
{
    {
        EInetOutputDebugOStream out;
        out.Send(Chaine(std::string(600, 'x')));
    }
    // 600 bytes make two full lines of 255 and a rest of 90.
    EXPECT_EQ(LineLengths(), (std::vector<std::size_t>{255, 255, 90}));
    m_pieces.clear();
    {
        EInetOutputDebugOStream out;
        // Fills a line exactly, so the next send must start a new one. The length therefore has to
        // be carried from one send to the next.
        out.Send(Chaine(std::string(255, 'y')));
        out.Send("z");
    }
    EXPECT_EQ(LineLengths(), (std::vector<std::size_t>{255, 1}));
}

TEST_F(EInetOutputDebugFIStreamTest, CopiesWhatIsReadUpToAZeroByte)
{
    // The explicit length keeps the bytes after the zero, where building from the literal alone
    // would stop at "abc".
    EInetChaineIStream source(Chaine(std::string("abc\0def", 7)));
    EInetOutputDebugFIStream filter(source);
    ASSERT_TRUE(filter.Receive());
    EXPECT_EQ(filter.Extract(EInetIStream::kAll), Chaine(std::string("abc\0def", 7)));
    // The reader still gets all 7 bytes, but the debug copy ends at the zero, with no line end
    // added.
    EXPECT_EQ(Joined(), "abc");
}

}  // namespace
}  // namespace norvik
