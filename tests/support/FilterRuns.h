// The runs of a transfer-encoding filter that its tests share: a text through an encoder at
// once, a text through a decoder to its end, and a decoder read through its own Read with a
// small room (ReadExposed gives the tests that protected call).
#pragma once

#include "support/TestStreams.h"

#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik::test {

/// A decoder whose Read the test calls itself.
template <class Decoder>
class ReadExposed : public Decoder {
public:
    using Decoder::Decoder;
    using Decoder::Read;
};

/// What an `Encoder` made with `args` on a collecting device writes for `in`, sent in one
/// piece and ended; the device is checked to be closed once.
template <class Encoder, class... Args>
std::string EncodeAtOnce(const std::string& in, const Args&... args)
{
    CollectOStream dest;
    Encoder encoder(dest, args...);
    encoder.Send(in);
    encoder.End();
    EXPECT_EQ(dest.closes, 1);
    return dest.text;
}

/// What a `Decoder` delivers for the text `in` to its end.
template <class Decoder>
std::string DecodeAll(const std::string& in)
{
    EInetChaineIStream source{Chaine(in)};
    Decoder decoder(source);
    return DrainStream(decoder);
}

/// What a `Decoder` gives for `in` through its Read with at most `room` bytes a call, each
/// count checked against the room; `afterRead(decoder, bytesSoFar)` runs after each read.
template <class Decoder, class AfterRead>
std::string ReadWithRoom(const std::string& in, unsigned int room, AfterRead afterRead)
{
    EInetChaineIStream source{Chaine(in)};
    ReadExposed<Decoder> decoder(source);
    std::string out;
    std::vector<unsigned char> buffer(room + 8);  // a count past the room shows, not overflows
    while (const unsigned int n = decoder.Read(buffer.data(), room)) {
        EXPECT_LE(n, room);
        if (n > room) break;
        out.append(reinterpret_cast<const char*>(buffer.data()), n);
        afterRead(decoder, out);
    }
    return out;
}

template <class Decoder>
std::string ReadWithRoom(const std::string& in, unsigned int room)
{
    return ReadWithRoom<Decoder>(in, room, [](Decoder&, const std::string&) {});
}

}  // namespace norvik::test
