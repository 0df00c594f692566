/*
 * Draws the native tab bar, maps taps to page switches and applies queued tab-bar requests.
 * take_requests checks each request against the configuration and records it in the thread's
 * overrides; the configuration itself is not modified. Drawing merges the two through effective
 * and asks mark for a badge or dot, so requests, drawing and reset must share a thread. Taps try
 * custom regions first and then equal columns; they use the plain configuration, which is enough
 * because overrides do not touch page paths.
 */
#include "engine/host/chrome/tabbar.h"

#include "engine/base/ascii.h"
#include "engine/base/log.h"
#include "engine/base/numeric.h"
#include "engine/host/overlay/draw.h"
#include "engine/host/overlay/icons.h"
#include "engine/json/json.h"
#include "engine/text/text_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace zrv::chrome {

namespace {

// Atomic because threads share it; relaxed order is enough as no other data is published with it.
std::atomic<uint32_t> s_height { 50 };
thread_local tabbar_api::Overrides t_overrides;

Color color_or(const std::string& text, Color fallback)
{
    return tabbar::parse_color(text).value_or(fallback);
}

void centred_text(Canvas& c, const text::TextRenderer* fonts, std::string_view text, float size,
    Color color, float cx, float baseline)
{
    if (!fonts || text.empty()) return;
    Paint paint;
    paint.color = color;
    const float w = fonts->measure_text_weighted(text, size, false, 0);
    fonts->draw_text_weighted(c, text, false, paint, cx - w / 2, baseline, size, 0);
}

// A custom node's "index" attribute: decimal digits after an optional "+", white space around.
std::optional<size_t> parse_index(std::string_view text)
{
    std::string_view t = ascii::trim(text);
    // from_chars takes no plus sign, so one is removed here: "+3" gives 3, while "++3" and "-1"
    // give none.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    size_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Refuses overflow and trailing characters, as in "3a".
    if (ec != std::errc {} || end != t.data() + t.size()) return std::nullopt;
    return value;
}

// The page the topmost region under the point names, or none to fall back to the columns.
std::optional<std::string> region_target(
    std::span<const TabRegion> regions, const TabBarConfig* config, float x, float y)
{
    // Later regions lie on top, so the search runs backwards and the first hit decides.
    for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
        const Rect& r = it->rect;
        // Edges belong to the region, and a NaN coordinate misses.
        if (!(x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom())) continue;
        for (std::string_view key : { "path", "pagePath", "url" }) {
            auto found = it->attributes.find(key);
            if (found == it->attributes.end()) continue;
            std::string_view target = found->second;
            // Leading slashes go, so "/pages/a" compares equal to a current page "pages/a".
            while (!target.empty() && target.front() == '/')
                target.remove_prefix(1);
            if (!target.empty()) return std::string(target);
            // The first key present is the only one tried: a "path" of "/" skips "url" and moves
            // on to "index".
            break;
        }
        auto index = it->attributes.find(std::string_view("index"));
        // A hit without a usable target ends the search; regions beneath it are not consulted.
        if (index == it->attributes.end() || !config) return std::nullopt;
        const auto i = parse_index(index->second);
        if (!i || *i >= config->list.size()) return std::nullopt;
        return config->list[*i].page_path;
    }
    return std::nullopt;
}

} // namespace

namespace tabbar {

uint32_t tabbar_height()
{
    return s_height.load(std::memory_order_relaxed);
}

void set_tabbar_height(uint32_t points)
{
    // Out-of-range heights are pulled in: 10 becomes 24 and 500 becomes 200.
    s_height.store(std::clamp<uint32_t>(points, 24, 200), std::memory_order_relaxed);
}

std::optional<Color> parse_color(std::string_view text)
{
    std::string_view t = ascii::trim(text);
    while (!t.empty() && t.front() == '#')
        t.remove_prefix(1);
    if (t.size() != 6) return std::nullopt;
    uint32_t v = 0;
    for (char c : t) {
        int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f')   ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')   ? c - 'A' + 10
                                       : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | uint32_t(d);
    }
    return Color::rgba(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

void render_native_tabbar_w(Canvas& c, const text::TextRenderer* fonts, const TabBarConfig& config,
    std::string_view current, float s, float W)
{
    const TabBarConfig cfg = tabbar_api::effective(config);
    c.clear(color_or(cfg.background_color, Color::rgba(255, 255, 255)).word());
    c.fill_rect(Rect { 0, 0, W * s, 1 * s }, Color::rgba(0xE5, 0xE5, 0xE5));
    const size_t n = cfg.list.size();
    if (n == 0) return;
    // Layout is in points and scaled by s when drawn; three tabs in 375 points are 125 wide.
    const float tab = W / float(n);
    for (size_t i = 0; i < n; ++i) {
        const TabBarItem& item = cfg.list[i];
        const float L = float(i) * tab;
        const bool selected = item.page_path == current;
        const Color color = selected ? color_or(cfg.selected_color, Color::rgba(0x00, 0x7A, 0xFF))
                                     : color_or(cfg.color, Color::rgba(0x99, 0x99, 0x99));
        const std::string& path = selected && !item.selected_icon_path.empty()
            ? item.selected_icon_path
            : item.icon_path;
        // Stays false when there is no path, no loader, no image or an empty one; a letter is then
        // drawn.
        bool drawn = false;
        if (!path.empty()) {
            if (const overlay::IconLoader* loader = overlay::icon_loader()) {
                if (auto img = loader->load_image(path); img && img->width && img->height) {
                    const ImageView view { img->rgba(), img->width, img->height, img->generation };
                    c.draw_image(view, ImageFit::AspectFit,
                        Rect { (L + (tab - 24) / 2) * s, 8 * s, 24 * s, 24 * s }, 0);
                    drawn = true;
                }
            }
        }
        const float cx = (L + tab / 2) * s;
        if (!drawn) {
            // The first character of the text stands in for the icon.
            const auto chars = overlay::split_chars(item.text);
            centred_text(c, fonts, chars.empty() ? "?" : chars.front(), 24 * s, color, cx, 32 * s);
        }
        centred_text(c, fonts, item.text, 10 * s, color, cx, 46 * s);
        // Right edge of the 24-point icon box, the anchor for badge and dot: 74.5 in a first
        // column 125 wide.
        const float A = L + (tab + 24) / 2;
        if (const auto m = tabbar_api::mark(i)) {
            const Color red = Color::rgba(0xFA, 0x51, 0x51);
            if (std::holds_alternative<tabbar_api::RedDot>(*m)) {
                c.fill_circle(red.word(), true, A * s, 12 * s, 4 * s);
            } else {
                const std::string& badge = std::get<std::string>(*m);
                // Measured in pixels and divided by s, because the badge is laid out in points.
                const float tw
                    = fonts ? fonts->measure_text_weighted(badge, 12 * s, false, 0) / s : 0;
                // At least as wide as its 18-point height, so short text gets a circle. The pill
                // centres 4 points right of the icon's edge: text 20 wide makes bw 30 and left A -
                // 11.
                const float bw = std::max(tw + 10, 18.0f);
                const float left = A - bw / 2 + 4;
                c.fill_round_rect(red.word(), left * s, 4 * s, bw * s, 18 * s, 9 * s);
                centred_text(c, fonts, badge, 12 * s, Color::rgba(255, 255, 255),
                    (left + bw / 2) * s, (4 + 9 + 0.36f * 12) * s);
            }
        }
    }
}

std::optional<std::string> handle_native_tabbar_click_w(
    const TabBarConfig& config, std::string_view current, float x, float W)
{
    const size_t n = config.list.size();
    // A tap at a point that is not a number lands on no tab (it would floor to the first).
    if (n == 0 || !(W > 0) || !std::isfinite(W) || !std::isfinite(x)) return std::nullopt;
    // With W 375 and three tabs, x 130 is column 1; x -1 gives -1 and x 375 gives 3, both refused
    // below.
    const int64_t index = saturate_floor<int64_t>(x / (W / float(n)));
    if (index < 0 || size_t(index) >= n) return std::nullopt;
    const TabBarItem& item = config.list[size_t(index)];
    if (item.page_path == current) return std::nullopt;
    ZRV_CHATTER("chrome", "👆 TabBar -> {} ({})", item.text, item.page_path);
    return item.page_path;
}

std::optional<TabSwitch> nav_at_w(const std::vector<TabRegion>* regions, const TabBarConfig* config,
    std::string_view current, float x, float y, float W)
{
    if (regions) {
        if (auto target = region_target(*regions, config, x, y)) {
            // A region naming the current page ends the tap; the columns are tried only when no
            // region yields a target.
            if (*target == current) return std::nullopt;
            ZRV_CHATTER("chrome", "👆 TabBar -> {}", *target);
            return TabSwitch { std::move(*target) };
        }
    }
    if (!config) return std::nullopt;
    if (auto path = handle_native_tabbar_click_w(*config, current, x, W))
        return TabSwitch { *path };
    return std::nullopt;
}

} // namespace tabbar

namespace tabbar_api {

std::string badge_text(std::string_view text)
{
    // Counted in characters, not bytes; "12345" becomes "123…".
    const auto chars = overlay::split_chars(text);
    if (chars.size() <= 4) return std::string(text);
    return chars[0] + chars[1] + chars[2] + "…";
}

TabBarConfig effective(const TabBarConfig& config)
{
    TabBarConfig cfg = config;
    const Overrides& o = t_overrides;
    // Indices past the end are skipped, as the overrides may have been recorded for a longer list.
    for (const auto& [i, text] : o.texts)
        if (i < cfg.list.size()) cfg.list[i].text = text;
    for (const auto& [i, icons] : o.icons) {
        if (i >= cfg.list.size()) continue;
        // Each icon is optional, and one not given keeps the configured path.
        if (icons.first) cfg.list[i].icon_path = *icons.first;
        if (icons.second) cfg.list[i].selected_icon_path = *icons.second;
    }
    if (o.color) cfg.color = *o.color;
    if (o.selected_color) cfg.selected_color = *o.selected_color;
    if (o.background_color) cfg.background_color = *o.background_color;
    return cfg;
}

std::optional<Mark> mark(size_t index)
{
    // A badge hides a dot on the same tab; the dot stays stored and shows again once the badge is
    // removed.
    if (auto it = t_overrides.badges.find(index); it != t_overrides.badges.end())
        return Mark { it->second };
    if (t_overrides.red_dots.contains(index)) return Mark { RedDot {} };
    return std::nullopt;
}

// Drawing and hit testing here do not read this flag, so hiding the bar is up to their caller.
bool hidden()
{
    return t_overrides.hidden;
}

void reset()
{
    t_overrides = {};
}

namespace {

// The error text of one request, or none when it succeeded.
std::optional<std::string> apply(const JsonValue& r, const TabBarConfig* config)
{
    // Custom bars are refused too, because the overrides apply to the native bar.
    if (!config || config->custom || config->list.empty()) return std::string("not TabBar page");
    const std::string op = r.contains("op") && r.at("op").is_string()
        ? r.at("op").get<std::string>()
        : std::string();
    Overrides& o = t_overrides;
    auto text_of = [&](const char* key) -> std::optional<std::string> {
        auto it = r.find(key);
        if (it == r.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (op == "showTabBar" || op == "hideTabBar") {
        o.hidden = op == "hideTabBar";
        return std::nullopt;
    }
    if (op == "setTabBarStyle") {
        // Stored as given. Text that is not a colour makes drawing use its built-in default, not
        // the configured colour.
        if (auto v = text_of("color")) o.color = v;
        if (auto v = text_of("selectedColor")) o.selected_color = v;
        if (auto v = text_of("backgroundColor")) o.background_color = v;
        return std::nullopt;
    }
    static const std::set<std::string> kIndexed { "setTabBarBadge", "removeTabBarBadge",
        "showTabBarRedDot", "hideTabBarRedDot", "setTabBarItem" };
    // Tested before the index, so a misspelt or missing op is reported as such.
    if (!kIndexed.contains(op)) return "unknown op " + op;
    auto it = r.find("index");
    // The sign is checked before the unsigned read below, where -1 would turn into a huge index.
    if (it == r.end() || !it->is_number_integer()
        || (it->is_number_integer() && it->get<int64_t>() < 0))
        return std::string("parameter error: index is required");
    const uint64_t index = it->get<uint64_t>();
    if (index >= config->list.size()) return fmt::format("tabbar item not found: index {}", index);
    const size_t i = size_t(index);
    if (op == "setTabBarBadge")
        o.badges[i] = badge_text(text_of("text").value_or(""));
    else if (op == "removeTabBarBadge")
        o.badges.erase(i);
    else if (op == "showTabBarRedDot")
        o.red_dots.insert(i);
    else if (op == "hideTabBarRedDot")
        o.red_dots.erase(i);
    else {
        if (auto t = text_of("text")) o.texts[i] = *t;
        const auto icon = text_of("iconPath"), selected = text_of("selectedIconPath");
        // The pair is replaced whole: a call giving just "iconPath" clears an earlier override of
        // the selected icon.
        if (icon || selected) o.icons[i] = { icon, selected };
    }
    return std::nullopt;
}

} // namespace

bool take_requests(
    std::span<const JsonValue> requests, const TabBarConfig* config, overlay::ScriptSink& scripts)
{
    bool any = false;
    for (const JsonValue& r : requests) {
        // Requests without an unsigned id are answered under id 0.
        uint64_t id = 0;
        if (r.is_object()) {
            if (auto it = r.find("id"); it != r.end() && it->is_number_unsigned())
                id = it->get<uint64_t>();
        }
        const auto error
            = r.is_object() ? apply(r, config) : std::optional<std::string>("not TabBar page");
        std::string message;
        // Written as a JSON string so it can stand as a literal in the call, for example
        // __resolveTabBar(7, false, "not TabBar page").
        json::write_string(error.value_or(""), message);
        scripts.eval(
            fmt::format("__resolveTabBar({}, {}, {})", id, error ? "false" : "true", message));
        any = any || !error;
    }
    return any;
}

} // namespace tabbar_api

} // namespace zrv::chrome
