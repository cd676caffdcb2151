// EMimeDoc: a MIME document, a header of its own and any number of parts, written as one
// entity or as a multipart body with a generated boundary; its Content-Type line follows its
// parts, and it announces the exact Content-Length of its body. EMimeDocFormData is the
// document of every HTTP request and response, with an HTTP header and form-data bodies.
// Owned parts are deleted by the document; borrowed ones must outlive its use. Documents
// cannot be copied (owned parts would be deleted twice). One thread at a time; writing
// throws what the output stream throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EMimeHeader.h>
#include <norvikinet/mime/EMimePart.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace norvik {

class EMimePartBuffer;
class EMimePartFile;
namespace platform {
class CFile;
}

class NORVIKINET_API EMimeDoc : public EMimePart {
public:
    /// One entry of the part list.
    struct sPartInfo {
        bool owned = false;
        EMimePart* part = nullptr;
    };

    /// An empty document whose header is an EHTTPHeader (`httpHeader`) or an EMimeHeader.
    explicit EMimeDoc(bool httpHeader);
    EMimeDoc(const EMimeDoc&) = delete;
    EMimeDoc& operator=(const EMimeDoc&) = delete;
    /// Deletes the owned parts and the header.
    ~EMimeDoc() override;

    /// Back to the empty state: owned parts deleted, all parts dropped, the header renewed
    /// unless `keepHeader`, the multipart mode back to its default, a new boundary.
    void Reset(bool keepHeader);

    /// Appends a part the document does not own.
    void Add(EMimePart* part);
    EMimeDoc& operator+=(EMimePart* part)
    {
        Add(part);
        return *this;
    }
    /// Appends an owned memory part and returns it.
    EMimePartBuffer* AddData(const Chaine& data, const Chaine& contentType,
                             const Chaine& transferEncoding);
    /// Appends an owned file part (an empty type is guessed from the path) and returns it.
    EMimePartFile* AddFile(const Chaine& path, const Chaine& contentType,
                           const Chaine& transferEncoding);
    /// Appends an owned part of a file already open (see EMimePartFile) and returns it.
    EMimePartFile* AddFile(std::unique_ptr<platform::CFile> file, std::uint64_t length,
                           const Chaine& path, const Chaine& contentType,
                           const Chaine& transferEncoding);

    /// Content part `i`, from 0; `i < Size()` is the caller's to keep.
    EMimePart* operator[](unsigned int i);
    const EMimePart* operator[](unsigned int i) const;
    /// The number of content parts.
    unsigned int Size() const noexcept { return static_cast<unsigned int>(m_parts.size() - 1); }

    EMimeHeader& Header();
    const EMimeHeader& Header() const;
    /// The current boundary (without the leading "--"). A document that is not multipart
    /// makes it when it is first asked for (most never are).
    const Chaine& Boundary() const;

    const Chaine& GetMultipartMode() const noexcept { return m_multipartMode; }
    /// Only stores the subtype; the Content-Type shows it from the next part added or Reset.
    void SetMultipartMode(const Chaine& mode) { m_multipartMode = mode; }

    bool HasHeader() const override;
    bool IsAcceptableBoundary(const Chaine& boundary) const override;
    /// Two parts or more, or one part that is itself multipart.
    bool IsMultipart() const override;
    /// The exact number of bytes SendTo writes with bits 4 and 8 taken as clear;
    /// kUnknownLength when a part cannot tell (or the total passes 32 bits).
    unsigned int GetContentLength(unsigned long flags) const override;
    void SendTo(EInetOStream& out, unsigned long flags) const override;

protected:
    EMimePart* Add(EMimePart* part, bool owned);
    /// Makes a new boundary and brings the Content-Type line in step with the parts.
    void ResetBoundary();
    /// The multipart subtype after construction and Reset: "mixed".
    virtual Chaine DefaultMultipartMode() const;

private:
    EMimePart* Add(const sPartInfo& info);
    void DropParts(bool keepHeader);
    // Draws a new boundary, until one that no part holds.
    void MakeBoundary() const;

    bool m_httpHeader;
    mutable Chaine m_boundary;  // empty until made
    std::vector<sPartInfo> m_parts;
    Chaine m_multipartMode;
};

class NORVIKINET_API EMimeDocFormData : public EMimeDoc {
public:
    /// An HTTP document in form-data mode.
    EMimeDocFormData();

    /// Form-data mode: multipart "form-data" as soon as there is one part; off: "mixed" and
    /// multipart from two parts. Like SetMultipartMode, shown from the next part added.
    void SetFormDataMode(bool on);
    bool IsFormDataMode() const noexcept { return m_formDataMode; }

    EHTTPHeader& Header();
    const EHTTPHeader& Header() const;

    /// A memory part with «Content-Disposition: form-data; name="name"».
    EMimePartBuffer* AddFDData(const Chaine& data, const Chaine& name, const Chaine& contentType,
                               const Chaine& transferEncoding);
    /// A file part with «Content-Disposition: file; name="name"; filename="file name"», the
    /// file name being the path's text after its last '\\', '/' or ':'.
    EMimePartFile* AddFDFile(const Chaine& path, const Chaine& name, const Chaine& contentType,
                             const Chaine& transferEncoding);
    /// A nested plain document for a list of files under one name (the caller adds the files
    /// with AddFile); it is owned by this document.
    EMimeDoc* AddFDFileList(const Chaine& name);

    bool IsMultipart() const override;

protected:
    /// "form-data" in form-data mode, so that Reset keeps the body a form.
    Chaine DefaultMultipartMode() const override;

private:
    bool m_formDataMode = false;
};

}  // namespace norvik
