// Random and truncated input through the three decoders, with reads of every size: they
// never crash or read out of bounds (the sanitizer build checks), and quoted-printable input
// fails only with its two exceptions.
#include "support/TestStreams.h"

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EBase64.h>
#include <norvikinet/streams/EInetBase64Streams.h>
#include <norvikinet/streams/EInetQuotedPrintableStreams.h>
#include <norvikinet/streams/EInetUUStreams.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace norvik {
namespace {

using MakeDecoder = std::function<std::unique_ptr<EInetIStream>(EInetIStream&)>;

// Drains a decoder over `input` trickled `step` bytes at a time; returns the failure id or 0.
unsigned int Drain(const MakeDecoder& make, const std::string& input, unsigned int step)
{
    test::TrickleIStream source(input, step);
    const auto decoder = make(source);
    try {
        test::DrainStream(*decoder);
    } catch (const EInetStreamException& e) {
        return e.Id();
    }
    return 0;
}

TEST(DecoderRobustnessTest, RandomAndTruncatedInput)
{
    struct Case {
        const char* name;
        MakeDecoder make;
        std::string valid;  // a well-formed text, cut at every length
    } cases[] = {
        {"base64", [](EInetIStream& s) { return std::make_unique<EInetBase64FIStream>(s); },
         EBase64::Encode(Chaine('\xAB', 100), false).ToStdString()},
        {"qp", [](EInetIStream& s) { return std::make_unique<EInetQuotedPrintableFIStream>(s); },
         "caf=C3=A9 =3D=\r\n" + std::string(80, 'q') + "=\r\nend\r\n"},
        {"uu", [](EInetIStream& s) { return std::make_unique<EInetUUDecodeFIStream>(s); },
         "begin 766 f\r\nM" + std::string(60, '0') + "\r\n#0V%T\r\n`\r\nend\r\n"},
    };
    std::mt19937 rng(23);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool throws = std::string(c.name) == "qp";
        for (std::size_t cut = 0; cut <= c.valid.size(); ++cut) {
            const unsigned int id = Drain(c.make, c.valid.substr(0, cut), 1 + cut % 5);
            EXPECT_EQ(id, 0u) << cut;
        }
        // Random bytes, and random bytes from the alphabet's neighbourhood.
        const std::string near = c.valid + "=\r\n\tbegin end `";
        for (int round = 0; round < 200; ++round) {
            std::string input(rng() % 300, '\0');
            for (auto& ch : input)
                ch = round % 2 ? static_cast<char>(rng()) : near[rng() % near.size()];
            const unsigned int id = Drain(c.make, input, 1 + rng() % 300);
            if (throws)
                EXPECT_TRUE(id == 0 || id == msg::kQpInvalidCharacter ||
                            id == msg::kQpUnknownCharacter)
                    << id;
            else
                EXPECT_EQ(id, 0u);
        }
    }
}

}  // namespace
}  // namespace norvik
