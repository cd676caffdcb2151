// The document base: new, open and save through an archive over a file.
#include <norvikinet/platform/CDocument.h>

#include <norvikinet/platform/CArchive.h>
#include <norvikinet/platform/CFile.h>

namespace norvik::platform {

// Runs the new, open and save steps of a document and leaves the content to the overridden
// DeleteContents and Serialize. Opening and saving pass Serialize an archive over a local file,
// and record the path and clear the modified flag only after that has succeeded.
CDocument::~CDocument() = default;

bool CDocument::OnNewDocument()
{
    DeleteContents();
    m_modified = false;
    m_pathName.Empty();
    return true;
}

bool CDocument::OnOpenDocument(const CString& path)
{
    CFile file;
    CFileException error;
    // Opening comes before DeleteContents, so a file that cannot be opened leaves the current
    // content in place.
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error)) return false;
    DeleteContents();
    try {
        CArchive archive(&file, CArchive::load);
        Serialize(archive);
        archive.Close();
    } catch (const CFileException&) {
        DeleteContents();
        return false;
    }
    m_modified = false;
    m_pathName = path;
    return true;
}

bool CDocument::OnSaveDocument(const CString& path)
{
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error))
        return false;
    try {
        CArchive archive(&file, CArchive::store);
        Serialize(archive);
        // The archive closes first because its flush writes through the file. Both closes are
        // explicit because the destructors would swallow a failure.
        archive.Close();
        file.Close();
    } catch (const CFileException&) {
        return false;
    }
    m_modified = false;
    m_pathName = path;
    return true;
}

void CDocument::Serialize(CArchive&) {}

void CDocument::DeleteContents() {}

}  // namespace norvik::platform
