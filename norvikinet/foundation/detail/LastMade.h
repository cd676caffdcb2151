// The last value a thread made, kept with the key it was made from: asked again for the same
// key, the kept value is given instead of a new one. A server makes the same status line,
// header lines and addresses for response after response. Internal.
#pragma once

#include <tuple>

namespace norvik::detail {

/// Keep one per thread (`thread_local`). `Value` and each of `Keys` are copyable and
/// default-constructible; the keys compare with ==.
template <class Value, class... Keys>
class LastMade {
public:
    /// The value kept for `keys`, or `make()` kept with them. A `make` that throws leaves
    /// nothing kept.
    template <class Make>
    const Value& Get(Make&& make, const Keys&... keys)
    {
        if (!m_made || m_keys != std::tie(keys...)) {
            m_made = false;
            m_value = make();
            m_keys = std::tie(keys...);
            m_made = true;
        }
        return m_value;
    }

private:
    bool m_made = false;
    std::tuple<Keys...> m_keys{};
    Value m_value{};
};

}  // namespace norvik::detail
