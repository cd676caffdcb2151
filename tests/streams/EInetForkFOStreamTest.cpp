// Writing to two destinations.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/EInetForkFOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

namespace norvik {
namespace {

// A destination that accepts or refuses, and counts its closes.
struct Sink : EInetOStream {
    explicit Sink(bool accept, EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1)
        : EInetOStream(encoding), accept(accept)
    {
    }
    // Counts refused writes too, though their bytes are not kept. This lets a test tell a sink
    // that was called and refused from one that was never called.
    bool Write(const unsigned char* data, unsigned int size) override
    {
        if (accept) bytes.append(reinterpret_cast<const char*>(data), size);
        ++writes;
        return accept;
    }
    void Close() override { ++closes; }
    Chaine GetEOLData() const override { return "\n"; }
    bool accept;
    std::string bytes;
    int writes = 0;
    int closes = 0;
};

TEST(EInetForkFOStreamTest, WritesBothOnlyWhenTheFirstSucceeds)
{
    // The second destination is tried only after the first has accepted, hence no second write in
    // the last case. When the second refuses, Send fails although the first already holds the
    // data: nothing is taken back.
    const struct {
        bool first, second;
        int secondWrites;
        bool ok;
    } cases[] = {
        {true, true, 1, true},
        {true, false, 1, false},
        {false, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second));
        Sink first(c.first), second(c.second);
        EInetForkFOStream fork(first, second);
        bool ok = true;
        try {
            fork.Send("data");
        } catch (const EInetException&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(second.writes, c.secondWrites);
        EXPECT_EQ(first.bytes, c.first ? "data" : "");
    }
}

TEST(EInetForkFOStreamTest, TakesEverythingElseFromTheFirst)
{
    // The two encodings differ, so the fork's answer shows which destination it asked.
    Sink first(true, EInetEncodedBuffer::eUTF8), second(true);
    {
        EInetForkFOStream fork(first, second);
        EXPECT_EQ(fork.GetEncoding(), EInetEncodedBuffer::eUTF8);
        EXPECT_EQ(fork.SecondStream(), &second);
        fork.Send("x");
        fork.SendEol();  // the first's line end
        // The copy writes to the same two sinks, so "y" follows the line end in both.
        EInetForkFOStream copy(fork);
        copy.Send("y");
        fork.End();
    }
    EXPECT_EQ(first.bytes, "x\ny");
    EXPECT_EQ(second.bytes, "x\ny");
    // Checked after the fork and its copy are destroyed: End closes the first once, destruction
    // adds no further close, and the second is left for its owner to close.
    EXPECT_EQ(first.closes, 1);
    EXPECT_EQ(second.closes, 0);
}

}  // namespace
}  // namespace norvik
