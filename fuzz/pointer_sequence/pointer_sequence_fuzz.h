#pragma once

#include "engine/host/mini_engine.h"
#include "tests/support/temp_package.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace zrv::fuzz {

// A page with something of every kind to drag: a panel that catches touchmove, a nested
// scroll-view holding another, a two-axis scroll-view, a slider and a long-press area; a
// second page to navigate to. The engine is made with it and goes before its folder.
struct PointerPage {
    zrv::test_support::TempPackage package { {
        { "app.json", R"({"pages":["pages/a/a","pages/b/b"]})" },
        { "app.js", "App({});" },
        { "pages/a/a.wxml",
            R"(<view class="panel" catchtouchmove="h" bindtap="h"></view>)"
            R"(<scroll-view class="list" scroll-y type="nested"><view class="tall"></view>)"
            R"(<scroll-view class="list" scroll-y><view class="tall" bindtouchmove="h"></view></scroll-view></scroll-view>)"
            R"(<scroll-view class="list" scroll-x scroll-y><view class="wide"></view></scroll-view>)"
            R"(<slider bindchanging="h" bindchange="h"/><view class="tall" bindlongpress="h"></view>)" },
        { "pages/a/a.wxss",
            ".panel { height: 80px; } .list { height: 150px; } .tall { height: 900px; } "
            ".wide { width: 900px; height: 600px; }" },
        { "pages/a/a.js", "Page({ h() {} });" },
        { "pages/b/b.wxml", "<view>b</view>" },
        { "pages/b/b.js", "Page({});" },
    } };
    std::unique_ptr<host::MiniEngine> engine;
    std::uint64_t now = 1000;

    PointerPage()
    {
        auto made = host::MiniEngine::new_with_options(package.root(), package.data(), 375, 667,
            backend::HostEnv {},
            ZRV_MUST(host::EngineOptions::from_json(R"({"navigationBar":true})")), 2);
        ZRV_VERIFY(made.is_ok());
        engine = made.release_value();
        ZRV_VERIFY(engine->launch(std::nullopt).is_ok());
        (void)engine->pump(now);
    }
    ~PointerPage() { engine.reset(); }
};

// One fuzz input: a sequence of pointer, second-pointer, wheel, pump and navigation calls,
// each an opcode byte and two raw floats (non-numbers and huge values included), on the page
// above, from where the last input left it. Nothing crashes, a press keeps its owner (navigation
// bar, chrome, tab bar zone) to its end, a drag's target only goes from undecided to one kind, from
// area to area or from area to the page, and every scroll offset stays finite. Shared by the
// libFuzzer target and the replay test.
inline bool pointer_sequence_holds(PointerPage& page, const std::uint8_t* data, std::size_t size)
{
    host::MiniEngine& e = *page.engine;
    std::uint64_t& now = page.now;
    e.pointer_cancel();
    (void)e.pump(now += 16);
    using Kind = host::input::GestureTarget::Kind;
    auto allowed = [](Kind from, Kind to) {
        return from == to || from == Kind::Undecided || (from == Kind::Area && to == Kind::Page);
    };
    bool down = false, navbar = false, chrome = false, tab_zone = false;
    Kind last = Kind::Undecided;
    for (std::size_t at = 0; at + 9 <= size; at += 9) {
        float x = 0, y = 0;
        std::memcpy(&x, data + at + 1, sizeof x);
        std::memcpy(&y, data + at + 5, sizeof y);
        switch (data[at] % 12) {
        case 0:
            e.pointer_down(x, y);
            down = true;
            last = Kind::Undecided;
            navbar = e.press_state().navbar;
            chrome = e.press_state().chrome;
            tab_zone = e.press_state().tab_zone;
            break;
        case 1:
        case 2:
        case 3:
            e.pointer_move(x, y);
            break;
        case 4:
            e.pointer_move_at(x, y, double(now) - std::fmod(std::fabs(double(y)), 50.0));
            break;
        case 5:
            e.pointer_move_at(x, y, double(y));
            break;
        case 6:
            e.pointer_up(x, y);
            down = false;
            break;
        case 7:
            e.pointer_cancel();
            down = false;
            break;
        case 8:
            (void)e.pointer2(std::int32_t(data[at] / 12 % 5) - 1, x, y);
            break;
        case 9:
            e.wheel(data[at] / 12 % 2 == 0, y);
            break;
        case 10:
            now += 16 + data[at] % 200;
            (void)e.pump(now);
            break;
        default:
            if (data[at] / 12 % 8 == 0) (void)e.eval("wx.navigateTo({ url: '/pages/b/b' }), 1");
            if (data[at] / 12 % 8 == 1) (void)e.eval("wx.navigateBack(), 1");
            break;
        }
        const auto& press = e.press_state();
        if (down) {
            if (press.navbar != navbar || press.chrome != chrome || press.tab_zone != tab_zone)
                return false;
            if (press.gesture) {
                const Kind kind = press.gesture->target.kind;
                if (!allowed(last, kind)) return false;
                last = kind;
            }
        }
        if (!std::isfinite(e.scroll().offset)) return false;
        for (const auto& [key, c] : e.interaction().scroll_controllers())
            if (!std::isfinite(c.offset)) return false;
    }
    return true;
}

} // namespace zrv::fuzz
