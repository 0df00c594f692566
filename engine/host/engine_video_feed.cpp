/*
 * Tells the host which videos the page shows, and tells the painter and compositor what to redraw
 * as videos change. Videos are found by querying the rendered page and are matched across calls by
 * their feed key. Sync and PaintWatch carry the memory between calls: each function compares the
 * present state with what is stored there, then overwrites it, so the caller must keep the same
 * objects from frame to frame. Playback state comes from the host's feed when the host plays
 * videos, otherwise from the engine's own players. The compositor reaches full-screen and
 * picture-in-picture drawing through one shared adapter.
 */
#include "engine/host/engine_video_feed.h"

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"
#include "engine/compositor/frame/frame_layers.h"
#include "engine/host/native_views/host_views.h"
#include "engine/host/services/selector_query.h"
#include "engine/json/json.h"
#include "engine/renderer/components/pip/pip.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/components/video/players.h"
#include "engine/renderer/components/video/ui.h"
#include "engine/renderer/components/video/video_component.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::host::engine_video_feed {

namespace feed = components::video::host_feed;

components::AttrMap live_feed_attrs(const components::AttrMap& attrs)
{
    components::AttrMap out = attrs;
    // The views point into `attrs`, not `out`, so writing to `out` cannot invalidate them. A
    // missing attribute reads as empty and takes the default. Matching is case-sensitive after
    // trimming: " fillCrop " gives "cover", "fillcrop" gives "contain".
    auto trimmed = [&](const char* name) {
        auto it = attrs.find(name);
        return it == attrs.end() ? std::string_view() : ascii::trim(it->second);
    };
    out["object-fit"] = trimmed("object-fit") == "fillCrop" ? "cover" : "contain";
    out["loop"] = "false";
    const std::string_view orientation = trimmed("orientation");
    out["orientation"]
        = orientation == "horizontal" ? std::string("horizontal") : std::string("vertical");
    const std::string_view mode = trimmed("mode");
    out["mode"] = mode == "RTC" ? std::string("RTC") : std::string("live");
    return out;
}

// Two checks hold back needless events: the generation pair avoids the page query, and the written
// text avoids a send when a new layout yields the same list.
std::optional<JsonValue> videos_event(Sync& sync, const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, std::string_view route, float dpr,
    float surface_w, float surface_h)
{
    namespace fs = components::video::fullscreen;
    const std::pair<uint64_t, uint64_t> generation { renderer.layout_generation(),
        fs::compose_seq() };
    if (!sync.rebuild && sync.generation == generation) return std::nullopt;
    // Recorded before the list is built, so a pass that ends with unchanged text is not repeated
    // until the layout or the full-screen view moves again.
    sync.rebuild = false;
    sync.generation = generation;

    sync.refusals.on_page(route, 0);
    const std::string base = engine_host_views::route_folder(route);
    const std::optional<std::string> full = fs::key();
    const engine_host_views::FileFinder find = engine_host_views::package_files();
    JsonValue list = JsonValue::array();
    std::vector<std::string> keys;
    auto nodes = selector_query::query(renderer, interaction, "video", true);
    // Live players follow the videos when the host plays them too.
    if (feed::host_feeds_live())
        for (auto& hit : selector_query::query(renderer, interaction, "live-player", true))
            nodes.push_back(std::move(hit));
    for (const auto& hit : nodes) {
        components::AttrMap attrs;
        for (const auto& [name, value] : hit.attrs)
            attrs.emplace(name, value);
        std::string key = feed::video_key(attrs);
        // The first element with a key wins. Live players are appended after the videos, so a
        // video beats a live player with the same key.
        if (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        const bool live = hit.tag == "live-player";
        JsonValue shown = JsonValue::object();
        for (const auto& [name, value] : live ? live_feed_attrs(attrs) : attrs)
            shown[name] = value;
        shown["muted"] = components::video::ui::effective_muted(
                             key, components::video::attr_flag(attrs, "muted", false))
            ? "true"
            : "false";
        const bool shown_full = full && *full == key;
        if (shown_full) shown["object-fit"] = "contain";
        auto src = attrs.find("src");
        // A video without "src" is still listed, with an empty url.
        const std::string url = src == attrs.end()
            ? std::string()
            : engine_host_views::resolve_url(ascii::trim(src->second), base, find, &sync.refusals);
        // Element boxes are rounded while the full-screen surface below is truncated: 100.3 layout
        // px at a dpr of 3 is 300.9, giving 301 here and 300 there.
        JsonValue box = JsonValue::array({ saturate_round<int64_t>(double(hit.rect.width) * dpr),
            saturate_round<int64_t>(double(hit.rect.height) * dpr) });
        if (shown_full) {
            const int64_t w = saturate_cast<int64_t>(std::trunc(double(surface_w) * dpr));
            const int64_t h = saturate_cast<int64_t>(std::trunc(double(surface_h) * dpr));
            // A turned view swaps the sides, so a surface of 1170 x 2532 is sent as 2532 x 1170.
            box = fs::rotation() == 0 ? JsonValue::array({ w, h }) : JsonValue::array({ h, w });
        }
        list.push_back({ { "attrs", std::move(shown) }, { "box", std::move(box) }, { "key", key },
            { "url", url } });
        if (live) list.back()["tag"] = "live-player";
        // Moved only here because the list entry above still needs its own copy of the key.
        keys.push_back(std::move(key));
    }
    std::string text = json::write(list);
    // The keys are part of the text, so equal text also means the same keys and the feeds need no
    // pruning.
    if (sync.text == text) return std::nullopt;
    sync.text = std::move(text);
    feed::retain(keys);
    return JsonValue { { "type", "videos" }, { "views", std::move(list) } };
}

// A video seen for the first time counts as changed. Unchanged host-fed videos add nothing, while
// an unchanged engine player adds its plain box when it has a picture to paint.
std::vector<VideoBox> paint_damage(PaintWatch& watch, const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, bool host_changed)
{
    namespace players = components::video::players;
    // The centre button is a disc of radius 25 around the box's centre: on small videos it
    // reaches past the box.
    constexpr float kButtonReach = 26;
    std::vector<VideoBox> out;
    const bool fed = feed::host_feeds_video();
    // Forgetting the states here makes the next video that appears count as new.
    if (!fed && players::empty()) {
        watch.state.clear();
        return out;
    }
    // Read once so that all players advance to the same moment.
    const uint64_t now = players::clock();
    decltype(watch.state) seen;
    // Live players the host plays repaint with every change of the host's feeds.
    if (fed && host_changed && feed::host_feeds_live())
        for (const auto& hit : selector_query::query(renderer, interaction, "live-player", true))
            out.push_back({ hit.rect.x, hit.rect.y, hit.rect.width, hit.rect.height, hit.fixed });
    for (const auto& hit : selector_query::query(renderer, interaction, "video", true)) {
        const auto& r = hit.rect;
        const VideoBox box { r.x, r.y, r.width, r.height, hit.fixed };
        // A 40 x 30 video at (10, 10) gets a reach of 92 x 82 at (-16, -16).
        const VideoBox reach { r.x - kButtonReach, r.y - kButtonReach, r.width + 2 * kButtonReach,
            r.height + 2 * kButtonReach, hit.fixed };
        components::AttrMap attrs;
        for (const auto& [name, value] : hit.attrs)
            attrs.emplace(name, value);
        const std::string key = feed::video_key(attrs);
        if (fed) {
            const feed::PlaybackState st = feed::state(key);
            const PaintWatch::Seen state { st.playing, st.ended, components::video::ui::seq(key) };
            auto before = watch.state.find(key);
            if (host_changed || before == watch.state.end() || before->second != state)
                out.push_back(reach);
            seen.emplace(key, state);
            continue;
        }
        players::Entry* entry = players::find(key);
        // A video without a player is not recorded either, so it is reported in the first pass
        // after its player exists.
        if (!entry) continue;
        media::VideoPlayer& player = *entry->player;
        // Advancing comes before the state is read, so a video that ends in this step is reported
        // in this frame.
        player.advance(now);
        const PaintWatch::Seen state { player.playing(), player.ended(),
            components::video::ui::seq(key) };
        auto before = watch.state.find(key);
        if (before == watch.state.end() || before->second != state)
            out.push_back(reach);
        else if (player.wants_paint())
            out.push_back(box);
        seen.emplace(key, state);
    }
    // Replacing the whole map drops videos that left the page; one that comes back is reported
    // again.
    watch.state = std::move(seen);
    return out;
}

bool fullscreen_changed(PaintWatch& watch)
{
    namespace fs = components::video::fullscreen;
    std::optional<std::uint64_t> now;
    if (auto key = fs::key()) {
        // The picture moves while the video plays; the controls change on their own.
        std::uint64_t stamp = fs::compose_seq() * 1000003u + components::video::ui::seq(*key);
        namespace players = components::video::players;
        if (auto* entry = players::find(*key); entry && entry->player->playing())
            stamp += players::clock() * 7919u;
        // The feed's count goes into the upper 32 bits, away from the small counters; a key
        // without a feed counts as 0.
        if (feed::host_feeds_video()) stamp += std::uint64_t(feed::seq(*key).value_or(0)) << 32;
        now = stamp;
    } else {
        now = fs::compose_seq();
    }
    // Stores the new stamp and compares the old one with it. The first call finds no stamp and so
    // reports a change.
    return std::exchange(watch.fullscreen, now) != now;
}

namespace {

// Holds no state of its own: each call reads the full-screen or picture-in-picture component, so
// one instance can serve every caller.
class MediaOverlays final : public compositor::VideoOverlays {
public:
    bool fullscreen() const override { return components::video::fullscreen::active(); }
    void draw_fullscreen(std::span<uint32_t> buf, uint32_t width, uint32_t height, float scale,
        text::TextRenderer* text) const override
    {
        components::video::fullscreen::draw(buf, width, height, scale, text);
    }
    std::optional<std::pair<float, float>> pip_reach(float scale, uint32_t height) const override
    {
        const auto rows = components::pip::reach(height, scale);
        if (!rows) return std::nullopt;
        return std::pair { float(rows->first), float(rows->second) };
    }
    void draw_pip(
        std::span<uint32_t> buf, uint32_t width, uint32_t height, float scale) const override
    {
        components::pip::draw(buf, width, height, scale);
    }
};

} // namespace

const compositor::VideoOverlays& overlays()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const MediaOverlays s_overlays;
    return s_overlays;
}

} // namespace zrv::host::engine_video_feed
