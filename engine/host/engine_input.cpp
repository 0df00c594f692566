// Keys and committed text for the focused input or textarea, and what the interaction
// manager's results turn into: host events, clipboard writes and the page's text-field events.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/base/ascii.h"
#include "engine/host/mini_engine.h"
#include "engine/interaction/caret_blink.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/input/input_fields.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/host_regions.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/sys/clipboard.h"
#include "engine/text/text_renderer.h"

namespace zrv::host {

namespace {

using interaction::InteractionResult;
using Kind = interaction::InteractionResult::Kind;

bool attr_is_true(std::string_view text)
{
    return components::event_attr::attr_is_true(text);
}

// A signed decimal with one optional leading sign and nothing else.
template <typename Int> std::optional<Int> parse_int(std::string_view text)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    if (text.empty() || text == "-") return std::nullopt;
    Int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An attribute position: a non-negative integer counting UTF-16 units of `text`, as scripts
// count, turned into a character index (one inside a surrogate pair rounds down).
std::optional<size_t> place_caret(
    const std::map<std::string, std::string>& attrs, const char* name, std::string_view text)
{
    auto it = attrs.find(name);
    if (it == attrs.end()) return std::nullopt;
    const auto v = parse_int<int64_t>(ascii::trim(it->second));
    if (!v || *v < 0) return std::nullopt;
    return interaction::input_edit::char_index_of_utf16(text, size_t(*v));
}

// A caret as scripts count it: UTF-16 units before the character index.
int64_t script_offset(std::string_view text, size_t chars)
{
    return int64_t(interaction::input_edit::utf16_offset(text, chars));
}

// The input's settings from its region's attributes, else from the dataset of the binding
// under the tap.
void fill_from_attrs(interaction::FocusedInput& f, const wxml_renderer::InputRegion* region,
    const wxml_renderer::EventBinding* binding)
{
    auto attr = [&](const char* name) -> std::optional<std::string> {
        if (region)
            if (auto it = region->attrs.find(name); it != region->attrs.end()) return it->second;
        if (binding)
            if (auto it = binding->dataset.find(name); it != binding->dataset.end())
                return it->second;
        return std::nullopt;
    };
    if (region) f.multiline = region->tag == "textarea";
    if (auto v = attr("maxlength"))
        if (auto n = parse_int<int32_t>(ascii::trim(*v))) f.max_length = *n;
    const auto type = attr("type");
    const auto password = attr("password");
    f.password = components::input::is_password_input(
        password ? &*password : nullptr, type ? &*type : nullptr);
    if (type) f.input_type = *type;
    const auto confirm = attr("confirm-type");
    f.confirm_type = confirm && !confirm->empty() ? *confirm : f.multiline ? "return" : "done";
    f.confirm_hold = attr("confirm-hold") && attr_is_true(*attr("confirm-hold"));
    f.hold_keyboard = attr("hold-keyboard") && attr_is_true(*attr("hold-keyboard"));
}

// The node of an event's target and current target, as the page's handlers see it.
JsonValue target_json(const wxml_renderer::EventBinding& b)
{
    JsonValue dataset = JsonValue::object();
    for (const auto& [key, value] : b.dataset)
        dataset[key] = value;
    return { { "dataset", std::move(dataset) }, { "id", b.id }, { "offsetLeft", b.rect.x },
        { "offsetTop", b.rect.y } };
}

// The key names that confirm, spelt as the key handling reads them (trimmed, any case).
bool confirm_like_key(std::string_view name)
{
    const auto key = interaction::KeyInput::from_name(name);
    return key && key->command == interaction::KeyInput::Command::Enter;
}

} // namespace

// Keys and text from the host.

void MiniEngine::key(std::string_view name)
{
    if (!queue_input_if_pending({ frame::ReplayEntry::Kind::Key, std::string(name) })) return;
    apply_key(name);
}

void MiniEngine::text_input(std::string_view text)
{
    if (!queue_input_if_pending({ frame::ReplayEntry::Kind::Text, std::string(text) })) return;
    text_input_now(text);
}

bool MiniEngine::input_render_pending() const
{
    return m_fs.mount_refresh || m_page_changed;
}

bool MiniEngine::queue_input_if_pending(frame::ReplayEntry entry)
{
    // A confirm must not overtake the value typed before it: while a handler's data change
    // waits for its render, a confirm, and everything after it, waits too.
    const auto& focused = m_interaction.focused();
    const bool confirm_like = entry.kind == frame::ReplayEntry::Kind::Key
        ? confirm_like_key(entry.text)
        : (focused && !focused->multiline && (entry.text == "\n" || entry.text == "\r\n"));
    if (!m_fs.replay.empty() || (confirm_like && focused && input_render_pending())) {
        m_fs.replay.push_back(std::move(entry));
        return false;
    }
    return true;
}

void MiniEngine::apply_key(std::string_view name)
{
    const auto key = interaction::KeyInput::from_name(name);
    if (!key) return;
    if (auto r = m_interaction.handle_key_input(*key)) apply_interaction(*r);
    interaction::caret_blink::reset();
    mark_structural();
}

void MiniEngine::text_input_now(std::string_view text)
{
    if (!m_interaction.focused()) return;
    for (const InteractionResult& r : m_interaction.insert_text(text))
        apply_interaction(r);
    interaction::caret_blink::reset();
    mark_structural();
}

void MiniEngine::replay_input()
{
    // At least one entry per tick; the next only while no data refresh is pending, so each
    // entry sees the page the previous one produced.
    while (!m_fs.replay.empty()) {
        frame::ReplayEntry entry = std::move(m_fs.replay.front());
        m_fs.replay.erase(m_fs.replay.begin());
        if (entry.kind == frame::ReplayEntry::Kind::Text)
            text_input_now(entry.text);
        else
            apply_key(entry.text);
        if (m_fs.mount_refresh || m_page_changed) break;
    }
}

// Results.

void MiniEngine::apply_interaction(const InteractionResult& r)
{
    switch (r.kind) {
    case Kind::Copy:
    case Kind::Cut:
        sys::clipboard::set(r.text);
        queue(JsonValue { { "type", "clipboard" }, { "data", r.text } });
        if (r.kind == Kind::Cut) input_changed(r.id, r.value);
        break;
    case Kind::Focus: {
        emit_input_focus(r.id, r.text, r.bounds, r.in_fixed);
        interaction::caret_blink::reset();
        JsonValue detail { { "value", r.text }, { "height", m_keyboard_height } };
        (void)dispatch_input_detail(r.id, "focus", detail);
        break;
    }
    case Kind::Input:
        input_changed(r.id, r.text);
        break;
    case Kind::Blur:
        emit_input_blur(r.id, r.text);
        if (!r.sent) dispatch_input_event(r.id, "blur", r.text);
        break;
    case Kind::Confirm:
        if (!r.hold) emit_input_blur(r.id, r.text);
        dispatch_input_event(r.id, "confirm", r.text);
        if (!r.hold) dispatch_input_event(r.id, "blur", r.text);
        break;
    default:
        break;
    }
}

void MiniEngine::input_changed(const std::string& id, const std::string& value)
{
    write_back_model(id, value);
    dispatch_input_event(id, "input", value);
    if (auto replacement = take_input_replacement()) {
        m_interaction.replace_input_value(id, *replacement);
        mark_structural();
    }
}

void MiniEngine::emit_input_focus(
    const std::string& id, const std::string& value, const interaction::HitRect& rect, bool fixed)
{
    const wxml_renderer::InputRegion* region = nullptr;
    if (m_renderer)
        for (const auto& r : m_renderer->paint_state().reg.input_regions)
            if (r.id == id) region = &r;
    auto attr = [&](const char* name) -> const std::string* {
        if (!region) return nullptr;
        auto it = region->attrs.find(name);
        return it == region->attrs.end() ? nullptr : &it->second;
    };
    const std::string tag = region ? region->tag : "input";
    const auto& focused = m_interaction.focused();
    int64_t maxlength = 140;
    if (const std::string* v = attr("maxlength")) maxlength = parse_int<int64_t>(*v).value_or(140);
    std::string confirm = tag == "textarea" ? "return" : "done";
    if (const std::string* v = attr("confirm-type"); v && !v->empty()) confirm = *v;
    JsonValue spacing = 0.0;
    if (const std::string* v = attr("cursor-spacing")) {
        std::string_view t = ascii::trim(*v);
        while (t.ends_with("px"))
            t.remove_suffix(2);
        double d = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (ec == std::errc() && end == t.data() + t.size() && !t.empty())
            spacing = std::isfinite(d) ? JsonValue(d) : JsonValue(nullptr);
    }
    const float y = nav_height() + rect.y - (fixed ? 0.0f : m_scroll.offset);
    JsonValue event { { "type", "inputFocus" }, { "id", id }, { "value", value },
        { "cursor", focused ? int64_t(focused->cursor) : 0 },
        { "inputType", attr("type") ? *attr("type") : "text" },
        { "password", components::input::is_password_input(attr("password"), attr("type")) },
        { "maxlength", maxlength }, { "confirmType", confirm }, { "tag", tag },
        { "confirmHold", attr("confirm-hold") && attr_is_true(*attr("confirm-hold")) },
        { "placeholder", attr("placeholder") ? *attr("placeholder") : "" },
        { "adjustPosition", !attr("adjust-position") || attr_is_true(*attr("adjust-position")) },
        { "cursorSpacing", spacing },
        { "rect",
            { { "x", rect.x }, { "y", y }, { "width", rect.width }, { "height", rect.height } } } };
    m_last_focus_id = id;
    queue(event);
    m_keyboard_owner = { id, m_pages.size() };
}

void MiniEngine::emit_input_blur(const std::string& id, const std::string& value)
{
    if (!std::exchange(m_last_focus_id, std::nullopt)) return;
    queue(JsonValue { { "type", "inputBlur" }, { "id", id }, { "value", value } });
}

// A two-way field (`model:value="{{name}}"`) sets its data field on the page or component
// that owns it as the text changes, before the field's own input handler runs.
void MiniEngine::write_back_model(const std::string& id, const std::string& value)
{
    if (!m_renderer) return;
    for (const auto& r : m_renderer->paint_state().reg.input_regions) {
        if (r.id != id) continue;
        const auto field = r.attrs.find("__model_value");
        if (field == r.attrs.end() || field->second.empty()) return;
        const auto owner = r.attrs.find("__comp");
        // The names come from the page's own template; they reach the script as string
        // literals, never as code.
        (void)m_app->eval(fmt::format("__modelWriteBack({}, {}, {})",
            json::write(JsonValue(field->second)), json::write(JsonValue(value)),
            json::write(JsonValue(owner == r.attrs.end() ? std::string() : owner->second))));
        m_app->pump_jobs();
        if (m_app->bridge().take_page_dirty()) m_page_changed = true;
        return;
    }
}

// Page events of a text field.

void MiniEngine::dispatch_input_event(
    const std::string& id, std::string_view type, const std::string& value)
{
    JsonValue detail { { "value", value } };
    interaction::EditNotes& notes = m_interaction.notes();
    if (type == "input") {
        const auto note = notes.take_edit(id, value);
        detail["cursor"] = script_offset(
            value, note ? note->cursor : interaction::input_edit::char_count(value));
        detail["keyCode"] = note ? note->key_code : 0;
    } else if (type == "focus") {
        detail["height"] = 0;
    } else if (type == "blur") {
        if (const auto note = notes.take_blur(id)) {
            if (note->multiline)
                detail["cursor"] = script_offset(value, note->cursor);
            else if (note->changed)
                (void)dispatch_input_detail(id, "change", JsonValue { { "value", value } });
        }
    }
    (void)dispatch_input_detail(id, type, detail);
}

bool MiniEngine::dispatch_input_detail(
    const std::string& id, std::string_view type, const JsonValue& detail)
{
    if (!m_renderer) return false;
    const auto& reg = m_renderer->paint_state().reg;
    std::optional<wxml_renderer::EventBinding> binding
        = wxml_renderer::hit_test::binding_for(reg, id, type);
    // The one text field of the page that binds this event, when there is only one; only for
    // an id that names no registered field, so one field's events never reach another's
    // handler.
    const bool registered = std::any_of(reg.input_regions.begin(), reg.input_regions.end(),
        [&](const wxml_renderer::InputRegion& r) { return r.id == id; });
    if (!binding && !registered) {
        for (const auto& b : reg.event_bindings) {
            if (b.event_type != type || (b.tag != "input" && b.tag != "textarea")) continue;
            if (binding) return false;
            binding = b;
        }
    }
    if (!binding) return false;
    const JsonValue target = target_json(*binding);
    const JsonValue event { { "changedTouches", JsonValue::array() }, { "currentTarget", target },
        { "detail", detail }, { "target", target }, { "touches", JsonValue::array() },
        { "type", std::string(type) } };
    // Handler and owner names come from the page's own template; they reach the script as
    // string literals, never as code.
    (void)m_app->eval(
        fmt::format("__dispatchEvent({}, {}, {})", json::write(JsonValue(binding->handler)),
            json::write(event), json::write(JsonValue(binding->owner))));
    m_app->pump_jobs();
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    return true;
}

std::optional<std::string> MiniEngine::take_input_replacement()
{
    // A textarea's handler cannot replace its text.
    if (m_interaction.notes().last_edit_multiline()) return std::nullopt;
    auto text = m_app->eval(
        "typeof __lastHandlerResult === 'string' ? JSON.stringify(__lastHandlerResult) : ''");
    if (text.is_error() || text.value().empty()) return std::nullopt;
    auto parsed = json::parse(text.value());
    if (parsed.is_error() || !parsed.value().is_string()) return std::nullopt;
    return parsed.value().get<std::string>();
}

// Focus.

void MiniEngine::prepare_focused_input(const InteractionResult& r, float tap_x, float tap_y)
{
    auto& focused = m_interaction.focused_mut();
    if (r.kind != Kind::Focus || !focused || !m_renderer) return;
    const auto& reg = m_renderer->paint_state().reg;
    const auto region = wxml_renderer::host_regions::input_region(reg, r.id);
    const auto binding = wxml_renderer::hit_test::binding_at(reg, tap_x, tap_y);
    fill_from_attrs(*focused, region ? &*region : nullptr, binding ? &*binding : nullptr);
    focused->caret_upstream = false;
    // The caret goes to the character boundary nearest the tap on the painted line under it,
    // as the field was last painted (a password's bullets stand one for one for its
    // characters); without a layout of this text it stays where the focus put it.
    const interaction::TextLayout* layout = m_interaction.text_layout(r.id);
    if (!layout || layout->text != focused->text) return;
    const interaction::input_edit::CaretPlace place
        = interaction::input_edit::hit(*layout, r.x_offset, tap_y - r.bounds.y);
    focused->cursor = std::min(place.position, focused->char_len());
    focused->caret_upstream = focused->multiline && place.upstream;
}

std::vector<InteractionResult> MiniEngine::take_attr_focus()
{
    std::vector<InteractionResult> out;
    const auto request = m_interaction.take_focus_request();
    if (!request) return out;
    const auto& focused = m_interaction.focused();
    if (!request->focus) {
        if (focused && focused->id == request->id)
            if (auto blur = m_interaction.blur_input()) out.push_back(std::move(*blur));
        return out;
    }
    if (focused && focused->id != request->id)
        if (auto blur = m_interaction.blur_input()) out.push_back(std::move(*blur));
    auto focus = m_interaction.focus_by_id(request->id);
    if (!focus) return out;
    std::optional<wxml_renderer::InputRegion> region;
    if (m_renderer)
        region
            = wxml_renderer::host_regions::input_region(m_renderer->paint_state().reg, request->id);
    interaction::FocusedInput& f = *m_interaction.focused_mut();
    fill_from_attrs(f, region ? &*region : nullptr, nullptr);
    if (region) {
        const size_t n = f.char_len();
        const auto start = place_caret(region->attrs, "selection-start", f.text);
        const auto end = place_caret(region->attrs, "selection-end", f.text);
        if (start && end) {
            const size_t s = std::min(n, *start);
            const size_t e = std::min(n, *end);
            if (s != e) f.selection = std::pair { std::min(s, e), std::max(s, e) };
            f.cursor = e;
        } else if (const auto cursor = place_caret(region->attrs, "cursor", f.text)) {
            f.cursor = std::min(n, *cursor);
        }
    }
    out.push_back(std::move(*focus));
    return out;
}

void MiniEngine::blur_switched_input()
{
    if (auto note = m_interaction.notes().take_switch())
        dispatch_input_event(note->first, "blur", note->second);
}

void MiniEngine::report_input_value()
{
    // Only a value the page changed (a data update rendered into the input, or a handler's
    // replacement) is reported; the host already knows what it typed.
    const bool changed = m_interaction.value_changed();
    m_interaction.clear_value_changed();
    const auto& f = m_interaction.focused();
    if (!changed || !f) return;
    queue(JsonValue { { "type", "inputValue" }, { "id", f->id }, { "value", f->text },
        { "cursor", int64_t(f->cursor) } });
}

void MiniEngine::deliver_keyboard_height(std::string_view payload)
{
    auto parsed = json::parse(payload);
    const JsonValue v = parsed.is_ok() ? parsed.value() : JsonValue();
    double height = 0;
    if (v.is_object())
        if (auto it = v.find("height"); it != v.end() && it->is_number())
            height = it->get<double>();
    if (!(height > 0)) height = 0;
    double duration = height > 0 ? 220 : 180;
    if (v.is_object())
        if (auto it = v.find("duration"); it != v.end() && it->is_number())
            duration = it->get<double>();
    m_keyboard_height = height;
    std::optional<std::string> target;
    if (const auto& f = m_interaction.focused())
        target = f->id;
    else if (m_keyboard_owner && m_keyboard_owner->second == m_pages.size())
        target = m_keyboard_owner->first;
    if (height <= 0) m_keyboard_owner.reset();
    if (target)
        (void)dispatch_input_detail(*target, "keyboardheightchange",
            JsonValue { { "height", height }, { "duration", duration } });
}

} // namespace zrv::host
