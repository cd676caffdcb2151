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

TEST(OStreamPositionTest, BufferedTextIsCountedWhenThePositionIsAsked)
{
    // Buffered text is counted only when the position is asked for, even long after it was
    // written: the same figures as counting at once, whether the position is asked inside a
    // scope, after it, after more scopes than wait uncounted at most, or not until the end;
    // texts longer than those kept, and unbuffered text between scopes.
    std::mt19937 rng(31);
    const std::string letters = "a\r\na\nb\r";
    const struct {
        const char* name;
        unsigned askEvery;  // 0: only at the end
        std::size_t longest;
    } cases[] = {
        {"asked after every send", 1, 300},
        {"asked now and then", 5, 300},
        {"asked at the end only", 0, 300},
        {"long texts, asked now and then", 3, EInetOStream::kMaxUncountedText + 5000},
        {"long texts, asked at the end only", 0, EInetOStream::kMaxUncountedText + 5000},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            test::CollectOStream out;
            Model model;
            std::string sent;
            for (unsigned send = 1; send <= 60; ++send) {
                const unsigned what = rng() % 8;
                if (what == 0 && out.HasBuffer()) {
                    out.EndBuffering();
                } else if (what == 1) {
                    out.BeginBuffering();
                } else {
                    std::string text(rng() % (rng() % 4 ? 30 : c.longest) + 1, 'a');
                    for (auto& ch : text) ch = letters[rng() % letters.size()];
                    out.Send(text);
                    model.Send(text);
                    sent += text;
                }
                ASSERT_EQ(out.IsBol(), model.bol) << send;
                if (c.askEvery != 0 && send % c.askEvery == 0) {
                    ASSERT_EQ(out.Position(), EInetStreamPosition(model.line, model.col)) << send;
                }
            }
            while (out.HasBuffer()) out.EndBuffering();
            EXPECT_EQ(out.text, sent);
            EXPECT_EQ(out.Position(), EInetStreamPosition(model.line, model.col));
        }
    }
}

}  // namespace
}  // namespace norvik
