#pragma once

// The pieces of the 2D dispatcher: operand reading, the CPU interpreter, text and image ops.
// Internal to the game canvas natives; engine thread only.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/spidermonkey.h"

namespace zrv::game::image {
class ImageStore;
struct Decoded;
} // namespace zrv::game::image

namespace zrv::components::canvas {
struct Backing;
}

namespace zrv::game::canvas {

class GameCanvases;
struct Slot;

// The op codes of "__game_2d", shared with the JavaScript context.
enum Op : int32_t {
    kFillRect = 1,
    kStrokeRect = 2,
    kClearRect = 3,
    kBeginPath = 4,
    kClosePath = 5,
    kMoveTo = 6,
    kLineTo = 7,
    kArc = 8,
    kRect = 9,
    kQuadTo = 10,
    kBezierTo = 11,
    kArcTo = 12,
    kEllipse = 13,
    kFill = 14,
    kStroke = 15,
    kClip = 16,
    kSave = 17,
    kRestore = 18,
    kTranslate = 19,
    kRotate = 20,
    kScale = 21,
    kSetTransform = 22,
    kTransform = 23,
    kResetTransform = 24,
    kFillText = 25,
    kStrokeText = 26,
    kMeasureText = 27,
    kFillStyle = 30,
    kStrokeStyle = 31,
    kLineWidth = 32,
    kGlobalAlpha = 33,
    kFont = 34,
    kTextAlign = 35,
    kTextBaseline = 36,
    kLineCap = 37,
    kLineJoin = 38,
    kMiterLimit = 39,
    kLineDash = 40,
    kLineDashOffset = 41,
    kShadow = 42,
    kComposite = 43,
    kGradient = 44,
    kGetImageData = 45,
    kPutImageData = 46,
    kDrawImage = 47,
    kPattern = 48,
    kPointInPath = 49,
    kPointInStroke = 50,
    kColorCheck = 51,
};

// Whether an op changes pixels (and so counts as a write of its canvas).
[[nodiscard]] inline bool writes_pixels(int32_t op)
{
    return op == kFillRect || op == kStrokeRect || op == kClearRect || op == kFill || op == kStroke
        || op == kFillText || op == kStrokeText || op == kPutImageData || op == kDrawImage;
}

// The operands of one call, read by the conventions every op shares: numbers where geometry
// is read (anything else NaN), texts (anything else empty), flags (only the boolean true).
class Operands {
public:
    Operands(JSContext* cx, std::span<const JS::Value> values)
        : m_cx(cx)
        , m_values(values)
    {
    }
    [[nodiscard]] size_t size() const { return m_values.size(); }
    [[nodiscard]] JSContext* cx() const { return m_cx; }
    [[nodiscard]] const JS::Value& at(size_t i) const { return m_values[i]; }
    [[nodiscard]] double number(size_t i) const
    {
        return i < m_values.size() && m_values[i].isNumber() ? m_values[i].toNumber() : NAN;
    }
    [[nodiscard]] float geom(size_t i) const { return float(number(i)); }
    [[nodiscard]] bool is_string(size_t i) const
    {
        return i < m_values.size() && m_values[i].isString();
    }
    [[nodiscard]] bool flag(size_t i) const
    {
        return i < m_values.size() && m_values[i].isBoolean() && m_values[i].toBoolean();
    }
    // A switch that is on by default: only the boolean false turns it off.
    [[nodiscard]] bool unless_false(size_t i) const
    {
        return !(i < m_values.size() && m_values[i].isBoolean() && !m_values[i].toBoolean());
    }
    // Number -> 32-bit float -> unsigned 32-bit, truncating; anything else 0.
    [[nodiscard]] uint32_t index(size_t i) const;
    // The UTF-8 text of a string operand; the empty text otherwise (and when the engine runs
    // out of memory converting it).
    [[nodiscard]] std::string text(size_t i) const;
    // True when each of the first n operands from `from` is finite as a 32-bit float.
    [[nodiscard]] bool finite(size_t from, size_t n) const
    {
        for (size_t i = from; i < from + n; ++i)
            if (!std::isfinite(geom(i))) return false;
        return true;
    }

private:
    JSContext* m_cx;
    std::span<const JS::Value> m_values;
};

// The CPU interpreter of every op but the text and image ops. Sets rval; an error leaves a
// JavaScript exception pending.
Result<void> op_2d(Slot& slot, int32_t op, const Operands& in, JS::MutableHandleValue rval);

// Ops 25, 26, 27 and 34.
Result<void> text_op(Slot& slot, int32_t op, const Operands& in, JS::MutableHandleValue rval);
// The advance of a text in the slot's font, as measureText answers its width.
[[nodiscard]] float text_advance(const Slot& slot, const std::string& text);

// The pixels a drawImage or a pattern reads.
struct SharedPixels {
    std::shared_ptr<const std::vector<uint8_t>> rgba;
    uint32_t width { 0 };
    uint32_t height { 0 };
    // The decoded game image these pixels are, when they are one: its row spans drive 1:1
    // draws.
    std::shared_ptr<const image::Decoded> image;
};
struct CanvasSource {
    std::shared_ptr<components::canvas::Backing> backing;
    uint32_t width { 0 };
    uint32_t height { 0 };
};
using ImgSource = std::variant<SharedPixels, CanvasSource>;

// Kind 1 a decoded game image, kind 2 another canvas (a copy when it is the target itself).
[[nodiscard]] std::optional<ImgSource> source(
    GameCanvases& canvases, image::ImageStore* images, uint32_t kind, uint32_t id, uint32_t target);
void draw_image(Slot& target, const ImgSource& src, const Operands& in);
[[nodiscard]] bool set_pattern(
    Slot& target, const ImgSource& src, std::optional<std::string> repetition, bool stroke);

} // namespace zrv::game::canvas
