// Typed parts: header construction and writing; the memory body.
#include <norvikinet/mime/EMimePartTyped.h>

#include <norvikinet/foundation/detail/LastMade.h>
#include <norvikinet/streams/EInetOStream.h>

#include <cstdint>

namespace norvik {

namespace {

// The names and the default encoding, made once per thread: every part names them, and
// copies made on one thread share them without contention.
struct PartTexts {
    Chaine contentType{"Content-Type"};
    Chaine transferEncoding{"Content-Transfer-Encoding"};
    Chaine binary{"binary"};
};
const PartTexts& Texts()
{
    thread_local const PartTexts texts;
    return texts;
}

}  // namespace

EMimePartTyped::EMimePartTyped(const Chaine& contentType, const Chaine& transferEncoding)
{
    // Most parts a thread makes have the type and encoding of the one before (a server sends
    // the same kind of file again): each thread keeps the last header made, which the part
    // shares until it changes it (the header's lines are copied on write).
    thread_local detail::LastMade<EMimeHeader, Chaine, Chaine> last;
    m_header = last.Get(
        [&] {
            const PartTexts& t = Texts();
            EMimeHeader header;
            header.Add(EMimeHeaderLine(t.contentType, contentType));
            if (!transferEncoding.IsEmpty()) {
                header.Add(EMimeHeaderLine(t.transferEncoding, transferEncoding));
            } else if (!contentType.StartsWith("text", true)) {
                header.Add(EMimeHeaderLine(t.transferEncoding, t.binary));
            }
            return header;
        },
        contentType, transferEncoding);
}

EMimePartTyped::~EMimePartTyped() = default;

bool EMimePartTyped::HasHeader() const
{
    return true;
}

unsigned int EMimePartTyped::GetContentLength(unsigned long flags) const
{
    const unsigned int body = GetTypedContentLength();
    if (body == kUnknownLength) return kUnknownLength;
    if ((flags & kHeader) == 0) return body;
    // A sum that does not fit the 32-bit count is unknown, never a wrapped small length.
    const std::uint64_t total = std::uint64_t{m_header.GetContentLength(flags)} + 2u + body;
    return total >= kUnknownLength ? kUnknownLength : static_cast<unsigned int>(total);
}

void EMimePartTyped::SendTo(EInetOStream& out, unsigned long flags) const
{
    if ((flags & kHeader) != 0) {
        m_header.SendTo(out, flags);
        out.SendEol(true);
    }
    if ((flags & kHeaderOnly) == 0) SendTypedTo(out, flags);
}

EMimePartBuffer::EMimePartBuffer(const Chaine& data, const Chaine& contentType,
                                 const Chaine& transferEncoding)
    : EMimePartTyped(contentType, transferEncoding), m_data(data)
{
}

unsigned int EMimePartBuffer::GetTypedContentLength() const
{
    return static_cast<unsigned int>(m_data.GetLength());
}

void EMimePartBuffer::SendTypedTo(EInetOStream& out, unsigned long /*flags*/) const
{
    out.Send(m_data);
}

}  // namespace norvik
