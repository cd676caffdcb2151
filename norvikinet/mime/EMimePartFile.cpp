// The file part: content type by extension or sniffing, and the file as body.
#include <norvikinet/mime/EMimePartFile.h>

#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/detail/ContentSniffer.h>
#include <norvikinet/streams/EInetOStream.h>

namespace norvik {

namespace {

constexpr unsigned int kOpenFlags = platform::CFile::modeRead | platform::CFile::shareDenyWrite;

// Opens the file of a body for reading. Only a regular file is a body: a directory would
// announce its entry size and give no bytes, and a FIFO or a device would block or never end,
// so these count as files that cannot be opened (length 0, empty body).
bool OpenBody(const Chaine& path, platform::CFile& file)
{
    if (platform::CFile::TypeOf(path) != platform::CFile::FileType::regular) return false;
    platform::CFileException error;
    if (!file.Open(path, kOpenFlags, &error)) return false;
    if (file.Type() != platform::CFile::FileType::regular) {
        file.Abort();
        return false;
    }
    return true;
}

int NameStart(const Chaine& path)
{
    const std::size_t sep = path.view().find_last_of("\\/:");
    return sep == std::string_view::npos ? 0 : static_cast<int>(sep) + 1;
}

}  // namespace

EMimePartFile::EMimePartFile(const Chaine& path, const Chaine& contentType,
                             const Chaine& transferEncoding)
    : EMimePartTyped(contentType.IsEmpty() ? GetContentType(path) : contentType, transferEncoding),
      m_path(path)
{
}

namespace {

Chaine TypeOfOpenFile(const platform::CFile& file, const Chaine& path)
{
    const Chaine known = EMimePartFile::GetKnownContentType(path);
    return known.IsEmpty() ? platform::SniffContentType(file.Handle(), path) : known;
}

}  // namespace

EMimePartFile::EMimePartFile(std::unique_ptr<platform::CFile> file, std::uint64_t length,
                             const Chaine& path, const Chaine& contentType,
                             const Chaine& transferEncoding)
    : EMimePartTyped(contentType.IsEmpty() && file ? TypeOfOpenFile(*file, path)
                     : contentType.IsEmpty()       ? GetContentType(path)
                                                   : contentType,
                     transferEncoding),
      m_path(path),
      m_file(std::move(file)),
      m_length(length)
{
}

EMimePartFile::~EMimePartFile() = default;

Chaine EMimePartFile::GetExtension(const Chaine& path)
{
    const int dot = path.ReverseFind('.');
    return dot < NameStart(path) ? Chaine() : path.Mid(dot + 1);
}

Chaine EMimePartFile::GetFileName(const Chaine& path)
{
    return path.Mid(NameStart(path));
}

Chaine EMimePartFile::GetKnownContentType(const Chaine& path)
{
    static const struct {
        const char* extension;
        const char* type;
    } kKnown[] = {
        {"xml", "text/xml"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"txt", "text/plain"},
        {"rtf", "application/rtf"},
        {"pdf", "application/pdf"},
        {"xfdf", "application/vnd.adobe.xfdf"},
    };
    const Chaine extension = GetExtension(path);
    for (const auto& known : kKnown)
        if (extension.EqualsNoCase(known.extension)) return Chaine(known.type);
    return Chaine();
}

Chaine EMimePartFile::GetContentType(const Chaine& path)
{
    const Chaine known = GetKnownContentType(path);
    return known.IsEmpty() ? platform::SniffContentType(path) : known;
}

unsigned int EMimePartFile::GetTypedContentLength() const
{
    if (m_file) {
        return m_length >= kUnknownLength ? kUnknownLength : static_cast<unsigned int>(m_length);
    }
    platform::CFile file;
    if (!OpenBody(m_path, file)) return 0;
    try {
        const std::uint64_t length = file.GetLength();
        return length >= kUnknownLength ? kUnknownLength : static_cast<unsigned int>(length);
    } catch (const platform::CFileException&) {
        return 0;
    }
}

void EMimePartFile::SendTypedTo(EInetOStream& out, unsigned long /*flags*/) const
{
    if (m_file) {
        try {
            // Read at offsets from the start, each time the part is sent: the file's position
            // is never asked for nor moved.
            out.SendFileAt(*m_file, 0, m_length);
        } catch (const platform::CFileException&) {
        }
        return;
    }
    platform::CFile file;
    if (!OpenBody(m_path, file)) return;
    try {
        // The length when opened, as GetTypedContentLength tells it: a file that grows
        // meanwhile does not make the body longer.
        out.SendFileAt(file, 0, file.GetLength());
    } catch (const platform::CFileException&) {
        // A read error ends the body; what was sent stays sent.
    }
}

}  // namespace norvik
