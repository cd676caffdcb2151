// Memory advice on Linux (madvise).
#include <norvikinet/platform/detail/Memory.h>

#include <cstdint>

#include <sys/mman.h>

namespace norvik::platform {

void AdviseLargePages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t size) noexcept
{
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kPage = std::uintptr_t{2} << 20;
    // Start rounds up and end rounds down to 2 MiB, keeping the advice inside the block: 6 MiB
    // starting at 3 MiB gives the range from 4 to 8 MiB.
    const auto start = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(kPage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace norvik::platform
