#include "engine/renderer/components/vertical_text.h"

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/layout/text_measure/text_measure.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/text_component.h"
#include "engine/text/code_points.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zrv::components::vertical_text {

namespace {

bool is_white_space(char32_t c)
{
    return c == 0x09 || (c >= 0x0B && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0
        || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
        || c == 0x205F;
}

size_t char_count(std::string_view text)
{
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

struct Metrics {
    float size = 16;
    float pitch = 22; // the distance between columns
    float spacing = 0;
    bool bold = false;
};

Metrics metrics_of(const NodeStyle& style, float scale)
{
    Metrics m;
    m.size = style.font_size * scale;
    m.pitch = style.line_height ? *style.line_height * scale : 1.375f * m.size;
    m.spacing = style.letter_spacing * scale;
    m.bold = layout::is_bold_weight(style.font_weight);
    return m;
}

float longest(const std::vector<Column>& cols)
{
    float most = 0;
    for (const Column& c : cols)
        most = std::max(most, c.used);
    return most;
}

float across(const std::vector<Column>& cols, const Metrics& m)
{
    return std::ceil(static_cast<float>(cols.size()) * std::max(m.pitch, m.size));
}

// Paints a turned unit: the text is drawn on its side into a scratch canvas, turned a
// quarter clockwise and blended at (x, y). Only the rows of the turned picture that the
// canvas can show are made, so a very long word costs what its visible part costs.
void draw_turned(Canvas& canvas, const text::TextRenderer& fonts, const Unit& unit,
    const Metrics& m, const Paint& paint, float x, float y)
{
    const std::uint32_t length
        = std::max<std::uint32_t>(saturate_cast<std::uint32_t>(unit.advance), 1);
    const std::uint32_t thickness
        = std::max<std::uint32_t>(saturate_cast<std::uint32_t>(m.pitch), 1);

    const DrawBounds bounds = canvas.draw_bounds();
    const double top = static_cast<double>(y) + canvas.translation().y;
    const double first = std::max(top, static_cast<double>(bounds.y0));
    const double last = std::min(top + length, static_cast<double>(bounds.y1));
    if (last <= first) return;
    const std::uint32_t from = std::min(saturate_floor<std::uint32_t>(first - top), length);
    const std::uint32_t to = std::min(saturate_ceil<std::uint32_t>(last - top), length);
    if (to <= from) return;
    const std::uint32_t rows = to - from;

    auto scratch = Canvas::create(rows, thickness);
    if (!scratch) return;
    fonts.draw_text_weighted(*scratch, unit.text, m.bold, paint, -static_cast<float>(from),
        0.82f * m.size + (m.pitch - m.size) / 2, m.size, m.spacing);

    std::vector<std::uint32_t> turned(size_t(thickness) * rows);
    for (std::uint32_t r = 0; r < thickness && r < scratch->height(); ++r) {
        const std::uint32_t* src = scratch->row(r);
        for (std::uint32_t c = 0; c < rows && c < scratch->width(); ++c)
            turned[size_t(c) * thickness + (thickness - 1 - r)] = src[c];
    }
    std::vector<std::uint8_t> bytes(turned.size() * 4);
    std::memcpy(bytes.data(), turned.data(), bytes.size());
    const ImageView view { bytes, thickness, rows, 0 };
    canvas.draw_image(view, ImageFit::ScaleToFill,
        Rect { x, y + static_cast<float>(from), static_cast<float>(thickness),
            static_cast<float>(rows) },
        0);
}

} // namespace

bool is_upright(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF)
        || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x1F000 && c <= 0x1FAFF)
        || (c >= 0x20000 && c <= 0x3FFFF);
}

bool is_sideways_punctuation(char32_t c)
{
    switch (c) {
    case 0x2014:
    case 0x2015:
    case 0x2026:
    case 0x3014:
    case 0x3015:
    case 0x301C:
    case 0x30FC:
    case 0xFF08:
    case 0xFF09:
    case 0xFF0D:
    case 0xFF3B:
    case 0xFF3D:
    case 0xFF5B:
    case 0xFF5D:
    case 0xFF5E:
        return true;
    default:
        return c >= 0x3008 && c <= 0x3011;
    }
}

bool is_corner_punctuation(char32_t c)
{
    return c == 0x3001 || c == 0x3002 || c == 0xFF0C || c == 0xFF0E;
}

std::vector<Unit> units(std::string_view text, const text::TextRenderer* fonts, bool bold,
    float size, float letter_spacing)
{
    std::vector<Unit> out;
    std::string word;
    const auto finish_word = [&] {
        if (word.empty()) return;
        const float advance = fonts ? fonts->measure_text_weighted(word, size, bold, letter_spacing)
                                    : 0.6f * size * static_cast<float>(char_count(word));
        out.push_back({ std::move(word), advance, false, false });
        word.clear();
    };
    for (size_t i = 0; i < text.size();) {
        const auto d = text::decode_utf8(text, i);
        const std::string_view bytes = text.substr(i, d.length);
        i += d.length;
        if (d.ch == '\n') {
            finish_word();
            out.push_back({ {}, 0, true, true });
        } else if (is_upright(d.ch)) {
            finish_word();
            out.push_back({ std::string(bytes), size + letter_spacing, true, false });
        } else if (is_white_space(d.ch)) {
            finish_word();
            if (!out.empty() && !out.back().line_break && !out.back().text.empty()
                && out.back().text != " ") {
                const float advance = fonts
                    ? fonts->measure_text_weighted(" ", size, bold, letter_spacing)
                    : 0.6f * size;
                out.push_back({ " ", advance, false, false });
            }
        } else {
            word.append(bytes);
        }
    }
    finish_word();
    return out;
}

std::vector<Column> columns(const std::vector<Unit>& list, float length)
{
    std::vector<Column> cols(1);
    for (size_t i = 0; i < list.size(); ++i) {
        const Unit& u = list[i];
        if (u.line_break) {
            cols.emplace_back();
            continue;
        }
        const bool space = !u.upright && u.text == " ";
        Column& current = cols.back();
        if (!current.units.empty() && length + 0.5f < current.used + u.advance) {
            if (space) continue;
            cols.push_back({ { i }, u.advance });
            continue;
        }
        if (space && current.units.empty()) continue;
        current.units.push_back(i);
        current.used += u.advance;
    }
    return cols;
}

layout::NodeId leaf(layout::LayoutTree& tree, std::string_view text, const NodeStyle& style,
    layout::LayoutStyle layout_style, float scale)
{
    const Metrics m = metrics_of(style, scale);
    const auto fonts = text_style::font_set_for(style);
    const std::vector<Unit> list = units(text, fonts.get(), m.bold, m.size, m.spacing);
    const float vertical_extra = (style.padding_top + style.padding_bottom) * scale;
    const float horizontal_extra = (style.padding_left + style.padding_right) * scale;
    const float length = layout_style.size.height.is_length()
        ? std::max(layout_style.size.height.value() - vertical_extra, 1.0f)
        : std::numeric_limits<float>::infinity();
    const std::vector<Column> cols = columns(list, length);
    if (!layout_style.size.width.is_length())
        layout_style.size.width = layout::Dimension::length(horizontal_extra + across(cols, m));
    if (!layout_style.size.height.is_length())
        layout_style.size.height
            = layout::Dimension::length(std::ceil(longest(cols)) + vertical_extra);
    layout_style.flex_shrink = 0;
    return tree.new_leaf(std::move(layout_style));
}

std::optional<layout::LayoutStyle> refit(
    const layout::LayoutTree& tree, const RenderNode& node, float allowed_height, float scale)
{
    if (!tree.contains(node.layout)) return std::nullopt;
    if (tree.layout(node.layout).size.height <= allowed_height + 0.5f) return std::nullopt;
    const NodeStyle& style = node.style;
    const Metrics m = metrics_of(style, scale);
    const auto fonts = text_style::font_set_for(style);
    const float vertical_extra = (style.padding_top + style.padding_bottom) * scale;
    const float horizontal_extra = (style.padding_left + style.padding_right) * scale;
    const std::vector<Column> cols
        = columns(units(node.text, fonts.get(), m.bold, m.size, m.spacing),
            std::max(allowed_height - vertical_extra, m.size));
    layout::LayoutStyle out = tree.style(node.layout);
    out.size.width = layout::Dimension::length(horizontal_extra + across(cols, m));
    out.size.height = layout::Dimension::length(vertical_extra + std::ceil(longest(cols)));
    return out;
}

void draw(Canvas& canvas, const text::TextRenderer* fonts, std::string_view text,
    const NodeStyle& style, const Paint& paint, float x, float y, float width, float height,
    float scale)
{
    if (!fonts) return;
    Metrics m = metrics_of(style, scale);
    const std::vector<Unit> list = units(text, fonts, m.bold, m.size, m.spacing);
    const std::vector<Column> cols = columns(list, std::max(height, m.size));
    m.pitch = std::max(m.pitch, m.size);

    for (size_t i = 0; i < cols.size(); ++i) {
        const float column_x = style.writing_mode == 2
            ? x + m.pitch * static_cast<float>(i)
            : x + width - m.pitch * static_cast<float>(i + 1);
        float pen = y;
        for (size_t index : cols[i].units) {
            const Unit& u = list[index];
            const char32_t first = u.text.empty() ? 0 : text::decode_utf8(u.text, 0).ch;
            if (u.upright && !is_sideways_punctuation(first)) {
                const float c = fonts->measure_text_weighted(u.text, m.size, m.bold, 0);
                float dx = 0, dy = 0;
                if (is_corner_punctuation(first)) {
                    dx = 0.5f * m.size;
                    dy = -0.5f * m.size;
                }
                fonts->draw_text_weighted(canvas, u.text, m.bold, paint,
                    column_x + (m.pitch - c) / 2 + dx, pen + 0.88f * m.size + dy, m.size, 0);
            } else if (!(u.text == " " && !u.upright) && !u.text.empty()) {
                draw_turned(canvas, *fonts, u, m, paint, column_x, pen);
            }
            pen += u.advance;
        }
    }
}

} // namespace zrv::components::vertical_text
