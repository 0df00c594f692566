#include "engine/canvas/canvas.h"
#include "engine/renderer/components/icon.h"
#include "engine/renderer/components/icon_data.h"
#include "engine/renderer/components/registry.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace zrv::components {
namespace {

constexpr int kSize = 48;

// Alpha of librsvg's rendering of the icon's markup, filled black, into a kSize square.
std::vector<int> reference_alpha(const std::string& markup)
{
    std::vector<int> alpha(kSize * kSize, -1);
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(
        reinterpret_cast<const guint8*>(markup.data()), markup.size(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return alpha;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport { 0, 0, kSize, kSize };
    if (rsvg_handle_render_document(handle, cr, &viewport, &error)) {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                std::uint32_t word;
                std::memcpy(&word, data + y * stride + x * 4, 4);
                alpha[y * kSize + x] = static_cast<int>(word >> 24);
            }
    }
    if (error) g_error_free(error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return alpha;
}

std::vector<int> our_alpha(std::string_view type)
{
    auto canvas = Canvas::create(kSize, kSize).value();
    RenderNode node;
    node.tag = "icon";
    node.text = std::string(type);
    node.style.color = Color::rgba(0, 0, 0);
    const registry::DrawCtx ctx { &node, &canvas, nullptr, 0, 0, kSize, kSize, 1 };
    IconComponent::draw(ctx);
    std::vector<int> alpha(kSize * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            alpha[y * kSize + x] = canvas.color_at(x, y).a;
    return alpha;
}

TEST(IconReference, MatchesLibrsvgRendering)
{
    // Every type of the exported table, drawn by us and by librsvg from the same markup:
    // at most 1 % of the pixels may differ by more than 24 in coverage.
    const std::string table = icon_data::icon_svg_js_table();
    int checked = 0;
    for (size_t at = 0; (at = table.find("\n  \"", at)) != std::string::npos; ++at) {
        const size_t start = at + 4;
        const std::string type = table.substr(start, table.find('"', start) - start);
        SCOPED_TRACE(type);
        const std::vector<int> theirs = reference_alpha(icon_data::icon_svg_markup(type));
        ASSERT_NE(theirs[0], -1) << "librsvg could not render the markup";
        const std::vector<int> ours = our_alpha(type);
        int inked = 0, apart = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            inked += theirs[i] > 0;
            apart += std::abs(ours[i] - theirs[i]) > 24;
        }
        EXPECT_GT(inked, 20);
        EXPECT_LE(apart, kSize * kSize / 100);
        ++checked;
    }
    EXPECT_EQ(checked, 51);
}

} // namespace
} // namespace zrv::components
