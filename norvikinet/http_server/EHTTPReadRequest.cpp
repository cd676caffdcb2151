// Reading a request: lines under the 4096-byte rule, the request line, the header, the body.
#include <norvikinet/http_server/EHTTPReadRequest.h>

#include <norvikinet/mime/EMimeHeaderLine.h>
#include <norvikinet/streams/EInetIStream.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/detail/LineSearch.h>

#include <algorithm>
#include <string_view>

namespace norvik {

namespace {

// The method as a Chaine: the usual ones kept made per thread and shared, instead of a new
// text for every request.
Chaine MethodText(std::string_view method)
{
    struct Usual {
        Chaine get{"GET"};
        Chaine post{"POST"};
        Chaine head{"HEAD"};
    };
    thread_local const Usual usual;
    if (method == "GET") return usual.get;
    if (method == "POST") return usual.post;
    if (method == "HEAD") return usual.head;
    return Chaine(method);
}

// Takes `count` bytes of a line end from `input` into a text each thread keeps, which the
// stream fills again each time: dropped without a new text for each line.
void DropLineEnd(EInetIStream& input, unsigned int count)
{
    thread_local Chaine dropped;
    input.Extract(count, dropped);
}

}  // namespace

EHTTPReadRequest::ExceptionBadRequest::ExceptionBadRequest()
    : EInetHTTPException(0, LibraryModule())
{
}

EHTTPReadRequest::ExceptionBadRequestLineTooLong::ExceptionBadRequestLineTooLong() = default;

EHTTPReadRequest::ExceptionRequestTooLarge::ExceptionRequestTooLarge()
    : EInetHTTPException(0, LibraryModule())
{
}

EHTTPReadRequest::EHTTPReadRequest(EInetIStream& input) : m_input(input) {}

EHTTPReadRequest::~EHTTPReadRequest() = default;

void EHTTPReadRequest::Reset()
{
    m_stage = kNothing;
    m_method.Empty();
    m_uri.Empty();
    m_body.Empty();
    m_version = EHTTP::HTTP11;
    m_header.RemoveAll();
}

bool EHTTPReadRequest::ReceiveWait(EInetIStream& input, unsigned int seconds)
{
    if (!input.WaitForData(seconds)) throw EInetWinErrStreamException(kTimeoutError);
    return input.Receive();
}

Chaine EHTTPReadRequest::ExtractNextLine()
{
    // The line end must lie within the line's first kMaxLineLength bytes: only those are
    // searched, and more unread bytes without one refuse the line. Bytes beyond them (a body
    // sent in the same packet) never count against the line.
    unsigned int searched = 0;
    int end = -1;
    for (;;) {
        const unsigned int window = std::min(m_input.ContentLength(), kMaxLineLength);
        if (searched < window) {
            const std::ptrdiff_t at = streams_detail::FindEither(m_input.Content() + searched,
                                                                 window - searched, '\r', '\n');
            if (at >= 0) {
                end = static_cast<int>(searched + static_cast<unsigned int>(at));
                break;
            }
            searched = window;
        }
        if (m_input.ContentLength() >= kMaxLineLength) throw ExceptionBadRequestLineTooLong();
        if (!ReceiveWait(m_input, m_wait)) {
            m_stage = kFinished;  // the connection ended: the rest is the line
            return m_input.Extract(EInetIStream::kAll);
        }
    }
    const Chaine line = m_input.Extract(static_cast<unsigned int>(end));
    if (m_input.Content()[0] == '\n') {
        DropLineEnd(m_input, 1);
    } else {
        // A carriage return: a line feed after it belongs to the same line end.
        while (m_input.ContentLength() < 2) {
            if (!ReceiveWait(m_input, m_wait)) break;
        }
        DropLineEnd(m_input, m_input.ContentLength() >= 2 && m_input.Content()[1] == '\n' ? 2 : 1);
    }
    return line;
}

void EHTTPReadRequest::ExtractRequestLine()
{
    Reset();
    Chaine line = ExtractNextLine();
    // One empty line before the request line is tolerated.
    if (line.IsEmpty() && m_stage != kFinished) line = ExtractNextLine();
    const bool ended = m_stage == kFinished;
    if (line.Find('\t') >= 0) line.Replace('\t', ' ');
    if (line.view().find("  ") != std::string_view::npos) {
        while (line.Replace("  ", " ") > 0) {
        }
    }
    // The parts between single spaces, as views of the line: only the method and the URI
    // become strings.
    const std::string_view v = line.view();
    std::string_view parts[3];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t space = v.find(' ', start);
        if (count == 3) throw ExceptionBadRequest();  // a fourth part
        parts[count++] = v.substr(start, space == std::string_view::npos ? space : space - start);
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    if (count < 2) throw ExceptionBadRequest();
    m_method = MethodText(parts[0]);
    m_uri = Chaine(parts[1]);
    if (count == 3) {
        const auto is = [&](std::string_view name) {
            return parts[2].size() == name.size() && CompareNoCase(parts[2], name) == 0;
        };
        if (parts[2] == "HTTP/1.1") {
            m_version = EHTTP::HTTP11;  // the usual one, as written
        } else if (is("HTTP/1.0")) {
            m_version = EHTTP::HTTP10;
        } else if (is("HTTP/0.9")) {
            m_version = EHTTP::HTTP09;
        } else {
            m_version = EHTTP::HTTP11;  // "HTTP/1.1" and anything not known
        }
    } else {
        m_version = EHTTP::HTTP09;
    }
    m_stage = ended ? kFinished : kRequestLine;
}

void EHTTPReadRequest::ExtractHeader()
{
    if (m_stage == kNothing) ExtractRequestLine();
    if (m_stage == kFinished || m_stage >= kHeader) return;
    if (m_version == EHTTP::HTTP09) {
        m_stage = kHeader;
        return;
    }
    for (;;) {
        Chaine line = ExtractNextLine();
        if (line.IsEmpty()) break;
        EMimeHeaderLine::CleanString(line);
        if (!line.IsEmpty()) m_header.Add(line);
        if (m_stage == kFinished) return;
    }
    if (m_stage != kFinished) m_stage = kHeader;
}

std::uint64_t EHTTPReadRequest::BodyLength() const
{
    if (m_header.Exist("Content-Length")) {
        return std::min<std::uint64_t>(m_header.ContentLength(), kMaxContentLength);
    }
    return m_method == EHTTP::POST ? kUntilEnd : 0;
}

EInetLimitedLengthFIStream* EHTTPReadRequest::AllocBodyStream()
{
    if (m_stage < kHeader) ExtractHeader();
    if (m_stage == kFinished) return nullptr;
    std::uint64_t length = BodyLength();
    // A limit of 0 is no limit at all: a body of no bytes reads from no source, or a page
    // reading a GET's body would take whatever the client sends until it closes.
    if (length == 0) return new EInetLimitedLengthFIStream(nullptr, 0);
    if (m_maxBody < length) length = m_maxBody + 1;
    return new EInetLimitedLengthFIStream(m_input, length);
}

void EHTTPReadRequest::ReleaseBodyStream(EInetLimitedLengthFIStream* stream)
{
    delete stream;
    m_stage = kFinished;
}

void EHTTPReadRequest::ExtractAll()
{
    EInetLimitedLengthFIStream* body = AllocBodyStream();
    if (body == nullptr) return;
    try {
        // The body stream holds what the client sent so far within the length; it grows
        // until the length is there or the client has finished.
        const std::uint64_t length = body->MaxContentLength();
        while (body->ContentLength() < length) {
            if (!ReceiveWait(*body, m_wait)) break;
        }
        const std::uint64_t take = std::min<std::uint64_t>(length, body->ContentLength());
        if (take > m_maxBody) throw ExceptionRequestTooLarge();
        m_body = body->Extract(static_cast<unsigned int>(take));
    } catch (...) {
        ReleaseBodyStream(body);
        throw;
    }
    ReleaseBodyStream(body);
}

}  // namespace norvik
