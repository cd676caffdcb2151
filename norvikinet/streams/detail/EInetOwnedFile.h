// Internal to the library: the file that file streams own, shared by a stream and its
// copies, so that the file is closed, and removed when asked, exactly once, by the last one.
#pragma once

#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/platform/CFile.h>

#include <memory>

namespace norvik {

class EInetOwnedFile {
public:
    EInetOwnedFile(std::unique_ptr<platform::CFile> file, bool deleteWhenDone)
        : m_file(std::move(file)), m_deleteWhenDone(deleteWhenDone)
    {
    }
    EInetOwnedFile(const EInetOwnedFile&) = delete;
    EInetOwnedFile& operator=(const EInetOwnedFile&) = delete;
    /// Closes the file, then removes it from the disk when asked; failures cannot be thrown
    /// from here and go to the debug sink.
    ~EInetOwnedFile();

    platform::CFile* File() const noexcept { return m_file.get(); }

private:
    std::unique_ptr<platform::CFile> m_file;
    bool m_deleteWhenDone;
};

/// Opens `path` with `flags` for a stream; failures throw EInetFileStreamException.
std::shared_ptr<EInetOwnedFile> OpenOwnedFile(const Chaine& path, unsigned int flags,
                                              bool deleteWhenDone);
/// Creates a temporary file ("TMP" prefix) for a stream; failures as above.
std::shared_ptr<EInetOwnedFile> OpenOwnedTemporaryFile(bool deleteWhenDone);

}  // namespace norvik
