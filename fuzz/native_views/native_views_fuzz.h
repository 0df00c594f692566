#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "engine/base/utf8.h"
#include "engine/host/mini_engine.h"
#include "engine/host/native_views/covers.h"
#include "engine/host/native_views/host_views.h"
#include "engine/json/json.h"

namespace zrv::fuzz {

// One fuzz input for what hosts and pages hand the native views. The first byte picks:
//   0  a web view's source and base folder (split at the first NUL): the URL handed to the
//      host is empty, an http(s) address unchanged, or a file the finder knows (with the
//      source's query kept), and always UTF-8;
//   1  a native-view event (key, name and payload JSON split at NULs) into a running engine
//      whose page holds a web view and a map: nothing crashes, the answer is 0 or 1, and no
//      view ever keeps more messages than its limit;
//   2  covers and a view from the bytes as floats: the clip lies inside the area (or is
//      empty) and every hole inside the clip.
// Shared by the libFuzzer target and the corpus replay test.
inline std::pair<std::string_view, std::string_view> split(std::string_view text)
{
    const size_t cut = text.find('\0');
    if (cut == std::string_view::npos) return { text, {} };
    return { text.substr(0, cut), text.substr(cut + 1) };
}

inline bool view_url_holds(std::string_view rest)
{
    const auto [src, base] = split(rest);
    const host::engine_host_views::FileFinder finder
        = [](std::string_view path) -> std::optional<std::string> {
        if (path == "pages/doc/help.html" || path == "help.html") return "/pkg/help.html";
        return std::nullopt;
    };
    const std::string url = host::engine_host_views::web_view_url(src, base, finder);
    if (!utf8::is_valid(url)) return false;
    if (url.empty() || url.starts_with("/pkg/help.html")) return true;
    // Anything else handed over is a web address, exactly as written.
    std::string scheme;
    for (char c : url.substr(0, 8))
        scheme += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    std::string_view trimmed = src;
    while (!trimmed.empty() && std::strchr(" \t\r\n\f\v", trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::strchr(" \t\r\n\f\v", trimmed.back()))
        trimmed.remove_suffix(1);
    return (scheme.starts_with("http://") || scheme.starts_with("https://")) && url == trimmed;
}

struct ViewsEngine {
    std::filesystem::path root;
    std::unique_ptr<host::MiniEngine> engine;
};

inline ViewsEngine& views_engine()
{
    static ViewsEngine* e = [] {
        auto* v = new ViewsEngine;
        v->root = std::filesystem::temp_directory_path()
            / ("zrv-fuzz-views-" + std::to_string(::getpid()));
        std::filesystem::create_directories(v->root / "app/pages/a");
        std::filesystem::create_directories(v->root / "app/pages/b");
        std::filesystem::create_directories(v->root / "data");
        std::ofstream(v->root / "app/app.json") << R"({"pages":["pages/b/b","pages/a/a"]})";
        std::ofstream(v->root / "app/app.js") << "App({});";
        std::ofstream(v->root / "app/pages/b/b.js") << "Page({});";
        std::ofstream(v->root / "app/pages/b/b.wxml") << "<view>b</view>";
        std::ofstream(v->root / "app/pages/a/a.js")
            << "Page({ onMsg(e) { globalThis.__got = e.detail; }, onTap() {} });";
        std::ofstream(v->root / "app/pages/a/a.wxml")
            << R"(<web-view id="wv" src="https://example.com/" bindmessage="onMsg" bindload="onTap"/>)"
               R"(<map id="m" bindmarkertap="onTap" data-x="1"/><camera id="c" binderror="onTap"/>)";
        auto made = host::MiniEngine::new_with_options(v->root / "app", v->root / "data", 375, 667,
            backend::HostEnv {},
            host::EngineOptions::from_json(
                R"({"nativeComponents":["web-view","map"],"sameLayer":["camera"]})")
                .release_value(),
            2);
        if (made.is_ok()) {
            v->engine = made.release_value();
            (void)v->engine->launch("pages/a/a");
            (void)v->engine->pump_ex(1000);
            while (v->engine->poll_event()) { }
        }
        return v;
    }();
    return *e;
}

inline bool event_holds(std::string_view rest)
{
    host::MiniEngine* e = views_engine().engine.get();
    if (!e) return false;
    const auto [key, tail] = split(rest);
    const auto [name, payload] = split(tail);
    JsonValue detail = JsonValue::object();
    if (auto parsed = json::parse(payload); parsed.is_ok()) detail = parsed.release_value();
    if (!utf8::is_valid(key) || !utf8::is_valid(name)) return true; // the C entry refuses them
    // Navigation a message may ask for is not followed: the page stays for the next input.
    const int32_t answer = e->dispatch_native_view_event(key, name, detail);
    (void)e->eval("globalThis.__pendingNavigation = null, 0");
    while (e->poll_event()) { }
    for (const auto& pending : e->webview_messages().items())
        if (pending.data.size() > host::engine_webview::kMaxMessages) return false;
    return answer == 0 || answer == 1;
}

inline float float_at(std::string_view bytes, size_t index)
{
    float v = 0;
    if (bytes.size() >= (index + 1) * 4) std::memcpy(&v, bytes.data() + index * 4, 4);
    return v;
}

inline bool inside(const Rect& inner, const Rect& outer)
{
    constexpr float e = 0.02f;
    return inner.x >= outer.x - e && inner.y >= outer.y - e && inner.right() <= outer.right() + e
        && inner.bottom() <= outer.bottom() + e;
}

inline bool covers_hold(std::string_view bytes)
{
    auto rect = [&](size_t at) {
        return Rect { float_at(bytes, at), float_at(bytes, at + 1), float_at(bytes, at + 2),
            float_at(bytes, at + 3) };
    };
    host::native_views::Covers covers;
    const Rect view = rect(0);
    const Rect area { 0, 64, 375, 603 };
    for (size_t i = 4; (i + 4) * 4 <= bytes.size() && covers.always.size() < 16; i += 4)
        ((i / 4) % 2 ? covers.always : covers.scrolling).push_back(rect(i));
    const auto seen = covers.visibility(view, area, false);
    const bool finite_view = std::isfinite(view.x) && std::isfinite(view.y)
        && std::isfinite(view.width) && std::isfinite(view.height);
    if (finite_view && seen.clip.width > 0 && !inside(seen.clip, area)) return false;
    for (const Rect& hole : seen.holes)
        if (!inside(hole, seen.clip)) return false;
    const auto moved = seen.shifted(float_at(bytes, 4), 375);
    for (const Rect& hole : moved.holes)
        if (!inside(hole, moved.clip)) return false;
    return true;
}

inline bool native_views_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        return view_url_holds(rest);
    case 1:
        return event_holds(rest);
    default:
        return covers_hold(rest);
    }
}

} // namespace zrv::fuzz
