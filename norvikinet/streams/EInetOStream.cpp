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
    for (std::size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\n' && m_afterCr) {
            m_afterCr = false;
            continue;
        }
        if (m_bol) {
            ++m_position.Line();
            m_position.Col() = 0;
            m_bol = false;
        }
        if (c == '\r' || c == '\n') {
            m_bol = true;
            m_afterCr = c == '\r';
        } else {
            ++m_position.Col();
            m_afterCr = false;
        }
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
