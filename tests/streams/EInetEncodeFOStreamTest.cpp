// The encoding filter: the destination's encoding, the mark once, refusals.
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetEncodeFOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include "support/Hex.h"
#include "support/ThrownId.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik {
namespace {

using B = EInetEncodedBuffer;
using test::Hex;
using test::ToHex;

// The filter is given no encoding of its own, so the one it converts to has to come from the
// destination, and the target ends up holding the encoded bytes. Two sends to UTF-16LE give FF FE
// 41 00 42 00: the mark goes before the first text only. UTF-8 output gets no mark.
TEST(EInetEncodeFOStreamTest, ConvertsToTheDestinationsEncoding)
{
    const struct {
        B::eType destination;
        std::vector<std::string> sends;
        std::string bytes;
    } cases[] = {
        {B::eUTF16LE, {"A"}, Hex("FF FE 41 00")},
        {B::eUTF16LE, {"A", "B"}, Hex("FF FE 41 00 42 00")},
        {B::eUTF16BE, {"\x80"}, Hex("FE FF 20 AC")},
        {B::eUTF8, {"\xE9", "\x80"}, Hex("C3 A9 E2 82 AC")},
        {B::eISO8859_1,
         {"\x80"
          "a\x7F"},
         " a"},
        {B::eUSASCII, {"\xC9t\xE9"}, "Ete"},
        {B::eIBM850, {"\xE9"}, "\x82"},
        {B::eWindows1252, {"\x80"}, "\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        Chaine target;
        EInetChaineOStream destination(target, c.destination);
        EInetEncodeFOStream filter(destination);
        EXPECT_EQ(filter.TargetEncoding(), c.destination);
        for (const auto& s : c.sends) filter.Send(Chaine(s));
        EXPECT_EQ(ToHex(target.view()), ToHex(c.bytes));
    }
}

// Building the filter on such a destination succeeds; the refusal comes with the first Send.
// Nothing may reach the target by then, and the filter stays marked as failed.
TEST(EInetEncodeFOStreamTest, UnsupportedDestinationThrows)
{
    Chaine target;
    EInetChaineOStream destination(target, B::eUnsupported);
    EInetEncodeFOStream filter(destination);
    EXPECT_EQ(test::ThrownId([&] { filter.Send("A"); }), msg::kEncodingNotImplemented);
    EXPECT_TRUE(filter.IsFailed());
    EXPECT_TRUE(target.IsEmpty());
}

TEST(EInetEncodeFOStreamTest, RefusedBytesFailTheStream)
{
    // A destination that takes UTF-8 but refuses each write by returning false. The filter has to
    // turn that return value into an exception, or the caller of Send would not learn that the
    // text was lost.
    struct Refusing : EInetOStream {
        Refusing() : EInetOStream(B::eUTF8) {}
        bool Write(const unsigned char*, unsigned int) override { return false; }
    } destination;
    EInetEncodeFOStream filter(destination);
    EXPECT_EQ(test::ThrownId([&] { filter.Send("\xE9"); }), msg::kWriteFailed);
    EXPECT_TRUE(filter.IsFailed());
}

}  // namespace
}  // namespace norvik
