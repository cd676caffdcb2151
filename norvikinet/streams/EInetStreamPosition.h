// A line and column position in a stream; a plain value.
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

    std::uint32_t& Line() noexcept { return m_line; }
    const std::uint32_t& Line() const noexcept { return m_line; }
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
