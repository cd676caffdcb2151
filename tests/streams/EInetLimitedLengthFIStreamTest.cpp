// Reading up to a length: what lies beyond stays in the source.
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace norvik {
namespace {

// Extracts once before the first Receive because a filter may already hold content taken at
// construction. Starting with Receive alone would rely on that content being handed over later.
std::string Drain(EInetIStream& s)
{
    std::string all(s.Extract(EInetIStream::kAll).view());  // what is already there
    while (s.Receive()) all += s.Extract(EInetIStream::kAll).view();
    return all;
}

const std::string kText = "0123456789abcdefghijklmno";  // 25 bytes

TEST(EInetLimitedLengthFIStreamTest, StopsAtTheLimitAndLeavesTheRest)
{
    // A length of 0 means no limit, so all 25 bytes pass. A length of 100 exceeds the source,
    // which then simply ends first.
    const struct {
        std::uint64_t length;
        bool sourceReadAhead;  // the source already holds its content unread
        std::string through;
        std::string left;
    } cases[] = {
        {10, false, "0123456789", "abcdefghijklmno"},
        {10, true, "0123456789", "abcdefghijklmno"},
        {25, true, kText, ""},
        {1, false, "0", kText.substr(1)},
        {100, false, kText, ""},
        {0, false, kText, ""},
        {0, true, kText, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.sourceReadAhead ? " read ahead" : ""));
        EInetChaineIStream source{Chaine(kText)};
        if (c.sourceReadAhead) {
            ASSERT_TRUE(source.Receive());
        }
        auto filter = std::make_unique<EInetLimitedLengthFIStream>(source, c.length);
        EXPECT_EQ(filter->MaxContentLength(), c.length);
        EXPECT_EQ(Drain(*filter), c.through);
        EXPECT_FALSE(filter->Receive()) << "stays at its end";
        if (c.length != 0) {
            // Remain is the unused part of the limit: 10 - 10 = 0 for the first case and 100 - 25
            // = 75 for the longest.
            EXPECT_EQ(filter->Remain(), c.length - std::min<std::uint64_t>(c.length, 25));
        }
        // The filter is destroyed before the source is drained, so the rest must be in the source
        // itself and not lost with the filter.
        filter.reset();
        EXPECT_EQ(Drain(source), c.left);
    }
}

TEST(EInetLimitedLengthFIStreamTest, ReadAheadIsTakenAtConstruction)
{
    EInetChaineIStream source{Chaine(kText)};
    ASSERT_TRUE(source.Receive());
    // No Receive is called on the filter: its constructor alone moves 4 of the 25 waiting bytes,
    // leaving 21 in the source.
    EInetLimitedLengthFIStream filter(source, 4);
    EXPECT_EQ(filter.ContentLength(), 4u);
    EXPECT_EQ(source.ContentLength(), 21u);
}

}  // namespace
}  // namespace norvik
