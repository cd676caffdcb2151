// Sending, buffering and positions of EInetOStream.
#include <norvikinet/streams/EInetOStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/detail/LineBreaks.h>

#include <cstddef>
#include <cstdio>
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

// The effect of the text on the position is worked out from counts rather than byte by
// byte (every Send passes here, often with megabytes of encoded text). The rules: a LF right
// after a CR is no byte of its own; every other byte sent at the beginning of a line starts
// a new line; a CR or LF leaves the stream at the beginning of a line.
void EInetOStream::Advance(const Chaine& text) noexcept
{
    const char* p = text.c_str();
    const std::size_t n = static_cast<std::size_t>(text.GetLength());
    if (n == 0) return;
    const streams_detail::BreakCounts k = streams_detail::CountBreaks(p, n);
    const std::size_t skipFirst = m_afterCr && p[0] == '\n' ? 1 : 0;
    if (n == skipFirst) {  // a single LF ending a CR LF
        m_afterCr = false;
        return;
    }
    const bool endsWithBreak = p[n - 1] == '\r' || p[n - 1] == '\n';
    if (k.cr + k.lf == 0) {
        if (m_bol) {
            ++m_position.Line();
            m_position.Col() = 0;
        }
        m_position.Col() += static_cast<std::uint32_t>(n);
    } else {
        // Lines started: by the first byte when at the beginning of a line, and after every
        // line break that is followed by another byte.
        const std::size_t breaks = k.cr + k.lf - k.pairs - skipFirst;
        m_position.Line() +=
            static_cast<std::uint32_t>((m_bol ? 1 : 0) + breaks - (endsWithBreak ? 1 : 0));
        if (!endsWithBreak) {
            // The bytes after the last line break, on a new line.
            m_position.Col() = static_cast<std::uint32_t>(n - 1 - streams_detail::LastBreak(p, n));
        } else {
            // The line that the last break ended: the bytes since the break before it.
            const std::size_t last = p[n - 1] == '\n' && n >= 2 && p[n - 2] == '\r' ? n - 2 : n - 1;
            const std::ptrdiff_t before = streams_detail::LastBreak(p, last);
            const auto length =
                static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(last) - before - 1);
            if (before >= 0 || m_bol)
                m_position.Col() = length;
            else
                m_position.Col() += length;
        }
    }
    m_bol = endsWithBreak;
    m_afterCr = p[n - 1] == '\r';
}

void EInetOStream::WriteText(const Chaine& text)
{
    try {
        if (!Write(text.bytes(), static_cast<unsigned int>(text.GetLength())))
            throw EInetException(msg::kWriteFailed, LibraryModule());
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

std::uint64_t EInetOStream::WriteFromFile(const platform::CFile&, std::uint64_t, unsigned int)
{
    return 0;
}

std::uint64_t EInetOStream::SendFile(platform::CFile& file, std::uint64_t length)
{
    // Every block is read, also when the kernel copies it: the position counts its bytes.
    std::uint64_t offset = file.Seek(0, SEEK_CUR);
    std::uint64_t sent = 0;
    Chaine block;
    while (sent < length) {
        const auto want =
            static_cast<unsigned int>(std::min<std::uint64_t>(length - sent, kFileBlockSize));
        char* p = block.GetBuffer(static_cast<int>(want));
        unsigned int got = 0;
        try {
            got = file.Read(p, want);
        } catch (...) {
            block.ReleaseBuffer(0);
            throw;
        }
        block.ReleaseBuffer(static_cast<int>(got));
        if (got == 0) break;
        sent += got;
        if (!m_failed) {
            Advance(block);
            if (m_depth > 0) {
                m_pending += block;
            } else {
                std::uint64_t direct = 0;
                try {
                    direct = WriteFromFile(file, offset, got);
                } catch (const EInetException&) {
                    m_failed = true;
                    throw;
                }
                if (direct < got)
                    WriteText(direct == 0 ? block : block.Mid(static_cast<int>(direct)));
            }
        }
        offset += got;
    }
    return sent;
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
