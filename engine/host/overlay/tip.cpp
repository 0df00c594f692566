#include "engine/host/overlay/tip.h"

#include "engine/base/numeric.h"
#include "engine/host/overlay/icons.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::overlay {

namespace {
thread_local std::optional<uint32_t> t_drawn_step;
constexpr uint32_t kTipColor = 0x4C4C4C;
constexpr uint32_t kTipText = 0xEDEDED;
} // namespace

ModalState ModalState::make(std::string title, std::string content)
{
    ModalState m;
    m.title = std::move(title);
    m.content = std::move(content);
    return m;
}

TipIcon TipIcon::of(std::string_view icon, std::string_view image)
{
    if (!image.empty()) return { Kind::Image, std::string(image) };
    if (icon == "error") return { Kind::Error, {} };
    if (icon == "loading") return { Kind::Loading, {} };
    if (icon == "none") return { Kind::None, {} };
    return { Kind::Success, {} };
}

namespace geometry {

TipBox tip_box(
    std::string_view title, const TipIcon& icon, const text::TextRenderer* fonts, float W, float H)
{
    TipBox b;
    const float cx = W / 2;
    const float anchor = 0.4f * H;
    const float m = std::max(std::min(W - 32, 320.0f), 54.0f);
    auto widest = [&] {
        float w = 0;
        for (const std::string& l : b.lines)
            w = std::max(w, draw::text_width(fonts, l, false, 14));
        return w;
    };
    if (icon.kind != TipIcon::Kind::None) {
        b.has_icon = true;
        if (!title.empty()) {
            b.lines = draw::wrap_lines(fonts, title, 1, false, 14, 98);
            b.width = std::min(std::max(widest() + 40, 132.0f), std::max(m, 132.0f));
            b.height = 131.6f;
            b.y = anchor - 65.8f;
        } else {
            b.width = 132;
            b.height = 96;
            b.y = anchor - 48;
        }
        b.icon_side = 40;
        b.icon_x = cx - 20;
        b.icon_y = b.y + 28;
        b.text_top = b.y + 84;
    } else {
        b.lines = draw::wrap_lines(fonts, title, 2, false, 14, m - 40);
        b.width = b.lines.empty() ? 40 : std::min(widest() + 40, m);
        b.height = float(b.lines.size()) * 19.6f + 24;
        b.y = anchor - b.height / 2;
        b.text_top = b.y + 12;
    }
    b.x = cx - b.width / 2;
    b.text_cx = cx;
    return b;
}

} // namespace geometry

namespace tip {

compositor::Footprint render_tip(const Target& t, std::string_view title, const TipIcon& icon,
    uint32_t step, float s, const text::TextRenderer* fonts)
{
    compositor::Footprint fp;
    if (!(s > 0) || !std::isfinite(s)) return fp;
    const TipBox b = geometry::tip_box(title, icon, fonts, float(t.width) / s, float(t.height) / s);
    draw::fill_rrect_aa(
        t, Rect { b.x * s, b.y * s, b.width * s, b.height * s }, kTipColor, kAllCorners, 8 * s, 1);
    if (b.has_icon) {
        const Rect square { b.icon_x * s, b.icon_y * s, b.icon_side * s, b.icon_side * s };
        switch (icon.kind) {
        case TipIcon::Kind::Success:
            icons::draw_glyph(t, icons::Glyph::Success, square, kTipText);
            break;
        case TipIcon::Kind::Error:
            icons::draw_glyph(t, icons::Glyph::Error, square, kTipText);
            break;
        case TipIcon::Kind::Loading:
            icons::draw_spinner(t, step, kTipText, square.x + square.width / 2,
                square.y + square.width / 2, square.width, 4);
            break;
        case TipIcon::Kind::Image:
            icons::draw_image(t, icon.path, square);
            break;
        case TipIcon::Kind::None:
            break;
        }
    }
    if (fonts) {
        const float size = 14 * s;
        for (size_t i = 0; i < b.lines.size(); ++i) {
            const float w = fonts->measure_text_weighted(b.lines[i], size, false, 0);
            const float baseline = 0.34f * size + s * (b.text_top + 19.6f * float(i) + 19.6f / 2);
            draw::draw_text_line(
                t, fonts, b.lines[i], kTipText, b.text_cx * s - w / 2, baseline, size, false);
        }
    }
    fp.touch(s * b.y, s * (b.y + b.height), t.height);
    return fp;
}

} // namespace tip

std::optional<std::pair<std::string, TipIcon>> shown_tip(
    const ToastState* toast, const LoadingState* loading)
{
    if (loading && loading->visible)
        return std::pair { loading->title, TipIcon { TipIcon::Kind::Loading, {} } };
    if (toast && toast->visible)
        return std::pair { toast->title, TipIcon::of(toast->icon, toast->image) };
    return std::nullopt;
}

bool tip_spinning(const ToastState* toast, const LoadingState* loading)
{
    if (loading && loading->visible) return true;
    return toast && toast->visible
        && TipIcon::of(toast->icon, toast->image).kind == TipIcon::Kind::Loading;
}

bool tip_blocks_input(const ToastState* toast, const LoadingState* loading)
{
    if (loading && loading->visible) return loading->mask;
    return toast && toast->visible && toast->mask;
}

bool tip_needs_recompose(const ToastState* toast, const LoadingState* loading, double seconds)
{
    if (!tip_spinning(toast, loading)) return false;
    return t_drawn_step != icons::spinner_step(seconds);
}

std::optional<uint32_t> drawn_step()
{
    return t_drawn_step;
}

void set_drawn_step(std::optional<uint32_t> step)
{
    t_drawn_step = step;
}

} // namespace zrv::overlay
