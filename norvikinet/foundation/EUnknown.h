// EUnknown and ECountedUnknown: the reference-counting base of the objects that are shared
// between the library and the application (the HTTP handles, the server's notices).
// ECountedUnknown objects are made with new, start with one reference and delete themselves
// when the last one is released; AddRef and Release may be called from any thread.
#pragma once

#include <norvikinet/Export.h>

#include <atomic>
#include <cstdint>

namespace norvik {

/// The 16-byte identifier of an interface (a UUID: 32-bit, two 16-bit and eight 8-bit
/// fields), what QueryInterface asks for.
struct EInterfaceId {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
};

class NORVIKINET_API EUnknown {
public:
    /// The status QueryInterface reports: no such interface.
    static constexpr std::uint32_t kNoInterface = 0x80004002u;

    virtual ~EUnknown();
    /// Asks for another interface of the object. None is ever available: returns null and
    /// stores kNoInterface in `*status` (when `status` is not null).
    virtual void* QueryInterface(const EInterfaceId& iid, std::uint32_t* status);
    /// Takes one more reference; returns the new count.
    virtual std::uint32_t AddRef() = 0;
    /// Gives one reference back; returns the new count (the object is gone at 0).
    virtual std::uint32_t Release() = 0;

protected:
    EUnknown() = default;
    EUnknown(const EUnknown&) = default;
    EUnknown& operator=(const EUnknown&) = default;
};

// EUnknown is a virtual base, so that an object that is also another EUnknown interface (an
// idle message) has one count.
class NORVIKINET_API ECountedUnknown : public virtual EUnknown {
public:
    ECountedUnknown() noexcept = default;
    /// A copy is a new object: its count starts at 1, whatever the original's.
    ECountedUnknown(const ECountedUnknown&) noexcept : EUnknown() {}
    /// Assignment leaves the count alone: it belongs to the object, not to its value.
    ECountedUnknown& operator=(const ECountedUnknown&) noexcept { return *this; }
    ~ECountedUnknown() override;

    std::uint32_t AddRef() override;
    /// Deletes the object when the count reaches 0.
    std::uint32_t Release() override;
    /// The current count (for diagnostics; it may change at once on other threads).
    std::uint32_t RefCount() const noexcept { return m_refs.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> m_refs{1};
};

}  // namespace norvik
