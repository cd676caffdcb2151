// The FIFO buffers: overflow into the next block, kept bytes read again before new data.
#include <norvikinet/streams/EInetFifoBuffers.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace norvik {
namespace {

std::string Bytes(const unsigned char* p, unsigned int n)
{
    // The length is passed on explicitly, so zero bytes in a block are kept and do not end the
    // string.
    return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(FifoBuffersTest, WriteOverflowGoesFirstIntoTheNextBlock)
{
    EInetFifoBufferWrite fifo;
    unsigned char first[4] = {};
    fifo.Attach(first, sizeof first);
    std::vector<bool> results;
    // False from Add does not mean that the byte was refused: 'e' and 'f' no longer fit the block
    // of four but are kept as overflow.
    for (unsigned char c : std::string("abcdef")) results.push_back(fifo.Add(c));
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, false, false}));
    EXPECT_EQ(fifo.UsedSize(), 4u);
    EXPECT_EQ(fifo.AvailSize(), 0u);
    EXPECT_EQ(fifo[4], 'e');  // the overflow is indexed after the block
    fifo[5] = 'F';
    EXPECT_EQ(Bytes(first, 4), "abcd");

    fifo.Detach();
    unsigned char second[8] = {};
    fifo.Attach(second, sizeof second);
    // Attach has moved both overflow bytes to the front of the new block, including the one
    // changed through the index, which leaves 8 - 2 = 6 free.
    EXPECT_EQ(fifo.UsedSize(), 2u);
    EXPECT_EQ(fifo.AvailSize(), 6u);
    EXPECT_EQ(Bytes(second, 2), "eF");
    EXPECT_EQ(fifo.OverflowSize(), 0u);
    fifo += 'g';
    EXPECT_EQ(Bytes(second, 3), "eFg");
}

TEST(FifoBuffersTest, WriteKeepsOrderWhateverTheBlockSizes)
{
    // Bytes added through blocks of any size (0 and smaller than the overflow included) come
    // out in the order they went in.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        EInetFifoBufferWrite fifo;
        std::string in, out;
        for (int step = 0; step < 40; ++step) {
            // Sizes run from 0 to 8 while up to 11 bytes are added, so the overflow often has to
            // pass through several blocks before it is used up.
            std::vector<unsigned char> block(rng() % 9);
            fifo.Attach(block.data(), static_cast<unsigned int>(block.size()));
            const unsigned int adds = rng() % 12;
            for (unsigned int i = 0; i < adds; ++i) {
                const auto c = static_cast<unsigned char>(rng());
                in += static_cast<char>(c);
                fifo.Add(c);
            }
            // UsedSize counts only what lies in the block, so overflow is not copied twice; it
            // comes out with a later block. The copy has to be made before Detach.
            out += Bytes(block.data(), fifo.UsedSize());
            fifo.Detach();
        }
        // One byte more than the overflow gives a block that is never empty and takes all that is
        // left.
        std::vector<unsigned char> last(fifo.OverflowSize() + 1);
        fifo.Attach(last.data(), static_cast<unsigned int>(last.size()));
        out += Bytes(last.data(), fifo.UsedSize());
        EXPECT_EQ(out, in);
    }
}

TEST(FifoBuffersTest, ReadKeepsWhatWasNotConsumed)
{
    const unsigned char first[] = {'1', '2', '3', '4', '5'};
    const unsigned char second[] = {'a', 'b', 'c'};
    EInetFifoBufferRead fifo;
    EXPECT_TRUE(fifo.IsEmpty());
    fifo.Attach(first, sizeof first);
    fifo.Delete(2);
    fifo.Detach();
    fifo.Attach(second, sizeof second);
    // Three kept bytes, "345", stand before the three new ones, so index 3 is the first byte of
    // the second block.
    EXPECT_EQ(fifo.Size(), 6u);
    EXPECT_EQ(fifo[0], '3');
    EXPECT_EQ(fifo[3], 'a');
    EXPECT_EQ(fifo[5], 'c');
    fifo.Delete(4);  // across the kept bytes into the data
    EXPECT_EQ(fifo.Size(), 2u);
    EXPECT_EQ(fifo[0], 'b');
    fifo.Delete(100);  // clamped
    EXPECT_TRUE(fifo.IsEmpty());

    // An empty attachment after a detach leaves the kept bytes readable.
    fifo.Attach(first, sizeof first);
    fifo.Delete(3);
    fifo.Detach();
    fifo.Attach(first, 0);
    // "45" was kept when the block was detached. The new attachment has length 0, so nothing of
    // `first` is read a second time.
    EXPECT_EQ(fifo.Size(), 2u);
    EXPECT_EQ(fifo[1], '5');
    fifo.Detach();
    EXPECT_EQ(fifo.Size(), 2u);
}

TEST(FifoBuffersTest, ReadDeliversEveryByteOnceWhateverTheChunks)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::string in(static_cast<std::size_t>(rng() % 300), '\0');
        for (auto& c : in) c = static_cast<char>(rng());
        EInetFifoBufferRead fifo;
        std::string out;
        std::size_t fed = 0;
        while (fed < in.size() || !fifo.IsEmpty()) {
            const std::size_t n = std::min<std::size_t>(rng() % 20, in.size() - fed);
            // The guard detaches at the end of each round, which moves the unread bytes into the
            // buffer's own store, where the next round finds them ahead of its data.
            EInetAttachFifoBufferRead guard(fifo,
                                            reinterpret_cast<const unsigned char*>(in.data()) + fed,
                                            static_cast<unsigned int>(n));
            fed += n;
            // Consume part of what is readable, sometimes nothing, sometimes all.
            const unsigned int take = fifo.Size() ? rng() % (fifo.Size() + 1) : 0;
            for (unsigned int i = 0; i < take; ++i) out += static_cast<char>(fifo[i]);
            fifo.Delete(take);
            // With all input fed, a round that happens to take nothing reads the rest, so the loop
            // does not depend on further random numbers to finish.
            if (fed == in.size() && take == 0 && !fifo.IsEmpty()) {
                for (unsigned int i = 0; i < fifo.Size(); ++i) out += static_cast<char>(fifo[i]);
                fifo.Delete(fifo.Size());
            }
        }
        EXPECT_EQ(out, in);
    }
}

TEST(FifoBuffersTest, AttachWhileAttachedDetachesFirst)
{
    EInetFifoBufferWrite out;
    unsigned char first[2] = {}, second[4] = {};
    out.Attach(first, 2);
    // The block holds two bytes, so 'c' becomes overflow and has to survive the change of block.
    for (unsigned char c : std::string("abc")) out.Add(c);
    out.Attach(second, 4);  // no Detach: the overflow still goes first
    EXPECT_EQ(out.UsedSize(), 1u);
    EXPECT_EQ(second[0], 'c');
    EXPECT_EQ(Bytes(first, 2), "ab");

    const unsigned char data1[] = {'1', '2', '3'}, data2[] = {'x'};
    EInetFifoBufferRead in;
    in.Attach(data1, 3);
    in.Delete(1);
    in.Attach(data2, 1);  // no Detach: "23" are kept and read before the new data
    ASSERT_EQ(in.Size(), 3u);
    EXPECT_EQ(in[0], '2');
    EXPECT_EQ(in[2], 'x');
}

TEST(FifoBuffersTest, WriteGuardDetachesAndKeepsTheOverflow)
{
    EInetFifoBufferWrite fifo;
    {
        unsigned char block[1];
        EInetAttachFifoBufferWrite guard(fifo, block, 1);
        EXPECT_TRUE(fifo.IsAttached());
        EXPECT_TRUE(fifo.Add('x'));
        EXPECT_FALSE(fifo.Add('y'));
    }
    EXPECT_FALSE(fifo.IsAttached());
    // The byte 'y' outlives both the guard and the block, so it is held by the buffer object
    // itself and not in the memory that was attached.
    EXPECT_EQ(fifo.OverflowSize(), 1u);
    unsigned char block[2];
    EInetAttachFifoBufferWrite guard(fifo, block, 2);
    EXPECT_EQ(block[0], 'y');
    EXPECT_EQ(fifo.UsedSize(), 1u);
}

}  // namespace
}  // namespace norvik
