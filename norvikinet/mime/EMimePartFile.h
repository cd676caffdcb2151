// EMimePartFile: a typed part whose body is the content of a file, opened (for reading, other
// writers denied) each time its length is asked and each time it is written, never at
// construction. A file that cannot be opened or read, or is no regular file (a directory, a
// FIFO, a device), gives an empty or shortened body, not an error. One thread at a time;
// writing throws what the output stream throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/mime/EMimePartTyped.h>
#include <norvikinet/streams/EInetOStream.h>

namespace norvik {

class NORVIKINET_API EMimePartFile : public EMimePartTyped {
public:
    /// An empty `contentType` is guessed from the path (GetContentType).
    EMimePartFile(const Chaine& path, const Chaine& contentType, const Chaine& transferEncoding);

    const Chaine& Path() const noexcept { return m_path; }

    /// The type of a few well-known extensions (xml, html, htm, txt, rtf, pdf, xfdf), else
    /// the system's content sniffer; "application/octet-stream" when nothing is known.
    static Chaine GetContentType(const Chaine& path);
    /// The text after the last '.' that follows the last '\\', '/' or ':'; empty without.
    static Chaine GetExtension(const Chaine& path);
    /// The text after the last '\\', '/' or ':' (the whole path without one).
    static Chaine GetFileName(const Chaine& path);

    /// The file's size; 0 when it cannot be opened, kUnknownLength from 4 GiB on.
    unsigned int GetTypedContentLength() const override;
    /// The file's bytes through EInetOStream::SendFile (an output that writes a file takes
    /// them through the kernel); a read error ends the body silently.
    void SendTypedTo(EInetOStream& out, unsigned long flags) const override;

    /// The size of the blocks the body is read and sent in.
    static constexpr unsigned int kBlockSize = EInetOStream::kFileBlockSize;

private:
    Chaine m_path;
};

}  // namespace norvik
