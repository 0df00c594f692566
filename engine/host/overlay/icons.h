#pragma once

#include "engine/host/overlay/draw.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::overlay {

// A decoded straight-alpha RGBA8 image, shared read-only with the picture caches.
struct IconImage {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::shared_ptr<const std::vector<uint8_t>> pixels;
    uint64_t generation { 0 };

    [[nodiscard]] std::span<const uint8_t> rgba() const
    {
        return pixels ? std::span<const uint8_t>(*pixels) : std::span<const uint8_t> {};
    }
};

// Loads the images overlays show by a resource path.
class IconLoader {
public:
    virtual ~IconLoader() = default;
    [[nodiscard]] virtual std::optional<IconImage> load_image(std::string_view path) const = 0;
};

// Icons are never larger than this; bigger pictures are refused.
inline constexpr uint64_t kMaxIconPixels = 4096ull * 4096ull;

// The image components' picture loader: package and "wxfile://" paths resolved and cached as
// for <image> (a path never reaches outside the package or the file system's root); none
// for network addresses, until the picture is there, and for pictures above kMaxIconPixels.
class PictureIconLoader final : public IconLoader {
public:
    [[nodiscard]] std::optional<IconImage> load_image(std::string_view path) const override;
};

// Decodes picture bytes of any supported format; none when malformed or when the header
// announces more than kMaxIconPixels (checked before anything is allocated).
[[nodiscard]] std::optional<IconImage> decode_icon(std::span<const uint8_t> bytes);

// The loader of this thread; without one set, the picture loader.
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
