// EWinHTTPRequest: one exchange on the service, its header, body and response.
#include <norvikinet/http_client/EWinHTTPHandle.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/mime/EMimePart.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

namespace norvik {

namespace {

// Carries one HTTP exchange over a service handle, from opening the request to reading the reply.
// The calls follow the protocol: Open creates the handle on the connection, headers and
// credentials are put on it, Send starts the exchange, WriteData supplies what is left of the
// body, and ReceiveResponse comes before the header queries and body reads. The verb, version,
// referrer and accept types are only stored until Open uses them. Most other calls go through
// RequireHandle, so using them before Open throws, and service failures become exceptions holding
// the last error.
[[noreturn]] void ThrowServiceError()
{
    throw EInetWinHttpErrException(platform::HttpLastError());
}

// The header's lines as the service takes them: no Content-Length, US-ASCII, no line end at
// the end.
Chaine HeaderText(const EHTTPHeader& header)
{
    Chaine text;
    {
        // The inner block destroys the stream before the text it writes to is read and trimmed.
        EInetChaineOStream out(text, EInetEncodedBuffer::eUSASCII);
        // Content-Length is left out because Send gives the service the body's length as a number
        // of its own.
        header.SendTo(out, EMimePart::kHeader | EMimePart::kNoContentLength);
        out.End();
    }
    // Strips trailing line ends one character at a time: «A: 1\r\n\r\n» becomes «A: 1», and a text
    // of line ends alone becomes empty.
    while (!text.IsEmpty() &&
           (text.GetAt(text.GetLength() - 1) == '\n' || text.GetAt(text.GetLength() - 1) == '\r'))
        text = text.Left(text.GetLength() - 1);
    return text;
}

std::uint32_t Size32(unsigned long size)
{
    // Clamps where a plain cast would wrap: with a 64-bit long, 4294967296 would turn into 0, but
    // gives 4294967295 here. Reads and writes report the bytes really moved, so a caller can go on
    // from there.
    return static_cast<std::uint32_t>(
        std::min<unsigned long>(size, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

EWinHTTPRequest::~EWinHTTPRequest()
{
    // The request's handle is closed before its connection is released, since that Release may
    // close the connection and its session as well.
    Close();
    if (m_connection) m_connection->Release();
}

EWinHTTPRequest* EWinHTTPRequest::Alloc(const EInetURL& url, unsigned long flags,
                                        EWinHTTPSession* session, const Chaine& verb)
{
    EWinHTTPConnection* connection =
        EWinHTTPConnection::Alloc(url.Server(), url.Port(true), session);
    // The request takes over the connection's first reference.
    auto* request = new EWinHTTPRequest(connection, verb);
    try {
        request->Open(url.Path(true), flags);
    } catch (...) {
        // Destroys the request, and with it the new connection, which lets go of its session in
        // turn.
        request->Release();
        throw;
    }
    return request;
}

EWinHTTPRequest* EWinHTTPRequest::Alloc(EWinHTTPConnection* connection, const Chaine& objectName,
                                        unsigned long flags, const Chaine& verb)
{
    // `connection` must not be null. The added reference leaves the caller's own untouched, and
    // the request's destructor releases it.
    connection->AddRef();
    auto* request = new EWinHTTPRequest(connection, verb);
    try {
        // An empty name leaves the request unopened, so that version, referrer and accept types
        // can still be set before the caller's own Open.
        if (!objectName.IsEmpty()) request->Open(objectName, flags);
    } catch (...) {
        request->Release();
        throw;
    }
    return request;
}

void EWinHTTPRequest::Open(const Chaine& objectName, unsigned long flags)
{
    // Reopening drops the old handle together with the headers added to it; they have to be added
    // again. If the service refuses the new request, no handle is held.
    Close();
    std::vector<Chaine> types;
    for (const Chaine& type : m_acceptTypes) types.push_back(type);
    // The flags of this call are combined with the stored ones, so a bit set through SetOpenFlags
    // cannot be cleared by `flags`.
    void* handle =
        platform::HttpOpenRequest(m_connection->Handle(), m_verb, objectName, m_version, m_referrer,
                                  types, static_cast<std::uint32_t>(flags | m_openFlags));
    if (!handle) ThrowServiceError();
    Attach(handle);
}

void EWinHTTPRequest::AddRequestHeader(const EMimeHeaderLine& line, unsigned long modifiers)
{
    if (!platform::HttpAddRequestHeaders(RequireHandle(), line.AsChaine(),
                                         static_cast<std::uint32_t>(modifiers)))
        ThrowServiceError();
}

void EWinHTTPRequest::AddRequestHeader(Chaine name, const Chaine& value, unsigned long modifiers)
{
    AddRequestHeader(EMimeHeaderLine(name, value), modifiers);
}

void EWinHTTPRequest::AddRequestHeaders(const EHTTPHeader& header, unsigned long modifiers)
{
    const Chaine text = HeaderText(header);
    // Nothing to add, so the service is not called; this return also comes before the handle
    // check.
    if (text.IsEmpty()) return;
    if (!platform::HttpAddRequestHeaders(RequireHandle(), text,
                                         static_cast<std::uint32_t>(modifiers)))
        ThrowServiceError();
}

void EWinHTTPRequest::Send(const void* data, unsigned long dataLength, unsigned long totalLength,
                           const EHTTPHeader& header)
{
    // The marker has to be replaced before the call, or it would be taken as the body's size. Ten
    // bytes of data with kDataLength announce a body of 10; with a total of 100, the other 90 must
    // follow through WriteData.
    if (totalLength == kDataLength) totalLength = dataLength;
    const std::uint32_t length = Size32(dataLength);
    if (!platform::HttpSendRequest(RequireHandle(), HeaderText(header),
                                   length == 0 ? nullptr : data, length, totalLength,
                                   reinterpret_cast<std::uintptr_t>(this)))
        ThrowServiceError();
}

void EWinHTTPRequest::Send(const Chaine& data, unsigned long totalLength, const EHTTPHeader& header)
{
    // The length is the string's own, so a zero byte inside the data does not cut it short.
    Send(data.c_str(), static_cast<unsigned long>(data.GetLength()), totalLength, header);
}

void EWinHTTPRequest::ReceiveResponse()
{
    if (!platform::HttpReceiveResponse(RequireHandle())) ThrowServiceError();
}

unsigned long EWinHTTPRequest::QueryDataAvailable()
{
    std::uint32_t available = 0;
    if (!platform::HttpQueryDataAvailable(RequireHandle(), &available)) ThrowServiceError();
    return available;
}

unsigned long EWinHTTPRequest::ReadData(void* buffer, unsigned long size)
{
    std::uint32_t read = 0;
    // May deliver fewer bytes than asked for; callers repeat the call until it returns 0.
    if (!platform::HttpReadData(RequireHandle(), buffer, Size32(size), &read)) ThrowServiceError();
    return read;
}

Chaine EWinHTTPRequest::ReadData(unsigned long size)
{
    // The buffer is allocated before it is known how much will arrive, so a request is capped at
    // 16777216 bytes (1 << 24). Larger bodies take several calls, until an empty string comes
    // back.
    std::vector<char> buffer(std::min<unsigned long>(size, 1ul << 24));
    const unsigned long n = ReadData(buffer.data(), buffer.size());
    return Chaine(std::string_view(buffer.data(), n));
}

std::uint64_t EWinHTTPRequest::ReadDataTo(
    const std::function<void(const void* data, std::size_t size)>& sink)
{
    // Carries the sink and its possible exception through the service's untyped context pointer.
    // It lives on this stack frame and is used only while HttpReadDataTo runs.
    struct Context {
        const std::function<void(const void*, std::size_t)>* sink;
        std::exception_ptr failure;
    } context{&sink, nullptr};
    const auto call = [](void* c, const void* data, std::size_t size) -> bool {
        auto& ctx = *static_cast<Context*>(c);
        try {
            (*ctx.sink)(data, size);
            return true;
        } catch (...) {
            ctx.failure = std::current_exception();  // not through curl's C frames
            // False asks the service to stop the transfer; the stored exception tells the caller
            // why.
            return false;
        }
    };
    std::uint64_t delivered = 0;
    const bool ok = platform::HttpReadDataTo(RequireHandle(), call, &context, &delivered);
    // Checked before `ok`: when the sink has thrown, its own exception must reach the caller, not
    // the service error that the stopped transfer leaves.
    if (context.failure) std::rethrow_exception(context.failure);
    if (!ok) ThrowServiceError();
    return delivered;
}

unsigned long EWinHTTPRequest::WriteData(const void* data, unsigned long size)
{
    std::uint32_t written = 0;
    // The result may be less than `size`, at least when Size32 has clamped it; the caller sends
    // the remainder.
    if (!platform::HttpWriteData(RequireHandle(), data, Size32(size), &written))
        ThrowServiceError();
    return written;
}

unsigned long EWinHTTPRequest::WriteData(const Chaine& data)
{
    return WriteData(data.c_str(), static_cast<unsigned long>(data.GetLength()));
}

Chaine EWinHTTPRequest::QueryText(unsigned long info, const Chaine& name,
                                  unsigned long* index) const
{
    void* handle = RequireHandle();
    // Works on a 32-bit copy of the caller's index. The copy is written back only after the text
    // has been read, so a failure leaves `*index` as it was.
    std::uint32_t i = index ? static_cast<std::uint32_t>(*index) : 0;
    std::uint32_t size = 0;
    const auto level = static_cast<std::uint32_t>(info);
    // Asks for the size with no buffer. The insufficient-buffer error is the one answer that leads
    // on to the second call; a missing header throws here, so callers unsure of it ask HasHeader
    // first.
    if (platform::HttpQueryHeaders(handle, level, name, nullptr, &size, index ? &i : nullptr) ||
        platform::HttpLastError() != platform::kHttpErrorInsufficientBuffer)
        ThrowServiceError();
    std::vector<char> buffer(size);
    if (!platform::HttpQueryHeaders(handle, level, name, buffer.data(), &size,
                                    index ? &i : nullptr))
        ThrowServiceError();
    if (index) *index = i;
    return Chaine(std::string_view(buffer.data(), size));
}

Chaine EWinHTTPRequest::QueryHeaderString(unsigned long info, unsigned long* index) const
{
    return QueryText(info, Chaine(), index);
}

Chaine EWinHTTPRequest::QueryHeaderString(const Chaine& name, unsigned long* index) const
{
    // The custom query selects the header by `name`; the numbered queries pass an empty name
    // instead.
    return QueryText(platform::kHttpQueryCustom, name, index);
}

namespace {

// Reads a header the service converts into a fixed-size value, so no sizing call is needed. `T`
// must match the conversion flag in `info`: a 32-bit integer for the number flag, `_SYSTEMTIME`
// for the time flag.
template <typename T>
T QueryFixed(void* handle, std::uint32_t info, const Chaine& name, unsigned long* index)
{
    T value{};
    std::uint32_t size = sizeof value;
    std::uint32_t i = index ? static_cast<std::uint32_t>(*index) : 0;
    if (!platform::HttpQueryHeaders(handle, info, name, &value, &size, index ? &i : nullptr))
        ThrowServiceError();
    if (index) *index = i;
    return value;
}

}  // namespace

unsigned long EWinHTTPRequest::QueryHeaderNumber(unsigned long info, unsigned long* index) const
{
    return QueryFixed<std::uint32_t>(
        RequireHandle(), static_cast<std::uint32_t>(info) | platform::kHttpQueryFlagNumber,
        Chaine(), index);
}

unsigned long EWinHTTPRequest::QueryHeaderNumber(const Chaine& name, unsigned long* index) const
{
    return QueryFixed<std::uint32_t>(
        RequireHandle(), platform::kHttpQueryCustom | platform::kHttpQueryFlagNumber, name, index);
}

platform::_SYSTEMTIME EWinHTTPRequest::QueryHeaderTime(unsigned long info,
                                                       unsigned long* index) const
{
    return QueryFixed<platform::_SYSTEMTIME>(
        RequireHandle(), static_cast<std::uint32_t>(info) | platform::kHttpQueryFlagSystemTime,
        Chaine(), index);
}

platform::_SYSTEMTIME EWinHTTPRequest::QueryHeaderTime(const Chaine& name,
                                                       unsigned long* index) const
{
    return QueryFixed<platform::_SYSTEMTIME>(
        RequireHandle(), platform::kHttpQueryCustom | platform::kHttpQueryFlagSystemTime, name,
        index);
}

bool EWinHTTPRequest::Has(unsigned long info, const Chaine& name, unsigned long* index) const
{
    std::uint32_t size = 0;
    // The index is not copied back, so a test does not use up an occurrence: a query with the same
    // index afterwards reads the one just tested.
    std::uint32_t i = index ? static_cast<std::uint32_t>(*index) : 0;
    if (platform::HttpQueryHeaders(RequireHandle(), static_cast<std::uint32_t>(info), name, nullptr,
                                   &size, index ? &i : nullptr))
        return true;
    const unsigned long error = platform::HttpLastError();
    // Too small a buffer means there is a value to copy, so the header exists. Only the not-found
    // error gives false; others, such as a wrong handle state, throw.
    if (error == platform::kHttpErrorInsufficientBuffer) return true;
    if (error == platform::kHttpErrorHeaderNotFound) return false;
    ThrowServiceError();
}

bool EWinHTTPRequest::HasHeader(unsigned long info, unsigned long* index) const
{
    return Has(info, Chaine(), index);
}

bool EWinHTTPRequest::HasHeader(const Chaine& name, unsigned long* index) const
{
    return Has(platform::kHttpQueryCustom, name, index);
}

EHTTPHeader EWinHTTPRequest::QueryHeader() const
{
    const Chaine raw = QueryHeaderString(platform::kHttpQueryRawHeadersCrlf);
    const int end = raw.Find("\r\n");
    // Skips the first line and its two line-end characters: in «HTTP/1.1 200 OK\r\nA: 1» the line
    // end is at 15, so the header starts at 17. Without a line end the header is empty.
    return EHTTPHeader(end < 0 ? Chaine() : raw.Mid(end + 2));
}

EHTTPStatusLine EWinHTTPRequest::QueryReplyStatus() const
{
    // Rebuilds the line from three separate queries, for example «HTTP/1.1», «404» and «Not
    // Found», and lets EHTTPStatusLine parse it. If one of them fails, its exception is passed on.
    const Chaine line = QueryHeaderString(platform::kHttpQueryVersion) + " " +
                        QueryHeaderString(platform::kHttpQueryStatusCode) + " " +
                        QueryHeaderString(platform::kHttpQueryStatusText);
    return EHTTPStatusLine(line);
}

void EWinHTTPRequest::QueryAuthSchemes(unsigned long* supported, unsigned long* first,
                                       unsigned long* target)
{
    // The service writes 32-bit values, which may be narrower than the caller's unsigned long,
    // hence the locals. Null outputs are skipped, and a failure leaves the caller's variables
    // unchanged.
    std::uint32_t s = 0, f = 0, t = 0;
    if (!platform::HttpQueryAuthSchemes(RequireHandle(), &s, &f, &t)) ThrowServiceError();
    if (supported) *supported = s;
    if (first) *first = f;
    if (target) *target = t;
}

void EWinHTTPRequest::SetCredentials(unsigned long target, unsigned long scheme, const Chaine& user,
                                     const Chaine& password)
{
    // The credentials go to the handle now held, so they need an open request and must be given
    // again after another Open.
    if (!platform::HttpSetCredentials(RequireHandle(), static_cast<std::uint32_t>(target),
                                      static_cast<std::uint32_t>(scheme), user, password))
        ThrowServiceError();
}

}  // namespace norvik
