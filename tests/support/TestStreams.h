// Small streams shared by the tests and the decoder fuzz targets: a source that trickles its
// text, a destination with a chosen line end that counts its closes, draining helpers and an
// encoder-decoder round trip.
#pragma once

#include <norvikinet/streams/EInetIStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetOStream.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace norvik::test {

/// Gives (a copy of) its text at most `step` bytes per read, so that groups, escapes and lines
/// are cut at every place; a step of 0 counts as 1.
class TrickleIStream : public EInetIStream {
public:
    TrickleIStream(std::string text, unsigned int step)
        : m_text(std::move(text)), m_step(step ? step : 1)
    {
    }
    TrickleIStream(const void* data, std::size_t size, unsigned int step)
        : TrickleIStream(std::string(static_cast<const char*>(data), size), step)
    {
    }

protected:
    unsigned int GetBufferSize() override { return m_step; }
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        const auto k =
            static_cast<unsigned int>(std::min<std::size_t>({size, m_step, m_text.size() - m_pos}));
        if (k > 0) std::memcpy(buffer, m_text.data() + m_pos, k);
        m_pos += k;
        return k;
    }

private:
    std::string m_text;
    unsigned int m_step;
    std::size_t m_pos = 0;
};

/// Collects what is written; counts the device's closes.
class CollectOStream : public EInetOStream {
public:
    explicit CollectOStream(const char* eol = "\r\n") : m_eol(eol) {}
    std::string text;
    int closes = 0;

protected:
    bool Write(const unsigned char* data, unsigned int size) override
    {
        text.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    void Close() override { ++closes; }
    Chaine GetEOLData() const override { return m_eol; }

private:
    const char* m_eol;
};

/// Everything a stream delivers through Receive and Extract.
inline std::string DrainStream(EInetIStream& in)
{
    std::string all;
    while (in.Receive()) all += in.Extract(EInetIStream::kAll).view();
    return all;
}

/// What a stream holds unread and what it still delivers.
inline std::string ReadAll(EInetIStream& in)
{
    std::string all(in.Content(), in.ContentLength());
    in.Extract(EInetIStream::kAll);
    return all + DrainStream(in);
}

/// Sends `data` to `out` in pieces of random sizes (0 to max - 1).
inline void SendInPieces(EInetOStream& out, const std::string& data, std::mt19937& rng,
                         unsigned int max)
{
    for (std::size_t pos = 0; pos < data.size();) {
        const std::size_t k = std::min<std::size_t>(rng() % max, data.size() - pos);
        out.Send(std::string_view(data.data() + pos, k));
        pos += k;
    }
}

/// What a `Decoder` delivers for the `size` bytes at `data` given `step` bytes at a time (the
/// decoder fuzz targets' reading of their input).
template <class Decoder>
std::string DecodeTrickled(const void* data, std::size_t size, unsigned int step)
{
    TrickleIStream source(data, size, step);
    Decoder decoder(source);
    return DrainStream(decoder);
}

/// Whether a `Decoder` gives `raw` back from what an `Encoder` made with `args` wrote for it,
/// the encoded text read `step` bytes at a time.
template <class Encoder, class Decoder, class... Args>
bool RoundTrips(const Chaine& raw, unsigned int step, const Args&... args)
{
    Chaine encoded;
    {
        EInetChaineOStream target(encoded);
        Encoder encoder(target, args...);
        encoder.Send(raw);
    }
    TrickleIStream source(encoded.bytes(), static_cast<std::size_t>(encoded.GetLength()), step);
    Decoder decoder(source);
    return DrainStream(decoder) == raw.view();
}

inline std::string RandomBytes(std::mt19937& rng, std::size_t n)
{
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

}  // namespace norvik::test
