// EMimePartFile: a typed part whose body is the content of a file, opened (for reading, other
// writers denied) each time its length is asked and each time it is written, never at
// construction; or the content of a file the caller has opened already, which the part then
// owns and reads from its start. A file that cannot be opened or read, or is no regular file
// (a directory, a FIFO, a device), gives an empty or shortened body, not an error. One thread
// at a time; writing throws what the output stream throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/mime/EMimePartTyped.h>
#include <norvikinet/streams/EInetOStream.h>

#include <cstdint>
#include <memory>

namespace norvik {

namespace platform {
class CFile;
}

class NORVIKINET_API EMimePartFile : public EMimePartTyped {
public:
    /// An empty `contentType` is guessed from the path (GetContentType).
    EMimePartFile(const Chaine& path, const Chaine& contentType, const Chaine& transferEncoding);
    /// The regular file `file`, open at its start (a share lock held as needed), of `length`
    /// bytes when it was opened, and named `path`: it is not opened again, and the part owns
    /// it. An empty `contentType` is guessed from the path, or from the content read through
    /// the open file.
    EMimePartFile(std::unique_ptr<platform::CFile> file, std::uint64_t length, const Chaine& path,
                  const Chaine& contentType, const Chaine& transferEncoding);
    ~EMimePartFile() override;

    const Chaine& Path() const noexcept { return m_path; }

    /// The type of a few well-known extensions (xml, html, htm, txt, rtf, pdf, xfdf), else
    /// the system's content sniffer; "application/octet-stream" when nothing is known.
    static Chaine GetContentType(const Chaine& path);
    /// The type of those few well-known extensions; empty for any other.
    static Chaine GetKnownContentType(const Chaine& path);
    /// The text after the last '.' that follows the last '\\', '/' or ':'; empty without.
    static Chaine GetExtension(const Chaine& path);
    /// The text after the last '\\', '/' or ':' (the whole path without one).
    static Chaine GetFileName(const Chaine& path);

    /// The file's size; 0 when it cannot be opened, kUnknownLength from 4 GiB on.
    unsigned int GetTypedContentLength() const override;
    /// The file's bytes from its start through EInetOStream::SendFileAt (an output that writes a
    /// file takes them through the kernel); a read error ends the body silently.
    void SendTypedTo(EInetOStream& out, unsigned long flags) const override;

    /// The size of the blocks the body is read and sent in.
    static constexpr unsigned int kBlockSize = EInetOStream::kFileBlockSize;

private:
    Chaine m_path;
    std::unique_ptr<platform::CFile> m_file;  // the open file given, or null
    std::uint64_t m_length = 0;               // its length when opened
};

}  // namespace norvik
