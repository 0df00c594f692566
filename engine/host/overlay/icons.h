#pragma once

#include "engine/host/overlay/draw.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::overlay {

// A decoded straight-alpha RGBA8 image.
struct IconImage {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> rgba;
};

// Loads the images overlays show by a resource path. Paths from the package or from scripts
// resolve inside the package root and never outside it. Until the image components' loader
// lands, a PNG reader over that root serves (sizes are checked before allocating).
class IconLoader {
public:
    virtual ~IconLoader() = default;
    [[nodiscard]] virtual std::optional<IconImage> load_image(std::string_view path) const = 0;
};

// PNG files inside `root` (no absolute paths, no "..", no symlink leaving the root).
class PackageIconLoader final : public IconLoader {
public:
    explicit PackageIconLoader(std::string root);
    [[nodiscard]] std::optional<IconImage> load_image(std::string_view path) const override;
    // The real file a package path names, or none when it would leave the root.
    [[nodiscard]] std::optional<std::string> resolve(std::string_view path) const;

private:
    std::string m_root;
};

// Decodes PNG bytes; none for larger than kMaxIconPixels or malformed data.
inline constexpr uint64_t kMaxIconPixels = 4096ull * 4096ull;
[[nodiscard]] std::optional<IconImage> decode_png(std::span<const uint8_t> bytes);

// The loader of this thread (none: nothing loads).
void set_icon_loader(const IconLoader* loader);
[[nodiscard]] const IconLoader* icon_loader();

namespace icons {

enum class Glyph { Success, Error };

void draw_glyph(const Target& t, Glyph glyph, const Rect& rect, uint32_t color);
void draw_image(const Target& t, std::string_view path, const Rect& rect);
void draw_image_pixels(const Target& t, const IconImage& image, const Rect& rect);
void draw_spinner(const Target& t, uint32_t step, uint32_t color, float cx, float cy,
    float diameter, float stroke);
[[nodiscard]] uint32_t spinner_step(double seconds);
// The coverage mask of a glyph at a side (cached per thread).
[[nodiscard]] std::shared_ptr<const std::vector<uint8_t>> glyph_mask(Glyph glyph, uint32_t side);

} // namespace icons

} // namespace zrv::overlay
