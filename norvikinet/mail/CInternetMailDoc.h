// CInternetMailDoc: an Internet mail message (RFC 822 / MIME) held as a document: header
// fields in order, a text, further texts as part documents and attached files. Loading reads a
// message line by line (non-text bodies go to private temporary files, deleted with the
// document unless taken over); storing writes its MIME source. Used by one thread at a time,
// except Cancel, which another thread may call while the document is being stored. Results
// are ints (nonzero for success); only the archive's own exceptions leave it.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/CDocument.h>
#include <norvikinet/platform/CMap.h>
#include <norvikinet/platform/CString.h>
#include <norvikinet/platform/CStringArray.h>
#include <norvikinet/platform/SystemTime.h>

#include <mutex>
#include <vector>

namespace norvik {

namespace platform {
class CArchive;
class CFile;
}  // namespace platform

class NORVIKINET_API CInternetMailDoc : public platform::CDocument {
public:
    using CString = platform::CString;
    using CStringArray = platform::CStringArray;
    using CArchive = platform::CArchive;
    using CFile = platform::CFile;

    /// Transfer encodings of a body being read.
    enum eEncoding { encodingNone = 0, encodingBase64 = 1, encodingQuotedPrintable = 4 };
    /// What the body being read is.
    enum eContentKind { contentText = 0, contentSingleFile = 1, contentMultipart = 2 };

    /// The prefix of the encoded words this document reads and writes.
    static constexpr const char* kEncodedWordPrefix = "=?iso-8859-1?q?";
    /// The most " (n)" numbers tried for an attachment name taken already.
    static constexpr int kMaxNumberedNames = 1000;

    CInternetMailDoc();
    /// Destroys the parts and files and deletes the temporary files not taken over.
    ~CInternetMailDoc() override;

    /// A new, empty document (the framework's run-time creation by class).
    static CInternetMailDoc* CreateObject() { return new CInternetMailDoc; }

    // Document framework.
    /// Removes all fields and sets "MIME-Version" to "1.0"; true.
    bool OnNewDocument() override;
    /// Loading reads a message; storing clears the cancel flag and writes the source.
    void Serialize(CArchive& archive) override;
    /// Asks a running GetSource to stop at its next check; callable from any thread.
    void Cancel();

    // Header fields (a trailing colon of a name is removed; names compared ignoring case).
    void SetHeaderFieldValue(CString name, CString value);
    int GetHeaderFieldValue(CString name, CString& value) const;
    int GetHeaderFieldLine(const CString& name, CString& line) const;
    void AppendToHeaderFieldValue(CString name, CString value);
    void RemoveHeaderField(const CString& name);
    /// The field names in their order (as last set).
    const CStringArray& GetHeaderFieldNames() const noexcept { return m_fieldNames; }

    void SetFrom(const char* address, const char* name);
    void SetTo(const char* address, const char* name);
    void SetFrom(const char* value);
    void SetTo(const char* value);
    void SetSubject(const char* value);
    void SetMailer(const char* value);
    void SetOrganization(const char* value);
    int GetFrom(CString& value) const;
    int GetTo(CString& value) const;
    int GetSubject(CString& value) const;
    int GetMailer(CString& value) const;
    int GetOrganization(CString& value) const;
    /// Sets "Date" from `time` read as local time, or from now when null.
    void SetDate(platform::_SYSTEMTIME* time);

    // Addresses.
    void AddTo(const char* address);
    void AddTo(const char* address, const char* name);
    void AddTo(CStringArray& addresses);
    void AddTo(CStringArray& addresses, CStringArray& names);
    int GetFrom(CStringArray& addresses, CStringArray& names) const;
    int GetTo(CStringArray& addresses, CStringArray& names) const;
    int GetFromAddresses(CStringArray& addresses) const;
    int GetFromNames(CStringArray& names) const;
    int GetToAddresses(CStringArray& addresses) const;
    int GetToNames(CStringArray& names) const;
    /// The addresses of the "Cc" field; nonzero when the field exists.
    int GetCcAddresses(CStringArray& addresses) const;

    // Text and files.
    void SetText(const char* text);
    void AddText(const char* text);
    int GetTextsCount() const;
    int GetText(CString& text, int index);
    /// Opens `path` for reading (others may not write) and appends it; the number of files
    /// before the call, or 0 (nothing added) when it cannot be opened.
    int AddFile(const char* path);
    int SetFile(const char* path);
    int GetFilesCount() const;
    /// The file at `index` (own files first, then the parts'), or null. With `detach` nonzero a
    /// temporary file is taken over: its disk file then survives the document.
    CFile* GetFile(int index, int detach = 0);
    unsigned long GetLinesCount() const noexcept { return m_linesCount; }
    void SetBoundary(const CString& boundary) { m_boundary = boundary; }
    const CString& GetBoundary() const noexcept { return m_boundary; }

    // Source writing.
    unsigned long GetSource(CArchive& archive);
    unsigned long GetTextBlock(CArchive& archive) const;

protected:
    void DeleteContents() override;

    static void FillAddrNames(CString& list, CStringArray& addresses, CStringArray& names);
    static int SplitMailName(CString text, CString& address, CString& name);

    // Reading.
    void StartRead(int header, int mimeVersion);
    void ReadLine(CString& line);
    void ReadHeaderLine(CString& line);
    void ReadContentLine(CString& line);
    void ReadDataLine(CString& line);
    void EndReadHeader();
    void StartReadingContentBlock();
    void EndReadData();
    void EndRead();
    void GetTypeInHeader();
    void GetEncodingInHeader();
    int IsMimeMessage() const;
    static int DecodeHeaderFieldValue(CString& value);
    void NormalizeDoc();

    // Writing.
    unsigned long GetHeader(CArchive& archive) const;
    unsigned long GetFileBlock(CArchive& archive, CFile* file) const;
    void NormalizeHeaderLine(CString line, CStringArray& lines) const;
    void EncodeHeaderLine(CString& line) const;
    static void SplitHeaderLine(CString line, CStringArray& lines);
    void SplitEncodedHeaderLines(CStringArray& lines) const;
    void SplitEncodedHeaderLine(CString line, CStringArray& lines) const;
    int EncodeQuotedPrintable(const CString& text, CStringArray& lines, int header) const;
    unsigned long EncodeQuotedPrintable(const CString& text, CArchive& archive) const;
    int EncodeQuotedPrintableHeader(const CString& text, CStringArray& lines) const;
    bool IsCancelled() const;

private:
    int GetAddrNames(const char* field, CStringArray* addresses, CStringArray* names) const;
    void SetOrRemove(const char* name, const char* value);
    void CreateDataFile();
    void DestroyParts() noexcept;
    void CloseFiles() noexcept;
    static void WriteLine(CArchive& archive, std::string_view line);

    platform::CMap<CString, CString> m_fieldValues;
    CStringArray m_fieldNames;
    CString m_text;
    std::vector<CInternetMailDoc*> m_parts;
    std::vector<CFile*> m_files;
    std::vector<CFile*> m_tempFiles;
    unsigned long m_linesCount = 0;
    bool m_inHeader = true;
    CString m_currentField;
    CString m_wordEndsField;  // the field whose raw value last set or appended ended in "?="
    CString m_boundary;
    CString m_tempPath;  // the attachment name chosen from the header, then the file's path
    int m_encoding = encodingNone;
    int m_contentKind = contentText;
    CInternetMailDoc* m_currentPart = nullptr;
    CFile* m_dataFile = nullptr;
    mutable std::mutex m_lock;
    bool m_cancel = false;
};

}  // namespace norvik
