/*
 * Turns canvas actions, JSON objects named by their "type" member, into calls on a 2D context. Two
 * readers offer the same typed look-ups, one over a parsed JSON tree and one over a flat element
 * of a scanned batch, so a single templated dispatch serves both. The dispatch finds the operation
 * in a table indexed by name length, and before that draws queued fills and images whenever the
 * action could see or change their pixels. Members that are absent or of the wrong kind count as
 * missing and mostly take a fallback. Hit tests send path actions through the same dispatch, on a
 * path that stands in for the current one.
 */
#include "engine/renderer/components/canvas/commands.h"

#include "engine/base/numeric.h"
#include "engine/json/json.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/parser/wxss/text_util.h"
#include "engine/renderer/components/canvas/batch_json.h"
#include "engine/renderer/components/canvas/image_src.h"
#include "engine/renderer/components/canvas/state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace zrv::components::canvas::commands {

namespace {

using batch_json::Key;

// What the dispatch reads of an action, over a parsed tree.
class TreeAction {
public:
    // Keeps a reference only, so the value must outlive the reader and every view or pointer it
    // hands out.
    explicit TreeAction(const JsonValue& value)
        : m_value(value)
    {
    }

    // A member of another kind counts as absent: the string "5" is not a number here. The other
    // typed look-ups follow the same rule.
    [[nodiscard]] std::optional<float> num(const Key& key) const
    {
        auto it = m_value.find(key.text);
        if (it == m_value.end() || !it->is_number()) return std::nullopt;
        return float(it->get<double>());
    }
    [[nodiscard]] std::optional<std::string_view> type() const { return text("type"); }
    // The view points into the string held by the tree; nothing is copied.
    [[nodiscard]] std::optional<std::string_view> text(const Key& key) const
    {
        auto it = m_value.find(key.text);
        if (it == m_value.end() || !it->is_string()) return std::nullopt;
        return std::string_view(it->get_ref<const std::string&>());
    }
    [[nodiscard]] std::optional<bool> boolean(const Key& key) const
    {
        auto it = m_value.find(key.text);
        if (it == m_value.end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    }
    [[nodiscard]] bool contains(const Key& key) const { return m_value.contains(key.text); }
    // Null stands for both an absent member and one that is not an array, so callers need a single
    // test.
    [[nodiscard]] const JsonValue* array(const Key& key) const
    {
        auto it = m_value.find(key.text);
        return it != m_value.end() && it->is_array() ? &*it : nullptr;
    }
    // num_or for each key.
    template <size_t N>
    [[nodiscard]] std::array<float, N> nums(
        const std::array<Key, N>& keys, const std::array<float, N>& fallback) const
    {
        std::array<float, N> out;
        for (size_t k = 0; k < N; ++k)
            out[k] = num(keys[k]).value_or(fallback[k]);
        return out;
    }

private:
    const JsonValue& m_value;
};

// The same over a flat action of a scanned batch, which holds no arrays.
class FlatAction {
public:
    // Holds references to the batch and to one of its elements; both must stay in place while the
    // reader or its views are in use.
    FlatAction(const batch_json::Batch& batch, const batch_json::Batch::Element& element)
        : m_batch(batch)
        , m_element(element)
    {
    }

    [[nodiscard]] std::optional<float> num(const Key& key) const
    {
        const batch_json::Member* m = m_batch.find(m_element, key);
        if (!m || m->kind != batch_json::Member::Kind::Number) return std::nullopt;
        return float(m->number);
    }
    // The element stores the index of its type member, negative when it has none, so the type is
    // read without searching the members.
    [[nodiscard]] std::optional<std::string_view> type() const
    {
        if (m_element.type < 0) return std::nullopt;
        const batch_json::Member& m = m_batch.members[size_t(m_element.type)];
        if (m.kind != batch_json::Member::Kind::String) return std::nullopt;
        return m.text();
    }
    [[nodiscard]] std::optional<std::string_view> text(const Key& key) const
    {
        const batch_json::Member* m = m_batch.find(m_element, key);
        if (!m || m->kind != batch_json::Member::Kind::String) return std::nullopt;
        return m->text();
    }
    [[nodiscard]] std::optional<bool> boolean(const Key& key) const
    {
        const batch_json::Member* m = m_batch.find(m_element, key);
        if (!m || m->kind != batch_json::Member::Kind::Boolean) return std::nullopt;
        return m->flag;
    }
    [[nodiscard]] bool contains(const Key& key) const
    {
        return m_batch.find(m_element, key) != nullptr;
    }
    // Actions whose data sits in arrays therefore find none here: a gradient is not built, a dash
    // list comes out empty and "pre" reads as 1 on both axes. Elements that carry a parsed tree go
    // to the other reader instead.
    [[nodiscard]] const JsonValue* array(const Key&) const { return nullptr; }
    // num_or for each key, in one pass over the members: each member with one of the keys
    // replaces what an earlier one gave, so a repeated key's last member counts.
    template <size_t N>
    [[nodiscard]] std::array<float, N> nums(
        const std::array<Key, N>& keys, const std::array<float, N>& fallback) const
    {
        // Starting from the fallbacks covers the keys that no member has.
        std::array<float, N> out = fallback;
        const batch_json::Member* m = m_batch.members.data() + m_element.first;
        for (const batch_json::Member* end = m + m_element.count; m < end; ++m)
            for (size_t k = 0; k < N; ++k)
                if (m->has_key(keys[k])) {
                    // A later member of the wrong kind also replaces an earlier number: with x
                    // given as 5 and then as "a", the result is the fallback, not 5.
                    out[k] = m->kind == batch_json::Member::Kind::Number ? float(m->number)
                                                                         : fallback[k];
                    break;
                }
        return out;
    }

private:
    const batch_json::Batch& m_batch;
    const batch_json::Batch::Element& m_element;
};

template <class A> std::optional<float> num(const A& action, const Key& key)
{
    return action.num(key);
}

template <class A> float num_or(const A& action, const Key& key, float fallback)
{
    return action.num(key).value_or(fallback);
}

template <class A> std::optional<std::string_view> text(const A& action, const Key& key)
{
    return action.text(key);
}

// Only a JSON true counts; 1 and "true" read as false.
template <class A> bool flag(const A& action, const Key& key)
{
    return action.boolean(key).value_or(false);
}

} // namespace

namespace {

// The Base64 alphabet of RFC 4648 with "=" padding required.
std::optional<std::vector<uint8_t>> b64_decode(std::string_view in)
{
    // Empty input passes this test and decodes to no bytes, which is a success and not a failure.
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
                // Padding may stand only in the last group of four, and there only in the third or
                // fourth place.
                if (i + 4 != in.size() || k < 2) return std::nullopt;
                v[k] = 0;
                ++pad;
            } else {
                // Once padding has begun, only more padding may follow, so "AB=C" is refused.
                if (pad) return std::nullopt;
                v[k] = value(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        // Four 6-bit values make one 24-bit word. "TWE=" gives 19, 22, 4 and 0, the word 0x4D6100,
        // and with one pad the bytes 0x4D and 0x61.
        const uint32_t word
            = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out.push_back(uint8_t(word >> 16));
        if (pad < 2) out.push_back(uint8_t(word >> 8));
        if (pad < 1) out.push_back(uint8_t(word));
    }
    return out;
}

// Without both arrays there is no gradient, and the caller then leaves the current style alone.
// Any kind other than "conic" and "radial", or none, is taken as linear.
template <class A> std::optional<Source> gradient(const A& action)
{
    const JsonValue* args_it = action.array("args");
    const JsonValue* stops_it = action.array("stops");
    if (!args_it || !stops_it) return std::nullopt;
    // Coordinates that are missing or not numbers read as 0, so a short list still gives a
    // gradient.
    auto arg = [&](size_t i) {
        if (i >= args_it->size() || !(*args_it)[i].is_number()) return 0.0f;
        return float((*args_it)[i].get<double>());
    };
    std::vector<GradientStop> stops;
    for (const JsonValue& s : *stops_it) {
        // A malformed stop or an unreadable colour drops that stop alone; the others are still
        // used.
        if (!s.is_array() || s.size() < 2 || !s[0].is_number() || !s[1].is_string()) continue;
        auto color = color_parse::parse_color_str(s[1].get_ref<const std::string&>());
        if (!color) continue;
        stops.push_back({ float(s[0].get<double>()), *color });
    }
    // The sort is stable, so stops at the same offset keep the order the script gave them. Two
    // colours at 0.5 depend on that for which comes first.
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

// Gives nothing when the source is missing or does not load; the caller assigns that result too.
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
    p.texels_per_unit_x = image.value().texels_per_unit_x();
    p.texels_per_unit_y = image.value().texels_per_unit_y();
    // An absent or empty repetition tiles both ways, "repeat-x" and "repeat-y" one way, and any
    // other word neither way.
    p.repeat_x = repetition == "repeat" || repetition.empty() || repetition == "repeat-x";
    p.repeat_y = repetition == "repeat" || repetition.empty() || repetition == "repeat-y";
    return p;
}

// Missing members take their identity values, so an action without any leaves a matrix that
// changes nothing.
template <class A> Matrix matrix_of(const A& action)
{
    return Matrix { num_or(action, "a", 1), num_or(action, "b", 0), num_or(action, "c", 0),
        num_or(action, "d", 1), num_or(action, "e", 0), num_or(action, "f", 0) };
}

// An action without a usable image draws nothing. Sizes left out take the natural size, both for
// the crop and for the destination.
template <class A> void draw_image_cmd(Canvas2DContext& ctx, const A& action)
{
    const auto src = text(action, "src");
    if (!src) return;
    auto loaded = image_src::source(*src);
    if (loaded.is_error()) return;
    const image_src::Image& image = loaded.value();
    // Scripts size and crop in the natural size; the source rectangle goes to the pixels.
    const float iw = image.natural_width, ih = image.natural_height;
    // Only the source rectangle is scaled. With kx at 2, a crop from sx 10 of sWidth 50 reads
    // pixels from 20 across 100, while dx and dWidth go on unchanged.
    const float kx = image.texels_per_unit_x(), ky = image.texels_per_unit_y();
    const float dx = num_or(action, "dx", 0), dy = num_or(action, "dy", 0);
    const float dw = num_or(action, "dWidth", iw), dh = num_or(action, "dHeight", ih);
    const float sx = num_or(action, "sx", 0), sy = num_or(action, "sy", 0);
    const float sw = num_or(action, "sWidth", iw), sh = num_or(action, "sHeight", ih);
    ctx.draw_image_shared(image.rgba, image.width, image.height, kx * sx, ky * sy, kx * sw, ky * sh,
        dx, dy, dw, dh, action.boolean("smoothing").value_or(true), ImagePath::Queued);
}

// Each axis falls back to 1 by itself: no array gives 1 and 1, and [2] gives 2 and 1.
std::pair<float, float> pre_of(const JsonValue* array)
{
    if (!array) return { 1.0f, 1.0f };
    auto at = [&](size_t i) {
        if (i >= array->size() || !(*array)[i].is_number()) return 1.0f;
        return float((*array)[i].get<double>());
    };
    return { at(0), at(1) };
}

// The action types the dispatch knows.
enum class Op : uint8_t {
    // The answer for names missing from the table; the dispatch ignores such actions.
    Unknown,
    FillRect,
    StrokeRect,
    ClearRect,
    Save,
    Restore,
    SetFillStyle,
    SetStrokeStyle,
    SetFillGradient,
    SetStrokeGradient,
    SetFillPattern,
    SetStrokePattern,
    SetLineWidth,
    SetLineCap,
    SetLineJoin,
    SetMiterLimit,
    SetLineDash,
    SetLineDashOffset,
    SetFontSize,
    SetTextAlign,
    SetTextBaseline,
    SetGlobalAlpha,
    SetComposite,
    SetShadow,
    SetShadow2d,
    Translate,
    Rotate,
    Scale,
    Transform,
    SetTransform,
    BeginPath,
    ClosePath,
    MoveTo,
    LineTo,
    Rect,
    Arc,
    ArcTo,
    Ellipse,
    QuadraticCurveTo,
    BezierCurveTo,
    RoundRect,
    Clip,
    Fill,
    Stroke,
    FillText,
    StrokeText,
    DrawImage,
    PutImageData,
};

struct OpName {
    std::string_view name;
    Op op;
};

// A new action needs a value in Op, a row here and a case in run. It also needs an entry in
// changes_state_only or is_path_building if it leaves the pixels alone.
constexpr OpName kOpNames[] = {
    { "fillRect", Op::FillRect },
    { "strokeRect", Op::StrokeRect },
    { "clearRect", Op::ClearRect },
    { "save", Op::Save },
    { "restore", Op::Restore },
    { "setFillStyle", Op::SetFillStyle },
    { "setStrokeStyle", Op::SetStrokeStyle },
    { "setFillGradient", Op::SetFillGradient },
    { "setStrokeGradient", Op::SetStrokeGradient },
    { "setFillPattern", Op::SetFillPattern },
    { "setStrokePattern", Op::SetStrokePattern },
    { "setLineWidth", Op::SetLineWidth },
    { "setLineCap", Op::SetLineCap },
    { "setLineJoin", Op::SetLineJoin },
    { "setMiterLimit", Op::SetMiterLimit },
    { "setLineDash", Op::SetLineDash },
    { "setLineDashOffset", Op::SetLineDashOffset },
    { "setFontSize", Op::SetFontSize },
    { "setTextAlign", Op::SetTextAlign },
    { "setTextBaseline", Op::SetTextBaseline },
    { "setGlobalAlpha", Op::SetGlobalAlpha },
    { "setComposite", Op::SetComposite },
    { "setShadow", Op::SetShadow },
    { "setShadow2d", Op::SetShadow2d },
    { "translate", Op::Translate },
    { "rotate", Op::Rotate },
    { "scale", Op::Scale },
    { "transform", Op::Transform },
    { "setTransform", Op::SetTransform },
    { "beginPath", Op::BeginPath },
    { "closePath", Op::ClosePath },
    { "moveTo", Op::MoveTo },
    { "lineTo", Op::LineTo },
    { "rect", Op::Rect },
    { "arc", Op::Arc },
    { "arcTo", Op::ArcTo },
    { "ellipse", Op::Ellipse },
    { "quadraticCurveTo", Op::QuadraticCurveTo },
    { "bezierCurveTo", Op::BezierCurveTo },
    { "roundRect", Op::RoundRect },
    { "clip", Op::Clip },
    { "fill", Op::Fill },
    { "stroke", Op::Stroke },
    { "fillText", Op::FillText },
    { "strokeText", Op::StrokeText },
    { "drawImage", Op::DrawImage },
    { "putImageData", Op::PutImageData },
};

// The names bucketed by length, each bucket in table order.
constexpr size_t kMaxOpName = 17;
// The names of length n are order[start[n]] up to, but not including, order[start[n + 1]]. The
// longest length needs a closing entry as well, hence two more slots than kMaxOpName. Positions
// are bytes, which limits the table to 255 names.
struct OpIndex {
    std::array<uint8_t, kMaxOpName + 2> start {};
    std::array<uint8_t, std::size(kOpNames)> order {};
};
// Built at compile time by one pass over the table per length. "arc" is the only name of three
// letters and four names have four, so start[3] is 0, start[4] is 1 and start[5] is 5.
constexpr OpIndex kOpIndex = [] {
    OpIndex index;
    size_t at = 0;
    for (size_t len = 0; len <= kMaxOpName; ++len) {
        index.start[len] = uint8_t(at);
        for (size_t i = 0; i < std::size(kOpNames); ++i)
            if (kOpNames[i].name.size() == len) index.order[at++] = uint8_t(i);
    }
    index.start[kMaxOpName + 1] = uint8_t(at);
    return index;
}();
// A longer name would land in no bucket and never be found; the total then falls short of the
// table and the build stops.
static_assert(kOpIndex.start[kMaxOpName + 1] == std::size(kOpNames), "a name over kMaxOpName");

// The members of the commonest actions, read in one pass.
constexpr std::array<Key, 4> kRectKeys = { "x", "y", "width", "height" };
// The values come back in the order of the keys, so these lists must match the names bound to them
// in run.
constexpr std::array<Key, 2> kPointKeys = { "x", "y" };
constexpr std::array<Key, 6> kBezierKeys = { "cp1x", "cp1y", "cp2x", "cp2y", "x", "y" };

// The type named `type`: only the few names of its length are compared.
Op op_of(std::string_view type)
{
    // Without this test a long type would index past the end of start. An empty type finds an
    // empty bucket and is unknown too.
    if (type.size() > kMaxOpName) return Op::Unknown;
    for (size_t i = kOpIndex.start[type.size()]; i < kOpIndex.start[type.size() + 1]; ++i) {
        const OpName& candidate = kOpNames[kOpIndex.order[i]];
        if (candidate.name == type) return candidate.op;
    }
    return Op::Unknown;
}

} // namespace

// Accepts the pair itself or an object holding it under "pre", since callers pass both forms.
// Anything else, null included, means 1 on both axes.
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

// Decides which actions a hit test may run on a live context, so a type that draws, clips or
// changes the transform must not be listed here.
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
    // These types leave queued drawing waiting. A state type missing from the list only causes an
    // early flush, as happens with the two pattern setters, but a type that touches pixels would
    // be painted out of order if it were listed.
    return type == "setFillStyle" || type == "setStrokeStyle" || type == "setGlobalAlpha"
        || type == "save" || type == "restore" || type == "translate" || type == "rotate"
        || type == "scale" || type == "transform" || type == "setTransform"
        || type == "setComposite" || type == "setShadow" || type == "setShadow2d"
        || type == "setLineWidth" || type == "setLineCap" || type == "setLineJoin"
        || type == "setMiterLimit" || type == "setLineDash" || type == "setLineDashOffset"
        || type == "setFontSize" || type == "setTextAlign" || type == "setTextBaseline"
        || type == "setFillGradient" || type == "setStrokeGradient" || is_path_building(type);
}

// Carries out one action. One without a string type is dropped before anything is flushed.
template <class A> void run(Canvas2DContext& ctx, const A& action)
{
    const auto type_text = action.type();
    if (!type_text) return;
    const std::string_view type = *type_text;
    ContextState& st = ctx.state();
    // Queued fills are drawn before anything that could see or change their pixels; the fills,
    // strokes and clears that may join the queue draw it themselves when they cannot.
    if (ctx.has_queued_fills() && !changes_state_only(type) && type != "fillRect" && type != "fill"
        && type != "stroke" && type != "strokeRect" && type != "clearRect" && type != "fillText")
        ctx.flush_fills();
    // Only another drawImage may join queued images. In fillRect, drawImage, fillRect, the image
    // first flushes the earlier fill and the last fill then flushes the image, so the painting
    // order holds across the two queues.
    if (ctx.has_queued_images() && type != "drawImage" && !changes_state_only(type))
        ctx.flush_images();

    // The type told apart by one look-up.
    switch (op_of(type)) {
    case Op::FillRect:
    case Op::StrokeRect:
    case Op::ClearRect: {
        // The three share one reading of the members, so the type is compared again to choose the
        // call.
        const auto [x, y, w, h] = action.nums(kRectKeys, { 0.0f, 0.0f, 0.0f, 0.0f });
        if (type == "fillRect")
            ctx.fill_rect(x, y, w, h);
        else if (type == "strokeRect")
            ctx.stroke_rect(x, y, w, h);
        else
            ctx.clear_rect(x, y, w, h);
        break;
    }
    case Op::Save:
        ctx.save();
        break;
    case Op::Restore:
        ctx.restore();
        break;
    case Op::SetFillStyle:
        // Without a colour text the current style stays.
        if (const auto c = text(action, "color")) ctx.set_fill_style(*c);
        break;
    case Op::SetStrokeStyle:
        if (const auto c = text(action, "color")) ctx.set_stroke_style(*c);
        break;
    case Op::SetFillGradient:
    case Op::SetStrokeGradient:
        // A gradient that could not be built leaves the current source in place.
        if (auto g = gradient(action)) {
            if (type == "setFillGradient")
                st.fill_source = std::move(g);
            else
                st.stroke_source = std::move(g);
        }
        break;
    case Op::SetFillPattern:
        // Assigned even when empty: a pattern whose image is missing or does not load clears the
        // earlier source, unlike a failed gradient.
        st.fill_source = pattern(action);
        break;
    case Op::SetStrokePattern:
        st.stroke_source = pattern(action);
        break;
    case Op::SetLineWidth:
        if (auto w = num(action, "width")) st.line_width = *w;
        break;
    case Op::SetLineCap:
        if (const auto t = text(action, "cap")) ctx.set_line_cap(*t);
        break;
    case Op::SetLineJoin:
        if (const auto t = text(action, "join")) ctx.set_line_join(*t);
        break;
    case Op::SetMiterLimit:
        // Zero, negative and non-finite limits are ignored and the earlier limit stays.
        if (auto l = num(action, "limit"); l && std::isfinite(*l) && *l > 0) st.miter_limit = *l;
        break;
    case Op::SetLineDash: {
        // An entry that is not a number becomes -1 instead of being skipped, so the others keep
        // their places in the list. Without "segments" an empty list is set.
        std::vector<float> segments;
        if (const JsonValue* it = action.array("segments"))
            for (const JsonValue& v : *it)
                segments.push_back(v.is_number() ? float(v.get<double>()) : -1.0f);
        ctx.set_line_dash(std::move(segments));
        // The offset changes only when the action names one; a dash list alone keeps the earlier
        // offset.
        if (action.contains("offset")) {
            const float offset = num_or(action, "offset", 0);
            if (std::isfinite(offset)) st.line_dash_offset = offset;
        }
        break;
    }
    case Op::SetLineDashOffset: {
        // Here a missing offset counts as 0 and resets the stored one, unlike in setLineDash.
        const float offset = num_or(action, "offset", 0);
        if (std::isfinite(offset)) st.line_dash_offset = offset;
        break;
    }
    case Op::SetFontSize:
        if (auto sz = num(action, "size")) st.font_size = *sz;
        break;
    case Op::SetTextAlign:
        if (const auto t = text(action, "align")) ctx.set_text_align(*t);
        break;
    case Op::SetTextBaseline:
        if (const auto t = text(action, "baseline")) ctx.set_text_baseline(*t);
        break;
    case Op::SetGlobalAlpha:
        // 1.5 becomes 1 and -0.2 becomes 0. NaN is tested first because clamp would hand it back
        // unchanged.
        if (auto a = num(action, "alpha"))
            st.global_alpha = std::isnan(*a) ? 0 : std::clamp(*a, 0.0f, 1.0f);
        break;
    case Op::SetComposite: {
        // A missing "op" is not skipped: the empty name goes to parse_composite and its answer is
        // stored.
        const auto op = text(action, "op");
        st.composite = parse_composite(op ? *op : std::string_view());
        break;
    }
    case Op::SetShadow:
    case Op::SetShadow2d: {
        // Every shadow field is rewritten, so members left out go back to their defaults: an
        // action with only a blur also resets the colour and both offsets. An unreadable colour
        // gives the default one, and a negative blur becomes 0.
        const auto c = text(action, "color");
        st.shadow_color = c ? color_parse::parse_color_str(*c).value_or(Color {}) : Color {};
        st.shadow_blur = std::max(num_or(action, "blur", 0), 0.0f);
        st.shadow_offset_x = num_or(action, "offsetX", 0);
        st.shadow_offset_y = num_or(action, "offsetY", 0);
        break;
    }
    case Op::Translate:
        ctx.translate(num_or(action, "x", 0), num_or(action, "y", 0));
        break;
    case Op::Rotate:
        ctx.rotate(num_or(action, "angle", 0));
        break;
    case Op::Scale:
        // Scales fall back to 1, not 0, so naming a single axis leaves the other as it was.
        ctx.scale(num_or(action, "scaleX", 1), num_or(action, "scaleY", 1));
        break;
    case Op::Transform:
        ctx.transform_by(matrix_of(action));
        break;
    case Op::SetTransform: {
        // The pair is passed beside the matrix and not multiplied in here.
        const auto [px, py] = pre_of(action.array("pre"));
        ctx.set_transform_pre(matrix_of(action), px, py);
        break;
    }
    case Op::BeginPath:
        ctx.begin_path();
        break;
    case Op::ClosePath:
        ctx.close_path();
        break;
    case Op::MoveTo: {
        const auto [x, y] = action.nums(kPointKeys, { 0.0f, 0.0f });
        ctx.move_to(x, y);
        break;
    }
    case Op::LineTo: {
        const auto [x, y] = action.nums(kPointKeys, { 0.0f, 0.0f });
        ctx.line_to(x, y);
        break;
    }
    case Op::Rect:
        ctx.rect(num_or(action, "x", 0), num_or(action, "y", 0), num_or(action, "width", 0),
            num_or(action, "height", 0));
        break;
    case Op::Arc:
        // The direction is the first argument of arc but the last of ellipse; the two calls are
        // easy to mix up.
        ctx.arc(flag(action, "counterclockwise"), num_or(action, "x", 0), num_or(action, "y", 0),
            num_or(action, "r", 0), num_or(action, "sAngle", 0), num_or(action, "eAngle", 0));
        break;
    case Op::ArcTo:
        ctx.arc_to(num_or(action, "x1", 0), num_or(action, "y1", 0), num_or(action, "x2", 0),
            num_or(action, "y2", 0), num_or(action, "r", 0));
        break;
    case Op::Ellipse:
        ctx.ellipse(num_or(action, "x", 0), num_or(action, "y", 0), num_or(action, "rx", 0),
            num_or(action, "ry", 0), num_or(action, "rotation", 0), num_or(action, "sAngle", 0),
            num_or(action, "eAngle", 0), flag(action, "counterclockwise"));
        break;
    case Op::QuadraticCurveTo:
        ctx.quadratic_curve_to(num_or(action, "cpx", 0), num_or(action, "cpy", 0),
            num_or(action, "x", 0), num_or(action, "y", 0));
        break;
    case Op::BezierCurveTo: {
        const auto [cp1x, cp1y, cp2x, cp2y, x, y]
            = action.nums(kBezierKeys, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
        ctx.bezier_curve_to(cp1x, cp1y, cp2x, cp2y, x, y);
        break;
    }
    case Op::RoundRect: {
        // At most four radii are read; those missing or not numbers stay 0 and further ones are
        // ignored.
        float radii[4] = { 0, 0, 0, 0 };
        if (const JsonValue* it = action.array("radii"))
            for (size_t i = 0; i < 4 && i < it->size(); ++i)
                if ((*it)[i].is_number()) radii[i] = float((*it)[i].get<double>());
        ctx.round_rect(num_or(action, "x", 0), num_or(action, "y", 0), num_or(action, "width", 0),
            num_or(action, "height", 0), radii);
        break;
    }
    case Op::Clip: {
        // Only the exact word "evenodd" selects that rule; any other or no word means nonzero.
        // Fill and the hit test read it the same way.
        const auto rule = text(action, "rule");
        ctx.clip(!(rule && *rule == "evenodd"));
        break;
    }
    case Op::Fill: {
        const auto rule = text(action, "rule");
        ctx.fill(!(rule && *rule == "evenodd"));
        break;
    }
    case Op::Stroke:
        ctx.stroke();
        break;
    case Op::FillText:
    case Op::StrokeText: {
        // Both text actions share this call and differ in its last argument. The maximum width
        // stays optional, so leaving it out is distinct from giving 0.
        const auto t = text(action, "text");
        ctx.fill_text(t ? *t : std::string_view(), num_or(action, "x", 0), num_or(action, "y", 0),
            num(action, "maxWidth"), type == "strokeText");
        break;
    }
    case Op::DrawImage:
        draw_image_cmd(ctx, action);
        break;
    case Op::PutImageData: {
        const auto b64 = text(action, "b64");
        // Missing or malformed data changes no pixels of its own, though drawing queued earlier
        // has already been flushed by now.
        if (!b64) return;
        auto bytes = b64_decode(*b64);
        if (!bytes) return;
        const auto [px, py] = pre_of(action.array("pre"));
        // The sizes arrive as floats that may be negative or too large for 32 bits, and a plain
        // cast of such values is undefined.
        ctx.put_image_data(*bytes, saturate_cast<uint32_t>(double(num_or(action, "w", 0))),
            saturate_cast<uint32_t>(double(num_or(action, "h", 0))), num_or(action, "dx", 0),
            num_or(action, "dy", 0), px, py);
        break;
    }
    // Ignored without an error, so one unknown action does not stop those after it.
    case Op::Unknown:
        break;
    }
}

} // namespace

// Values that are not objects are skipped, so the reader's look-ups run on objects only.
void run_command(Canvas2DContext& ctx, const JsonValue& action)
{
    if (action.is_object()) run(ctx, TreeAction(action));
}

// A tree index of 0 or more names the parsed form of the element; a negative one means its members
// lie flat in the batch. The index must be below the number of elements, as it is not checked.
void run_action(Canvas2DContext& ctx, const batch_json::Batch& batch, size_t index)
{
    const batch_json::Batch::Element& e = batch.elements[index];
    if (e.tree >= 0)
        run_command(ctx, batch.trees[size_t(e.tree)]);
    else
        run(ctx, FlatAction(batch, e));
}

// Answers false for a query that does not parse or is not an object.
bool hit_test_json(Canvas2DContext& ctx, std::string_view query_text)
{
    auto parsed = json::parse(query_text);
    if (parsed.is_error() || !parsed.value().is_object()) return false;
    const JsonValue& value = parsed.value();
    const TreeAction query(value);
    const auto [sx, sy] = pre(value);
    // The point is scaled by the query's ratio before the test: x 10 with a "pre" of [2, 2] is
    // tested at 20.
    const float x = num_or(query, "x", 0) * sx, y = num_or(query, "y", 0) * sy;
    const bool stroke = flag(query, "stroke");
    const auto rule = text(query, "rule");
    const bool nonzero = !(rule && *rule == "evenodd");
    const JsonValue* path_it = query.array("path");
    // Without a path of its own the query is tested against the context's current path, which
    // stays untouched.
    if (!path_it) return ctx.is_point_in_path(x, y, nonzero, stroke);
    // A separate path is built in place of the current one and put back afterwards; only
    // path-building actions run, so the canvas is never drawn on.
    auto saved = ctx.path();
    // The saved path is a copy, so clearing the current one does not affect it.
    ctx.begin_path();
    for (const JsonValue& action : *path_it) {
        const auto type = action.is_object() ? TreeAction(action).text("type") : std::nullopt;
        // Other actions in the list are skipped. Those that run leave queued drawing where it is,
        // as path building counts as a change of state only.
        if (type && is_path_building(*type)) run_command(ctx, action);
    }
    const bool inside = ctx.is_point_in_path(x, y, nonzero, stroke);
    // Nothing returns between begin_path and this line; an early exit added there would leave the
    // script's own path lost.
    ctx.set_path(std::move(saved));
    return inside;
}

} // namespace zrv::components::canvas::commands
