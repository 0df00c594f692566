/*
 * Gathers bullet comments from two sources: a JSON attribute parsed afresh on each call, and a
 * per-thread map to which run-time sends append. Both use the same colour parsing, so an
 * unreadable colour ends as opaque white either way. Sent comments stay in the map, and reading
 * hands out a copy, until clear_danmu drops those of all keys at once.
 */
#include "engine/renderer/components/video/extras.h"

#include "engine/json/json.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/components/video/control.h"

#include <map>

namespace zrv::components::video::extras {

namespace {

using Sent = std::map<std::string, std::vector<Danmu>, std::less<>>;

// The transparent comparator std::less<> lets a string_view key be looked up without building a
// std::string.
Sent& sent_map()
{
    thread_local Sent s;
    return s;
}

Color color_of(std::string_view text)
{
    return color_parse::parse_color_str(css_text::trim(text))
        .value_or(Color::rgba(255, 255, 255, 255));
}

} // namespace

std::vector<Danmu> attr_danmu(const AttrMap& attrs)
{
    std::vector<Danmu> out;
    auto it = attrs.find("danmu-list");
    if (it == attrs.end()) return out;
    const JsonValue list = style_parse::parse_attr_json(it->second);
    if (!list.is_array()) return out;
    for (const JsonValue& item : list) {
        if (!item.is_object()) continue;
        auto text = item.find("text");
        if (text == item.end() || !text->is_string()) continue;
        Danmu d;
        d.text = text->get<std::string>();
        // Colour and time are optional: a missing or wrongly typed value keeps the Danmu default,
        // so a time given as the string "12" stays 0.
        if (auto c = item.find("color"); c != item.end() && c->is_string())
            d.color = color_of(c->get<std::string>());
        if (auto t = item.find("time"); t != item.end() && t->is_number())
            d.time = t->get<double>();
        out.push_back(std::move(d));
    }
    return out;
}

void send_danmu_at(std::string_view key, std::string_view text, std::string_view color, double time)
{
    Sent& s = sent_map();
    auto it = s.find(key);
    if (it == s.end()) it = s.emplace(std::string(key), std::vector<Danmu> {}).first;
    it->second.push_back({ std::string(text), time, color_of(color) });
}

void send_danmu(std::string_view key, std::string_view text, std::string_view color)
{
    // Read at the moment of sending; first is the position in seconds, second the duration.
    const auto position = control::video_position(key);
    send_danmu_at(key, text, color, position ? position->first : 0);
}

std::vector<Danmu> sent(std::string_view key)
{
    auto it = sent_map().find(key);
    return it == sent_map().end() ? std::vector<Danmu> {} : it->second;
}

void clear_danmu()
{
    sent_map().clear();
}

bool danmu_enabled(const AttrMap& attrs)
{
    auto it = attrs.find("enable-danmu");
    if (it == attrs.end()) return false;
    // Matching is exact after trimming, so an attribute present with no value turns the comments
    // on.
    const std::string_view v = css_text::trim(it->second);
    return v != "0" && v != "false" && v != "{{false}}";
}

} // namespace zrv::components::video::extras
