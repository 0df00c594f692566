/*
 * Turns the built-in tags a page uses into component records made from texts embedded in the
 * library. for_page() joins the page's template with those of its custom components, searches that
 * text for each table's tags with uses(), leaves out tags a custom component already takes, and
 * builds the rest through source(). Some tags have texts of their own, while the gesture handlers
 * share one template and script, and so do the stubs, with replace_all() filling in what differs.
 * The tables are constant and nothing is kept between calls.
 */
#include "engine/package/builtin_components.h"

#include <algorithm>

#include "engine/base/ascii.h"

extern "C" {
// The arrays are declared without a length, so their end is found by the terminating zero, and a
// zero byte inside a text would cut it short there. Style sheets are declared apart because not
// every component has one.
#define ZRV_BUILTIN(name)                                                                          \
    extern const char zrv_builtin_##name##_wxml[];                                                 \
    extern const char zrv_builtin_##name##_js[];
ZRV_BUILTIN(page_container)
ZRV_BUILTIN(match_media)
ZRV_BUILTIN(root_portal)
ZRV_BUILTIN(page_meta)
ZRV_BUILTIN(navigation_bar)
ZRV_BUILTIN(draggable_sheet)
ZRV_BUILTIN(audio)
ZRV_BUILTIN(editor)
ZRV_BUILTIN(movable_view)
ZRV_BUILTIN(open_data)
ZRV_BUILTIN(open_container)
ZRV_BUILTIN(share_element)
ZRV_BUILTIN(gesture)
ZRV_BUILTIN(stub)
#undef ZRV_BUILTIN
extern const char zrv_builtin_page_container_wxss[];
extern const char zrv_builtin_root_portal_wxss[];
extern const char zrv_builtin_draggable_sheet_wxss[];
extern const char zrv_builtin_audio_wxss[];
extern const char zrv_builtin_editor_wxss[];
extern const char zrv_builtin_movable_view_wxss[];
extern const char zrv_builtin_open_data_wxss[];
extern const char zrv_builtin_stub_wxss[];
extern const char zrv_builtin_gesture_lock_txt[];
}

namespace zrv::package::builtin_components {

namespace {

using using_components::ComponentSource;

// A row only points at the embedded texts; source() copies them into the record. No pointer may be
// null, since each is turned into a string_view by measuring its length.
struct Own {
    const char* tag;
    const char* wxml;
    const char* wxss;
    const char* js;
};

const Own kOwn[] = {
    { "page-container", zrv_builtin_page_container_wxml, zrv_builtin_page_container_wxss,
        zrv_builtin_page_container_js },
    { "match-media", zrv_builtin_match_media_wxml, "", zrv_builtin_match_media_js },
    { "root-portal", zrv_builtin_root_portal_wxml, zrv_builtin_root_portal_wxss,
        zrv_builtin_root_portal_js },
    { "page-meta", zrv_builtin_page_meta_wxml, "", zrv_builtin_page_meta_js },
    { "navigation-bar", zrv_builtin_navigation_bar_wxml, "", zrv_builtin_navigation_bar_js },
    { "draggable-sheet", zrv_builtin_draggable_sheet_wxml, zrv_builtin_draggable_sheet_wxss,
        zrv_builtin_draggable_sheet_js },
    { "audio", zrv_builtin_audio_wxml, zrv_builtin_audio_wxss, zrv_builtin_audio_js },
    { "editor", zrv_builtin_editor_wxml, zrv_builtin_editor_wxss, zrv_builtin_editor_js },
    { "movable-view", zrv_builtin_movable_view_wxml, zrv_builtin_movable_view_wxss,
        zrv_builtin_movable_view_js },
    { "open-data", zrv_builtin_open_data_wxml, zrv_builtin_open_data_wxss,
        zrv_builtin_open_data_js },
    { "open-container", zrv_builtin_open_container_wxml, "", zrv_builtin_open_container_js },
    { "share-element", zrv_builtin_share_element_wxml, "", zrv_builtin_share_element_js },
};

constexpr std::string_view kGestures[] = { "tap-gesture-handler", "double-tap-gesture-handler",
    "long-press-gesture-handler", "pan-gesture-handler", "horizontal-drag-gesture-handler",
    "vertical-drag-gesture-handler", "scale-gesture-handler", "force-press-gesture-handler" };

constexpr std::string_view kStubs[]
    = { "ad", "ad-custom", "official-account", "official-account-publish", "store-product",
          "store-coupon", "store-gift", "store-home", "functional-page-navigator" };

// Copies the text between matches and puts `to` in place of each match, without searching the
// inserted text again. `from` must not be empty: an empty match would leave `start` where it is
// and the loop would never end.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    size_t start = 0;
    for (size_t at; (at = text.find(from, start)) != std::string_view::npos;
         start = at + from.size()) {
        out.append(text.substr(start, at - start));
        out.append(to);
    }
    out.append(text.substr(start));
    return out;
}

bool shadowed(const std::vector<ComponentSource>& customs, std::string_view tag)
{
    return std::any_of(
        customs.begin(), customs.end(), [&](const ComponentSource& c) { return c.tag == tag; });
}

// The lock attribute text without the line break its file ends with.
std::string_view lock_text()
{
    std::string_view text = zrv_builtin_gesture_lock_txt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::vector<std::string_view> tags()
{
    std::vector<std::string_view> out;
    for (const Own& own : kOwn)
        out.emplace_back(own.tag);
    out.insert(out.end(), std::begin(kGestures), std::end(kGestures));
    out.insert(out.end(), std::begin(kStubs), std::end(kStubs));
    return out;
}

// A plain text search, not a parse, so a tag inside a template comment counts as used. A closing
// tag does not match, because "/" comes right after its "<".
bool uses(std::string_view wxml, std::string_view tag)
{
    for (size_t at = wxml.find('<'); at != std::string_view::npos; at = wxml.find('<', at + 1)) {
        if (wxml.substr(at + 1, tag.size()) != tag) continue;
        // The character after the name decides: for "ad", "<ad-custom" has "-" there and is passed
        // over, while "<ad>" matches. A name that ends the text has no such character and does not
        // count.
        size_t next = at + 1 + tag.size();
        if (next >= wxml.size()) continue;
        char c = wxml[next];
        if (ascii::is_space(c) || c == '/' || c == '>') return true;
    }
    return false;
}

ComponentSource source(
    std::string_view tag, std::string_view wxml, std::string_view wxss, std::string_view js)
{
    ComponentSource out;
    out.tag = std::string(tag);
    out.path = "__builtin__/" + std::string(tag);
    out.wxml = std::string(wxml);
    // With the tag "audio", a rule for ".a" becomes one for "audio .a".
    out.wxss = using_components::scope_component_wxss(wxss, tag);
    out.js = std::string(js);
    out.isolated = false;
    return out;
}

std::vector<ComponentSource> for_page(
    std::string_view page_wxml, const std::vector<ComponentSource>& customs)
{
    std::string text(page_wxml);
    for (const auto& c : customs) {
        // The line break keeps two texts from joining into a tag neither holds, such as "<a" at
        // the end of one and "d>" at the start of the next.
        text.push_back('\n');
        text += c.wxml;
    }
    std::vector<ComponentSource> out;
    for (const Own& own : kOwn)
        if (uses(text, own.tag) && !shadowed(customs, own.tag))
            out.push_back(source(own.tag, own.wxml, own.wxss, own.js));
    for (std::string_view tag : kGestures) {
        if (!uses(text, tag) || shadowed(customs, tag)) continue;
        // Horizontal drag is not among the kinds that get the lock text; only these two do.
        const bool locks = tag == "pan-gesture-handler" || tag == "vertical-drag-gesture-handler";
        // The filled-in strings are temporaries passed as views; they live until source() has
        // returned, and it copies them.
        out.push_back(
            source(tag, replace_all(zrv_builtin_gesture_wxml, "__LOCK__", locks ? lock_text() : ""),
                "", replace_all(zrv_builtin_gesture_js, "__KIND__", tag)));
    }
    for (std::string_view tag : kStubs) {
        if (!uses(text, tag) || shadowed(customs, tag)) continue;
        out.push_back(source(tag, zrv_builtin_stub_wxml, zrv_builtin_stub_wxss,
            replace_all(zrv_builtin_stub_js, "__KIND__", tag)));
    }
    return out;
}

} // namespace zrv::package::builtin_components
