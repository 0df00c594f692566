// Opening the sheet from a tapped picker, its closing slide, confirm and cancel, following the
// page's range, and delivering its events to the page.

#include "engine/host/input/touch.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zrv::host::picker_sheet {

namespace {

thread_local Slot t_slot;

bool picker_log()
{
    return std::getenv("ZORV_PICKER_LOG") != nullptr;
}

float slide_ease(const PickerSheetState& s)
{
    const double elapsed = std::max(frame_now() - s.slide_start, 0.0);
    const float p = std::min(float(elapsed / kSlide), 1.0f);
    const float q = 1 - p;
    return 1 - q * q * q;
}

std::string join(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ' ';
        out += parts[i];
    }
    return out;
}

} // namespace

Slot& slot()
{
    return t_slot;
}

double frame_now()
{
    return overlay::action_sheet::frame_time();
}

std::optional<PickerSheetState> open_if_hit(
    const wxml_renderer::WxmlRenderer* renderer, float scroll_y, float x, float y)
{
    if (!renderer) return std::nullopt;
    const auto& reg = renderer->paint_state().reg;
    const bool covered = wxml_renderer::hit_test::fixed_layer_hit(reg, x, y);
    std::optional<wxml_renderer::PickerBinding> hit
        = wxml_renderer::hit_test::picker_hit(reg, true, x, y);
    std::pair<float, float> point { x, y };
    bool fixed = true;
    if (!hit && !covered) {
        hit = wxml_renderer::hit_test::picker_hit(reg, false, x, y + scroll_y);
        point = { x, y + scroll_y };
        fixed = false;
    }
    if (!hit) {
        if (picker_log()) {
            std::string regions;
            for (const auto& b : reg.picker_bindings)
                regions += fmt::format("({:?}, [{}, {}, {}, {}]{}) ", b.id, b.rect.x, b.rect.y,
                    b.rect.width, b.rect.height, b.disabled ? " disabled" : "");
            std::fputs(fmt::format(
                           "PICKER miss @({},{}) scroll={} regions=[{}]\n", x, y, scroll_y, regions)
                           .c_str(),
                stderr);
        }
        return std::nullopt;
    }
    if (picker_log())
        std::fputs(fmt::format("👆 picker -> 打开选择面板 mode={}\n", hit->mode).c_str(), stderr);
    PickerSheetState s = build(*hit);
    s.point = point;
    s.layer = fixed;
    return s;
}

void begin_close(PickerSheetState& s)
{
    if (s.closing) return;
    s.closing = true;
    s.slide_start = frame_now();
    s.pressed = -1;
}

bool finished_closing(const PickerSheetState& s)
{
    return s.closing && frame_now() - s.slide_start >= double(kSlide);
}

bool animating(const PickerSheetState& s)
{
    const double now = frame_now();
    return now - s.slide_start < double(kSlide) || s.wheel_animating(now);
}

float slide_offset(const PickerSheetState& s)
{
    const float e = slide_ease(s);
    return s.closing ? kPanel * e : kPanel * (1 - e);
}

bool reap(Slot& slot)
{
    if (!slot || !finished_closing(*slot)) return false;
    slot.reset();
    return true;
}

void flush_column_changes(PickerSheetState& s)
{
    for (const auto& [column, row] : std::exchange(s.column_changes, {}))
        s.pending_events.push_back({ "columnchange",
            json::write(
                JsonValue { { "column", uint64_t(column) }, { "value", uint64_t(row) } }) });
}

void confirm(PickerSheetState& s)
{
    const JsonValue value = change_value(s);
    const std::string labels = join(picked_labels(s));
    begin_close(s);
    // A diagnostic for the developer; standard output belongs to hosts that speak over it.
    std::fputs(
        fmt::format("👆 picker 确定 value={} ({})\n", json::write(value), labels).c_str(), stderr);
    JsonValue detail { { "value", value } };
    if (s.mode == PickerMode::Region) {
        JsonValue codes = JsonValue::array();
        for (std::string& c : region_codes(s))
            codes.push_back(std::move(c));
        detail["code"] = std::move(codes);
    }
    s.pending_events.push_back({ "change", json::write(detail) });
    flush_column_changes(s);
}

void cancel(PickerSheetState& s)
{
    begin_close(s);
    s.pending_events.push_back({ "cancel", "{}" });
    flush_column_changes(s);
}

bool sync_columns(Slot& slot, const wxml_renderer::WxmlRenderer* renderer)
{
    if (!slot || !slot->open || slot->closing || !renderer
        || slot->mode != PickerMode::MultiSelector)
        return false;
    PickerSheetState& s = *slot;
    const auto& bindings = renderer->paint_state().reg.picker_bindings;
    const auto it = std::find_if(bindings.begin(), bindings.end(),
        [&](const wxml_renderer::PickerBinding& b) { return b.id == s.key; });
    if (it == bindings.end() || it->columns.empty() || it->columns == s.columns) return false;
    s.columns = it->columns;
    s.selected.resize(s.columns.size(), 0);
    for (size_t i = 0; i < s.columns.size(); ++i)
        s.selected[i] = s.columns[i].empty()
            ? 0
            : std::min<uint32_t>(s.selected[i], uint32_t(s.columns[i].size() - 1));
    return true;
}

void flush(Slot& slot, runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    uint64_t event_ms)
{
    if (!slot) return;
    PickerSheetState& s = *slot;
    const std::vector<PendingEvent> events = std::exchange(s.pending_events, {});
    for (const PendingEvent& e : events) {
        auto detail = json::parse(e.detail);
        const JsonValue d = detail.is_ok() ? std::move(detail.value()) : JsonValue::object();
        if (renderer && s.layer) {
            const auto& reg = renderer->paint_state().reg;
            const auto [x, y] = s.point;
            const auto chain = wxml_renderer::hit_test::dispatch_chain(reg, e.type, *s.layer, x, y);
            const auto target = wxml_renderer::hit_test::innermost_binding_at(reg, *s.layer, x, y);
            if (touch::dispatch_chain_to_js(app, chain, target ? &*target : nullptr, e.type,
                    touch::EventPoint { x, y, x, y }, 0, event_ms, &d))
                continue;
        }
        const std::optional<std::string>& name = e.type == "change" ? s.on_change
            : e.type == "cancel"                                    ? s.on_cancel
                                                                    : s.on_columnchange;
        if (!name) continue;
        std::string script = "__callPageMethod(";
        json::write_string(*name, script);
        script += ", ";
        script += e.detail;
        script += ")";
        (void)app.eval(script);
    }
}

} // namespace zrv::host::picker_sheet
