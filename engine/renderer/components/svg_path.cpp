#include "engine/renderer/components/svg_path.h"

#include "engine/gfx/path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace zrv::components::svg_path {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kArcTolerance = 0.005f; // canvas px
constexpr float kQuarterError = 2.73e-4f;
constexpr int kMaxArcPieces = 256;

bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Vec {
    float x = 0, y = 0;
};

Vec operator+(Vec a, Vec b)
{
    return { a.x + b.x, a.y + b.y };
}

bool finite(Vec p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

class Writer {
public:
    Writer(const Matrix& m, Path& path)
        : m_m(m)
        , m_path(path)
    {
    }
    [[nodiscard]] Vec map(Vec p) const
    {
        return { m_m[0] * p.x + m_m[2] * p.y + m_m[4], m_m[1] * p.x + m_m[3] * p.y + m_m[5] };
    }
    void move(Vec p)
    {
        const Vec t = map(p);
        m_path.move_to(t.x, t.y);
    }
    void line(Vec p)
    {
        const Vec t = map(p);
        m_path.line_to(t.x, t.y);
    }
    void quad(Vec c, Vec p)
    {
        const Vec tc = map(c), tp = map(p);
        m_path.quad_to(tc.x, tc.y, tp.x, tp.y);
    }
    void cubic(Vec c1, Vec c2, Vec p)
    {
        const Vec a = map(c1), b = map(c2), e = map(p);
        m_path.cubic_to(a.x, a.y, b.x, b.y, e.x, e.y);
    }
    void close() { m_path.close(); }

private:
    const Matrix& m_m;
    Path& m_path;
};

struct Piece {
    Vec c1, c2, end;
};

// The cubic pieces of the arc from p0 to p1, or none when it must append nothing.
std::vector<Piece> arc_pieces(
    Vec p0, Vec p1, float rx, float ry, float rotation, bool large, bool sweep)
{
    std::vector<Piece> pieces;
    if (std::fabs(p0.x - p1.x) < 1e-6f && std::fabs(p0.y - p1.y) < 1e-6f) return pieces;
    if (std::fabs(rx) < 1e-6f || std::fabs(ry) < 1e-6f) {
        pieces.push_back({ p0, p1, p1 });
        return pieces;
    }
    const float phi = rotation * 0.017453292f;
    const float cp = std::cos(phi), sp = std::sin(phi);
    const float dx = (p0.x - p1.x) / 2, dy = (p0.y - p1.y) / 2;
    const float x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const float lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const float num = std::max(rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1, 0.0f);
    const float den = std::max(rx * rx * y1 * y1 + ry * ry * x1 * x1, 1e-12f);
    float k = std::sqrt(num / den);
    if (large == sweep) k = -k;
    const float ccx = k * rx * y1 / ry, ccy = -k * ry * x1 / rx;
    const Vec centre { cp * ccx - sp * ccy + (p0.x + p1.x) / 2,
        sp * ccx + cp * ccy + (p0.y + p1.y) / 2 };
    const Vec u { (x1 - ccx) / rx, (y1 - ccy) / ry };
    const Vec v { (-x1 - ccx) / rx, (-y1 - ccy) / ry };
    const float theta1 = std::atan2(u.y, u.x);
    float delta = std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
    if (!sweep && delta > 0) delta -= kTwoPi;
    if (sweep && delta < 0) delta += kTwoPi;
    // An arc that does not compute (overflowing radii or points) appends nothing.
    if (!std::isfinite(delta) || !std::isfinite(theta1) || !std::isfinite(centre.x)
        || !std::isfinite(centre.y) || !std::isfinite(rx) || !std::isfinite(ry))
        return pieces;
    // No piece turns more than a quarter, and none so far that its cubic leaves the ellipse by
    // more than kArcTolerance: a cubic of arm 4/3 tan(step / 4) strays from a circle by about
    // kQuarterError of the radius over a quarter turn, shrinking with the sixth power of the
    // turn.
    const float radius = std::max(rx, ry);
    float widest = 1.5707964f;
    if (radius * kQuarterError > kArcTolerance)
        widest *= float(std::pow(double(kArcTolerance / (radius * kQuarterError)), 1.0 / 6.0));
    const float count = std::ceil(std::fabs(delta) / widest);
    const int n = std::clamp(int(std::min(count, float(kMaxArcPieces))), 1, kMaxArcPieces);
    const float step = delta / float(n);
    const float alpha = 4.0f / 3.0f * std::tan(step / 4);
    const auto point = [&](float th) {
        const float ex = rx * std::cos(th), ey = ry * std::sin(th);
        return Vec { centre.x + cp * ex - sp * ey, centre.y + sp * ex + cp * ey };
    };
    const auto tangent = [&](float th) {
        const float ex = -rx * std::sin(th), ey = ry * std::cos(th);
        return Vec { cp * ex - sp * ey, sp * ex + cp * ey };
    };
    pieces.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const float a = theta1 + float(i) * step, b = a + step;
        const Vec ea = point(a), eb = point(b), ta = tangent(a), tb = tangent(b);
        pieces.push_back({ { ea.x + alpha * ta.x, ea.y + alpha * ta.y },
            { eb.x - alpha * tb.x, eb.y - alpha * tb.y }, eb });
    }
    for (const Piece& p : pieces) {
        if (!std::isfinite(p.c1.x) || !std::isfinite(p.c1.y) || !std::isfinite(p.c2.x)
            || !std::isfinite(p.c2.y) || !std::isfinite(p.end.x) || !std::isfinite(p.end.y))
            return {};
    }
    return pieces;
}

} // namespace

void Lexer::skip_separators()
{
    while (m_pos < m_text.size() && is_separator(m_text[m_pos]))
        ++m_pos;
}

std::optional<float> Lexer::num()
{
    skip_separators();
    if (at_end()) return std::nullopt;
    const size_t start = m_pos;
    size_t p = m_pos;
    const size_t n = m_text.size();
    if (p < n && (m_text[p] == '+' || m_text[p] == '-')) ++p;
    bool digits = false, dot = false;
    while (p < n) {
        const char c = m_text[p];
        if (is_digit(c)) {
            digits = true;
            ++p;
        } else if (c == '.' && !dot) {
            dot = true;
            ++p;
        } else {
            break;
        }
    }
    if (!digits) return std::nullopt;
    if (p < n && (m_text[p] == 'e' || m_text[p] == 'E')) {
        size_t q = p + 1;
        if (q < n && (m_text[q] == '+' || m_text[q] == '-')) ++q;
        if (q < n && is_digit(m_text[q])) {
            while (q < n && is_digit(m_text[q]))
                ++q;
            p = q;
        }
    }
    std::string_view number = m_text.substr(start, p - start);
    // from_chars takes no leading "+".
    if (number.front() == '+') number.remove_prefix(1);
    // Read wide, then narrow: a number past the f32 range reads as an infinity, one too
    // small as zero, like the standard decimal readers.
    double wide = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), wide);
    if (end != number.data() + number.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        const bool tiny = number.find_first_of("eE") != std::string_view::npos
            && number.substr(number.find_first_of("eE") + 1).starts_with('-');
        wide = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (number.front() == '-') wide = -wide;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    float value = std::fabs(wide) > double(std::numeric_limits<float>::max())
        ? std::copysign(std::numeric_limits<float>::infinity(), float(wide > 0 ? 1 : -1))
        : float(wide);
    // A number past the f32 range does not read: path data stays finite.
    if (!std::isfinite(value)) return std::nullopt;
    m_pos = p;
    return value;
}

std::optional<bool> Lexer::flag()
{
    skip_separators();
    if (at_end()) return std::nullopt;
    const char c = m_text[m_pos];
    if (c != '0' && c != '1') return std::nullopt;
    ++m_pos;
    return c == '1';
}

void append_svg_path(std::string_view text, const Matrix& matrix, Path& path)
{
    Lexer lex(text);
    Writer out(matrix, path);
    Vec current, start, last_cubic, last_quad;
    bool was_cubic = false, was_quad = false;
    char command = 0;
    bool after_close = false;
    while (true) {
        lex.skip_separators();
        if (lex.at_end()) return;
        const char c = lex.peek();
        if (is_letter(c)) {
            command = c;
            lex.advance();
        } else if (command == 0 || after_close) {
            return;
        }
        after_close = false;
        const bool relative = command >= 'a' && command <= 'z';
        const Vec base = relative ? current : Vec {};
        const auto pair = [&]() -> std::optional<Vec> {
            auto x = lex.num();
            if (!x) return std::nullopt;
            auto y = lex.num();
            if (!y) return std::nullopt;
            return Vec { *x, *y };
        };
        switch (command | 0x20) {
        case 'm': {
            auto p = pair();
            if (!p) return;
            if (!finite(base + *p)) return;
            current = start = base + *p;
            out.move(current);
            command = relative ? 'l' : 'L';
            was_cubic = was_quad = false;
            break;
        }
        case 'l': {
            auto p = pair();
            if (!p || !finite(base + *p)) return;
            current = base + *p;
            out.line(current);
            was_cubic = was_quad = false;
            break;
        }
        case 'h': {
            auto v = lex.num();
            if (!v) return;
            const Vec next { relative ? current.x + *v : *v, current.y };
            if (!finite(next)) return;
            current = next;
            out.line(current);
            was_cubic = was_quad = false;
            break;
        }
        case 'v': {
            auto v = lex.num();
            if (!v) return;
            const Vec next { current.x, relative ? current.y + *v : *v };
            if (!finite(next)) return;
            current = next;
            out.line(current);
            was_cubic = was_quad = false;
            break;
        }
        case 'c': {
            auto c1 = pair();
            if (!c1) return;
            auto c2 = pair();
            if (!c2) return;
            auto p = pair();
            if (!p) return;
            if (!finite(base + *c1) || !finite(base + *c2) || !finite(base + *p)) return;
            last_cubic = base + *c2;
            current = base + *p;
            out.cubic(base + *c1, last_cubic, current);
            was_cubic = true;
            was_quad = false;
            break;
        }
        case 's': {
            auto c2 = pair();
            if (!c2) return;
            auto p = pair();
            if (!p) return;
            const Vec c1 = was_cubic
                ? Vec { 2 * current.x - last_cubic.x, 2 * current.y - last_cubic.y }
                : current;
            if (!finite(c1) || !finite(base + *c2) || !finite(base + *p)) return;
            last_cubic = base + *c2;
            current = base + *p;
            out.cubic(c1, last_cubic, current);
            was_cubic = true;
            was_quad = false;
            break;
        }
        case 'q': {
            auto c1 = pair();
            if (!c1) return;
            auto p = pair();
            if (!p) return;
            if (!finite(base + *c1) || !finite(base + *p)) return;
            last_quad = base + *c1;
            current = base + *p;
            out.quad(last_quad, current);
            was_quad = true;
            was_cubic = false;
            break;
        }
        case 't': {
            auto p = pair();
            if (!p) return;
            const Vec control = was_quad
                ? Vec { 2 * current.x - last_quad.x, 2 * current.y - last_quad.y }
                : current;
            if (!finite(control) || !finite(base + *p)) return;
            last_quad = control;
            current = base + *p;
            out.quad(last_quad, current);
            was_quad = true;
            was_cubic = false;
            break;
        }
        case 'a': {
            auto rx = lex.num();
            if (!rx) return;
            auto ry = lex.num();
            if (!ry) return;
            auto rotation = lex.num();
            if (!rotation) return;
            auto large = lex.flag();
            if (!large) return;
            auto sweep = lex.flag();
            if (!sweep) return;
            auto p = pair();
            if (!p) return;
            const Vec end = base + *p;
            if (!finite(end)) return;
            for (const Piece& piece : arc_pieces(current, end, *rx, *ry, *rotation, *large, *sweep))
                out.cubic(piece.c1, piece.c2, piece.end);
            current = end;
            was_cubic = was_quad = false;
            break;
        }
        case 'z':
            out.close();
            current = start;
            was_cubic = was_quad = false;
            after_close = true;
            break;
        default:
            return;
        }
    }
}

} // namespace zrv::components::svg_path
