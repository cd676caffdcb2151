// Decodes arbitrary bytes in a given encoding. The first byte chooses the encoding and the
// piece sizes: IBM850, ISO-8859-1 and US-ASCII through EInetEncodedBuffer, whole and in
// pieces; or a Content-Type line (the text up to the first LF) whose charset says how
// EInetDecodeFIStream reads the rest, handed out in pieces by the source.
#include "support/TestStreams.h"

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/streams/EInetDecodeFIStream.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using norvik::Chaine;
using norvik::EInetEncodedBuffer;

// A single-byte encoding: the whole decoding and the decoding in pieces give the same text,
// one native byte for each byte.
void SingleByte(EInetEncodedBuffer::eType type, const std::uint8_t* data, std::size_t size,
                unsigned int step)
{
    EInetEncodedBuffer buffer(type);
    unsigned char* p = buffer.GetEncodedBuffer(static_cast<unsigned int>(size));
    if (size > 0) std::memcpy(p, data, size);
    buffer.ReleaseEncodedBuffer(static_cast<int>(size));
    const Chaine whole = buffer.Decode();
    if (static_cast<std::size_t>(whole.GetLength()) != size) std::abort();
    std::string pieces;
    char out[64];
    unsigned int room = step % 64 + 1;
    for (;;) {
        const unsigned int n = buffer.ExtractTo(out, room);
        if (n > room) std::abort();
        if (n == 0) break;
        pieces.append(out, n);
        room = room % 64 + 1;
    }
    if (pieces != whole.view() || buffer.GetEncodedBufferLength() != 0) std::abort();

    // Native text encoded (a character the encoding lacks may become "?" or be left out)
    // decodes again one byte for one byte.
    EInetEncodedBuffer trip(type);
    trip.Add(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size));
    const int encoded = trip.GetEncodedBufferLength();
    if (static_cast<std::size_t>(encoded) > size || trip.Extract().GetLength() != encoded)
        std::abort();
}

// The charset of a Content-Type line decides how the body is read.
void ContentType(const std::uint8_t* data, std::size_t size, unsigned int step)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const auto* lf = static_cast<const char*>(std::memchr(text, '\n', size));
    const std::size_t lineLength = lf ? static_cast<std::size_t>(lf - text) : size;
    const norvik::EMimeHeaderLineContentType line(Chaine("Content-Type: ") +
                                                  Chaine(std::string_view(text, lineLength)));
    const EInetEncodedBuffer::eType type = line.Encoding();
    const std::size_t bodyStart = lf ? lineLength + 1 : size;
    const std::string body(text + bodyStart, size - bodyStart);

    std::string read;
    bool readFailed = false;
    {
        norvik::test::TrickleIStream source(body, step);
        norvik::EInetDecodeFIStream decoder(source, type);
        try {
            read = norvik::test::DrainStream(decoder);
        } catch (const norvik::EInetException&) {
            readFailed = true;
        }
    }
    // Never more native bytes than encoded bytes came in (plus one "?" for a cut character).
    if (read.size() > body.size() + 1) std::abort();
    if (readFailed || type == EInetEncodedBuffer::eUndefined ||
        type == EInetEncodedBuffer::eUnsupported)
        return;
    // A known encoding: read in pieces, the body gives what the whole buffer decodes, an
    // incomplete character at the end coming out as one "?".
    EInetEncodedBuffer whole(type);
    unsigned char* p = whole.GetEncodedBuffer(static_cast<unsigned int>(body.size()));
    if (!body.empty()) std::memcpy(p, body.data(), body.size());
    whole.ReleaseEncodedBuffer(static_cast<int>(body.size()));
    std::string expected;
    try {
        expected = whole.Decode().ToStdString();
    } catch (const norvik::EInetException&) {
        std::abort();  // the stream took what the buffer refuses
    }
    if (read != expected && read != expected + "?") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const unsigned int mode = data[0] & 3;
    const unsigned int step = (data[0] >> 2) + 1;
    ++data;
    --size;
    switch (mode) {
        case 0:
            SingleByte(EInetEncodedBuffer::eIBM850, data, size, step);
            break;
        case 1:
            SingleByte(EInetEncodedBuffer::eISO8859_1, data, size, step);
            break;
        case 2:
            SingleByte(EInetEncodedBuffer::eUSASCII, data, size, step);
            break;
        default:
            ContentType(data, size, step);
            break;
    }
    return 0;
}
