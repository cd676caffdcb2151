// CDocument: the base of a document that the application empties, loads from and stores to an
// archive, standing for the framework's document class. Derived classes override
// DeleteContents and Serialize. One thread at a time; OnOpenDocument and OnSaveDocument report
// file failures by returning false, Serialize's own exceptions propagate from it.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/CString.h>

namespace norvik::platform {

class CArchive;

class NORVIKINET_API CDocument {
public:
    CDocument() = default;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;
    virtual ~CDocument();

    /// The new-document step: empties the document (DeleteContents) and clears the modified
    /// flag; true.
    virtual bool OnNewDocument();
    /// Empties the document and loads it from the file at `path`; false when the file cannot be
    /// opened or read (the document is then emptied again).
    virtual bool OnOpenDocument(const CString& path);
    /// Stores the document into the file at `path` (created or truncated); false on failure.
    virtual bool OnSaveDocument(const CString& path);
    /// Loads or stores the content, as the archive's mode says. The base does nothing.
    virtual void Serialize(CArchive& archive);

    bool IsModified() const noexcept { return m_modified; }
    void SetModifiedFlag(bool modified = true) noexcept { m_modified = modified; }
    /// The path of the file last opened or saved; empty for a new document.
    const CString& GetPathName() const noexcept { return m_pathName; }
    void SetPathName(const CString& path) { m_pathName = path; }

protected:
    /// Empties the document. The base does nothing.
    virtual void DeleteContents();

private:
    bool m_modified = false;
    CString m_pathName;
};

}  // namespace norvik::platform
