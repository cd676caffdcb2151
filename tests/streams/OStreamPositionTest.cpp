// The output position after texts of every shape, against the rule applied byte by byte: a
// LF right after a CR is no byte of its own; a byte sent at the beginning of a line starts
// the next line; CR and LF leave the stream at the beginning of a line.
#include "support/TestStreams.h"

#include <gtest/gtest.h>

namespace norvik {
namespace {

struct Model {
    std::uint32_t line = 0xFFFFFFFFu, col = 0;
    bool bol = true, afterCr = false;
    void Send(const std::string& text)
    {
        for (const char c : text) {
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            if (bol) {
                ++line;
                col = 0;
                bol = false;
            }
            if (c == '\r' || c == '\n') {
                bol = true;
                afterCr = c == '\r';
            } else {
                ++col;
                afterCr = false;
            }
        }
    }
};

TEST(OStreamPositionTest, FollowsTheByteRule)
{
    std::mt19937 rng(29);
    // Sparse and dense line breaks, long plain runs (beyond one 16-byte block) and CR LF
    // pairs cut between two texts.
    // NUL bytes too: nothing may stop at them as at the end of a C string.
    const std::string alphabets[] = {"\r\n", "a\r\n", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n",
                                     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
                                     std::string("ab\r\n\0", 5)};
    for (const std::string& alphabet : alphabets) {
        const std::string& letters = alphabet;
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(alphabet + " round " + std::to_string(round));
            test::CollectOStream out;
            Model model;
            for (int send = 0; send < 12; ++send) {
                std::string text(rng() % (send % 3 ? 40 : 700), 'a');
                for (auto& c : text) c = letters[rng() % letters.size()];
                out.Send(text);
                model.Send(text);
                ASSERT_EQ(out.Position().Line(), model.line) << send;
                ASSERT_EQ(out.Position().Col(), model.col) << send;
                ASSERT_EQ(out.IsBol(), model.bol) << send;
            }
        }
    }
}

}  // namespace
}  // namespace norvik
