// Drawing the sheet straight into the composed frame (0x00RRGGBB words): the dimmed page, the
// panel, the toolbar and the wheels.

#include "engine/base/numeric.h"
#include "engine/host/overlay/draw.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::host::picker_sheet::render {

namespace {

// Or-ed into each word that fill() writes, giving filled pixels a high byte of 0xFF.
constexpr uint32_t kTop = 0xFF000000u;

// Expects g in 0 to 255; a larger value would spill into the neighbouring channel.
uint32_t grey(uint32_t g)
{
    return g << 16 | g << 8 | g;
}

// Rows and columns are half-open ranges, clamped to the frame before any indexing, so callers can
// pass positions that lie partly or wholly outside it. The frame must hold W * H words, which
// render() checks first.
void fill(std::span<uint32_t> frame, uint32_t W, uint32_t H, int64_t r0, int64_t r1, int64_t c0,
    int64_t c1, uint32_t rgb)
{
    r0 = std::max<int64_t>(r0, 0);
    r1 = std::min<int64_t>(r1, H);
    c0 = std::max<int64_t>(c0, 0);
    c1 = std::min<int64_t>(c1, W);
    if (r0 >= r1 || c0 >= c1) return;
    for (int64_t r = r0; r < r1; ++r) {
        uint32_t* row = frame.data() + size_t(r) * W;
        std::fill(row + c0, row + c1, kTop | rgb);
    }
}

int64_t trunc64(float v)
{
    return saturate_cast<int64_t>(v);
}

int64_t measured(const text::TextRenderer* fonts, std::string_view text, float size)
{
    return trunc64(overlay::draw::text_width(fonts, text, false, size));
}

} // namespace

// In unscaled viewport pixels: a view 667 tall puts the resting panel at 402, and the slide offset
// pushes it down from there.
float sheet_top(const PickerSheetState& s)
{
    return s.view.second - kPanel + slide_offset(s);
}

// Tied to the slide: 0.5 at offset 0, 0.25 at half the panel's height, and 0 once the panel is
// fully out.
float mask_alpha(const PickerSheetState& s)
{
    return 0.5f * (1 - std::clamp(slide_offset(s) / kPanel, 0.0f, 1.0f));
}

// Uses the resting position without the slide offset, so the answer stays the same throughout the
// slide. The extra row above matches the margin render() reports.
compositor::Footprint reach(uint32_t H, const PickerSheetState& s, float scale)
{
    compositor::Footprint fp;
    const int64_t first = std::clamp<int64_t>(trunc64(scale * (s.view.second - kPanel)) - 1, 0, H);
    if (first < int64_t(H)) fp.rows = std::pair { uint32_t(first), H };
    return fp;
}

void draw_text(std::span<uint32_t> frame, uint32_t W, uint32_t H, const text::TextRenderer* fonts,
    std::string_view text, int64_t x, float size, int64_t y, uint32_t rgb, int64_t clip_from,
    int64_t clip_to)
{
    // Written as a negation so that a NaN size is rejected too.
    if (text.empty() || !fonts || !(size > 0) || !std::isfinite(size)) return;
    clip_from = std::max<int64_t>(clip_from, 0);
    clip_to = std::min<int64_t>(clip_to, H);
    if (clip_from >= clip_to || frame.size() < size_t(W) * H) return;
    // The scratch canvas covers only the frame columns the text can reach (the kit clips it),
    // and the rows outside the clip are a window the kit never writes past.
    const overlay::Target t { frame.data() + size_t(clip_from) * W, size_t(clip_to - clip_from) * W,
        W, uint32_t(clip_to - clip_from) };
    // y is rebased to the clipped window: with clip_from 100, a y of 90 becomes -10. Clamping
    // before the narrowing casts keeps far-off positions from wrapping back into view.
    overlay::draw::draw_text_direct(t, fonts, text,
        int32_t(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2)),
        int32_t(std::clamp<int64_t>(y - clip_from, INT32_MIN / 2, INT32_MAX / 2)), size,
        Color::rgba(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
}

compositor::Footprint render(std::span<uint32_t> frame, uint32_t W, uint32_t H,
    const PickerSheetState& s, const text::TextRenderer* fonts, uint32_t dim_from, uint32_t dim_to,
    float scale)
{
    compositor::Footprint fp;
    if (W == 0 || H == 0 || frame.size() < size_t(W) * H) return fp;
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    const int64_t top = trunc64(scale * sheet_top(s));
    // Rounded up so that a fractional height still fills its last row: at scale 1.5 the panel
    // takes 398 rows.
    const int64_t panel_end = top + trunc64(std::ceil(scale * kPanel));
    const float a = mask_alpha(s);
    if (a > 0.002f) {
        const compositor::DimTable table = compositor::lut_trunc(1 - a);
        // Rows the white panel covers next would come out the same without the mask.
        uint32_t y1 = std::min(dim_to, H);
        // Stopping at the panel's top is valid only when the panel covers all rows from there to
        // y1; if it ended sooner, the rows beneath it would still need the mask.
        if (top >= 0 && panel_end >= int64_t(y1))
            y1 = std::min<uint32_t>(y1, uint32_t(std::min<int64_t>(top, H)));
        if (dim_from < y1) compositor::Footprint::apply_lut(frame, W, dim_from, y1, table, 0xFF);
        fp.lut = table;
    }
    // Painting runs back to front: white panel, pressed half of the toolbar, labels, then lines
    // and wheels. Moving this fill later would erase what was drawn before it.
    fill(frame, W, H, top, panel_end, 0, W, grey(255));
    const int64_t bar = trunc64(scale * kBar);
    if (s.pressed == 0) fill(frame, W, H, top, top + bar, 0, W / 2, grey(242));
    if (s.pressed == 1) fill(frame, W, H, top, top + bar, W / 2, W, grey(242));
    if (fonts) {
        const float f = scale * 17;
        const int64_t m = trunc64(scale * 16);
        // Centres the text box in the toolbar: at scale 1, (45 - 17) / 2 puts it 14 rows below the
        // top.
        const int64_t ty = top + (bar - trunc64(f)) / 2;
        draw_text(frame, W, H, fonts, "取消", m, f, ty, 0x888888, 0, H);
        const int64_t w = measured(fonts, "确定", f);
        draw_text(frame, W, H, fonts, "确定", int64_t(W) - m - w, f, ty, 0x576B95, 0, H);
        if (!s.header_text.empty()) {
            const int64_t h = measured(fonts, s.header_text, f);
            // The header is centred, so the same room is kept on both sides. With W 375, m 16 and
            // w 34 it may be 243 wide; a wider one is left out, not shortened.
            if (h <= std::max<int64_t>(0, int64_t(W) - 4 * m - 2 * w))
                draw_text(
                    frame, W, H, fonts, s.header_text, (int64_t(W) - h) / 2, f, ty, grey(25), 0, H);
        }
    }
    fill(frame, W, H, top + bar - 1, top + bar, 0, W, grey(229));
    const int64_t r = trunc64(scale * kRow);
    // Five rows show below the toolbar and the selected one is the third, hence two rows above the
    // band.
    const int64_t band = top + bar + 2 * r;
    fill(frame, W, H, band, band + 1, 0, W, grey(217));
    fill(frame, W, H, band + r - 1, band + r, 0, W, grey(217));
    if (fonts) {
        const double now = frame_now();
        // At least 1, so that the division below is defined for a sheet without columns.
        const uint32_t n = std::max<uint32_t>(1, uint32_t(s.columns.size()));
        const int64_t cw = int64_t(W / n);
        for (uint32_t l = 0; l < s.columns.size(); ++l) {
            const float P = s.column_pos(l, now);
            const auto& col = s.columns[l];
            const int64_t lo = trunc64(std::floor(P - 3)), hi = trunc64(std::ceil(P + 3));
            for (int64_t i = std::max<int64_t>(lo, 0); i <= hi && i < int64_t(col.size()); ++i) {
                // The row's slot counted from the top of the wheel; the row at P lands in slot 2.
                // With P at 4.5, rows 4 and 5 sit at 1.5 and 2.5.
                const float v = float(i) - P + 2;
                if (!(v > -1 && v < 5)) continue;
                const float d = std::min(std::fabs(float(i) - P), 2.0f);
                // Text fades with distance from the centre: 0 (black) at the band, 112 one row
                // away, 176 at two or more. The two slopes meet at 112, so there is no jump while
                // scrolling.
                const uint32_t g = uint32_t(std::lround(d <= 1 ? 112 * d : 112 + 64 * (d - 1)));
                // Shrinks from 17 to 15 in half-pixel steps, rounded before scaling: a distance of
                // 0.3 gives 16.5.
                const float fr = scale * (std::round((17 - d) * 2) / 2);
                const int64_t wl = measured(fonts, col[size_t(i)], fr);
                const int64_t x = int64_t(l) * cw + (cw - wl) / 2;
                // v can be negative for a row leaving at the top, so floor is applied before
                // truncation; the clip at top + bar below keeps such a row off the toolbar.
                const int64_t y
                    = top + bar + trunc64(std::floor(v * float(r))) + (r - trunc64(fr)) / 2;
                draw_text(
                    frame, W, H, fonts, col[size_t(i)], x, fr, y, grey(g), top + bar, panel_end);
            }
            if (l + 1 < s.columns.size()) {
                const int64_t x = cw * int64_t(l + 1);
                fill(frame, W, H, top + bar, top + bar + 5 * r, x, x + 1, grey(240));
            }
        }
    }
    // Reports rows from one above the panel to the frame's bottom, or none if the panel is below
    // the frame. The dimming is reported separately through fp.lut.
    const int64_t first = std::max<int64_t>(0, std::min<int64_t>(H, top - 1));
    if (first < int64_t(H)) fp.rows = std::pair { uint32_t(first), H };
    return fp;
}

} // namespace zrv::host::picker_sheet::render

namespace zrv::host::picker_sheet {

namespace {

// Holds no sheet itself: both calls read slot() afresh, so they return an empty result if the
// sheet has gone since painter() handed out the pointer.
class Painter final : public compositor::OutputPainter {
public:
    std::optional<compositor::Footprint> reach(uint32_t height, float scale) const override
    {
        if (!slot()) return std::nullopt;
        return render::reach(height, *slot(), scale);
    }
    compositor::Footprint render(std::span<uint32_t> buf, uint32_t width, uint32_t height,
        float scale, text::TextRenderer* fonts, compositor::RowWindow window) const override
    {
        if (!slot()) return {};
        return render::render(buf, width, height, *slot(), fonts, window.start, window.end, scale);
    }
};

} // namespace

// The object is per thread and outlives individual sheets, so the pointer is the same for each
// sheet opened on a thread and must not be used after that thread ends.
const compositor::OutputPainter* painter()
{
    static thread_local Painter t_painter;
    return slot() ? &t_painter : nullptr;
}

} // namespace zrv::host::picker_sheet
