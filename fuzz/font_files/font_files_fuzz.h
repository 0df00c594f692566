#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/text/face.h"
#include "engine/text/faces.h"
#include "engine/text/load.h"
#include "engine/text/shaping.h"
#include "engine/text/text_renderer.h"

namespace zrv::fuzz {

// One fuzz input for font files, which programs bring in their packages or download: the
// format check, loading every face the file claims (up to a few), mapping, measuring and
// rasterising characters of several scripts, and shaping never crash or hang, and every raster
// holds exactly width × height bytes. Shared by the libFuzzer target and the corpus replay test.
inline bool font_file_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> copy(data, data + size);
    (void)text::faces::check_format(copy);
    const auto bytes = text::FontBytes::from_vector(copy);
    (void)text::shaping::maps_beh(*bytes);
    if (auto shaper = text::ShapeFont::create(bytes); shaper.is_ok())
        (void)shaper.value()->width("كتاب abc", 17.5f, 1);

    auto first = text::Face::load(bytes, 0);
    if (first.is_error()) return true;
    const std::uint32_t faces = std::min<std::uint32_t>(first.value()->face_count(), 4);
    for (std::uint32_t index = 0; index < faces; ++index) {
        auto face = index == 0 ? std::move(first) : text::Face::load(bytes, index);
        if (face.is_error()) continue;
        const auto& f = *face.value();
        for (const char32_t ch : { U'A', U'g', U'中', U'ب', U'😀', char32_t(0xFFFF) }) {
            const std::uint32_t glyph = f.glyph_index(ch);
            (void)f.advance(glyph, 16);
            for (const float px : { 9.5f, 40.0f }) {
                const auto raster = f.rasterise(glyph, px);
                const std::size_t expected
                    = std::size_t(raster.metrics.width) * raster.metrics.height;
                if (raster.coverage && raster.coverage->size() != expected) return false;
            }
        }
        const auto renderer = text::TextRenderer::with_main_font(face.release_value());
        (void)renderer->measure_text_weighted_uncached("Ag 中文 😀", 15.25f, false, 0.5f);
        (void)renderer->ink_bounds("Ag", 21, false);
    }
    return true;
}

} // namespace zrv::fuzz
