// MIME documents: parts, boundary, Content-Type in step, writing and exact length.
#include <norvikinet/mime/EMimeDoc.h>

#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/mime/EMimePartFile.h>
#include <norvikinet/mime/EMimePartTyped.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/streams/EInetOStream.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>

namespace norvik {

namespace {

// Keeps a header and a list of parts and writes them as one entity or as a multipart body. The
// header sits in slot 0 of the list, content part i in slot i + 1. Adding a part or resetting
// renews the boundary and the Content-Type line. The length computation follows the writing piece
// by piece, and its result is announced before the body goes out, so a change to one must be made
// in the other. Const methods may create and cache the boundary, so even they can change the
// object.
constexpr unsigned long kPartFlags = EMimePart::kPartFlag | EMimePart::kNoContentLength;

// Adding a constant, xoring with a right-shifted copy and multiplying by an odd constant can each
// be undone modulo 2^64, so different inputs never meet in one output.
std::uint64_t SplitMix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A process-wide sequence mixed from a seed drawn once: every call gives another 64-bit
// value, from any thread, and no two calls in a process give the same one.
std::uint64_t NextBoundaryNumber()
{
    // A local static is initialised once even when several threads arrive together. The first draw
    // fills the upper 32 bits, the second is xored in below.
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    // Relaxed order is enough: only the uniqueness of each counter value matters, and no other
    // data is published through it. The odd multiplier keeps the products distinct modulo 2^64.
    static std::atomic<std::uint64_t> counter{0};
    // SplitMix is a bijection, so distinct counter values give distinct numbers.
    return SplitMix(seed + counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
}

// Adds without passing 32 bits; kUnknownLength is sticky.
void AddLength(unsigned int& total, unsigned int n)
{
    // Comparing n with the room left, rather than adding first, avoids unsigned wraparound. A sum
    // that would land on kUnknownLength itself counts as unknown too.
    if (total == EMimePart::kUnknownLength || n == EMimePart::kUnknownLength ||
        n >= EMimePart::kUnknownLength - total) {
        total = EMimePart::kUnknownLength;
        return;
    }
    total += n;
}

// The multipart modes, made once per thread: every document names one, and copies made on
// one thread share it without contention.
const Chaine& Mixed()
{
    thread_local const Chaine mode("mixed");
    return mode;
}
const Chaine& FormData()
{
    thread_local const Chaine mode("form-data");
    return mode;
}

const Chaine kContentType("Content-Type");
const Chaine kContentLength("Content-Length");

// Whether any Content-Type line of `header` still names a multipart type.
bool HasMultipartType(const EMimeHeader& header)
{
    for (unsigned int i = 0; i < header.Count(kContentType); ++i)
        if (header.Get(kContentType, i).Value().FindNoCase("multipart/") >= 0) return true;
    return false;
}

}  // namespace

EMimeDoc::EMimeDoc(bool httpHeader) : m_httpHeader(httpHeader)
{
    m_parts.reserve(2);  // the header and the one part of most documents
    // Slot 0 starts with a null part, which tells Reset to create the header.
    m_parts.push_back(sPartInfo{true, nullptr});
    // During construction the virtual calls in Reset reach EMimeDoc's own versions, so the mode
    // starts as "mixed" even for a derived document.
    Reset(false);
}

EMimeDoc::~EMimeDoc()
{
    DropParts(false);
}

void EMimeDoc::DropParts(bool keepHeader)
{
    for (std::size_t i = 1; i < m_parts.size(); ++i)
        if (m_parts[i].owned) delete m_parts[i].part;
    // Slot 0 stays in the list even without a header; Size() subtracts one and relies on it.
    m_parts.resize(1);
    if (!keepHeader) {
        delete m_parts[0].part;
        // Reset creates a new header only when it finds null here.
        m_parts[0].part = nullptr;
    }
}

void EMimeDoc::Reset(bool keepHeader)
{
    m_multipartMode = DefaultMultipartMode();
    DropParts(keepHeader);
    if (m_parts[0].part == nullptr) {
        m_parts[0].part = m_httpHeader ? new EHTTPHeader() : new EMimeHeader();
        m_parts[0].owned = true;
    }
    // Runs after the parts are gone, so a kept header loses a multipart Content-Type that no
    // longer fits.
    ResetBoundary();
}

Chaine EMimeDoc::DefaultMultipartMode() const
{
    return Mixed();
}

void EMimeDoc::Add(EMimePart* part)
{
    Add(part, false);
}

EMimePart* EMimeDoc::Add(EMimePart* part, bool owned)
{
    return Add(sPartInfo{owned, part});
}

EMimePart* EMimeDoc::Add(const sPartInfo& info)
{
    m_parts.push_back(info);
    // The part must already be in the list: it counts towards IsMultipart and is asked whether it
    // accepts the new boundary.
    ResetBoundary();
    return info.part;
}

EMimePartBuffer* EMimeDoc::AddData(const Chaine& data, const Chaine& contentType,
                                   const Chaine& transferEncoding)
{
    auto* part = new EMimePartBuffer(data, contentType, transferEncoding);
    Add(part, true);
    return part;
}

EMimePartFile* EMimeDoc::AddFile(const Chaine& path, const Chaine& contentType,
                                 const Chaine& transferEncoding)
{
    auto* part = new EMimePartFile(path, contentType, transferEncoding);
    Add(part, true);
    return part;
}

EMimePartFile* EMimeDoc::AddFile(std::unique_ptr<platform::CFile> file, std::uint64_t length,
                                 const Chaine& path, const Chaine& contentType,
                                 const Chaine& transferEncoding)
{
    auto* part = new EMimePartFile(std::move(file), length, path, contentType, transferEncoding);
    Add(part, true);
    return part;
}

EMimePart* EMimeDoc::operator[](unsigned int i)
{
    // Skips the header's slot; at() throws std::out_of_range past the end.
    return m_parts.at(static_cast<std::size_t>(i) + 1).part;
}

const EMimePart* EMimeDoc::operator[](unsigned int i) const
{
    return m_parts.at(static_cast<std::size_t>(i) + 1).part;
}

EMimeHeader& EMimeDoc::Header()
{
    // The cast holds because Reset puts nothing but an EMimeHeader or an EHTTPHeader in slot 0.
    return *static_cast<EMimeHeader*>(m_parts[0].part);
}

const EMimeHeader& EMimeDoc::Header() const
{
    return *static_cast<const EMimeHeader*>(m_parts[0].part);
}

void EMimeDoc::MakeBoundary() const
{
    // The generator's numbers never repeat within the process; the document's address is
    // mixed in as well.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    // Draws again until the header and every part accept the result.
    do {
        const std::uint64_t n = NextBoundaryNumber() ^ address;
        // "----%llx%llx--", written without the printf machinery (every document makes one).
        char text[4 + 16 + 16 + 2];
        // The buffer fits the longest case exactly, 4 + 16 + 16 + 2 = 38 characters, with no
        // terminating zero. Leading zeros are not written: n = 0x1f gives "----1f3e--".
        char* p = text;
        for (int i = 0; i < 4; ++i) *p++ = '-';
        p = std::to_chars(p, text + sizeof text, n, 16).ptr;
        p = std::to_chars(p, text + sizeof text, n * 2u, 16).ptr;
        *p++ = '-';
        *p++ = '-';
        m_boundary.Assign(text, static_cast<int>(p - text));
    } while (!IsAcceptableBoundary(m_boundary));
}

const Chaine& EMimeDoc::Boundary() const
{
    if (m_boundary.IsEmpty()) MakeBoundary();
    return m_boundary;
}

void EMimeDoc::ResetBoundary()
{
    // A multipart document names its boundary in its header at once; any other makes it
    // only when it is asked for.
    m_boundary.Empty();
    EMimeHeader& header = Header();
    if (IsMultipart()) {
        MakeBoundary();
        header.SetValue(kContentType, Chaine::Format("multipart/%s; boundary=\"%s\"",
                                                     m_multipartMode.c_str(), m_boundary.c_str()));
    } else if (HasMultipartType(header)) {
        // Only a multipart type is removed; a Content-Type that the caller set for a plain body
        // stays.
        header.Remove(kContentType);
    }
}

bool EMimeDoc::HasHeader() const
{
    return true;
}

bool EMimeDoc::IsAcceptableBoundary(const Chaine& boundary) const
{
    for (const sPartInfo& info : m_parts)
        if (!info.part->IsAcceptableBoundary(boundary)) return false;
    return true;
}

bool EMimeDoc::IsMultipart() const
{
    if (Size() >= 2) return true;
    if (Size() == 1) return m_parts[1].part->IsMultipart();
    return false;
}

unsigned int EMimeDoc::GetContentLength(unsigned long flags) const
{
    unsigned int total = 0;
    if ((flags & kHeader) != 0) {
        AddLength(total, Header().GetContentLength(flags));
        if (!Header().Exist(kContentLength)) {
            // Without kHeader the nested call skips this branch, so the recursion ends after one
            // level. It measures the body to size the line SendTo will insert: for 1234,
            // "Content-Length: 1234" takes 20 characters plus the line end.
            const unsigned int body =
                GetContentLength(flags & ~static_cast<unsigned long>(kHeader));
            if (body != kUnknownLength)
                AddLength(total,
                          EMimeHeaderLineContentLength(std::uint64_t{body}).GetContentLength(0));
        }
    }
    const unsigned int count = Size();
    if (!IsMultipart()) {
        // The 2 is the blank line that ends the header. A part with its own header continues this
        // one and ends it itself.
        if ((flags & kHeader) != 0 && (count == 0 || !m_parts[1].part->HasHeader()))
            AddLength(total, 2);
        if (count == 1) AddLength(total, m_parts[1].part->GetContentLength(flags));
        return total;
    }
    const unsigned int b = static_cast<unsigned int>(Boundary().GetLength());
    if ((flags & kHeader) != 0) AddLength(total, 2);
    for (unsigned int i = 0; i < count; ++i) {
        // Inside a multipart body each part is measured with its own header, whatever the caller
        // asked for; SendTo passes the same flags.
        AddLength(total, m_parts[i + 1].part->GetContentLength((flags & ~kPartFlags) | kHeader));
        // "--", the boundary and CR LF make b + 4; the closing delimiter has a further "--" and
        // makes b + 6. With b = 38 and parts of 100 and 50 bytes, the body is 42 + 100 + 2 + 42 +
        // 50 + 2 + 44 = 282 bytes.
        AddLength(total, b + 4);
        if (i != 0) AddLength(total, 2);
    }
    if (count != 0) AddLength(total, 2);
    AddLength(total, b + 6);
    return total;
}

void EMimeDoc::SendTo(EInetOStream& out, unsigned long flags) const
{
    if ((flags & kHeader) != 0) {
        EInetOStreamUseBuffer buffer(out);
        // A Content-Length already in the header wins, so the line is never written twice.
        if ((flags & kNoContentLength) == 0 && !Header().Exist(kContentLength)) {
            const unsigned int body =
                GetContentLength(flags & ~static_cast<unsigned long>(kHeader));
            if (body != kUnknownLength) {
                // The line that EMimeHeaderLineContentLength(body) writes, made directly in a
                // text each thread keeps for it (the stream copies what it is sent).
                const Chaine eol = out.EndOfLine();
                char text[64];
                constexpr std::string_view kStart = "Content-Length: ";
                std::memcpy(text, kStart.data(), kStart.size());
                // The prefix takes 16 characters and a 32-bit number at most 10 digits, so the
                // text ends by 26 and the bound of 32 cannot be hit.
                char* p = std::to_chars(text + kStart.size(), text + 32, body).ptr;
                thread_local Chaine line;
                if (eol.GetLength() <= static_cast<int>(text + sizeof text - p)) {
                    std::memcpy(p, eol.c_str(), static_cast<std::size_t>(eol.GetLength()));
                    p += eol.GetLength();
                    line.Assign(text, static_cast<int>(p - text));
                } else {  // a line end of its own
                    line = Chaine(text, static_cast<int>(p - text)) + eol;
                }
                out.Send(line);
            }
        }
        Header().SendTo(out, flags);
    }
    const unsigned int count = Size();
    if (!IsMultipart()) {
        if ((flags & kHeader) != 0 && (count == 0 || !m_parts[1].part->HasHeader()))
            out.SendEol(true);
        // The flags go on unchanged, since the single part stands for the whole body.
        if (count == 1) m_parts[1].part->SendTo(out, flags);
        return;
    }
    if ((flags & kHeader) != 0) out.SendEol(true);
    if ((flags & kHeaderOnly) != 0) return;
    const Chaine delimiter = "--" + Boundary();
    for (unsigned int i = 0; i < count; ++i) {
        // This line end belongs to the delimiter that follows, not to the part before it, as MIME
        // defines it.
        if (i != 0) out.Send("\r\n");
        out.Send(delimiter + "\r\n");
        m_parts[i + 1].part->SendTo(out, (flags & ~kPartFlags) | kHeader);
    }
    if (count != 0) out.Send("\r\n");
    out.Send(delimiter + "--\r\n");
}

// Form data

EMimeDocFormData::EMimeDocFormData() : EMimeDoc(true)
{
    // The base constructor could not reach this class's DefaultMultipartMode, so the mode is set
    // here, before there are any parts.
    SetFormDataMode(true);
}

void EMimeDocFormData::SetFormDataMode(bool on)
{
    m_formDataMode = on;
    SetMultipartMode(on ? FormData() : Mixed());
}

Chaine EMimeDocFormData::DefaultMultipartMode() const
{
    return m_formDataMode ? FormData() : Mixed();
}

EHTTPHeader& EMimeDocFormData::Header()
{
    // The cast relies on the constructor passing true to EMimeDoc, which makes every header
    // created by Reset an EHTTPHeader.
    return static_cast<EHTTPHeader&>(EMimeDoc::Header());
}

const EHTTPHeader& EMimeDocFormData::Header() const
{
    return static_cast<const EHTTPHeader&>(EMimeDoc::Header());
}

EMimePartBuffer* EMimeDocFormData::AddFDData(const Chaine& data, const Chaine& name,
                                             const Chaine& contentType,
                                             const Chaine& transferEncoding)
{
    EMimePartBuffer* part = AddData(data, contentType, transferEncoding);
    part->Header().Add(EMimeHeaderLineContentDisposition().SetFormData(name));
    return part;
}

EMimePartFile* EMimeDocFormData::AddFDFile(const Chaine& path, const Chaine& name,
                                           const Chaine& contentType,
                                           const Chaine& transferEncoding)
{
    EMimePartFile* part = AddFile(path, contentType, transferEncoding);
    part->Header().Add(
        EMimeHeaderLineContentDisposition().SetFile(name, EMimePartFile::GetFileName(path)));
    return part;
}

EMimeDoc* EMimeDocFormData::AddFDFileList(const Chaine& name)
{
    auto* nested = new EMimeDoc(false);
    // Ownership passes here; the returned pointer is valid until this document drops its parts.
    Add(nested, true);
    nested->Header().Add(EMimeHeaderLineContentDisposition().SetFormData(name));
    return nested;
}

bool EMimeDocFormData::IsMultipart() const
{
    // A single form field still needs the multipart frame to carry its name, while an empty form
    // falls through and is not multipart.
    if (m_formDataMode && Size() >= 1) return true;
    return EMimeDoc::IsMultipart();
}

}  // namespace norvik
