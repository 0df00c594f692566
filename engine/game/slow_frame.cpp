/*
 * Collects timings during a frame and turns them into a one-line report when the frame was slow.
 * begin clears the thread's accumulator, the phase and note calls add to it, and end or end_with
 * formats it without clearing. The accumulator is per thread, so all the calls for a frame must
 * come from the same thread to land in one report. Nested work is listed by name but kept out of
 * the totals, since the outer operation's time already includes it.
 */
#include "engine/game/slow_frame.h"

#include "engine/base/env.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace zrv::game::slow_frame {

namespace {

using Clock = std::chrono::steady_clock;

// Indexed by 2D operation kind, so the order must match the kinds that callers pass to note_2d.
// The two bracketed names are the sub-steps recorded by note_sub.
constexpr std::array<std::string_view, kMax2dKind + 1> k2dNames {
    "?",
    "fillRect",
    "strokeRect",
    "clearRect",
    "beginPath",
    "closePath",
    "moveTo",
    "lineTo",
    "arc",
    "rect",
    "quadraticCurveTo",
    "bezierCurveTo",
    "arcTo",
    "ellipse",
    "fill",
    "stroke",
    "clip",
    "save",
    "restore",
    "translate",
    "rotate",
    "scale",
    "setTransform",
    "transform",
    "resetTransform",
    "fillText",
    "strokeText",
    "measureText",
    "〔裁剪拷贝〕",
    "〔fx蒙版〕",
    "fillStyle",
    "strokeStyle",
    "lineWidth",
    "globalAlpha",
    "font",
    "textAlign",
    "textBaseline",
    "lineCap",
    "lineJoin",
    "miterLimit",
    "setLineDash",
    "lineDashOffset",
    "shadow",
    "composite",
    "gradient",
    "getImageData",
    "putImageData",
    "drawImage",
    "pattern",
};

// This limit and the next are compared with "greater than", so one nanosecond less than the round
// figure lets exactly 0.5 ms and 0.2 ms be listed.
constexpr std::uint64_t kListedPhaseNs = 499999;
constexpr std::uint64_t kListedEntryNs = 199999;
constexpr std::uint64_t kNativeSectionNs = 500000;

struct Entry {
    std::uint32_t calls { 0 };
    std::uint64_t ns { 0 };
};

// Time of one native call, merged over the frame by its "name.detail" key.
struct Native {
    std::string key;
    std::uint32_t calls { 0 };
    std::uint64_t ns { 0 };
};

// One thread's figures for the current frame. gl and two_d are indexed by operation number;
// uploads holds the whole, partial and skipped counts in that order; mark is the start of the
// running phase, empty until the first begin or phase.
struct Acc {
    std::vector<Entry> gl;
    std::vector<Entry> two_d;
    std::vector<std::pair<std::string, std::uint64_t>> phases;
    std::vector<Native> natives;
    std::array<std::uint64_t, 3> uploads {};
    std::uint64_t rows { 0 };
    std::uint64_t total_rows { 0 };
    std::optional<Clock::time_point> mark;
};

Acc& acc()
{
    thread_local Acc a;
    return a;
}

// The table grows to the highest index seen, so entries in between exist with zero calls; end_with
// leaves those out.
void add(std::vector<Entry>& table, std::size_t index, std::uint64_t ns)
{
    if (table.size() <= index) table.resize(index + 1);
    ++table[index].calls;
    table[index].ns += ns;
}

std::string ms(std::uint64_t ns)
{
    return fmt::format("{:.1f}", static_cast<double>(ns) / 1e6);
}

struct Ranked {
    std::string name;
    std::uint32_t calls;
    std::uint64_t ns;
};

// The first `keep` entries by time (ties in their given order), those over 0.2 ms, as
// "（a×n t、…）"; empty when none is left.
std::string top_list(std::vector<Ranked> entries, std::size_t keep)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const Ranked& a, const Ranked& b) { return a.ns > b.ns; });
    std::string out;
    for (std::size_t i = 0; i < std::min(keep, entries.size()); ++i) {
        // The list is already cut to the top `keep` by time, so dropping a short entry does not
        // let a later one take its place; later ones are no longer anyway.
        if (entries[i].ns <= kListedEntryNs) continue;
        if (!out.empty()) out += "、";
        out += fmt::format("{}×{} {}", entries[i].name, entries[i].calls, ms(entries[i].ns));
    }
    return out.empty() ? out : "（" + out + "）";
}

} // namespace

// The whole text must be a finite number above zero: "16.7" gives 16.7, while "16ms", "0", "-5"
// and "inf" give none.
std::optional<double> parse_threshold(std::string_view text)
{
    double ms = 0;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(text.data(), last, ms);
    if (ec != std::errc {} || end != last || !std::isfinite(ms) || !(ms > 0)) return std::nullopt;
    return ms;
}

std::optional<double> threshold_ms()
{
    // The variable is read once, on first use, so changing it while the program runs has no
    // effect.
    static const std::optional<double> threshold = []() -> std::optional<double> {
        auto value = env::get("ZORV_GAME_SLOW_MS");
        return value ? parse_threshold(*value) : std::nullopt;
    }();
    return threshold;
}

void begin()
{
    Acc& a = acc();
    // Entries are zeroed in place so that the tables keep their size and later frames need not
    // grow them again.
    for (Entry& e : a.gl)
        e = {};
    for (Entry& e : a.two_d)
        e = {};
    a.phases.clear();
    a.natives.clear();
    a.uploads = {};
    a.rows = 0;
    a.total_rows = 0;
    a.mark = Clock::now();
}

// Names the stretch that has just ended, not the one about to start. With begin at 0 ms,
// phase("a") at 4 ms and phase("b") at 6 ms, a gets 4.0 and b gets 2.0. Without an earlier mark,
// the call only starts the clock.
void phase(std::string_view name)
{
    Acc& a = acc();
    const auto now = Clock::now();
    if (a.mark) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *a.mark).count();
        a.phases.emplace_back(
            std::string(name), static_cast<std::uint64_t>(std::max<long long>(ns, 0)));
    }
    a.mark = now;
}

void note_native(std::string_view name, std::string_view detail, std::uint64_t ns)
{
    Acc& a = acc();
    std::string key = fmt::format("{}.{}", name, detail);
    // A linear search keeps the natives in order of first use, which also settles ties in the
    // ranking. Its cost grows with the number of different keys in a frame.
    for (Native& n : a.natives) {
        if (n.key == key) {
            ++n.calls;
            n.ns += ns;
            return;
        }
    }
    a.natives.push_back(Native { std::move(key), 1, ns });
}

void note_upload(std::uint32_t kind, std::uint64_t rows, std::uint64_t total_rows)
{
    Acc& a = acc();
    // Kinds above 2 are counted as skipped, which keeps the index inside the array.
    ++a.uploads[std::min<std::uint32_t>(kind, 2)];
    a.rows += rows;
    a.total_rows += total_rows;
}

void note_gl(std::uint32_t op, std::uint64_t ns)
{
    add(acc().gl, op, ns);
}

void note_sub(SubStep step, std::uint64_t ns)
{
    add(acc().two_d, step == SubStep::FxMask ? kFxMaskKind : kClipCopyKind, ns);
}

void note_2d(std::uint32_t kind, std::uint64_t ns)
{
    // The clamp keeps a large kind inside k2dNames, which end_with indexes directly; such a kind
    // is counted under the last name.
    add(acc().two_d, std::min(kind, kMax2dKind), ns);
}

// Charges the time from m_start to the end of the timer's scope to its kind, so early returns are
// measured too.
Timer2d::~Timer2d()
{
    const auto ns
        = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start).count();
    note_2d(m_kind, static_cast<std::uint64_t>(std::max<long long>(ns, 0)));
}

std::optional<std::string> end(std::span<const std::string_view> gl_names, double frame_ms)
{
    const auto threshold = threshold_ms();
    if (!threshold) return std::nullopt;
    return end_with(gl_names, frame_ms, *threshold);
}

std::optional<std::string> end_with(
    std::span<const std::string_view> gl_names, double frame_ms, double threshold)
{
    // Written as a negated comparison so that a NaN frame time also yields no report.
    if (!(frame_ms >= threshold)) return std::nullopt;
    const Acc& a = acc();

    std::string phases;
    for (const auto& [name, ns] : a.phases) {
        if (ns <= kListedPhaseNs) continue;
        if (!phases.empty()) phases += " / ";
        phases += fmt::format("{} {}", name, ms(ns));
    }

    std::string natives;
    std::uint64_t native_ns = 0;
    std::uint32_t native_calls = 0;
    std::vector<Ranked> native_rank;
    for (const Native& n : a.natives) {
        // Nested calls are inside an outer call's time: listed, never added to the total.
        if (!n.key.starts_with("↳")) {
            native_ns += n.ns;
            native_calls += n.calls;
        }
        native_rank.push_back(Ranked { n.key, n.calls, n.ns });
    }
    // The section depends on the outer calls' total alone; below 0.5 ms it is left out whole.
    if (native_ns >= kNativeSectionNs)
        natives = fmt::format(
            "；原生 {} 次 {}ms{}", native_calls, ms(native_ns), top_list(native_rank, 4));

    std::string uploads;
    if (a.total_rows != 0)
        uploads = fmt::format("；画布传 整{}/部分{}/跳过{} {}/{}行", a.uploads[0], a.uploads[1],
            a.uploads[2], a.rows, a.total_rows);

    std::uint64_t gl_ns = 0;
    std::uint32_t gl_calls = 0;
    std::vector<Ranked> gl_rank;
    for (std::size_t i = 0; i < a.gl.size(); ++i) {
        const Entry& e = a.gl[i];
        if (e.calls == 0) continue;
        gl_ns += e.ns;
        gl_calls += e.calls;
        // An operation number beyond the supplied names is shown as "?", so a short name table
        // still gives correct totals.
        gl_rank.push_back(
            Ranked { std::string(i < gl_names.size() ? gl_names[i] : "?"), e.calls, e.ns });
    }

    std::uint64_t two_d_ns = 0;
    std::uint32_t two_d_calls = 0;
    std::vector<Ranked> two_d_rank;
    for (std::size_t i = 0; i < a.two_d.size(); ++i) {
        const Entry& e = a.two_d[i];
        if (e.calls == 0) continue;
        // Sub-steps happen inside other operations, whose time already holds them.
        if (i != kClipCopyKind && i != kFxMaskKind) {
            two_d_ns += e.ns;
            two_d_calls += e.calls;
        }
        two_d_rank.push_back(Ranked { std::string(k2dNames[i]), e.calls, e.ns });
    }

    // The GL and 2D sections are written even when their counts are zero, unlike the native and
    // upload sections, which are empty strings when there is nothing to show.
    return fmt::format("🐢 慢帧 {:.1f}ms：{}{}{}；GL {} 次 {}ms{}；2D {} 次 {}ms{}", frame_ms,
        phases, natives, uploads, gl_calls, ms(gl_ns), top_list(gl_rank, 5), two_d_calls,
        ms(two_d_ns), top_list(two_d_rank, 7));
}

} // namespace zrv::game::slow_frame
