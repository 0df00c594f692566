/*
 * Turns app.json text into an AppConfig in one pass and answers route questions about the result.
 * read_app_config runs nlohmann's SAX parser over a CountingIterator, and the parser calls back
 * into Reader for each value. Reader keeps a stack of Frames, one per open object or array, whose
 * top tells what may come next; a key sets that expectation and binds the AppConfig member to
 * fill. The byte counter shared by iterator and Reader lets Reader's own errors name a line and
 * column. A callback that returns false ends the parse, and no config is returned.
 */
#include "engine/host/app_config.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/base/utf8.h"
#include "engine/json/json.h"

namespace zrv::host::config {

std::string default_tab_bg()
{
    return "#FFFFFF";
}
std::string default_nav_bg()
{
    return "#000000";
}
std::string default_nav_title()
{
    return "Mini App";
}
std::string default_tab_color()
{
    return "#999999";
}
std::string default_tab_selected()
{
    return "#007AFF";
}

std::string AppConfig::entry_route() const
{
    std::string_view route = entry_page_path;
    if (route.starts_with('/')) route.remove_prefix(1);
    // Without a "?" find gives npos and substr keeps the whole rest. "/pages/a/a?x=1" becomes
    // "pages/a/a".
    return std::string(route.substr(0, route.find('?')));
}

bool AppConfig::entry_names_no_page() const
{
    return !entry_page_path.empty() && std::ranges::find(pages, entry_route()) == pages.end();
}

std::string AppConfig::home_route() const
{
    // entry_names_no_page is also false for an empty path, so the empty test must stay; without it
    // an app with no "entryPagePath" would get an empty home route.
    if (!entry_page_path.empty() && !entry_names_no_page()) return entry_route();
    return pages.empty() ? std::string("pages/index/index") : pages.front();
}

std::vector<std::string> AppConfig::tab_routes() const
{
    std::vector<std::string> routes;
    if (tab_bar)
        for (const auto& item : tab_bar->list)
            routes.push_back(item.page_path);
    return routes;
}

// Compares with the "pagePath" exactly as written, so a leading "/" or a query in the route
// matches only if the config has it too.
bool AppConfig::is_tab_route(std::string_view route) const
{
    if (!tab_bar) return false;
    for (const auto& item : tab_bar->list)
        if (item.page_path == route) return true;
    return false;
}

namespace {

// A byte iterator that tells how far the JSON reader has read, so errors found by the record
// rules (which the reader's callbacks do not locate) can name a line and column too.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    // read may be null: the end iterator gets no counter, as it never moves.
    CountingIterator(const char* at, const char* base, size_t* read)
        : m_at(at)
        , m_base(base)
        , m_read(read)
    {
    }
    reference operator*() const { return *m_at; }
    CountingIterator& operator++()
    {
        ++m_at;
        // Written as an offset from m_base, not as an increment, and through a shared pointer, so
        // copies made by the parser all report to the same counter.
        if (m_read) *m_read = size_t(m_at - m_base);
        return *this;
    }
    CountingIterator operator++(int)
    {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    // Position alone decides, so the counting iterator can meet the end iterator that has no
    // counter.
    bool operator==(const CountingIterator& other) const { return m_at == other.m_at; }
    bool operator!=(const CountingIterator& other) const { return m_at != other.m_at; }

private:
    const char* m_at { nullptr };
    const char* m_base { nullptr };
    size_t* m_read { nullptr };
};

// What the next value must be. LooseText keeps a text and passes over any other value, as an
// unknown key would be.
enum class Want : uint8_t {
    App,
    Text,
    LooseText,
    Bool,
    Window,
    TabBar,
    Pages,
    PageName,
    List,
    Item,
    Skip
};

// One open object or array. want and the two targets describe the value after the latest key;
// arrays leave them at their defaults, since want() answers from the kind there.
struct Frame {
    enum class Kind : uint8_t { App, Window, TabBar, Item, Pages, List, Skip };
    Kind kind { Kind::Skip };
    // Bit i is set once the field at index i of the kind's table has been seen. It serves both the
    // duplicate check and the missing-key check.
    uint32_t seen { 0 };
    Want want { Want::Skip };
    std::string* text_target { nullptr };
    bool* bool_target { nullptr };
};

struct FieldSpec {
    std::string_view name;
    Want want;
};

// The order of entries in these tables is part of the logic: an index is the bit in Frame::seen,
// the slot used by bind() and, for required keys, the bit tested by end_object(). Moving an entry
// means changing those places too.
constexpr FieldSpec kAppFields[] = { { "pages", Want::Pages }, { "window", Want::Window },
    { "tabBar", Want::TabBar }, { "entryPagePath", Want::LooseText } };
constexpr FieldSpec kWindowFields[]
    = { { "navigationBarTitleText", Want::Text }, { "navigationBarBackgroundColor", Want::Text },
          { "navigationBarTextStyle", Want::Text }, { "backgroundColor", Want::Text } };
constexpr FieldSpec kTabBarFields[] = { { "custom", Want::Bool }, { "color", Want::Text },
    { "selectedColor", Want::Text }, { "backgroundColor", Want::Text }, { "list", Want::List } };
constexpr FieldSpec kItemFields[] = { { "pagePath", Want::Text }, { "text", Want::Text },
    { "iconPath", Want::Text }, { "selectedIconPath", Want::Text } };

std::string_view expected_text(Want want)
{
    switch (want) {
    case Want::App:
        return "struct AppConfig";
    case Want::Window:
        return "struct WindowConfig";
    case Want::TabBar:
        return "struct TabBarConfig";
    case Want::Item:
        return "struct TabBarItem";
    case Want::Pages:
    case Want::List:
        return "a sequence";
    case Want::Bool:
        return "a boolean";
    case Want::Text:
    case Want::PageName:
        return "a string";
    case Want::LooseText:
    case Want::Skip:
        return "any value";
    }
    return "any value";
}

class Reader final : public nlohmann::json_sax<nlohmann::json> {
public:
    Reader(std::string_view text, const size_t& read)
        : m_text(text)
        , m_read(read)
    {
    }

    bool null() override
    {
        Want w = want();
        if (w == Want::Skip || w == Want::LooseText) return true;
        // The key's bit is already set by now, so a second "tabBar" after a null one still counts
        // as a duplicate.
        if (w == Want::TabBar) return true; // null: no tab bar
        return type_error("null", w);
    }
    bool boolean(bool value) override
    {
        Want w = want();
        if (w == Want::Skip || w == Want::LooseText) return true;
        if (w != Want::Bool) return type_error(fmt::format("boolean `{}`", value), w);
        if (bool* target = top().bool_target) *target = value;
        return true;
    }
    bool number_integer(number_integer_t value) override
    {
        return number(fmt::format("integer `{}`", value));
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        return number(fmt::format("integer `{}`", value));
    }
    bool number_float(number_float_t value, const string_t&) override
    {
        return number(fmt::format("floating point `{}`", json::float_text(value)));
    }
    bool string(string_t& value) override
    {
        Want w = want();
        if (w == Want::Skip) return true;
        // Array elements have no key and so no bound target; a page name is appended straight to
        // the config.
        if (w == Want::PageName) {
            m_config.pages.push_back(value);
            return true;
        }
        if (w != Want::Text && w != Want::LooseText)
            return type_error(fmt::format("string {}", quoted(value)), w);
        if (std::string* target = top().text_target) *target = value;
        return true;
    }
    // JSON text has no binary values; the override exists because the SAX interface demands it.
    bool binary(binary_t&) override { return type_error("bytes", want()); }

    bool start_object(std::size_t) override
    {
        if (!deep_enough()) return false;
        Want w = want();
        Frame frame;
        // The object to fill is created with its defaults before any of its keys arrive, because
        // bind() takes pointers into it. `"window": {}` alone therefore gives the title "Mini
        // App".
        switch (w) {
        case Want::App:
            frame.kind = Frame::Kind::App;
            break;
        case Want::Window:
            frame.kind = Frame::Kind::Window;
            // Filled by position in WindowConfig's member order; the text style is the one without
            // a default.
            m_config.window = { default_nav_title(), default_nav_bg(), "", default_tab_bg() };
            break;
        case Want::TabBar:
            frame.kind = Frame::Kind::TabBar;
            m_config.tab_bar = chrome::TabBarConfig { default_tab_color(), default_tab_selected(),
                default_tab_bg(), false, {} };
            break;
        case Want::Item:
            frame.kind = Frame::Kind::Item;
            m_config.tab_bar->list.emplace_back();
            break;
        case Want::Skip:
        case Want::LooseText:
            // An ignored value may be a whole tree. A Skip frame makes want() answer Skip for
            // everything directly inside, and so on downwards.
            frame.kind = Frame::Kind::Skip;
            break;
        default:
            return type_error("map", w);
        }
        m_stack.push_back(frame);
        return true;
    }

    bool key(string_t& name) override
    {
        Frame& frame = top();
        // Cleared first, so that an unknown key cannot inherit the target of the key before it.
        frame.want = Want::Skip;
        frame.text_target = nullptr;
        frame.bool_target = nullptr;
        if (frame.kind == Frame::Kind::Skip) return true;
        const auto fields = fields_of(frame.kind);
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != name) continue;
            // Only keys in the table reach this test; an unknown key may repeat.
            if (frame.seen & (1u << i)) return fail(fmt::format("duplicate field `{}`", name));
            frame.seen |= 1u << i;
            frame.want = fields[i].want;
            bind(frame, i);
            return true;
        }
        return true;
    }

    bool end_object() override
    {
        // Copied, because pop_back destroys the frame that the checks below still read.
        Frame frame = m_stack.back();
        m_stack.pop_back();
        const auto fields = fields_of(frame.kind);
        // Required keys: "pages" of the app, "pagePath" and "text" of a tab item.
        if (frame.kind == Frame::Kind::App && !(frame.seen & 1u))
            return fail("missing field `pages`");
        if (frame.kind == Frame::Kind::Item) {
            // Tested in table order, so an item lacking both keys reports "pagePath".
            for (size_t i = 0; i < 2; ++i)
                if (!(frame.seen & (1u << i)))
                    return fail(fmt::format("missing field `{}`", fields[i].name));
        }
        return true;
    }

    bool start_array(std::size_t) override
    {
        if (!deep_enough()) return false;
        Want w = want();
        Frame frame;
        if (w == Want::Pages)
            frame.kind = Frame::Kind::Pages;
        else if (w == Want::List)
            frame.kind = Frame::Kind::List;
        else if (w == Want::Skip || w == Want::LooseText)
            frame.kind = Frame::Kind::Skip;
        else
            return type_error("sequence", w);
        m_stack.push_back(frame);
        return true;
    }
    bool end_array() override
    {
        m_stack.pop_back();
        return true;
    }

    // Syntax errors come from the parser with their position already in the message, so this does
    // not go through fail(), which would add a second one.
    bool parse_error(
        std::size_t, const std::string&, const nlohmann::detail::exception& ex) override
    {
        std::string_view what = ex.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest locates the fault.
        if (auto close = what.find("] "); what.starts_with("[json.") && close != what.npos)
            what.remove_prefix(close + 2);
        m_error = std::string(what);
        return false;
    }

    [[nodiscard]] const std::optional<std::string>& error() const { return m_error; }
    // Moves the config out, so call it once, after the parse has succeeded.
    [[nodiscard]] AppConfig take() { return std::move(m_config); }

private:
    Frame& top() { return m_stack.back(); }

    // An empty stack means the outermost value, which must be the app object. In arrays and
    // skipped containers the kind alone decides; in a known object the latest key does.
    Want want()
    {
        if (m_stack.empty()) return Want::App;
        const Frame& frame = m_stack.back();
        switch (frame.kind) {
        case Frame::Kind::Pages:
            return Want::PageName;
        case Frame::Kind::List:
            return Want::Item;
        case Frame::Kind::Skip:
            return Want::Skip;
        default:
            return frame.want;
        }
    }

    std::span<const FieldSpec> fields_of(Frame::Kind kind)
    {
        switch (kind) {
        case Frame::Kind::App:
            return kAppFields;
        case Frame::Kind::Window:
            return kWindowFields;
        case Frame::Kind::TabBar:
            return kTabBarFields;
        case Frame::Kind::Item:
            return kItemFields;
        default:
            return {};
        }
    }

    // Points the frame at the member for the key at this table index. "selectedColor" is index 2
    // of kTabBarFields, and texts[2] is &bar.selected_color; null slots belong to keys that do not
    // hold a text.
    void bind(Frame& frame, size_t field)
    {
        if (frame.kind == Frame::Kind::App) {
            // 3 is the index of "entryPagePath"; the other app keys hold containers and need no
            // target.
            if (field == 3) frame.text_target = &m_config.entry_page_path;
        } else if (frame.kind == Frame::Kind::Window) {
            std::string* texts[] = { &m_config.window.navigation_bar_title_text,
                &m_config.window.navigation_bar_background_color,
                &m_config.window.navigation_bar_text_style, &m_config.window.background_color };
            frame.text_target = texts[field];
        } else if (frame.kind == Frame::Kind::TabBar) {
            auto& bar = *m_config.tab_bar;
            if (field == 0) frame.bool_target = &bar.custom;
            std::string* texts[]
                = { nullptr, &bar.color, &bar.selected_color, &bar.background_color, nullptr };
            frame.text_target = texts[field];
        } else if (frame.kind == Frame::Kind::Item) {
            // The item that start_object just appended. Pointers into it hold while it is open,
            // because the list grows only when the next item starts.
            auto& item = m_config.tab_bar->list.back();
            std::string* texts[]
                = { &item.page_path, &item.text, &item.icon_path, &item.selected_icon_path };
            frame.text_target = texts[field];
        }
    }

    // In `{"pages":3}` the counter stands at 11 here, as the closing brace was read to end the
    // number; stepping back 1 puts the error at column 10, the digit itself.
    bool number(std::string got)
    {
        Want w = want();
        if (w == Want::Skip || w == Want::LooseText) return true;
        // The reader has looked one byte past the number to find its end.
        m_back = 1;
        return type_error(std::move(got), w);
    }

    // Skipped containers have frames too, so nesting under unknown keys is limited as well.
    bool deep_enough()
    {
        if (m_stack.size() < json::kMaxDepth) return true;
        return fail(fmt::format("JSON 嵌套过深（超过 {} 层）", json::kMaxDepth));
    }

    bool type_error(std::string got, Want want)
    {
        return fail(fmt::format("invalid type: {}, expected {}", got, expected_text(want)));
    }

    // The false result, passed on by the callbacks, stops the parser, so the first fault is the
    // one reported.
    bool fail(std::string message)
    {
        m_error = fmt::format("{} at {}", message, position());
        return false;
    }

    static std::string quoted(std::string_view text)
    {
        std::string out;
        json::write_string(text, out);
        return out;
    }

    // Line and column (in characters, from 1) of the last byte read.
    std::string position() const
    {
        // The inner min keeps the unsigned subtraction from wrapping below zero; the outer one
        // keeps the scan inside the text.
        const size_t end = std::min(m_read - std::min(m_read, m_back), m_text.size());
        size_t line = 1, column = 0;
        for (size_t i = 0; i < end;) {
            if (m_text[i] == '\n') {
                // When the last byte read is a newline, the result is column 0 of the line after
                // it.
                ++line;
                column = 0;
                ++i;
                continue;
            }
            ++column;
            i += utf8::sequence_length(m_text, i);
        }
        return fmt::format("line {} column {}", line, column);
    }

    std::string_view m_text;
    // Refers to the caller's counter, which must outlive the reader and keeps moving during the
    // parse.
    const size_t& m_read;
    std::vector<Frame> m_stack;
    AppConfig m_config;
    std::optional<std::string> m_error;
    size_t m_back { 0 };
};

} // namespace

Result<AppConfig> read_app_config(std::string_view text)
{
    size_t read = 0;
    Reader reader(text, read);
    bool ok = false;
    try {
        CountingIterator first(text.data(), text.data(), &read);
        CountingIterator last(text.data() + text.size(), text.data(), nullptr);
        // Parsing is strict by default: after the outermost value the parser goes on to the end of
        // the input and reports anything but white space.
        ok = nlohmann::json::sax_parse(first, last, &reader);
    } catch (const std::exception& e) {
        // An exception during the parse ends in the same kind of error as a rejected text, so
        // callers have one failure path.
        return Error::make(ErrorKind::Parse, e.what());
    }
    if (!ok || reader.error())
        return Error::make(ErrorKind::Parse, reader.error().value_or("invalid JSON"));
    return reader.take();
}

} // namespace zrv::host::config
