// The body copy shared by the HTTP clients' ExecTo.
#include <norvikinet/http_client/detail/DownloadFile.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/CFileException.h>

#include <algorithm>
#include <vector>

namespace norvik::http_detail {

// Creates the target file, turning a platform file error into the library's stream exception, then
// copies a body into it block by block from a reader the caller supplies. A read of 0 bytes ends
// the copy, and the result tells how many bytes of a known length did not come.
std::unique_ptr<platform::CFile> CreateDownloadFile(const Chaine& path)
{
    try {
        return std::make_unique<platform::CFile>(path, platform::CFile::modeCreate |
                                                           platform::CFile::modeWrite |
                                                           platform::CFile::shareExclusive);
    } catch (const platform::CFileException& e) {
        throw EInetFileStreamException(e);
    }
}

std::uint64_t CopyToFile(platform::CFile& file, bool limited, std::uint64_t remaining,
                         const std::function<unsigned int(unsigned char*, unsigned int)>& read)
{
    std::vector<unsigned char> buffer(kBulkReadSize);
    while (!limited || remaining > 0) {
        // With 10 bytes remaining at most 10 are asked for, so whatever follows the body stays
        // unread.
        const auto want = static_cast<unsigned int>(
            limited ? std::min<std::uint64_t>(kBulkReadSize, remaining) : kBulkReadSize);
        const unsigned int got = read(buffer.data(), want);
        if (got == 0) break;
        file.Write(buffer.data(), got);
        if (limited) remaining -= got;
    }
    return limited ? remaining : 0;
}

}  // namespace norvik::http_detail
