// What both HTTP clients do to write a reply body into a file: the file created as ExecTo
// wants it, and the body copied in large reads. Internal.
#pragma once

#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/platform/CFile.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace norvik::http_detail {

/// The reads of a body copy.
inline constexpr unsigned int kBulkReadSize = 256 * 1024;

/// Creates `path` for writing, exclusively; EInetFileStreamException when it cannot.
std::unique_ptr<platform::CFile> CreateDownloadFile(const Chaine& path);

/// Copies into `file` what `read` gives (at most its size argument a call, 0 at the end):
/// `remaining` bytes when `limited`, else until the end. Returns the bytes still missing.
/// Throws what `read` and the file throw.
std::uint64_t CopyToFile(platform::CFile& file, bool limited, std::uint64_t remaining,
                         const std::function<unsigned int(unsigned char*, unsigned int)>& read);

}  // namespace norvik::http_detail
