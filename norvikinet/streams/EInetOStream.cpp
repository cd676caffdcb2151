// Sending, buffering and positions of EInetOStream.
#include <norvikinet/streams/EInetOStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/UserNotice.h>

#include <cstring>
#include <exception>

namespace norvik {

EInetOStream::EInetOStream(EInetEncodedBuffer::eType encoding) : m_encoding(encoding) {}

EInetOStream::~EInetOStream()
{
    m_closed = true;
}

EInetEncodedBuffer::eType EInetOStream::GetEncoding()
{
    return m_encoding;
}

void EInetOStream::Close() {}

Chaine EInetOStream::GetEOLData() const
{
    return "\r\n";
}

Chaine EInetOStream::GetTabData(unsigned int count) const
{
    return count ? Chaine('\t', static_cast<int>(count)) : Chaine();
}

void EInetOStream::Advance(const Chaine& text) noexcept
{
    const char* p = text.c_str();
    const std::size_t n = static_cast<std::size_t>(text.GetLength());
    if (!std::memchr(p, '\n', n) && !std::memchr(p, '\r', n)) {
        if (m_bol) {
            ++m_position.Line();
            m_position.Col() = 0;
            m_bol = false;
        }
        m_position.Col() += static_cast<std::uint32_t>(n);
        m_afterCr = false;
        return;
    }
    // Runs of ordinary bytes are counted at once; only the line breaks are looked at one by
    // one, so that binary bodies (a break every few hundred bytes) are counted quickly.
    const char* const end = p + n;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', n));
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    for (const char* q = p; q < end;) {
        if (cr != nullptr && cr < q)
            cr = static_cast<const char*>(std::memchr(q, '\r', static_cast<std::size_t>(end - q)));
        if (lf != nullptr && lf < q)
            lf = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
        const char* brk = cr == nullptr ? lf : (lf == nullptr || cr < lf ? cr : lf);
        const char* stop = brk == nullptr ? end : brk;
        if (stop > q) {
            if (m_bol) {
                ++m_position.Line();
                m_position.Col() = 0;
                m_bol = false;
            }
            m_position.Col() += static_cast<std::uint32_t>(stop - q);
            m_afterCr = false;
        }
        if (brk == nullptr) break;
        if (*brk == '\n' && m_afterCr) {
            m_afterCr = false;
        } else {
            if (m_bol) {
                ++m_position.Line();
                m_position.Col() = 0;
            }
            m_bol = true;
            m_afterCr = *brk == '\r';
        }
        q = brk + 1;
    }
}

void EInetOStream::WriteText(const Chaine& text)
{
    try {
        if (!Write(text.bytes(), static_cast<unsigned int>(text.GetLength())))
            throw EInetException(28136, LibraryModule());
    } catch (const EInetException&) {
        m_failed = true;
        throw;
    }
}

void EInetOStream::Send(const Chaine& text)
{
    if (m_failed || text.IsEmpty()) return;
    Advance(text);
    if (m_depth > 0) {
        m_pending += text;
        return;
    }
    WriteText(text);
}

void EInetOStream::Send(const char* text)
{
    Send(Chaine(text));
}

void EInetOStream::SendEol(bool force)
{
    if (force || !m_bol) Send(GetEOLData());
}

void EInetOStream::SendTabs(unsigned int count)
{
    if (count > 0) Send(GetTabData(count));
}

unsigned int EInetOStream::BeginBuffering() noexcept
{
    return ++m_depth;
}

unsigned int EInetOStream::EndBuffering()
{
    if (m_depth == 0) return 0;
    if (--m_depth == 0 && !m_pending.IsEmpty()) {
        Chaine text = std::move(m_pending);
        m_pending = Chaine();
        // Counted when it was sent: write it without counting it again.
        if (!m_failed) WriteText(text);
    }
    return m_depth;
}

void EInetOStream::End()
{
    if (m_closed) return;
    m_closed = true;
    Close();
}

EInetOStreamUseBuffer::EInetOStreamUseBuffer(EInetOStream* stream) : m_stream(stream)
{
    if (m_stream) m_stream->BeginBuffering();
}

EInetOStreamUseBuffer::~EInetOStreamUseBuffer() noexcept(false)
{
    if (!m_stream) return;
    if (std::uncaught_exceptions() == 0) {
        m_stream->EndBuffering();
        return;
    }
    // Unwinding already: a second exception would terminate the program.
    try {
        m_stream->EndBuffering();
    } catch (const std::exception& e) {
        platform::DebugOutput(Chaine("EInetOStreamUseBuffer: flush failed during unwinding: ") +
                              e.what());
    }
}

}  // namespace norvik
