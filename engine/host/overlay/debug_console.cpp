/*
 * Holds a bounded log and paints it into a 32-bit pixel buffer, as a small badge while collapsed
 * and as a panel while expanded. A gesture runs press, drag, release, and m_samples is set for as
 * long as it lasts; it ends as a tap on a region, a scroll, or a fling that step then advances
 * from take_dirty. The scroll position is a pair: m_offset counts entries up from the newest and
 * m_partial holds the pixels left over. Painting stores an entry's wrapped lines in the entry, and
 * scrolling takes its heights from them.
 */
#include "engine/host/overlay/debug_console.h"

#include "engine/base/numeric.h"
#include "engine/host/overlay/draw.h"
#include "engine/host/overlay/image_preview/motion.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zrv::overlay::debug_console {

namespace {

constexpr float kTitle = 40;
constexpr float kLineHeight = 15;

bool starts(std::string_view s, std::string_view p)
{
    return s.substr(0, p.size()) == p;
}

// The first `n` code points of a UTF-8 text, or none when it has no more than `n`.
std::optional<size_t> cut_at(std::string_view s, size_t n)
{
    // Bytes of the form 10xxxxxx continue a code point and aren't counted. The index returned is
    // where code point n + 1 starts, so a cut there doesn't split one: for three ASCII letters, n
    // = 2 gives 2 and n = 3 gives none.
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((uint8_t(s[i]) & 0xC0) == 0x80) continue;
        if (count == n) return i;
        ++count;
    }
    return std::nullopt;
}

float panel_top(float view_h)
{
    return std::round(view_h * 0.38f);
}

constexpr uint32_t kPanel = 0x1E1F24;

} // namespace

uint8_t level_of(std::string_view text)
{
    while (!text.empty()
        && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'
            || text.front() == '\r'))
        text.remove_prefix(1);
    // A marker counts only at the start of the trimmed text, so "x [ERROR]" is level 0.
    for (std::string_view p : { "[ERROR]", "[error]", "[Error]", "❌", "Uncaught" })
        if (starts(text, p)) return 2;
    for (std::string_view p : { "[WARN]", "[warn]", "⚠", "[未实现的 API]" })
        if (starts(text, p)) return 1;
    return 0;
}

DebugConsole::DebugConsole(bool enabled)
    : m_created(input_clock::now())
    , m_enabled(enabled)
{
}

void DebugConsole::set_enabled(bool on)
{
    if (on == m_enabled) return;
    m_enabled = on;
    // A switch in either direction collapses the panel and drops a running gesture or fling; the
    // logged lines, counts and scroll position stay.
    m_expanded = false;
    m_samples.reset();
    m_fling.reset();
    m_dirty = true;
}

void DebugConsole::push(std::string_view text)
{
    Entry e;
    e.level = level_of(text);
    if (const auto cut = cut_at(text, kMaxChars))
        e.line_text = std::string(text.substr(0, *cut)) + "…";
    else
        e.line_text = std::string(text);
    // Makes room first, so the log holds at most kLimit lines after the push. m_counts isn't
    // lowered for a dropped line: it counts arrivals since the last clear and may exceed what
    // m_lines holds.
    while (m_lines.size() >= kLimit)
        m_lines.pop_front();
    e.pushed_at = float(input_clock::now() - m_created);
    const uint8_t level = e.level;
    m_lines.push_back(std::move(e));
    ++m_counts[level];
    // Positions count from the newest entry, so an arrival shifts them by one. Raising m_offset
    // keeps a scrolled-up view on the same entry; at the very bottom it stays 0 and the view
    // follows the log.
    if (m_offset > 0 || m_partial > 0) m_offset = std::min(m_offset + 1, m_lines.size() - 1);
    // The collapsed badge shows nothing but the error count, so lesser levels need no redraw until
    // the panel is open.
    if (m_enabled && (level == 2 || m_expanded)) m_dirty = true;
}

std::vector<std::string> DebugConsole::entries() const
{
    std::vector<std::string> out;
    for (const Entry& e : m_lines)
        out.push_back(e.line_text);
    return out;
}

std::optional<uint8_t> DebugConsole::region_at(float W, float H, float x, float y) const
{
    // Regions: 0 the badge, 1 clear, 2 collapse, 3 the dimmed area above the panel, 4 the rest of
    // the panel. Collapsed, a point off the badge gives none and the press is left to others;
    // expanded, every point belongs to the console.
    if (!m_expanded) {
        if (x >= W - 78 && x <= W - 12 && y >= H - 126 && y <= H - 96) return 0;
        return std::nullopt;
    }
    const float P = panel_top(H);
    if (y < P) return 3;
    if (y < P + kTitle) {
        if (x >= W - 128 && x < W - 64) return 1;
        if (x >= W - 64) return 2;
    }
    return 4;
}

void DebugConsole::tap(uint8_t region)
{
    switch (region) {
    case 0:
        m_expanded = true;
        break;
    case 1:
        m_lines.clear();
        m_counts = {};
        m_offset = 0;
        m_partial = 0;
        break;
    case 2:
    case 3:
        m_expanded = false;
        break;
    default:
        break;
    }
}

bool DebugConsole::press(float W, float H, float x, float y)
{
    if (!m_enabled) return false;
    const auto region = region_at(W, H, x, y);
    if (!region) return false;
    // A finger put down stops a running fling at once.
    m_fling.reset();
    m_samples = std::vector<std::pair<double, float>> { { input_clock::now(), y } };
    m_press_y = m_last_y = y;
    m_dragging = false;
    m_region = *region;
    return true;
}

bool DebugConsole::drag(float, float y)
{
    if (!m_samples) return false;
    m_samples->emplace_back(input_clock::now(), y);
    // Keeps the eight newest samples, enough for the speed at release.
    if (m_samples->size() > 8) m_samples->erase(m_samples->begin());
    // Movement of up to 4 pixels still counts as a tap. Crossing that threshold only starts the
    // drag and resets m_last_y, so the list doesn't jump by the distance already moved.
    if (m_dragging) {
        if (m_region == 4 && scroll_by(y - m_last_y)) m_dirty = true;
        m_last_y = y;
    } else if (std::fabs(y - m_press_y) > 4) {
        m_dragging = true;
        m_last_y = y;
    }
    return true;
}

bool DebugConsole::release(float W, float H, float x, float y)
{
    if (!m_samples) return false;
    auto samples = std::move(*m_samples);
    m_samples.reset();
    if (m_dragging) {
        if (m_region != 4) return true;
        const double now = input_clock::now();
        samples.emplace_back(now, y);
        const auto& last = samples.back();
        // Finds the oldest sample within 80 ms of the release. The search can't fail, since the
        // last sample is 0 s from itself.
        const std::pair<double, float>* first = &last;
        for (const auto& s : samples)
            if (last.first - s.first <= 0.08) {
                first = &s;
                break;
            }
        const double dt = last.first - first->first;
        // Under 8 ms the quotient would be mostly noise, so the speed is taken as 0. For example,
        // 60 pixels in 0.05 s give 1200 pixels a second, above the 150 that start a fling.
        const float v = dt < 0.008
            ? 0
            : std::clamp(float((last.second - first->second) / dt), -6000.0f, 6000.0f);
        if (std::fabs(v) >= 150) {
            m_fling = now;
            m_velocity = v;
            m_dirty = true;
        }
        return true;
    }
    if (m_enabled) {
        // A tap needs the finger lifted in the region where it went down; sliding off a button
        // does nothing.
        const auto region = region_at(W, H, x, y);
        if (region && *region == m_region) {
            tap(*region);
            m_dirty = true;
        }
    }
    return true;
}

bool DebugConsole::cancel()
{
    const bool had = m_samples.has_value();
    m_samples.reset();
    return had;
}

void DebugConsole::step(double now)
{
    if (!m_fling) return;
    // A late frame counts as 50 ms at most, so a stall doesn't throw the list far, and a clock
    // reading before the last step counts as 0.
    const double dt = std::clamp(now - *m_fling, 0.0, 0.05);
    m_fling = now;
    // Speed decays as exp(-2t), and the distance is its exact integral over the step, so the path
    // hardly depends on the frame rate. From 1000 pixels a second, 0.05 s moves about 47.6 pixels
    // and leaves about 905.
    const float d = std::exp(-2 * float(dt));
    const float distance = m_velocity * (1 - d) * 0.5f;
    m_velocity *= d;
    // scroll_by answers false when the position didn't change, which is how a fling ends at the
    // oldest or newest entry.
    if (distance == 0 || !scroll_by(distance)) {
        m_fling.reset();
        return;
    }
    if (std::fabs(m_velocity) < 30) m_fling.reset();
    m_dirty = true;
}

bool DebugConsole::take_dirty()
{
    // Stepping first lets the movement of this very call be reported.
    step(input_clock::now());
    return std::exchange(m_dirty, false);
}

float DebugConsole::entry_height(size_t from_newest) const
{
    // An entry not yet painted has no wrap and is taken as one line, 15 + 4 pixels. The formula
    // below must match the height render uses, or scrolling would drift from the picture.
    if (from_newest >= m_lines.size()) return 19;
    const Entry& e = m_lines[m_lines.size() - 1 - from_newest];
    if (!e.wrapped) return 19;
    return 4 + kLineHeight * float(std::max<size_t>(e.wrapped->second.size(), 1));
}

bool DebugConsole::scroll_by(float dy)
{
    const auto before = std::pair(m_offset, m_partial);
    if (m_lines.empty()) {
        m_offset = 0;
        m_partial = 0;
        return before != std::pair(m_offset, m_partial);
    }
    const size_t last = m_lines.size() - 1;
    m_offset = std::min(m_offset, last);
    if (std::isfinite(dy)) m_partial += dy;
    // A positive dy moves towards older entries, turning pixels into whole entries. With heights
    // of 19, a move of 45 from (0, 0) takes off 19 twice and ends at (2, 7).
    while (m_partial > 0 && m_offset < last) {
        const float h = entry_height(m_offset);
        if (m_partial < h) break;
        m_partial -= h;
        ++m_offset;
    }
    if (m_offset == last) m_partial = std::min(m_partial, 0.0f);
    // The way back borrows the height of the next newer entry: from (2, 7), a move of -10 gives
    // -3, then (1, 16). At offset 0 the rest is dropped.
    while (m_partial < 0) {
        if (m_offset == 0) {
            m_partial = 0;
            break;
        }
        --m_offset;
        m_partial += entry_height(m_offset);
    }
    return before != std::pair(m_offset, m_partial);
}

std::optional<compositor::Footprint> DebugConsole::reach(uint32_t H, float s) const
{
    if (!m_enabled) return std::nullopt;
    // Written as a negation so that NaN also falls back to 1.
    if (!(s > 0) || !std::isfinite(s)) s = 1;
    compositor::Footprint fp;
    const float h = float(H) / s;
    if (!m_expanded) {
        const float by = h - 126;
        // One row is added on each side for edge blending. At height 800 and scale 1 the badge
        // spans 674 to 704 and the range is 673 to 705.
        const int64_t a = std::clamp<int64_t>(saturate_floor<int64_t>(by * s) - 1, 0, H);
        const int64_t b = std::clamp<int64_t>(saturate_ceil<int64_t>((by + 30) * s) + 1, 0, H);
        if (a < b) fp.rows = std::pair(uint32_t(a), uint32_t(b));
        return fp;
    }
    const int64_t a = std::clamp<int64_t>(saturate_floor<int64_t>(panel_top(h) * s) - 1, 0, H);
    if (a < int64_t(H)) fp.rows = std::pair(uint32_t(a), H);
    fp.lut = compositor::lut_trunc(0.55f);
    return fp;
}

compositor::Footprint DebugConsole::render(std::span<uint32_t> buf, uint32_t W, uint32_t H, float s,
    text::TextRenderer* fonts, compositor::RowWindow window) const
{
    if (!m_enabled || W == 0 || H == 0 || buf.size() < size_t(W) * H) return {};
    if (!(s > 0) || !std::isfinite(s)) s = 1;
    // reach is empty only while the console is disabled, which was ruled out above. Using its
    // result keeps the announced rows and the painted ones in step.
    const compositor::Footprint fp = *reach(H, s);
    const Target t = Target::of(buf, W, H);
    const float w = float(W) / s, h = float(H) / s;
    if (!m_expanded) {
        const float bx = w - 78, by = h - 126;
        const uint32_t errors = m_counts[2];
        draw::fill_rrect_aa_rows(t, Rect { bx * s, by * s, 66 * s, 30 * s },
            errors ? 0xE5484D : 0x07C160, kAllCorners, 0, 6 * s, 0.92f, INT64_MAX);
        if (fonts) {
            const std::string label
                = errors ? "调试 ✖" + std::to_string(std::min<uint32_t>(errors, 999)) : "调试";
            const float tw = draw::text_width(fonts, label, true, 13 * s);
            draw::draw_text_line(
                t, fonts, label, 0xFFFFFF, (bx + 33) * s - tw / 2, (by + 19.5f) * s, 13 * s, true);
        }
        return fp;
    }
    const float P = panel_top(h);
    // Dimming stops at the panel and at the window's end, so rows the caller left out aren't
    // darkened here.
    const uint32_t panel_row = std::min<uint32_t>(saturate_cast<uint32_t>(P * s), H);
    const uint32_t dim_to = std::min(window.end, panel_row);
    if (window.start < dim_to)
        compositor::Footprint::apply_lut(buf, W, window.start, dim_to, *fp.lut, 0);
    // The extra 12 units of height put the lower edge past the buffer.
    draw::fill_rrect_aa_rows(t, Rect { 0, P * s, float(W), float(H) - P * s + 12 * s }, kPanel,
        kTopLeft | kTopRight, 0, 12 * s, 1, INT64_MAX);
    if (!fonts) return fp;
    const float size = 13 * s;
    const std::string title = "日志 " + std::to_string(m_lines.size()) + "   ⚠ "
        + std::to_string(m_counts[1]) + "   ✖ " + std::to_string(m_counts[2]);
    draw::draw_text_line(t, fonts, title, 0xE8E8E8, 12 * s, (P + 25) * s, size, true);
    draw::draw_text_line(t, fonts, "清空", 0x8AB4FF, (w - 116) * s, (P + 25) * s, size, false);
    draw::draw_text_line(t, fonts, "收起", 0x8AB4FF, (w - 52) * s, (P + 25) * s, size, false);
    const int64_t sep = saturate_cast<int64_t>((P + kTitle) * s);
    if (sep >= 0 && sep < int64_t(H)) std::fill_n(buf.data() + size_t(sep) * W, W, 0x3A3B42u);
    const float T = P + 44;
    // m_partial pushes the entry at m_offset down past the bottom edge; older entries stack
    // upwards from it until the title is reached.
    float B = h - 10 + m_partial;
    const float wrap_width = (w - 24) * s;
    const float line_size = 11 * s;
    for (size_t i = m_offset; i < m_lines.size() && B > T; ++i) {
        const Entry& e = m_lines[m_lines.size() - 1 - i];
        // The wrap is redone when the device-pixel width changes, through a resize or a new scale.
        // The text itself is fixed after push, so the width is a sufficient key.
        if (!e.wrapped || e.wrapped->first != wrap_width) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%7.2fs  ", double(e.pushed_at));
            const std::string label = stamp + e.line_text;
            e.wrapped = std::pair(
                wrap_width, draw::wrap_lines(fonts, label, 14, false, line_size, wrap_width));
        }
        const auto& wrapped = e.wrapped->second;
        const float eh = kLineHeight * float(std::max<size_t>(wrapped.size(), 1)) + 4;
        const float top = B - eh;
        if (e.level > 0) {
            const float y0 = std::max(top, T), y1 = std::min(B, h);
            if (y1 > y0)
                draw::fill_rrect_aa_rows(t, Rect { 6 * s, y0 * s, (w - 12) * s, (y1 - y0) * s },
                    e.level == 1 ? 0x38331F : 0x3A2226, kAllCorners, 0, 3 * s, 1, INT64_MAX);
        }
        const uint32_t colour = e.level == 0 ? 0xD4D4D4 : e.level == 1 ? 0xFFD479 : 0xFF7B7B;
        for (size_t k = 0; k < wrapped.size(); ++k) {
            const float base = top + 13 + kLineHeight * float(k);
            // A text line that would reach into the title area is left out whole, since the title
            // was drawn earlier and would be painted over.
            if (base <= h && base - 11 >= T)
                draw::draw_text_line(
                    t, fonts, wrapped[k], colour, 12 * s, base * s, line_size, false);
        }
        B = top;
    }
    if (m_partial > 0 || m_offset > 0) {
        const std::string hint = "↓ 往下还有 " + std::to_string(m_offset) + " 条";
        const float tw = draw::text_width(fonts, hint, false, line_size);
        draw::fill_rrect_aa_rows(t,
            Rect { float(W) - tw - 28 * s, float(H) - 45 * s, tw + 16 * s, 22 * s }, 0x2F6FEB,
            kAllCorners, 0, 11 * s, 1, INT64_MAX);
        draw::draw_text_line(
            t, fonts, hint, 0xFFFFFF, float(W) - 20 * s - tw, float(H) - 30 * s, line_size, false);
    }
    return fp;
}

} // namespace zrv::overlay::debug_console
