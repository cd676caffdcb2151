// The reference-counting base classes.
#include <norvikinet/foundation/EUnknown.h>

namespace norvik {

EUnknown::~EUnknown() = default;

void* EUnknown::QueryInterface(const EInterfaceId&, std::uint32_t* status)
{
    if (status) *status = kNoInterface;
    return nullptr;
}

ECountedUnknown::~ECountedUnknown() = default;

std::uint32_t ECountedUnknown::AddRef()
{
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t ECountedUnknown::Release()
{
    // acq_rel: every thread's last use of the object happens before the delete.
    const std::uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

}  // namespace norvik
