#include "engine/host/overlay/action_sheet.h"

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"
#include "engine/canvas/par_rows.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/json/json.h"
#include "engine/text/text_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

namespace zrv::overlay::action_sheet {

namespace {

// What the raster's look depends on; the slide alone never rebuilds it.
struct RasterKey {
    bool pressed_active { false };
    int32_t pressed_row { 0 };
    uint64_t id { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    float scale { 0 };
    bool fonts { false };
    bool operator==(const RasterKey&) const = default;
};

// The panel drawn once at its resting position; each frame copies it at the animated one.
struct SheetRaster {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> copy_mask;
    // The rounded band's rows as runs of the copy mask: copied from the raster, or filled over
    // the background beneath.
    using Run = BandRun;
    std::vector<Run> band_runs;
    // For each run, the columns whose alpha a placement may change; the run's other pixels lie
    // outside the rounded corners wherever the panel is placed.
    std::vector<std::pair<uint32_t, uint32_t>> edge_cols;
    // Each panel row as one colour around the columns [from, to) that differ from it: most rows
    // are a single colour (background, gap, separators) and text rows differ only where the
    // glyphs are, so a frame fills those columns instead of reading them back from the raster.
    // Found when a frame first draws the row: a GPU compositor copies the panel itself and never
    // asks.
    struct RowSpan {
        uint32_t color { 0 };
        uint32_t from { 0 };
        uint32_t to { 0 };
    };
    mutable std::vector<RowSpan> row_spans;
    mutable std::vector<bool> span_found;
    // The span of raster row `row` (at or below top_row).
    const RowSpan& span_of(uint32_t row) const;
    RasterKey key;
    uint64_t generation { 0 };
    Rect corner_rect;
    uint32_t width { 0 };
    float rest_top { 0 };
    uint32_t top_row { 0 };
    uint32_t panel_rows { 0 };
    uint32_t band_rows { 0 };
    float radius { 0 };
};

thread_local std::optional<ActionSheet> t_sheet;
thread_local std::optional<SheetRaster> t_raster;
thread_local std::optional<Placement> t_placed;
// The pixels of the last sheet's raster, kept for the next one.
thread_local std::vector<uint32_t> t_spare;
thread_local std::optional<float> t_last_top;
thread_local float t_last_mask { 0 };
thread_local std::optional<double> t_frozen;
thread_local std::optional<double> t_frame_time;
thread_local bool t_panel_on_gpu = false;
std::atomic<uint64_t> s_next_raster { 1 };

constexpr Corners kTopCorners = kTopLeft | kTopRight;

double process_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t round_px(float v)
{
    return saturate_round<int64_t>(v);
}

void drop_sheet()
{
    t_sheet.reset();
    // The next sheet draws into the same memory: a frame-sized buffer faulted in afresh costs
    // more than drawing the panel.
    if (t_raster) t_spare = std::move(t_raster->pixels);
    t_raster.reset();
    t_placed.reset();
    t_last_top.reset();
    t_last_mask = 0;
    compositor::sheet_base::release();
}

// The tab bar's colour rule: exactly six hexadecimal digits after any leading "#" marks.
std::optional<Color> six_digit_color(std::string_view text)
{
    text = ascii::trim(text);
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        const int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f')         ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')         ? c - 'A' + 10
                                             : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | uint32_t(d);
    }
    return Color::rgba(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

std::string json_text(std::string_view s)
{
    std::string out;
    json::write_string(s, out);
    return out;
}

// The columns of each band run that the panel's edge may reach. A placement moves the panel by
// whole rows, so in exact arithmetic a pixel's place against the rounded corners is the same at
// every placement; the fill computes in floats, whose rounding at coordinates below 2^13 stays
// far below kMargin. Pixels outside a corner's circle by more than the margin get no alpha at
// any placement.
void find_edge_cols(SheetRaster& r, uint32_t height)
{
    constexpr double kMargin = 0.05;
    const Rect& c = r.corner_rect;
    r.edge_cols.clear();
    const float radius = std::max(std::min({ r.radius, c.width / 2, c.height / 2 }), 0.0f);
    const double reach = double(height) + 2 + std::abs(double(c.height)) + std::abs(double(c.y));
    const bool bounded = std::isfinite(c.y) && std::isfinite(c.height) && reach < 8192
        && std::abs(double(c.x)) + std::abs(double(c.width)) < 8192;
    const double R = radius, left_cx = double(c.x) + R, right_cx = double(c.x) + c.width - R;
    // The circles' centre row, relative to the band's first row.
    const double cy = double(c.y) - double(r.top_row) + R;
    auto outside = [&](uint32_t px, uint32_t row) {
        const double mx = px + 0.5, my = row + 0.5;
        if (!bounded || !(my < cy - kMargin)) return false;
        double ox = 0;
        if (mx < left_cx - kMargin)
            ox = left_cx;
        else if (mx > right_cx + kMargin)
            ox = right_cx;
        else
            return false;
        return std::hypot(mx - ox, my - cy) > R + 0.5 + kMargin;
    };
    for (const SheetRaster::Run& run : r.band_runs) {
        uint32_t from = run.from, to = run.to;
        if (!run.copy) {
            while (from < to && outside(from, run.row))
                ++from;
            while (to > from && outside(to - 1, run.row))
                --to;
        }
        r.edge_cols.emplace_back(from, to);
    }
}

SheetRaster build_raster(const ActionSheet& sheet, const RasterKey& key,
    const text::TextRenderer* fonts, std::vector<uint32_t> reuse)
{
    SheetRaster r;
    r.key = key;
    r.generation = s_next_raster.fetch_add(1, std::memory_order_relaxed);
    const uint32_t W = key.width, H = key.height;
    const float s = key.scale;
    const float L = content_height(sheet);
    r.width = W;
    r.rest_top = float(H) / s - L;
    r.radius = 12 * s;
    r.corner_rect = Rect { 0, s * r.rest_top, float(W), s * (L + 12) };
    r.top_row = uint32_t(std::clamp<int64_t>(saturate_floor<int64_t>(s * r.rest_top), 0, H));
    const uint32_t o = r.top_row;
    // A reused buffer keeps what it held: nothing reads the rows above the panel's resting top,
    // the band's rows are cleared before the panel is drawn, and the panel lays its white over
    // every pixel below the band whatever was there.
    r.pixels = std::move(reuse);
    r.pixels.resize(size_t(W) * H);
    const Target t = Target::of(r.pixels, W, H);
    const uint32_t v
        = uint32_t(std::min<int64_t>(saturate_ceil<int64_t>(r.radius) + 2, int64_t(H) - o));
    // The alpha the panel's edge lays white on each band pixel with. A pixel it leaves showing
    // what was beneath (white laid over black and over white differ), and that the panel's
    // drawing leaves as the edge alone would, takes the page beneath; the others are copied.
    // Kept from sheet to sheet: a fresh buffer of this size is mapped anew each time.
    thread_local std::vector<float> alphas;
    alphas.assign(size_t(W) * v, 0.0f);
    std::vector<draw::AlphaPiece> band_rows;
    for (uint32_t row = 0; row < v; ++row)
        band_rows.push_back({ int64_t(o) + row, 0, int64_t(W), size_t(row) * W });
    draw::rrect_aa_alphas(W, H, r.corner_rect, kTopCorners, r.radius, 1, band_rows, alphas);
    std::fill(r.pixels.begin() + ptrdiff_t(size_t(o) * W),
        r.pixels.begin() + ptrdiff_t(size_t(o + v) * W), 0u);
    draw_panel(t, fonts, sheet, s, r.rest_top);
    std::vector<uint8_t> mask(alphas.size(), 1);
    uint32_t last_zero_row = 0;
    bool any_zero = false;
    for (size_t i = 0; i < alphas.size(); ++i) {
        if (alphas[i] >= 1.0f) continue;
        uint32_t over_black = 0, over_white = 0x00FFFFFF;
        blend_pixel(&over_black, 0xFFFFFF, alphas[i]);
        blend_pixel(&over_white, 0xFFFFFF, alphas[i]);
        if (over_black != over_white && r.pixels[size_t(o) * W + i] == over_black) {
            mask[i] = 0;
            last_zero_row = uint32_t(i / std::max<uint32_t>(W, 1));
            any_zero = true;
        }
    }
    r.band_rows = any_zero ? last_zero_row + 1 : 0;
    mask.resize(size_t(W) * r.band_rows);
    r.copy_mask = std::move(mask);
    for (uint32_t row = 0; row < r.band_rows && W > 0; ++row) {
        const uint8_t* m = &r.copy_mask[size_t(row) * W];
        for (uint32_t x = 0; x < W;) {
            uint32_t end = x + 1;
            while (end < W && m[end] == m[x])
                ++end;
            r.band_runs.push_back({ row, x, end, m[x] != 0 });
            x = end;
        }
    }
    find_edge_cols(r, H);
    r.panel_rows = H - o;
    r.row_spans.assign(r.panel_rows, {});
    r.span_found.assign(r.panel_rows, false);
    if (std::getenv("ZORV_DAMAGE_LOG"))
        std::fprintf(stderr, "🧾 操作菜单面板缓存 #%llu 画了\n",
            static_cast<unsigned long long>(r.generation));
    return r;
}

const SheetRaster::RowSpan& SheetRaster::span_of(uint32_t row) const
{
    const uint32_t i = row - top_row;
    if (span_found[i]) return row_spans[i];
    const uint32_t W = width;
    const uint32_t* px = &pixels[size_t(row) * W];
    RowSpan span { W > 0 ? px[0] : 0, 0, 0 };
    uint32_t from = 0, to = W;
    // Most rows are one colour: whole blocks of it are passed over first.
    constexpr uint32_t kBlock = 16;
    for (; from + kBlock <= W; from += kBlock) {
        uint32_t differs = 0;
        for (uint32_t k = 0; k < kBlock; ++k)
            differs |= px[from + k] ^ span.color;
        if (differs) break;
    }
    while (from < W && px[from] == span.color)
        ++from;
    while (to > from && px[to - 1] == span.color)
        --to;
    if (from < to) span = { span.color, from, to };
    row_spans[i] = span;
    span_found[i] = true;
    return row_spans[i];
}

void blit(
    const SheetRaster& r, const Target& t, const Placement& p, uint32_t row_from, uint32_t row_to)
{
    if (r.width != t.width) return;
    const int64_t y0 = std::max<int64_t>({ p.row, row_from, 0 });
    const int64_t y1
        = std::min<int64_t>({ row_to, int64_t(p.row) + p.panel_rows, int64_t(t.height) });
    if (y0 >= y1) return;
    const int64_t band_end = int64_t(p.row) + p.band_rows;
    Rect moved = r.corner_rect;
    moved.y += float(p.row - int64_t(r.top_row));
    // Raster row of output row y, when it can be copied.
    auto source_index = [&](int64_t y) -> std::optional<size_t> {
        const int64_t src = int64_t(r.top_row) + (y - p.row);
        if (src < 0 || src >= int64_t(r.key.height) || size_t(y + 1) * t.width > t.len)
            return std::nullopt;
        return size_t(src);
    };
    auto source_row = [&](int64_t y) -> const uint32_t* {
        const auto src = source_index(y);
        return src ? &r.pixels[*src * r.width] : nullptr;
    };
    // The rounded band: where the panel covers a pixel fully it is copied; elsewhere the rounded
    // edge blends with the real background beneath. Each pixel is written once.
    for (const SheetRaster::Run& run : r.band_runs) {
        const int64_t y = int64_t(p.row) + run.row;
        if (y < y0 || y >= std::min(band_end, y1)) continue;
        if (!run.copy) {
            draw::fill_rrect_aa_rows(
                t, moved, 0xFFFFFF, kTopCorners, y, r.radius, 1, y + 1, run.from, run.to);
        } else if (const uint32_t* from = source_row(y)) {
            std::copy(from + run.from, from + run.to, t.pixels + size_t(y) * t.width + run.from);
        }
    }
    // Below it each panel row is its colour, with the columns that differ copied.
    for (int64_t y = std::max(y0, band_end); y < y1; ++y) {
        const auto src = source_index(y);
        if (!src || *src < r.top_row) continue;
        const SheetRaster::RowSpan& span = r.span_of(uint32_t(*src));
        const uint32_t* from = &r.pixels[*src * r.width];
        uint32_t* to = t.pixels + size_t(y) * t.width;
        const uint32_t right = std::max(span.from, span.to);
        par_rows::store_words(to, span.from, span.color);
        std::copy(from + span.from, from + span.to, to + span.from);
        par_rows::store_words(to + right, r.width - right, span.color);
    }
}

// Reuses or builds the raster for the current sheet and places it at the animated top.
std::optional<Placement> place(
    uint32_t width, uint32_t height, const text::TextRenderer* fonts, float s, double now)
{
    if (!t_sheet || !(s > 0) || !std::isfinite(s) || width == 0 || height == 0) return std::nullopt;
    const ActionSheet& sheet = *t_sheet;
    // The pressed row shows only while the press is active: a tap on the mask or the gap leaves
    // the raster as it is.
    const RasterKey key { sheet.pressed_active, sheet.pressed_active ? sheet.pressed_row : 0,
        sheet.id, width, height, s, fonts != nullptr };
    if (!t_raster || !(t_raster->key == key)) {
        std::vector<uint32_t> reuse = std::move(t_spare);
        t_spare = {};
        if (t_raster && t_raster->pixels.size() == size_t(width) * height)
            reuse = std::move(t_raster->pixels);
        t_raster = build_raster(sheet, key, fonts, std::move(reuse));
    }
    const float top = panel_top(sheet, float(height) / s, now);
    const int64_t row = int64_t(t_raster->top_row) + round_px(s * (top - t_raster->rest_top));
    return Placement { int32_t(std::clamp<int64_t>(row, INT32_MIN, INT32_MAX)), t_raster->band_rows,
        t_raster->panel_rows };
}

} // namespace

float content_height(const ActionSheet& sheet)
{
    return (sheet.alert.empty() ? 0.0f : 56.0f) + 56.0f * float(sheet.items.size()) + 8 + 56;
}

namespace {

double hidden_fraction(const ActionSheet& sheet, double now)
{
    const double start = sheet.closing_at.value_or(sheet.opened_at);
    const double t = std::clamp((now - start) / kSlideSeconds, 0.0, 1.0);
    const double e = 1 - (1 - t) * (1 - t) * (1 - t);
    return sheet.closing_at ? e : 1 - e;
}

} // namespace

float panel_top(const ActionSheet& sheet, float view_h, double now)
{
    const float L = content_height(sheet);
    return view_h - L + float(hidden_fraction(sheet, now)) * L;
}

void set_frame_time(std::optional<double> seconds)
{
    t_frame_time = seconds;
}

double frame_time()
{
    return t_frame_time.value_or(process_seconds());
}

void resolve(ScriptSink& scripts, uint64_t id, std::optional<int32_t> tap_index,
    std::optional<std::string> error)
{
    if (tap_index)
        scripts.eval(fmt::format("__resolveActionSheet({}, {}, '')", id, *tap_index));
    else
        scripts.eval(fmt::format(
            "__resolveActionSheet({}, -1, {})", id, json_text(error.value_or("cancel"))));
}

bool take_requests(std::span<const JsonValue> requests, ScriptSink& scripts)
{
    bool changed = false;
    for (const JsonValue& req : requests) {
        uint64_t id = 0;
        if (auto it = req.find("id"); it != req.end() && it->is_number_unsigned())
            id = it->get<uint64_t>();
        std::vector<std::string> items;
        if (auto it = req.find("itemList"); it != req.end() && it->is_array()) {
            for (const JsonValue& item : *it)
                items.push_back(item.is_string() ? item.get<std::string>() : json::write(item));
        }
        if (items.empty()) {
            resolve(scripts, id, std::nullopt, "parameter error: itemList should not be empty");
            continue;
        }
        if (items.size() > 6) {
            resolve(
                scripts, id, std::nullopt, "parameter error: itemList should not be large than 6");
            continue;
        }
        if (t_sheet) {
            resolve(scripts, t_sheet->id, std::nullopt, "cancel");
            drop_sheet();
        }
        ActionSheet sheet;
        sheet.items = std::move(items);
        if (auto it = req.find("alertText"); it != req.end() && it->is_string())
            sheet.alert = it->get<std::string>();
        if (auto it = req.find("itemColor"); it != req.end() && it->is_string())
            sheet.item_color
                = six_digit_color(it->get<std::string>()).value_or(Color::rgba(0, 0, 0));
        sheet.id = id;
        sheet.opened_at = frame_time();
        t_sheet = std::move(sheet);
        compositor::sheet_base::release();
        changed = true;
    }
    if (t_sheet && t_sheet->closing_at && frame_time() - *t_sheet->closing_at >= kSlideSeconds) {
        drop_sheet();
        return true;
    }
    return changed || (t_sheet && !t_sheet->settled);
}

SheetHit hit(const ActionSheet& sheet, float y, float view_h, double now)
{
    float top = panel_top(sheet, view_h, now);
    if (y < top) return std::nullopt;
    if (!sheet.alert.empty()) {
        if (y < top + 56) return kInertRow;
        top += 56;
    }
    for (size_t i = 0; i < sheet.items.size(); ++i) {
        if (y < top + 56) return int32_t(i);
        top += 56;
    }
    if (y < top + 8) return kInertRow;
    return kCancelRow;
}

bool on_press(float, float y, float, float view_h)
{
    if (!t_sheet) return false;
    ActionSheet& s = *t_sheet;
    if (!s.closing_at) {
        const SheetHit h = hit(s, y, view_h, frame_time());
        s.pressed_active = h && *h != kInertRow;
        s.pressed_row = h.value_or(kCancelRow);
    }
    s.press_started = true;
    return true;
}

bool on_release(ScriptSink& scripts, float, float y, float, float view_h)
{
    if (!t_sheet || !t_sheet->press_started) return false;
    ActionSheet& s = *t_sheet;
    s.pressed_active = false;
    if (s.closing_at) return true;
    const SheetHit h = hit(s, y, view_h, frame_time());
    if (h && *h == kInertRow) return true;
    s.closing_at = frame_time();
    s.settled = false;
    if (h && *h >= 0)
        resolve(scripts, s.id, *h, std::nullopt);
    else
        resolve(scripts, s.id, std::nullopt, "cancel");
    return true;
}

bool visible()
{
    return t_sheet.has_value();
}

bool animating()
{
    return t_sheet && !t_sheet->settled;
}

std::optional<float> last_drawn_top()
{
    return t_sheet ? t_last_top : std::nullopt;
}

float last_drawn_mask()
{
    return t_sheet && t_last_top ? t_last_mask : 0;
}

const ActionSheet* current()
{
    return t_sheet ? &*t_sheet : nullptr;
}

void clear(ScriptSink* scripts)
{
    // Closing without an answer would leave the caller's promise pending for ever.
    if (t_sheet && scripts && !t_sheet->closing_at)
        resolve(*scripts, t_sheet->id, std::nullopt, "cancel");
    drop_sheet();
    t_spare = {};
}

std::pair<compositor::Footprint, compositor::Footprint> reach(
    uint32_t width, uint32_t height, const text::TextRenderer* fonts, float scale)
{
    t_placed.reset();
    compositor::Footprint rows, base;
    if (!t_sheet) return { rows, base };
    const double now = frame_time();
    t_frozen = now;
    const auto p = place(width, height, fonts, scale, now);
    if (!p) return { rows, base };
    t_placed = p;
    rows.touch(float(p->row), float(height), height);
    base.touch(float(p->row), float(int64_t(p->row) + p->band_rows), height);
    return { rows, base };
}

namespace {

compositor::Footprint render_impl(const Target& t, std::optional<std::span<const uint32_t>> base,
    const text::TextRenderer* fonts, uint32_t row_from, uint32_t row_to, float s)
{
    compositor::Footprint fp;
    const double now = t_frozen.value_or(frame_time());
    t_frozen.reset();
    if (!t_sheet || !(s > 0) || !std::isfinite(s)) return fp;
    ActionSheet& sheet = *t_sheet;
    const double start = sheet.closing_at.value_or(sheet.opened_at);
    if (now - start >= kSlideSeconds) sheet.settled = true;
    const double k = hidden_fraction(sheet, now);
    const float mask = float((1 - k) * 0.6);
    row_to = std::min(row_to, t.height);
    const auto p = place(t.width, t.height, fonts, s, now);
    // With a base, the band rows' pixels that the panel covers fully are copied from the raster
    // below, so in those rows only the columns the panel leaves showing take the page.
    int64_t band_from = row_to, band_to = row_to;
    if (base && p && t_raster->width == t.width && size_t(t.width) * t.height <= t.len) {
        band_from = std::max<int64_t>({ p->row, row_from, 0 });
        band_to = std::min<int64_t>(
            { int64_t(p->row) + p->band_rows, int64_t(p->row) + p->panel_rows, row_to });
        if (band_from >= band_to) band_from = band_to = row_to;
    }
    const std::optional<compositor::DimTable> table
        = mask > 0.002f ? std::optional(compositor::lut_trunc(1 - mask)) : std::nullopt;
    // Words [a, b) of the frame from the base, dimmed when the mask shows.
    auto from_base = [&](size_t a, size_t b) {
        const size_t end = std::min(base->size(), t.len);
        a = std::min(a, end);
        b = std::clamp(b, a, end);
        if (!table) {
            std::copy(base->begin() + ptrdiff_t(a), base->begin() + ptrdiff_t(b), t.pixels + a);
            return;
        }
        compositor::Footprint::apply_lut_from(
            base->subspan(a, b - a), { t.pixels + a, b - a }, uint32_t(b - a), 0, 1, *table, 0);
    };
    auto page_rows = [&](int64_t y0, int64_t y1) {
        if (y0 >= y1) return;
        if (!table) {
            if (base) from_base(size_t(y0) * t.width, size_t(y1) * t.width);
        } else if (base) {
            compositor::Footprint::apply_lut_from(
                *base, { t.pixels, t.len }, t.width, uint32_t(y0), uint32_t(y1), *table, 0);
        } else {
            compositor::Footprint::apply_lut(
                { t.pixels, t.len }, t.width, uint32_t(y0), uint32_t(y1), *table, 0);
        }
    };
    page_rows(row_from, band_from);
    if (band_from < band_to) {
        for (const SheetRaster::Run& run : t_raster->band_runs) {
            const int64_t y = int64_t(p->row) + run.row;
            if (run.copy || y < band_from || y >= band_to) continue;
            from_base(size_t(y) * t.width + run.from, size_t(y) * t.width + run.to);
        }
    }
    page_rows(band_to, row_to);
    if (table) fp.dim(*table);
    t_last_top = panel_top(sheet, float(t.height) / s, now);
    t_last_mask = mask;
    if (!p) return fp;
    if (t_panel_on_gpu)
        blit(*t_raster, t, *p, row_from, row_to);
    else
        blit(*t_raster, t, *p, 0, t.height);
    fp.touch(float(p->row), float(t.height), t.height);
    return fp;
}

} // namespace

compositor::Footprint render(const Target& t, const text::TextRenderer* fonts, uint32_t row_from,
    uint32_t row_to, float scale)
{
    return render_impl(t, std::nullopt, fonts, row_from, row_to, scale);
}

compositor::Footprint render_over(const Target& t, std::span<const uint32_t> base,
    const text::TextRenderer* fonts, uint32_t row_from, uint32_t row_to, float scale)
{
    return render_impl(t, base, fonts, row_from, row_to, scale);
}

void draw_panel(
    const Target& r, const text::TextRenderer* fonts, const ActionSheet& sheet, float s, float T)
{
    const float L = content_height(sheet);
    const float w = float(r.width);
    draw::fill_rrect_aa(r, Rect { 0, s * T, w, s * (L + 12) }, 0xFFFFFF, kTopCorners, 12 * s, 1);
    auto fill_rows = [&](int64_t y0, int64_t y1, uint32_t color) {
        for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y1, r.height); ++y)
            for (uint32_t x = 0; x < r.width; ++x)
                if (uint32_t* p = r.at(x, y)) *p = color;
    };
    fill_rows(round_px(s * (T + L - 64)), round_px(s * (T + L - 56)), 0xF7F7F7);
    if (!fonts) return;
    auto centred_direct = [&](const std::string& text, float top, Color color) {
        const float tw = fonts->measure_text_weighted(text, 17 * s, false, 0);
        draw::draw_text_direct(r, fonts, text, int32_t(saturate_cast<int32_t>((w - tw) / 2)),
            int32_t(round_px(s * (top + 17.8f))), 17 * s, color);
    };
    if (!sheet.alert.empty()) {
        const auto lines = draw::wrap_lines(fonts, sheet.alert, 2, false, 12, w / s - 48);
        const float n = float(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const float lw = fonts->measure_text_weighted(lines[i], 12 * s, false, 0);
            draw::draw_text_line(r, fonts, lines[i], 0x808080, (w - lw) / 2,
                0.34f * (12 * s) + s * (T + (56 - 16.8f * n) / 2 + 16.8f * float(i) + 8.4f), 12 * s,
                false);
        }
        T += 56;
        fill_rows(round_px(s * T) - 1, round_px(s * T), 0xE5E5E5);
    }
    for (size_t i = 0; i < sheet.items.size(); ++i) {
        if (sheet.pressed_active && sheet.pressed_row == int32_t(i))
            fill_rows(round_px(s * T), round_px(s * T) + round_px(s * 56), 0xECECEC);
        centred_direct(sheet.items[i], T, sheet.item_color);
        T += 56;
        if (i + 1 < sheet.items.size()) fill_rows(round_px(s * T) - 1, round_px(s * T), 0xE5E5E5);
    }
    T += 8;
    if (sheet.pressed_active && sheet.pressed_row == kCancelRow)
        fill_rows(round_px(s * T), round_px(s * T) + round_px(s * 56), 0xECECEC);
    centred_direct("取消", T, Color::rgba(26, 26, 26));
}

std::optional<std::pair<Placement, uint64_t>> gpu_layer()
{
    if (!t_placed) return std::nullopt;
    return std::pair { *t_placed, t_raster ? t_raster->generation : 0 };
}

void set_panel_on_gpu(bool on)
{
    t_panel_on_gpu = on;
}

std::optional<PanelPixels> raster_pixels()
{
    if (!t_raster) return std::nullopt;
    const SheetRaster& r = *t_raster;
    const size_t from = size_t(r.top_row) * r.width;
    if (from > r.pixels.size()) return std::nullopt;
    const size_t words = std::min(size_t(r.panel_rows) * r.width, r.pixels.size() - from);
    return PanelPixels { std::span<const uint32_t>(r.pixels).subspan(from, words), r.width,
        r.width ? uint32_t(words / r.width) : 0 };
}

std::span<const BandRun> band_runs()
{
    if (!t_raster) return {};
    return t_raster->band_runs;
}

void edge_alphas(uint32_t width, uint32_t height, std::vector<float>& out)
{
    out.clear();
    if (!t_raster || !t_placed) return;
    const SheetRaster& r = *t_raster;
    const Placement& p = *t_placed;
    // The rectangle blit lays the edge of, at this placement.
    Rect moved = r.corner_rect;
    moved.y += float(p.row - int64_t(r.top_row));
    // One walk over every piece: setting the walk up costs more than the few pixels of a piece.
    thread_local std::vector<draw::AlphaPiece> pieces;
    pieces.clear();
    size_t at = 0;
    for (size_t i = 0; i < r.band_runs.size(); ++i) {
        const SheetRaster::Run& run = r.band_runs[i];
        if (run.copy) continue;
        const int64_t y = int64_t(p.row) + run.row;
        const auto [from, to] = r.edge_cols[i];
        if (y >= 0 && y < int64_t(height) && from < to)
            pieces.push_back({ y, from, to, at + (from - run.from) });
        at += run.to - run.from;
    }
    out.assign(at, 0.0f);
    draw::rrect_aa_alphas(width, height, moved, kTopCorners, r.radius, 1, pieces, out);
}

bool edge_alphas_unchanged(uint32_t width, uint32_t height, int32_t from_row)
{
    if (!t_raster || !t_placed || t_raster->width != width) return false;
    const SheetRaster& r = *t_raster;
    const int64_t row = t_placed->row;
    // Rows off the frame get no alphas: every band row is on it at both placements.
    auto on_frame
        = [&](int64_t top) { return top >= 0 && top + int64_t(r.band_rows) <= int64_t(height); };
    if (!on_frame(row) || !on_frame(from_row)) return false;
    // The fill computes from the rectangle's top edge, the rows its corners' centres sit on and
    // its bottom edge, in floats. Where each of them moved by exactly the placements' distance,
    // every step of the fill for a band pixel sees the same values moved by that distance, and
    // the differences and comparisons it takes come out the same: so do the alphas. (A value
    // whose float exponent changed between the two may round differently.)
    const Rect& c = r.corner_rect;
    const float radius = std::max(std::min({ r.radius, c.width / 2, c.height / 2 }), 0.0f);
    auto edges = [&](int64_t top) {
        Rect moved = c;
        moved.y += float(top - int64_t(r.top_row));
        return std::array<float, 4> { moved.y, moved.y + radius, moved.y + moved.height,
            moved.y + moved.height - radius };
    };
    const auto now = edges(row), then = edges(from_row);
    const double by = double(row - int64_t(from_row));
    for (size_t i = 0; i < now.size(); ++i)
        if (double(now[i]) != double(then[i]) + by) return false;
    return true;
}

void with_selftest_sheet(const std::function<void()>& frame)
{
    std::optional<ActionSheet> sheet = std::exchange(t_sheet, std::nullopt);
    std::optional<SheetRaster> raster = std::exchange(t_raster, std::nullopt);
    std::optional<Placement> placed = std::exchange(t_placed, std::nullopt);
    const std::optional<float> last_top = t_last_top;
    const float last_mask = t_last_mask;
    ActionSheet fixed;
    fixed.items = { "自检", "面板缓存" };
    fixed.pressed_active = true;
    fixed.pressed_row = 0;
    fixed.item_color = Color::rgba(0, 0, 0);
    fixed.opened_at = frame_time() - 5;
    fixed.press_started = true;
    fixed.settled = true;
    fixed.id = UINT64_MAX;
    t_sheet = std::move(fixed);
    frame();
    compositor::sheet_base::release();
    t_sheet = std::move(sheet);
    t_raster = std::move(raster);
    t_placed = placed;
    t_last_top = last_top;
    t_last_mask = last_mask;
    t_frozen.reset();
}

} // namespace zrv::overlay::action_sheet
