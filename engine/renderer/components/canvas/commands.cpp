#include "engine/renderer/components/canvas/commands.h"

#include "engine/base/numeric.h"
#include "engine/json/json.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/parser/wxss/text_util.h"
#include "engine/renderer/components/canvas/batch_json.h"
#include "engine/renderer/components/canvas/image_src.h"
#include "engine/renderer/components/canvas/state.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zrv::components::canvas::commands {

namespace {

// What the dispatch reads of an action, over a parsed tree.
class TreeAction {
public:
    explicit TreeAction(const JsonValue& value)
        : m_value(value)
    {
    }

    [[nodiscard]] std::optional<float> num(const char* key) const
    {
        auto it = m_value.find(key);
        if (it == m_value.end() || !it->is_number()) return std::nullopt;
        return float(it->get<double>());
    }
    [[nodiscard]] std::optional<std::string_view> type() const { return text("type"); }
    [[nodiscard]] std::optional<std::string_view> text(const char* key) const
    {
        auto it = m_value.find(key);
        if (it == m_value.end() || !it->is_string()) return std::nullopt;
        return std::string_view(it->get_ref<const std::string&>());
    }
    [[nodiscard]] std::optional<bool> boolean(const char* key) const
    {
        auto it = m_value.find(key);
        if (it == m_value.end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    }
    [[nodiscard]] bool contains(const char* key) const { return m_value.contains(key); }
    [[nodiscard]] const JsonValue* array(const char* key) const
    {
        auto it = m_value.find(key);
        return it != m_value.end() && it->is_array() ? &*it : nullptr;
    }

private:
    const JsonValue& m_value;
};

// The same over a flat action of a scanned batch, which holds no arrays.
class FlatAction {
public:
    FlatAction(const batch_json::Batch& batch, const batch_json::Batch::Element& element)
        : m_batch(batch)
        , m_element(element)
    {
    }

    [[nodiscard]] std::optional<float> num(const char* key) const
    {
        const batch_json::Member* m = m_batch.find(m_element, key);
        if (!m || m->kind != batch_json::Member::Kind::Number) return std::nullopt;
        return float(m->number);
    }
    [[nodiscard]] std::optional<std::string_view> type() const
    {
        if (m_element.type < 0) return std::nullopt;
        const batch_json::Member& m = m_batch.members[size_t(m_element.type)];
        if (m.kind != batch_json::Member::Kind::String) return std::nullopt;
        return m.text;
    }
    [[nodiscard]] std::optional<std::string_view> text(const char* key) const
    {
        const batch_json::Member* m = m_batch.find(m_element, key);
        if (!m || m->kind != batch_json::Member::Kind::String) return std::nullopt;
        return m->text;
    }
    [[nodiscard]] std::optional<bool> boolean(const char* key) const
    {
        const batch_json::Member* m = m_batch.find(m_element, key);
        if (!m || m->kind != batch_json::Member::Kind::Boolean) return std::nullopt;
        return m->flag;
    }
    [[nodiscard]] bool contains(const char* key) const
    {
        return m_batch.find(m_element, key) != nullptr;
    }
    [[nodiscard]] const JsonValue* array(const char*) const { return nullptr; }

private:
    const batch_json::Batch& m_batch;
    const batch_json::Batch::Element& m_element;
};

template <class A> std::optional<float> num(const A& action, const char* key)
{
    return action.num(key);
}

template <class A> float num_or(const A& action, const char* key, float fallback)
{
    return action.num(key).value_or(fallback);
}

template <class A> std::optional<std::string_view> text(const A& action, const char* key)
{
    return action.text(key);
}

template <class A> bool flag(const A& action, const char* key)
{
    return action.boolean(key).value_or(false);
}

} // namespace

namespace {

// The Base64 alphabet of RFC 4648 with "=" padding required.
std::optional<std::vector<uint8_t>> b64_decode(std::string_view in)
{
    if (in.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<uint8_t> out;
    out.reserve(in.size() / 4 * 3);
    for (size_t i = 0; i < in.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in[i + k];
            if (c == '=') {
                if (i + 4 != in.size() || k < 2) return std::nullopt;
                v[k] = 0;
                ++pad;
            } else {
                if (pad) return std::nullopt;
                v[k] = value(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        const uint32_t word
            = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out.push_back(uint8_t(word >> 16));
        if (pad < 2) out.push_back(uint8_t(word >> 8));
        if (pad < 1) out.push_back(uint8_t(word));
    }
    return out;
}

template <class A> std::optional<Source> gradient(const A& action)
{
    const JsonValue* args_it = action.array("args");
    const JsonValue* stops_it = action.array("stops");
    if (!args_it || !stops_it) return std::nullopt;
    auto arg = [&](size_t i) {
        if (i >= args_it->size() || !(*args_it)[i].is_number()) return 0.0f;
        return float((*args_it)[i].get<double>());
    };
    std::vector<GradientStop> stops;
    for (const JsonValue& s : *stops_it) {
        if (!s.is_array() || s.size() < 2 || !s[0].is_number() || !s[1].is_string()) continue;
        auto color = color_parse::parse_color_str(s[1].get_ref<const std::string&>());
        if (!color) continue;
        stops.push_back({ float(s[0].get<double>()), *color });
    }
    std::stable_sort(stops.begin(), stops.end(), [](const GradientStop& a, const GradientStop& b) {
        // The total order of floats: -0 before +0.
        if (a.offset == b.offset) return std::signbit(a.offset) && !std::signbit(b.offset);
        return a.offset < b.offset;
    });
    const auto kind = text(action, "kind");
    if (kind && *kind == "conic") return ConicSource { std::move(stops), arg(0), arg(1), arg(2) };
    if (kind && *kind == "radial")
        return RadialSource { std::move(stops), arg(0), arg(1), arg(2), arg(3), arg(4), arg(5) };
    return LinearSource { std::move(stops), arg(0), arg(1), arg(2), arg(3) };
}

template <class A> std::optional<Source> pattern(const A& action)
{
    const auto src = text(action, "src");
    if (!src) return std::nullopt;
    auto image = image_src::source(*src);
    if (image.is_error()) return std::nullopt;
    const auto rep = text(action, "repetition");
    const std::string repetition = rep ? std::string(*rep) : "repeat";
    PatternSource p;
    p.rgba = image.value().rgba;
    p.width = image.value().width;
    p.height = image.value().height;
    p.repeat_x = repetition == "repeat" || repetition.empty() || repetition == "repeat-x";
    p.repeat_y = repetition == "repeat" || repetition.empty() || repetition == "repeat-y";
    return p;
}

template <class A> Matrix matrix_of(const A& action)
{
    return Matrix { num_or(action, "a", 1), num_or(action, "b", 0), num_or(action, "c", 0),
        num_or(action, "d", 1), num_or(action, "e", 0), num_or(action, "f", 0) };
}

template <class A> void draw_image_cmd(Canvas2DContext& ctx, const A& action)
{
    const auto src = text(action, "src");
    if (!src) return;
    auto loaded = image_src::source(*src);
    if (loaded.is_error()) return;
    const image_src::Image& image = loaded.value();
    const float iw = float(image.width), ih = float(image.height);
    const float dx = num_or(action, "dx", 0), dy = num_or(action, "dy", 0);
    const float dw = num_or(action, "dWidth", iw), dh = num_or(action, "dHeight", ih);
    const float sx = num_or(action, "sx", 0), sy = num_or(action, "sy", 0);
    const float sw = num_or(action, "sWidth", iw), sh = num_or(action, "sHeight", ih);
    ctx.draw_image_shared(image.rgba, image.width, image.height, sx, sy, sw, sh, dx, dy, dw, dh,
        action.boolean("smoothing").value_or(true), ImagePath::Queued);
}

std::pair<float, float> pre_of(const JsonValue* array)
{
    if (!array) return { 1.0f, 1.0f };
    auto at = [&](size_t i) {
        if (i >= array->size() || !(*array)[i].is_number()) return 1.0f;
        return float((*array)[i].get<double>());
    };
    return { at(0), at(1) };
}

} // namespace

std::pair<float, float> pre(const JsonValue& value)
{
    const JsonValue* array = nullptr;
    if (value.is_object()) {
        auto it = value.find("pre");
        if (it != value.end() && it->is_array()) array = &*it;
    } else if (value.is_array()) {
        array = &value;
    }
    return pre_of(array);
}

bool is_path_building(std::string_view type)
{
    return type == "beginPath" || type == "closePath" || type == "moveTo" || type == "lineTo"
        || type == "rect" || type == "arc" || type == "arcTo" || type == "ellipse"
        || type == "quadraticCurveTo" || type == "bezierCurveTo" || type == "roundRect";
}

namespace {

// Actions that change only the context's state (not its pixels, nor what a queued fill draws).
bool changes_state_only(std::string_view type)
{
    return type == "setFillStyle" || type == "setStrokeStyle" || type == "setGlobalAlpha"
        || type == "save" || type == "restore" || type == "translate" || type == "rotate"
        || type == "scale" || type == "transform" || type == "setTransform"
        || type == "setComposite" || type == "setShadow" || type == "setShadow2d"
        || type == "setLineWidth" || type == "setLineCap" || type == "setLineJoin"
        || type == "setMiterLimit" || type == "setLineDash" || type == "setLineDashOffset"
        || type == "setFontSize" || type == "setTextAlign" || type == "setTextBaseline"
        || type == "setFillGradient" || type == "setStrokeGradient" || is_path_building(type);
}

template <class A> void run(Canvas2DContext& ctx, const A& action)
{
    const auto type_text = action.type();
    if (!type_text) return;
    const std::string_view type = *type_text;
    ContextState& st = ctx.state();
    // Queued fills are drawn before anything that could see or change their pixels; the fills
    // and strokes that may join the queue draw it themselves when they cannot.
    if (ctx.has_queued_fills() && !changes_state_only(type) && type != "fillRect" && type != "fill"
        && type != "stroke" && type != "strokeRect")
        ctx.flush_fills();
    if (ctx.has_queued_images() && type != "drawImage" && !changes_state_only(type))
        ctx.flush_images();

    // The commonest actions first.
    if (type == "fillRect" || type == "strokeRect" || type == "clearRect") {
        const float x = num_or(action, "x", 0), y = num_or(action, "y", 0);
        const float w = num_or(action, "width", 0), h = num_or(action, "height", 0);
        if (type == "fillRect")
            ctx.fill_rect(x, y, w, h);
        else if (type == "strokeRect")
            ctx.stroke_rect(x, y, w, h);
        else
            ctx.clear_rect(x, y, w, h);
    } else if (type == "save") {
        ctx.save();
    } else if (type == "restore") {
        ctx.restore();
    } else if (type == "setFillStyle" || type == "setStrokeStyle") {
        if (const auto c = text(action, "color")) {
            if (type == "setFillStyle") {
                ctx.set_fill_style(*c);
            } else {
                ctx.set_stroke_style(*c);
            }
        }
    } else if (type == "setFillGradient" || type == "setStrokeGradient") {
        if (auto g = gradient(action)) {
            if (type == "setFillGradient")
                st.fill_source = std::move(g);
            else
                st.stroke_source = std::move(g);
        }
    } else if (type == "setFillPattern") {
        st.fill_source = pattern(action);
    } else if (type == "setStrokePattern") {
        st.stroke_source = pattern(action);
    } else if (type == "setLineWidth") {
        if (auto w = num(action, "width")) st.line_width = *w;
    } else if (type == "setLineCap") {
        if (const auto t = text(action, "cap")) ctx.set_line_cap(*t);
    } else if (type == "setLineJoin") {
        if (const auto t = text(action, "join")) ctx.set_line_join(*t);
    } else if (type == "setMiterLimit") {
        if (auto l = num(action, "limit"); l && std::isfinite(*l) && *l > 0) st.miter_limit = *l;
    } else if (type == "setLineDash") {
        std::vector<float> segments;
        if (const JsonValue* it = action.array("segments"))
            for (const JsonValue& v : *it)
                segments.push_back(v.is_number() ? float(v.get<double>()) : -1.0f);
        ctx.set_line_dash(std::move(segments));
        if (action.contains("offset")) {
            const float offset = num_or(action, "offset", 0);
            if (std::isfinite(offset)) st.line_dash_offset = offset;
        }
    } else if (type == "setLineDashOffset") {
        const float offset = num_or(action, "offset", 0);
        if (std::isfinite(offset)) st.line_dash_offset = offset;
    } else if (type == "setFontSize") {
        if (auto s = num(action, "size")) st.font_size = *s;
    } else if (type == "setTextAlign") {
        if (const auto t = text(action, "align")) ctx.set_text_align(*t);
    } else if (type == "setTextBaseline") {
        if (const auto t = text(action, "baseline")) ctx.set_text_baseline(*t);
    } else if (type == "setGlobalAlpha") {
        if (auto a = num(action, "alpha"))
            st.global_alpha = std::isnan(*a) ? 0 : std::clamp(*a, 0.0f, 1.0f);
    } else if (type == "setComposite") {
        const auto op = text(action, "op");
        st.composite = parse_composite(op ? *op : std::string_view());
    } else if (type == "setShadow" || type == "setShadow2d") {
        const auto c = text(action, "color");
        st.shadow_color = c ? color_parse::parse_color_str(*c).value_or(Color {}) : Color {};
        st.shadow_blur = std::max(num_or(action, "blur", 0), 0.0f);
        st.shadow_offset_x = num_or(action, "offsetX", 0);
        st.shadow_offset_y = num_or(action, "offsetY", 0);
    } else if (type == "translate") {
        ctx.translate(num_or(action, "x", 0), num_or(action, "y", 0));
    } else if (type == "rotate") {
        ctx.rotate(num_or(action, "angle", 0));
    } else if (type == "scale") {
        ctx.scale(num_or(action, "scaleX", 1), num_or(action, "scaleY", 1));
    } else if (type == "transform") {
        ctx.transform_by(matrix_of(action));
    } else if (type == "setTransform") {
        const auto [px, py] = pre_of(action.array("pre"));
        ctx.set_transform_pre(matrix_of(action), px, py);
    } else if (type == "beginPath") {
        ctx.begin_path();
    } else if (type == "closePath") {
        ctx.close_path();
    } else if (type == "moveTo") {
        ctx.move_to(num_or(action, "x", 0), num_or(action, "y", 0));
    } else if (type == "lineTo") {
        ctx.line_to(num_or(action, "x", 0), num_or(action, "y", 0));
    } else if (type == "rect") {
        ctx.rect(num_or(action, "x", 0), num_or(action, "y", 0), num_or(action, "width", 0),
            num_or(action, "height", 0));
    } else if (type == "arc") {
        ctx.arc(flag(action, "counterclockwise"), num_or(action, "x", 0), num_or(action, "y", 0),
            num_or(action, "r", 0), num_or(action, "sAngle", 0), num_or(action, "eAngle", 0));
    } else if (type == "arcTo") {
        ctx.arc_to(num_or(action, "x1", 0), num_or(action, "y1", 0), num_or(action, "x2", 0),
            num_or(action, "y2", 0), num_or(action, "r", 0));
    } else if (type == "ellipse") {
        ctx.ellipse(num_or(action, "x", 0), num_or(action, "y", 0), num_or(action, "rx", 0),
            num_or(action, "ry", 0), num_or(action, "rotation", 0), num_or(action, "sAngle", 0),
            num_or(action, "eAngle", 0), flag(action, "counterclockwise"));
    } else if (type == "quadraticCurveTo") {
        ctx.quadratic_curve_to(num_or(action, "cpx", 0), num_or(action, "cpy", 0),
            num_or(action, "x", 0), num_or(action, "y", 0));
    } else if (type == "bezierCurveTo") {
        ctx.bezier_curve_to(num_or(action, "cp1x", 0), num_or(action, "cp1y", 0),
            num_or(action, "cp2x", 0), num_or(action, "cp2y", 0), num_or(action, "x", 0),
            num_or(action, "y", 0));
    } else if (type == "roundRect") {
        float radii[4] = { 0, 0, 0, 0 };
        if (const JsonValue* it = action.array("radii"))
            for (size_t i = 0; i < 4 && i < it->size(); ++i)
                if ((*it)[i].is_number()) radii[i] = float((*it)[i].get<double>());
        ctx.round_rect(num_or(action, "x", 0), num_or(action, "y", 0), num_or(action, "width", 0),
            num_or(action, "height", 0), radii);
    } else if (type == "clip") {
        const auto rule = text(action, "rule");
        ctx.clip(!(rule && *rule == "evenodd"));
    } else if (type == "fill") {
        const auto rule = text(action, "rule");
        ctx.fill(!(rule && *rule == "evenodd"));
    } else if (type == "stroke") {
        ctx.stroke();
    } else if (type == "fillText" || type == "strokeText") {
        const auto t = text(action, "text");
        ctx.fill_text(t ? *t : std::string_view(), num_or(action, "x", 0), num_or(action, "y", 0),
            num(action, "maxWidth"), type == "strokeText");
    } else if (type == "drawImage") {
        draw_image_cmd(ctx, action);
    } else if (type == "putImageData") {
        const auto b64 = text(action, "b64");
        if (!b64) return;
        auto bytes = b64_decode(*b64);
        if (!bytes) return;
        const auto [px, py] = pre_of(action.array("pre"));
        ctx.put_image_data(*bytes, saturate_cast<uint32_t>(double(num_or(action, "w", 0))),
            saturate_cast<uint32_t>(double(num_or(action, "h", 0))), num_or(action, "dx", 0),
            num_or(action, "dy", 0), px, py);
    }
}

} // namespace

void run_command(Canvas2DContext& ctx, const JsonValue& action)
{
    if (action.is_object()) run(ctx, TreeAction(action));
}

void run_action(Canvas2DContext& ctx, const batch_json::Batch& batch, size_t index)
{
    const batch_json::Batch::Element& e = batch.elements[index];
    if (e.tree >= 0)
        run_command(ctx, batch.trees[size_t(e.tree)]);
    else
        run(ctx, FlatAction(batch, e));
}

bool hit_test_json(Canvas2DContext& ctx, std::string_view query_text)
{
    auto parsed = json::parse(query_text);
    if (parsed.is_error() || !parsed.value().is_object()) return false;
    const JsonValue& value = parsed.value();
    const TreeAction query(value);
    const auto [sx, sy] = pre(value);
    const float x = num_or(query, "x", 0) * sx, y = num_or(query, "y", 0) * sy;
    const bool stroke = flag(query, "stroke");
    const auto rule = text(query, "rule");
    const bool nonzero = !(rule && *rule == "evenodd");
    const JsonValue* path_it = query.array("path");
    if (!path_it) return ctx.is_point_in_path(x, y, nonzero, stroke);
    // A separate path is built in place of the current one and put back afterwards; only
    // path-building actions run, so the canvas is never drawn on.
    auto saved = ctx.path();
    ctx.begin_path();
    for (const JsonValue& action : *path_it) {
        const auto type = action.is_object() ? TreeAction(action).text("type") : std::nullopt;
        if (type && is_path_building(*type)) run_command(ctx, action);
    }
    const bool inside = ctx.is_point_in_path(x, y, nonzero, stroke);
    ctx.set_path(std::move(saved));
    return inside;
}

} // namespace zrv::components::canvas::commands
