// A line and column position in a stream: a plain value, copied freely. Line() and Col()
// hand out the fields themselves, so that callers may also set them. Throws nothing.
#pragma once

#include <norvikinet/Export.h>

#include <cstdint>

namespace norvik {

class NORVIKINET_API EInetStreamPosition {
public:
    EInetStreamPosition() = default;
    EInetStreamPosition(std::uint32_t line, std::uint32_t column) : m_line(line), m_col(column) {}
    EInetStreamPosition(const EInetStreamPosition&) = default;
    EInetStreamPosition& operator=(const EInetStreamPosition&) = default;
    virtual ~EInetStreamPosition() = default;

    /// The line; its meaning (first line 0, or all bits set before any) is the stream's.
    std::uint32_t& Line() noexcept { return m_line; }
    const std::uint32_t& Line() const noexcept { return m_line; }
    /// The column: bytes counted on the current line.
    std::uint32_t& Col() noexcept { return m_col; }
    const std::uint32_t& Col() const noexcept { return m_col; }

    friend bool operator==(const EInetStreamPosition& a, const EInetStreamPosition& b) noexcept
    {
        return a.m_line == b.m_line && a.m_col == b.m_col;
    }

private:
    std::uint32_t m_line = 0;
    std::uint32_t m_col = 0;
};

}  // namespace norvik
