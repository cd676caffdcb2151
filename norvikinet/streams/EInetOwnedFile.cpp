// Opening, closing and removing the files that file streams own.
#include <norvikinet/streams/detail/EInetOwnedFile.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/UserNotice.h>

namespace norvik {

// Ties an open file to a shared owner: the two open functions return a shared_ptr, and when its
// last holder lets go the file is closed and, if asked for, removed. Opening failures reach the
// caller as EInetFileStreamException, while closing and removing failures are only traced, since a
// destructor must not throw.
EInetOwnedFile::~EInetOwnedFile()
{
    const Chaine path = m_file->GetFilePath();
    try {
        m_file->Close();
    } catch (const platform::CFileException& e) {
        platform::DebugOutput(Chaine("EInetFileStream: closing failed: ") +
                              EInetFileStreamException(e).Message());
    }
    // Reached even when closing failed, so removal is still tried.
    if (!m_deleteWhenDone || path.IsEmpty()) return;
    try {
        platform::CFile::Remove(path);
    } catch (const platform::CFileException& e) {
        platform::DebugOutput(Chaine("EInetFileStream: removing failed: ") +
                              EInetFileStreamException(e).Message());
    }
}

std::shared_ptr<EInetOwnedFile> OpenOwnedFile(const Chaine& path, unsigned int flags,
                                              bool deleteWhenDone)
{
    auto file = std::make_unique<platform::CFile>();
    try {
        file->Open(path, flags);
    } catch (const platform::CFileException& e) {
        throw EInetFileStreamException(e);
    }
    // Ownership starts only here: a failed Open never reaches the destructor above, so nothing is
    // removed at that path.
    return std::make_shared<EInetOwnedFile>(std::move(file), deleteWhenDone);
}

std::shared_ptr<EInetOwnedFile> OpenOwnedTemporaryFile(bool deleteWhenDone)
{
    auto file = std::make_unique<platform::CFile>();
    try {
        file->OpenTemporary("TMP");
    } catch (const platform::CFileException& e) {
        throw EInetFileStreamException(e);
    }
    return std::make_shared<EInetOwnedFile>(std::move(file), deleteWhenDone);
}

}  // namespace norvik
