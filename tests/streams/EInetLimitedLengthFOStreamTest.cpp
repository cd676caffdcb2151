// Writing exactly the announced length.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik {
namespace {

TEST(EInetLimitedLengthFOStreamTest, PassesUpToTheLimit)
{
    // A send that fits only in part is passed up to the limit and then reported: with limit 3,
    // "ab" leaves room for one byte, so "c" goes through and "d" raises kTooMuchDataSent. Unlike
    // in the reading filter, a limit of 0 here really means that nothing may pass.
    const struct {
        std::uint64_t limit;
        std::vector<std::string> sends;
        std::string passed;
        std::uint64_t sent;
        unsigned int thrown;  // id of the last send's exception, 0 for none
    } cases[] = {
        {5, {"abc", "de"}, "abcde", 5, 0},
        {5, {"abcdef"}, "abcde", 5, msg::kTooMuchDataSent},
        {5, {"abcde", "f"}, "abcde", 5, msg::kWriteFailed},  // nothing fits: refused
        {0, {"a"}, "", 0, msg::kWriteFailed},
        {3, {"ab", "cd"}, "abc", 3, msg::kTooMuchDataSent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        Chaine target;
        EInetChaineOStream destination(target);
        EInetLimitedLengthFOStream filter(destination, c.limit);
        // Not reset between sends, so an exception from an earlier send would also show up where 0
        // is expected.
        unsigned int thrown = 0;
        for (const auto& s : c.sends) {
            try {
                filter.Send(Chaine(s));
            } catch (const EInetException& e) {
                thrown = e.Id();
            }
        }
        EXPECT_EQ(target, Chaine(c.passed));
        EXPECT_EQ(filter.Sent(), c.sent);
        EXPECT_EQ(filter.MaxContentLength(), c.limit);
        EXPECT_EQ(thrown, c.thrown);
    }
}

TEST(EInetLimitedLengthFOStreamTest, ClosesTheDestinationOnEndAndDestruction)
{
    // Accepts whatever it is given, so that only the number of closes matters.
    struct Counting : EInetOStream {
        int closes = 0;
        bool Write(const unsigned char*, unsigned int) override { return true; }
        void Close() override { ++closes; }
    } destination;
    {
        EInetLimitedLengthFOStream filter(destination, 10);
        filter.End();
        EXPECT_EQ(destination.closes, 1);
    }
    // The destructor closes again even after End, so a destination has to tolerate a second Close.
    // It must also outlive the filter, which is why it is declared outside the block.
    EXPECT_EQ(destination.closes, 2);
}

}  // namespace
}  // namespace norvik
