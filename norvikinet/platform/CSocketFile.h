// CSocketFile: the byte device of an archive over a connected CSocket, so that a CArchive loads
// lines from the socket and stores lines into it. Does not own the socket. A failing socket call
// throws CFileException (with the socket's errno value; ECANCELED after a cancel); the peer's end
// of the data reads as 0 bytes. One thread at a time, the socket's.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/CArchive.h>

namespace norvik::platform {

class CSocket;

class NORVIKINET_API CSocketFile final : public CArchive::Device {
public:
    /// A device over `socket`, which must outlive it. `archiveCompatible` is the framework's
    /// mode for archives; it is the only mode there is.
    explicit CSocketFile(CSocket* socket, bool archiveCompatible = true);
    CSocketFile(const CSocketFile&) = delete;
    CSocketFile& operator=(const CSocketFile&) = delete;
    ~CSocketFile() override;

    /// Waits for bytes and reads at most `count`; 0 when the peer closed its side.
    unsigned int Read(void* buffer, unsigned int count) override;
    /// Sends all `count` bytes.
    void Write(const void* data, unsigned int count) override;

private:
    [[noreturn]] void Throw() const;

    CSocket* m_socket;
};

}  // namespace norvik::platform
