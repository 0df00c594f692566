#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zrv {
class Path;
}

// Reads SVG path data (a path's d attribute) into a Path through a 2 x 3 affine matrix; arcs
// become cubic pieces of at most a quarter turn. Forgiving in the SVG way: reading stops at the
// first thing it cannot read and keeps what came before. Pure; any thread.
namespace zrv::components::svg_path {

// (a, b, c, d, e, f): (x, y) becomes (a x + c y + e, b x + d y + f).
using Matrix = std::array<float, 6>;
inline constexpr Matrix kIdentity { 1, 0, 0, 1, 0, 0 };

// The number reader of path data.
class Lexer {
public:
    explicit Lexer(std::string_view text)
        : m_text(text)
    {
    }

    // The next number after separators (space, tab, line feed, carriage return, comma).
    [[nodiscard]] std::optional<float> num();
    // The next arc flag: after separators, a single "0" or "1".
    [[nodiscard]] std::optional<bool> flag();
    void skip_separators();
    [[nodiscard]] bool at_end() const { return m_pos >= m_text.size(); }
    [[nodiscard]] char peek() const { return m_text[m_pos]; }
    void advance() { ++m_pos; }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

void append_svg_path(std::string_view text, const Matrix& matrix, Path& path);

} // namespace zrv::components::svg_path
