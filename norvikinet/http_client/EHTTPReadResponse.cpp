// Reading one HTTP response: status line, header, length-limited body.
#include <norvikinet/http_client/EHTTPReadResponse.h>

#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/foundation/detail/Decimal.h>
#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetIStream.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace norvik {

namespace {

// The length without the terminating zero; ReadStatus needs this many bytes to tell a status line
// from a bare body.
constexpr unsigned int kStatusPrefixLength = 5;  // "HTTP/"

// A Content-Length value: one decimal number, or a list of equal ones (RFC 9110); false
// for anything else, and for a number beyond 63 bits.
bool ReadLengthValue(const Chaine& value, std::uint64_t& length, bool& seen)
{
    // The caller keeps length and seen from one header line to the next, so numbers are compared
    // across lines as well as within a list. "42, 42" gives 42; "42, 43" fails at the second item.
    constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
    int start = 0;
    for (;;) {
        int end = value.Find(',', start);
        if (end < 0) end = value.GetLength();
        Chaine item = value.Mid(start, end - start);
        item.Trim(" \t");
        const detail::Decimal n = detail::ReadDecimal(item.view(), kMax);
        if (!n.IsWhole(item.view()) || n.overflow) return false;
        if (seen && n.magnitude != length) return false;
        length = n.magnitude;
        seen = true;
        if (end >= value.GetLength()) return true;
        start = end + 1;
    }
}

}  // namespace

// Carries the same message as ExceptionHeaderTooLarge, so only the type tells the two apart.
EHTTPReadResponse::ExceptionBadContentLength::ExceptionBadContentLength()
    : EInetHTTPException(msg::kHttpBadStatusLine, LibraryModule())
{
}

EHTTPReadResponse::ExceptionHeaderTooLarge::ExceptionHeaderTooLarge()
    : EInetHTTPException(msg::kHttpBadStatusLine, LibraryModule())
{
}

EHTTPReadResponse::EHTTPReadResponse(EInetIStream& input) : EHTTPReadResponse(&input) {}

EHTTPReadResponse::EHTTPReadResponse(EInetIStream* input)
    : m_input(input), m_status(EHTTPStatusLine::NoCode, EHTTP::HTTP11, Chaine())
{
}

EHTTPReadResponse::~EHTTPReadResponse() = default;

void EHTTPReadResponse::Reset()
{
    // Also clears kInputEnded, so the next read asks the input again. The input's buffer is not
    // touched: bytes of the next response that have already arrived are kept.
    m_state = kNothingRead;
    m_header.RemoveAll();
    m_headerBytes = 0;
    m_refused = false;
}

bool EHTTPReadResponse::WaitForData(bool wait)
{
    // A waiting read blocks in Receive, within the input's own time-out.
    return wait || m_input->WaitForData(0);
}

// Takes nothing out of the input until the line is complete. A false result therefore loses no
// bytes, and the next call simply searches again.
bool EHTTPReadResponse::ReadLine(Chaine& line, bool wait)
{
    static const Chaine kLineEnds("\r\n");
    // Only what arrived since the last look is searched again.
    unsigned int scanned = 0;
    int pos = m_input->FindOneOf(kLineEnds, 0);
    while (pos < 0 && m_state != kInputEnded) {
        scanned = m_input->ContentLength();
        // Tested before each further receive, so a line that never ends cannot grow the buffer
        // without limit. The test after the loop is still needed, because the last receive may
        // bring the line end beyond the limit.
        if (scanned > kMaxLineLength) throw ExceptionHeaderTooLarge();
        if (!WaitForData(wait)) return false;
        if (!m_input->Receive()) {
            m_state = kInputEnded;
        } else {
            pos = m_input->FindOneOf(kLineEnds, scanned);
        }
    }
    // Without a line end, all that remains is the line; at the very end of the input this is an
    // empty line, which stops the loop in ReadHeader.
    unsigned int take = m_input->ContentLength();
    if (pos >= 0) {
        take = static_cast<unsigned int>(pos) + 1;
        if (m_input->Content()[pos] == '\r') {
            // CR LF or a lone CR: the next byte decides.
            while (m_input->ContentLength() <= take && m_state != kInputEnded) {
                if (!WaitForData(wait)) return false;
                if (!m_input->Receive()) m_state = kInputEnded;
            }
            if (m_input->ContentLength() > take && m_input->Content()[take] == '\n') ++take;
        }
    }
    if (take > kMaxLineLength) throw ExceptionHeaderTooLarge();
    line = m_input->Extract(take);
    return true;
}

bool EHTTPReadResponse::ReadStatus(bool wait)
{
    if (m_state >= kStatusRead) return true;
    static const char kPrefix[] = "HTTP/";
    while (m_input->ContentLength() < kStatusPrefixLength) {
        if (!WaitForData(wait)) return false;
        if (!m_input->Receive()) {
            // No status line: HTTP/0.9, all bytes are body; none at all is no content.
            if (m_input->ContentLength() == 0) {
                m_status.Set(EHTTPStatusLine::NoContent, EHTTP::HTTP09, Chaine());
                // This state ranks above kHeaderRead, so ReadHeader returns at once with an empty
                // header.
                m_state = kInputEnded;
            } else {
                m_status.Set(EHTTPStatusLine::OK, EHTTP::HTTP09, Chaine());
                // Nothing has been extracted, so the body starts with the very first byte; marking
                // the header as read keeps ReadHeader from taking body lines for header lines.
                m_state = kHeaderRead;
            }
            return true;
        }
        // Compares only what has arrived: "HT" still fits and the loop goes on, while "<ht"
        // differs from "HTT" and settles the matter without waiting for five bytes.
        const unsigned int n = std::min(kStatusPrefixLength, m_input->ContentLength());
        if (Chaine(m_input->Content(), static_cast<int>(n))
                .CompareNoCase(std::string_view(kPrefix, n)) != 0) {
            m_status.Set(EHTTPStatusLine::OK, EHTTP::HTTP09, Chaine());
            m_state = kHeaderRead;
            return true;
        }
    }
    Chaine line;
    if (!ReadLine(line, wait)) return false;
    m_status.Set(line);
    // ReadLine may have set kInputEnded; lowering it to kStatusRead would make ReadHeader look for
    // lines after the end.
    if (m_state == kNothingRead) m_state = kStatusRead;
    return true;
}

// Lines already added stay in the header when this returns false, so the next call continues with
// the line that was incomplete.
bool EHTTPReadResponse::ReadHeader(bool wait)
{
    if (m_state >= kHeaderRead) return true;
    if (m_state == kNothingRead) {
        if (!ReadStatus(wait)) return false;
        if (m_state >= kHeaderRead) return true;
    }
    for (;;) {
        Chaine line;
        if (!ReadLine(line, wait)) return false;
        m_headerBytes += static_cast<unsigned int>(line.GetLength());
        if (m_headerBytes > kMaxHeaderSize) throw ExceptionHeaderTooLarge();
        // The line end goes first, LF before CR, because blanks in front of it can only be trimmed
        // once it is gone. A line of blanks alone thus counts as the empty line that ends the
        // header.
        line.TrimRight("\n");
        line.TrimRight("\r");
        line.TrimRight(" ");
        line.TrimLeft(" ");
        if (line.IsEmpty()) {
            // An input that ended keeps its own state. The state is set before the check below, so
            // even a refused header counts as read.
            if (m_state == kStatusRead) m_state = kHeaderRead;
            CheckContentLength();
            return true;
        }
        // Each line stands alone: a line that starts with white space continues nothing.
        EMimeHeaderLine::CleanString(line);
        // A line that is empty only after cleaning is skipped; it does not end the header.
        if (!line.IsEmpty()) m_header.Add(EMimeHeaderLine(line));
    }
}

void EHTTPReadResponse::CheckContentLength()
{
    const Chaine name = EMimeHeaderLineContentLength::DefaultName();
    const unsigned int count = m_header.Count(name);
    std::uint64_t length = 0;
    bool seen = false;
    for (unsigned int i = 0; i < count; ++i) {
        if (!ReadLengthValue(m_header.Get(name, i).Value(), length, seen)) {
            // Remembered because a later ReadHeader returns true without checking again;
            // GetFullBody tests this flag, so the refusal holds until Reset.
            m_refused = true;
            throw ExceptionBadContentLength();
        }
    }
}

EInetLimitedLengthFIStream* EHTTPReadResponse::GetFullBody()
{
    if (m_state < kHeaderRead) ReadHeader(true);
    if (m_refused) throw ExceptionBadContentLength();
    // The stream reads from the shared input, so the input has to outlive it.
    return new EInetLimitedLengthFIStream(m_input, m_header.ContentLength());
}

void EHTTPReadResponse::ReleaseFullBody(EInetLimitedLengthFIStream* body)
{
    delete body;
}

}  // namespace norvik
