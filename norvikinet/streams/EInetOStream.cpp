// Sending, buffering and positions of EInetOStream.
#include <norvikinet/streams/EInetOStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/detail/LineBreaks.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace norvik {

namespace {

// The room a buffering scope's text starts with: a usual message head, within what the
// allocator keeps at hand per thread.
constexpr int kFirstHeldRoom = 1000;

}  // namespace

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
    // Made once per thread: every header line ends with it, and copies taken on one thread
    // share it without contention.
    thread_local const Chaine eol("\r\n");
    return eol;
}

Chaine EInetOStream::GetTabData(unsigned int count) const
{
    return count ? Chaine('\t', static_cast<int>(count)) : Chaine();
}

// The effect of the text on the position is worked out from counts rather than byte by
// byte (every Send passes here, often with megabytes of encoded text). The rules: a LF right
// after a CR is no byte of its own; every other byte sent at the beginning of a line starts
// a new line; a CR or LF leaves the stream at the beginning of a line.
EInetOStream::sPositionMove EInetOStream::MoveOf(const char* p, std::size_t n, bool& bol,
                                                 bool& afterCr) noexcept
{
    sPositionMove move;
    if (n == 0) return move;
    const streams_detail::BreakCounts k = streams_detail::CountBreaks(p, n);
    const std::size_t skipFirst = afterCr && p[0] == '\n' ? 1 : 0;
    if (n == skipFirst) {  // a single LF ending a CR LF
        afterCr = false;
        return move;
    }
    const bool endsWithBreak = p[n - 1] == '\r' || p[n - 1] == '\n';
    if (k.cr + k.lf == 0) {
        if (bol) {
            move.lines = 1;
            move.setsColumn = true;
        }
        move.column = static_cast<std::uint32_t>(n);
    } else {
        // Lines started: by the first byte when at the beginning of a line, and after every
        // line break that is followed by another byte.
        const std::size_t breaks = k.cr + k.lf - k.pairs - skipFirst;
        move.lines = static_cast<std::uint32_t>((bol ? 1 : 0) + breaks - (endsWithBreak ? 1 : 0));
        if (!endsWithBreak) {
            // The bytes after the last line break, on a new line.
            move.setsColumn = true;
            move.column = static_cast<std::uint32_t>(n - 1 - streams_detail::LastBreak(p, n));
        } else {
            // The line that the last break ended: the bytes since the break before it.
            const std::size_t last = p[n - 1] == '\n' && n >= 2 && p[n - 2] == '\r' ? n - 2 : n - 1;
            const std::ptrdiff_t before = streams_detail::LastBreak(p, last);
            move.setsColumn = before >= 0 || bol;
            move.column =
                static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(last) - before - 1);
        }
    }
    bol = endsWithBreak;
    afterCr = p[n - 1] == '\r';
    return move;
}

void EInetOStream::Apply(EInetStreamPosition& position, const sPositionMove& move) noexcept
{
    position.Line() += move.lines;
    if (move.setsColumn)
        position.Col() = move.column;
    else
        position.Col() += move.column;
}

void EInetOStream::Compose(sPositionMove& first, const sPositionMove& second) noexcept
{
    first.lines += second.lines;
    if (second.setsColumn) {
        first.setsColumn = true;
        first.column = second.column;
    } else {
        first.column += second.column;
    }
}

void EInetOStream::Advance(const Chaine& text) noexcept
{
    Move(MoveOf(text.c_str(), static_cast<std::size_t>(text.GetLength()), m_bol, m_afterCr));
}

void EInetOStream::Move(const sPositionMove& move) const noexcept
{
    if (m_uncounted.empty())
        Apply(m_position, move);
    else
        Compose(m_uncounted.back().after, move);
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

void EInetOStream::BeginHold() noexcept
{
    if (m_pendingCounted == static_cast<std::size_t>(m_pending.GetLength())) {
        m_pendingBol = m_bol;
        m_pendingAfterCr = m_afterCr;
    }
}

void EInetOStream::EndHold(char last) noexcept
{
    // Whatever came before, the last byte alone says where the line stands.
    m_bol = last == '\r' || last == '\n';
    m_afterCr = last == '\r';
}

void EInetOStream::CountPending() const noexcept
{
    const auto length = static_cast<std::size_t>(m_pending.GetLength());
    if (m_pendingCounted >= length) return;
    bool bol = m_pendingBol, afterCr = m_pendingAfterCr;
    Move(MoveOf(m_pending.c_str() + m_pendingCounted, length - m_pendingCounted, bol, afterCr));
    m_pendingCounted = length;
    m_pendingBol = bol;
    m_pendingAfterCr = afterCr;
}

void EInetOStream::Send(const Chaine& text)
{
    if (m_failed || text.IsEmpty()) return;
    if (m_depth > 0) {
        // Counted when the position is asked for: a server's response never is.
        BeginHold();
        // A message comes in pieces (status line, header lines, body): room for a usual head
        // at once, instead of growing the text through each piece.
        if (m_pending.GetAllocLength() == 0)
            m_pending.Reserve(std::max(text.GetLength(), kFirstHeldRoom));
        m_pending += text;
        EndHold(text[text.GetLength() - 1]);
        return;
    }
    Advance(text);
    WriteText(text);
}

std::uint64_t EInetOStream::WriteFromFile(const platform::CFile&, std::uint64_t, unsigned int)
{
    return 0;
}

std::uint64_t EInetOStream::CopyThroughKernel(platform::CFile& file, std::uint64_t offset,
                                              std::uint64_t length)
{
    // Only bytes of a regular file can be read back when they are counted; a short run is
    // read and counted at once, as cheap as asking the kernel.
    if (m_failed || m_depth > 0 || file.Type() != platform::CFile::FileType::regular) return 0;
    const std::uint64_t size = file.GetLength();
    const std::uint64_t want = size > offset ? std::min(length, size - offset) : 0;
    if (want < kFileBlockSize) return 0;
    std::shared_ptr<const platform::CFile> copy;
    try {
        copy = file.Duplicate();  // keeps the file (and its lock) for the count
    } catch (const platform::CFileException&) {
        return 0;  // no descriptor left: the bytes go through memory
    }
    std::uint64_t done = 0;
    while (done < want) {
        const auto piece =
            static_cast<unsigned int>(std::min<std::uint64_t>(want - done, 1u << 30));
        std::uint64_t n = 0;
        try {
            n = std::min<std::uint64_t>(WriteFromFile(file, offset + done, piece), piece);
        } catch (const EInetException&) {
            m_failed = true;
            throw;
        }
        if (n == 0) break;
        // The line state after these bytes is their last byte's; the rest waits.
        char last = 0;
        try {
            if (copy->ReadAt(&last, 1, offset + done + n - 1) != 1) last = 0;
        } catch (const platform::CFileException&) {
            last = 0;
        }
        if (!m_uncounted.empty() && m_uncounted.back().file == copy &&
            m_uncounted.back().offset + m_uncounted.back().length == offset + done) {
            m_uncounted.back().length += n;
        } else {
            if (m_uncounted.size() >= kMaxUncountedFiles) CountFileBytes();
            m_uncounted.push_back({copy, offset + done, n, m_bol, m_afterCr, {}, {}});
        }
        m_bol = last == '\r' || last == '\n';
        m_afterCr = last == '\r';
        done += n;
        if (n < piece) break;  // the device took no more this way: the rest through Write
    }
    return done;
}

void EInetOStream::KeepUncounted(const Chaine& text, std::size_t from) noexcept
{
    const auto length = static_cast<std::size_t>(text.GetLength());
    if (from >= length) return;
    if (length - from <= kMaxUncountedText - m_uncountedTextBytes) {
        if (m_uncounted.size() >= kMaxUncountedFiles) CountFileBytes();
        try {
            m_uncounted.push_back(
                {nullptr, from, length - from, m_pendingBol, m_pendingAfterCr, {}, text});
            m_uncountedTextBytes += length - from;
            return;
        } catch (const std::bad_alloc&) {  // no room to wait: counted now
        }
    }
    bool bol = m_pendingBol, afterCr = m_pendingAfterCr;
    Move(MoveOf(text.c_str() + from, length - from, bol, afterCr));
}

void EInetOStream::CountFileBytes() const noexcept
{
    // The block to read files back into, made when a file is met.
    constexpr std::size_t kSmall = 16 * 1024;
    char small[kSmall];
    std::unique_ptr<char[]> big;
    char* block = nullptr;
    std::size_t blockSize = 0;
    for (const sUncountedFile& u : m_uncounted) {
        bool bol = u.bolBefore, afterCr = u.afterCrBefore;
        sPositionMove move;
        std::uint64_t counted = 0;
        if (!u.file) {
            Compose(move, MoveOf(u.text.c_str() + u.offset, u.length, bol, afterCr));
            Apply(m_position, move);
            Apply(m_position, u.after);
            continue;
        }
        if (block == nullptr) {
            big.reset(new (std::nothrow) char[kFileBlockSize]);
            block = big ? big.get() : small;
            blockSize = big ? kFileBlockSize : kSmall;
        }
        while (counted < u.length) {
            const auto want =
                static_cast<unsigned int>(std::min<std::uint64_t>(u.length - counted, blockSize));
            unsigned int got = 0;
            try {
                got = u.file->ReadAt(block, want, u.offset + counted);
            } catch (const platform::CFileException&) {
                got = 0;
            }
            if (got == 0) break;
            Compose(move, MoveOf(block, got, bol, afterCr));
            counted += got;
        }
        if (counted < u.length) {
            // The file cannot give back what it sent (cut or failing meanwhile): what is
            // missing counts as bytes on the line.
            Compose(move, {0, false, static_cast<std::uint32_t>(u.length - counted)});
            try {
                platform::DebugOutput(
                    "EInetOStream: a file sent could not be read back to count it");
            } catch (...) {  // out of memory for the note: the count matters more
            }
        }
        Apply(m_position, move);
        Apply(m_position, u.after);
    }
    m_uncounted.clear();
    m_uncountedTextBytes = 0;
}

std::uint64_t EInetOStream::SendFile(platform::CFile& file, std::uint64_t length)
{
    return SendFileFrom(file, file.Seek(0, SEEK_CUR), length, false);
}

std::uint64_t EInetOStream::SendFileAt(platform::CFile& file, std::uint64_t offset,
                                       std::uint64_t length)
{
    return SendFileFrom(file, offset, length, true);
}

std::uint64_t EInetOStream::SendFileFrom(platform::CFile& file, std::uint64_t offset,
                                         std::uint64_t length, bool positional)
{
    std::uint64_t sent = CopyThroughKernel(file, offset, length);
    if (sent > 0) {
        offset += sent;
        if (!positional) file.Seek(static_cast<std::int64_t>(offset), SEEK_SET);
    }
    // A positional read is short only at the file's end: nothing is asked for after it.
    bool ended = false;
    const auto read = [&](char* p, unsigned int want) {
        if (!positional) return file.Read(p, want);
        const unsigned int got = file.ReadAt(p, want, offset);
        ended = got < want;
        return got;
    };
    // The rest is read in blocks, counted and written (or held, or dropped).
    Chaine block;
    while (sent < length && !ended) {
        const auto want =
            static_cast<unsigned int>(std::min<std::uint64_t>(length - sent, kFileBlockSize));
        if (m_depth > 0 && !m_failed) {
            // Held for one write anyway: read straight behind what is pending.
            const int held = m_pending.GetLength();
            if (want > static_cast<unsigned int>(INT_MAX - held))
                throw std::length_error("Chaine: text too long");
            BeginHold();
            char* p = m_pending.GetBuffer(held + static_cast<int>(want)) + held;
            unsigned int got = 0;
            try {
                got = read(p, want);
            } catch (...) {
                m_pending.ReleaseBuffer(held);
                throw;
            }
            m_pending.ReleaseBuffer(held + static_cast<int>(got));
            if (got == 0) break;
            sent += got;
            EndHold(p[got - 1]);
            offset += got;
            continue;
        }
        char* p = block.GetBuffer(static_cast<int>(want));
        unsigned int got = 0;
        try {
            got = read(p, want);
        } catch (...) {
            block.ReleaseBuffer(0);
            throw;
        }
        block.ReleaseBuffer(static_cast<int>(got));
        if (got == 0) break;
        sent += got;
        if (!m_failed) {
            Advance(block);
            if (m_depth > 0)
                m_pending += block;
            else
                WriteText(block);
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
        const std::size_t counted = std::exchange(m_pendingCounted, 0);
        KeepUncounted(text, counted);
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
