#pragma once

#include "engine/canvas/canvas.h"
#include "engine/gfx/geometry.h"
#include "engine/json/forward.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The capsule: the pill-shaped button group at the top right (by default "menu" and "close",
// or up to four buttons of the host's choosing). Geometry, drawing, hit testing and press
// tracking. Engine thread (or the host's thread for its own capsule handle).
namespace zrv::chrome {

// A button picture, at most 128 x 128, straight-alpha RGBA8.
struct CapsuleIcon {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> rgba;
    bool tint { true };

    // A host path (a "file://" prefix is dropped); none with a warning when it cannot be read.
    [[nodiscard]] static std::optional<std::shared_ptr<const CapsuleIcon>> load(
        const std::string& path, bool tint);
    // Scales a decoded picture down to fit 128 x 128 (linear filter).
    [[nodiscard]] static CapsuleIcon fitted(
        uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, bool tint);
    void draw(Canvas& canvas, Color color, float cx, float cy, float scale) const;
};

struct CapsuleButtonSpec {
    std::string id;
    std::optional<std::string> icon;
    bool tint { true };
    bool operator==(const CapsuleButtonSpec&) const = default;
};

enum class GlyphKind { Menu, Close, Icon, Blank };
struct Glyph {
    GlyphKind kind { GlyphKind::Blank };
    std::shared_ptr<const CapsuleIcon> icon;
};

struct Segment {
    std::string id;
    std::shared_ptr<const CapsuleIcon> icon;
    [[nodiscard]] Glyph glyph() const;
};

namespace capsule {

inline constexpr size_t kMaxButtons = 4;

[[nodiscard]] Rect rect_for(const JsonValue& info, size_t segments);
[[nodiscard]] Rect rect(const JsonValue& info);
[[nodiscard]] float width_for(size_t segments);
[[nodiscard]] float top_gap(std::string_view platform);
[[nodiscard]] std::optional<size_t> segment_at(const Rect& r, size_t n, float x, float y);
[[nodiscard]] std::optional<size_t> half_at(const Rect& r, float x, float y);
void draw_segments(Canvas& canvas, const Rect& r, bool dark, const std::vector<Glyph>& glyphs,
    std::optional<size_t> pressed, float scale);
void draw(
    Canvas& canvas, const Rect& r, bool dark, std::optional<size_t> pressed_half, float scale);
void disc(Canvas& canvas, Color color, float cx, float cy, float radius);

} // namespace capsule

namespace capsule_buttons {
// At most four specs; empty or repeated ids are dropped with a warning. `warnings` receives the
// lines written to standard error.
[[nodiscard]] std::vector<CapsuleButtonSpec> parse(
    const JsonValue* value, std::vector<std::string>* warnings = nullptr);
[[nodiscard]] std::vector<Segment> build(const std::vector<CapsuleButtonSpec>& specs);
} // namespace capsule_buttons

// A capsule with press, drag and release handling.
class CapsulePad {
public:
    explicit CapsulePad(const std::vector<CapsuleButtonSpec>& specs);
    explicit CapsulePad(std::vector<Segment> segments);

    bool press(const Rect& r, float x, float y);
    [[nodiscard]] std::optional<bool> drag(const Rect& r, float x, float y);
    [[nodiscard]] std::optional<size_t> pressed() const;
    [[nodiscard]] std::optional<std::string> release(const Rect& r, float x, float y);
    void draw(
        Canvas& canvas, const Rect& r, bool dark, std::optional<size_t> pressed, float scale) const;
    [[nodiscard]] size_t count() const { return m_segments.empty() ? 2 : m_segments.size(); }
    [[nodiscard]] const std::vector<Segment>& segments() const { return m_segments; }

private:
    std::optional<size_t> m_pressing;
    std::vector<Segment> m_segments;
    bool m_inside { false };
};

} // namespace zrv::chrome
