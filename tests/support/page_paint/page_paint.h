#pragma once

#include "engine/base/result.h"
#include "engine/canvas/canvas.h"
#include "tests/support/page_dump/page_dump.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zrv::wxml_renderer {
class WxmlRenderer;
}
namespace zrv::interaction {
class InteractionManager;
}

// Paints fixture page folders the way the screen shows them: the page layer painted at a
// scroll offset, its viewport band cut out and the fixed layer composed over it. A folder's
// `scroll_views.json` ({"id": [x, y], ...}) scrolls those scroll-views before each frame, as
// a finger would have left them; its `swipers.json` ({"id": {"drag": 0.25, ...}}) holds those
// swipers dragged by that share of an item from their current one. Test support; one thread.
namespace zrv::page_paint {

struct Options {
    std::filesystem::path folder;
    float width = 375; // logical px
    float height = 667;
    float scale = 2;
    std::vector<float> offsets { 0 }; // page scroll offsets, logical px
    // Runs before each frame is painted (scripted taps, typing, scroll-view scrolls).
    std::function<void(wxml_renderer::WxmlRenderer&, float scroll)> before_frame;
    bool text = true; // false paints text transparent (box-only comparisons)
};

// One loaded page and its renderer, laid out.
struct ScrollViewOffset {
    std::string key; // the view's identity (its id)
    // Logical px; x moves a horizontal view or the x axis of a two-axis one. A negative y
    // pulls a vertical view down past its top, as a finger holds it.
    float x = 0, y = 0;
};

struct SwiperDrag {
    std::string key; // the swiper's id
    float items = 0; // how far it is dragged forwards, in items
};

struct PaintedPage {
    page_dump::Page page;
    std::unique_ptr<wxml_renderer::WxmlRenderer> renderer;
    float content_height = 0; // logical px
    std::vector<ScrollViewOffset> scroll_views;
    std::vector<SwiperDrag> swipers;
    bool dragged = false; // the swipers are held by their drags
    std::uintptr_t swiper_owner = 0; // this page's own swiper states
    // The page's interaction state, when scroll-views are scrolled.
    std::shared_ptr<interaction::InteractionManager> interaction;
};

[[nodiscard]] Result<PaintedPage> load(const Options& options);

// The viewport at one scroll offset, held within the page's scroll range: page band plus
// fixed layer over it, on the page's background.
[[nodiscard]] Result<Canvas> paint_frame(PaintedPage& page, const Options& options, float scroll);

// Every offset of the options, in order.
[[nodiscard]] Result<std::vector<Canvas>> paint_folder(const Options& options);

} // namespace zrv::page_paint
