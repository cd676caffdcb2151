// The output position counted over texts full of line breaks, sent in pieces of any size,
// against the rule applied byte by byte: CR, LF and CR LF each end a line, and a line is
// counted when its first byte is sent.
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace norvik {
namespace {

struct Reference {
    std::uint32_t line = 0xFFFFFFFFu;
    std::uint32_t col = 0;
    bool bol = true;
    bool afterCr = false;

    void Add(char c)
    {
        if (c == '\n' && afterCr) {
            afterCr = false;
            return;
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
};

TEST(EInetOStreamPositionTest, PiecesCountAsBytes)
{
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Chaine sink;
        EInetChaineOStream out(&sink);
        Reference ref;
        const int pieces = static_cast<int>(random() % 20) + 1;
        for (int p = 0; p < pieces; ++p) {
            std::string piece(random() % 300, 'x');
            for (char& c : piece) c = "ab\r\n\0"[random() % (round % 2 ? 5 : 3)];
            for (const char c : piece) ref.Add(c);
            out.Send(Chaine(piece.data(), static_cast<int>(piece.size())));
            ASSERT_EQ(out.Position().Line(), ref.line);
            ASSERT_EQ(out.Position().Col(), ref.col);
            ASSERT_EQ(out.IsBol(), ref.bol);
        }
    }
}

}  // namespace
}  // namespace norvik
