// EBase64: the Base64 filters run over a whole text.
#include <norvikinet/streams/EBase64.h>

#include <norvikinet/streams/EInetBase64Streams.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace norvik {

namespace {

/// Collects Base64 text; its line end is empty when line breaks are not wanted.
class Base64Chaine : public EInetChaineOStream {
public:
    // The text goes into the caller's string, so target has to outlive this object. US-ASCII is
    // enough as the encoding, since the Base64 alphabet, the padding sign and CR LF all lie within
    // it.
    Base64Chaine(Chaine& target, bool noLineBreaks)
        : EInetChaineOStream(target, EInetEncodedBuffer::eUSASCII), m_noLineBreaks(noLineBreaks)
    {
    }

protected:
    // The line end is two bytes long, and Encode counts on that when it works out the length to
    // reserve; change both together.
    Chaine GetEOLData() const override { return m_noLineBreaks ? Chaine() : Chaine("\r\n"); }

private:
    bool m_noLineBreaks;
};

}  // namespace

// Wraps the raw block in a Chaine and leaves the encoding to the other overload, so both give the
// same text for the same bytes.
Chaine EBase64::Encode(const void* data, unsigned int size, bool singleLine)
{
    // A Chaine holds at most INT_MAX bytes: a larger block must not turn into an empty text.
    if (size > static_cast<unsigned int>(INT_MAX))
        throw std::length_error("EBase64::Encode: block too large for a text");
    // The check above keeps this narrowing exact: 2147483647 still fits an int, while 2147483648
    // would turn negative.
    return Encode(Chaine(static_cast<const char*>(data), static_cast<int>(size)), singleLine);
}

// Works out the length of the result first, then pushes the data through a chain: the encoder
// writes to target, and target appends to result. With singleLine the line end is empty, so the
// text comes out unbroken.
Chaine EBase64::Encode(const Chaine& data, bool singleLine)
{
    Chaine result;
    // Rounds up to whole groups of three bytes: 4 bytes give (4 + 2) / 3 = 2 groups, and no bytes
    // give 0. The 64-bit type keeps the later multiplication by 4 from overflowing for large
    // inputs.
    const std::uint64_t groups = (static_cast<std::uint64_t>(data.GetLength()) + 2) / 3;
    // Counts the breaks between lines, with none after the last: exactly kGroupsPerLine groups
    // give 0, one group more gives 1. The test for 0 groups comes first because groups - 1 is
    // unsigned and would wrap to a huge number.
    const std::uint64_t breaks =
        singleLine || groups == 0 ? 0 : (groups - 1) / EInetBase64FOStream::kGroupsPerLine;
    // Each group becomes four characters, padding included, and each break adds CR LF. 100 bytes
    // on a single line are 34 groups, so 136 characters.
    const std::uint64_t length = groups * 4 + breaks * 2;
    // Reserving only spares the string from growing step by step. A length that does not fit an
    // int is not reserved, because the cast would spoil it; the encoding is tried all the same.
    if (length < 0x7FFFFFFF) result.Reserve(static_cast<int>(length));
    Base64Chaine target(result, singleLine);
    EInetBase64FOStream encoder(target);
    encoder.Send(data);
    // End has to follow the last Send and precede the return: only then is it known that one or
    // two left-over bytes form the final group and need padding.
    encoder.End();
    return result;
}

// Decodes by pulling: the decoder draws text from source, and each round of the loop appends the
// bytes it has ready until Receive reports no more. Both Decode overloads build on this one.
Chaine EBase64::DecodeAsChaine(const Chaine& text)
{
    Chaine result;
    // Four characters carry at most three bytes; the extra 3 covers what the division drops, so 10
    // characters reserve 2 * 3 + 3 = 9. Dividing before multiplying keeps the result within an int
    // even for the longest text.
    result.Reserve(text.GetLength() / 4 * 3 + 3);
    EInetChaineIStream source(text);
    EInetBase64FIStream decoder(source);
    while (decoder.Receive()) result += decoder.Extract(EInetIStream::kAll);
    return result;
}

// Copies at most size bytes to out and returns how many were copied. Bytes beyond size are dropped
// without an error: 10 decoded bytes with a size of 4 return 4. A result equal to size therefore
// does not tell whether the data ended there.
unsigned int EBase64::Decode(const Chaine& text, unsigned char* out, unsigned int size)
{
    const Chaine bytes = DecodeAsChaine(text);
    const unsigned int n = std::min(size, static_cast<unsigned int>(bytes.GetLength()));
    // With nothing to copy, out is not touched, so it may be null when size is 0; memcpy does not
    // allow a null pointer even for zero bytes.
    if (n > 0) std::memcpy(out, bytes.c_str(), n);
    return n;
}

// Returns a new array that the caller owns and must release with delete[], or null when the text
// decodes to nothing. The length is not reported; a caller that needs it can use DecodeAsChaine
// instead.
unsigned char* EBase64::Decode(const Chaine& text)
{
    const Chaine bytes = DecodeAsChaine(text);
    if (bytes.IsEmpty()) return nullptr;
    // The array is exactly as long as the decoded data, with no terminating zero, so it must not
    // be read as a C string.
    auto* out = new unsigned char[static_cast<std::size_t>(bytes.GetLength())];
    std::memcpy(out, bytes.c_str(), static_cast<std::size_t>(bytes.GetLength()));
    return out;
}

}  // namespace norvik
