// Charset conversions against glibc's iconv: every native byte encoded to UTF-8, UTF-16 and
// IBM850 as iconv encodes it, and decoded back likewise, down to every BMP code point.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>

#include "support/Hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include <iconv.h>

namespace norvik {
namespace {

using B = EInetEncodedBuffer;
using test::ToHex;

// An iconv descriptor for one pair of charsets, opened once.
class Converter {
public:
    Converter(const char* from, const char* to) : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    }
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    /// The conversion of `in`; nullopt when iconv rejects it.
    std::optional<std::string> operator()(const std::string& in)
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // initial state
        std::string out(in.size() * 4 + 8, '\0');
        char* inp = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outp = out.data();
        std::size_t outLeft = out.size();
        if (iconv(m_cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) ||
            iconv(m_cd, nullptr, nullptr, &outp, &outLeft) == static_cast<std::size_t>(-1))
            return std::nullopt;
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t m_cd;
};

std::optional<std::string> Iconv(const char* from, const char* to, const std::string& in)
{
    Converter c(from, to);
    return c(in);
}

std::string Encoded(B::eType type, const std::string& native)
{
    B b(type);
    b.Add(Chaine(native));
    return std::string(reinterpret_cast<const char*>(b.EncodedBytes()),
                       static_cast<std::size_t>(b.GetEncodedBufferLength()));
}

std::string Decoded(B::eType type, const std::string& bytes)
{
    B b(type);
    unsigned char* p = b.GetEncodedBuffer(static_cast<unsigned int>(bytes.size()));
    bytes.copy(reinterpret_cast<char*>(p), bytes.size());
    b.ReleaseEncodedBuffer(static_cast<int>(bytes.size()));
    return b.Extract().ToStdString();
}

// The five bytes Windows-1252 leaves undefined: iconv rejects them, the library (as the
// system's converter) maps them to the C1 controls of the same value.
bool UndefinedInPage(unsigned int b)
{
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

const struct {
    B::eType type;
    const char* iconvName;
} kUnicode[] = {{B::eUTF8, "UTF-8"}, {B::eUTF16BE, "UTF-16BE"}, {B::eUTF16LE, "UTF-16LE"}};

TEST(EInetEncodedBufferInteropTest, EveryNativeByteEncodesAsIconvDoes)
{
    for (const auto& u : kUnicode) {
        for (unsigned int b = 0; b < 256; ++b) {
            SCOPED_TRACE(std::string(u.iconvName) + " byte " + std::to_string(b));
            const std::string native(1, static_cast<char>(b));
            const auto expected = Iconv("WINDOWS-1252", u.iconvName, native);
            if (UndefinedInPage(b)) {
                EXPECT_FALSE(expected.has_value());
                EXPECT_EQ(Encoded(u.type, native),
                          *Iconv("UTF-32BE", u.iconvName, std::string("\0\0\0", 3) + native));
                continue;
            }
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(ToHex(Encoded(u.type, native)), ToHex(*expected));
            EXPECT_EQ(ToHex(Decoded(u.type, *expected)), ToHex(native));
        }
    }
}

TEST(EInetEncodedBufferInteropTest, Ibm850BothWaysAsIconv)
{
    for (unsigned int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        if (!UndefinedInPage(b)) {
            // Native to OEM: a character the OEM page lacks becomes "?".
            const auto oem = Iconv("WINDOWS-1252", "IBM850", byte);
            EXPECT_EQ(ToHex(Encoded(B::eIBM850, byte)), ToHex(oem.value_or("?")));
        }
        // OEM to native: likewise.
        const auto native = Iconv("IBM850", "WINDOWS-1252", byte);
        EXPECT_EQ(ToHex(Decoded(B::eIBM850, byte)), ToHex(native.value_or("?")));
    }
}

// Every code point of the BMP, as iconv writes it, decodes to iconv's Windows-1252 byte, or
// to "?" where the page has none. Each follows an "A", so that U+FEFF is not a leading mark.
TEST(EInetEncodedBufferInteropTest, EveryBmpCharacterDecodesAsIconv)
{
    Converter toNative("UTF-32BE", "WINDOWS-1252");
    std::string utf32;
    std::string expected;
    for (unsigned int cp = 0; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string one{'\0', '\0', static_cast<char>(cp >> 8), static_cast<char>(cp & 0xFF)};
        utf32 += std::string("\0\0\0A", 4) + one;
        expected += 'A';
        if (cp >= 0x80 && cp <= 0x9F && UndefinedInPage(cp))
            expected += static_cast<char>(cp);
        else
            expected += toNative(one).value_or("?");
    }
    for (const auto& u : kUnicode) {
        SCOPED_TRACE(u.iconvName);
        const auto encoded = Iconv("UTF-32BE", u.iconvName, utf32);
        ASSERT_TRUE(encoded.has_value());
        const std::string got = Decoded(u.type, *encoded);
        ASSERT_EQ(got.size(), expected.size());
        const auto at = std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
        EXPECT_EQ(static_cast<std::size_t>(at), got.size())
            << "character " << at / 2 << ": " << ToHex(got.substr(at, 1)) << " expected "
            << ToHex(expected.substr(at, 1));
    }
}

// Characters beyond the BMP, written by iconv, come out as one "?" each.
TEST(EInetEncodedBufferInteropTest, CharactersBeyondTheBmpBecomeOneDefaultCharacter)
{
    const std::string utf32 = test::Hex("00 01 F6 00 00 00 00 41 00 10 FF FF");
    for (const auto& u : kUnicode) {
        SCOPED_TRACE(u.iconvName);
        const auto encoded = Iconv("UTF-32BE", u.iconvName, utf32);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(Decoded(u.type, *encoded), "?A?");
    }
}

}  // namespace
}  // namespace norvik
