/*
 * Turns WXSS into browser CSS and assembles the exported HTML page. wxss_to_css walks a sheet
 * once, gathering text as a prelude until a brace or semicolon decides its fate; selectors then go
 * through rewrite_selector and blocks through convert_rpx. The scanners share the small *_end
 * helpers, which return the position just past a comment, string, url or block, so that text
 * inside those is not mistaken for syntax. make_html_doc puts the base sheet ahead of the caller's
 * CSS, and its "app" element is what rewritten "page" selectors refer to.
 */
#include "engine/compiler/html/css.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/base/ascii.h"
#include "engine/compiler/html/emit.h"
#include "engine/renderer/components/icon_data.h"

// Must be NUL-terminated, since base_css() builds a std::string from the bare pointer.
extern "C" const char zrv_export_text_base[];

namespace zrv::compiler::html::css {

namespace {

// The WXML tags whose selectors become the "wx-" classes of exported elements.
constexpr std::array<std::string_view, 38> kTags = { "view", "scroll-view", "swiper", "swiper-item",
    "movable-view", "movable-area", "cover-view", "cover-image", "text", "rich-text", "image",
    "icon", "progress", "button", "checkbox", "checkbox-group", "radio", "radio-group", "switch",
    "slider", "input", "textarea", "picker", "picker-view", "picker-view-column", "form", "label",
    "navigator", "video", "audio", "camera", "live-player", "live-pusher", "canvas", "map",
    "web-view", "ad", "block" };

// Icon types whose default colour the base sheet carries, spellings of one icon included.
constexpr std::array<std::string_view, 51> kIconNames = { "success", "success_no_circle",
    "success-no-circle", "success_circle", "success-circle", "info", "info_circle", "info-circle",
    "warn", "waiting", "waiting_circle", "waiting-circle", "waiting_no_circle", "clock", "time",
    "cancel", "clear", "download", "search", "circle", "close", "cancel_no_circle",
    "cancel-no-circle", "back", "arrow_left", "arrow-left", "arrow", "arrow_right", "arrow-right",
    "arrow_up", "arrow-up", "arrow_down", "arrow-down", "plus", "add", "minus", "star", "star-o",
    "star_o", "heart", "like", "heart-o", "heart_o", "chat", "comment", "chat-o", "chat_o",
    "info_no_circle", "info-no-circle", "warn_no_circle", "warn-no-circle" };

// Plain ASCII ranges keep the result independent of the locale and defined for negative char
// values.
constexpr bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Characters that glue a number to the name before it: such a number starts no token.
constexpr bool is_name_char(char c)
{
    // With "a1rpx" the 1 follows a letter and is left alone. Bytes from 0x80 up belong to
    // multi-byte UTF-8 characters, which CSS allows in names.
    return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '-' || c == '.' || c == '%'
        || c == '#' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of the comment starting at `pos` ("/*"), or of the text when it is not closed.
size_t comment_end(std::string_view text, size_t pos)
{
    size_t end = text.find("*/", pos + 2);
    return end == std::string_view::npos ? text.size() : end + 2;
}

// The end of the quoted text starting at `pos`; backslash escapes are skipped.
size_t string_end(std::string_view text, size_t pos)
{
    const char quote = text[pos];
    for (size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        // A line break also ends the text, so a forgotten closing quote swallows one line rather
        // than the rest of the sheet. An escaped line break was already stepped over above.
        if (text[i] == quote || text[i] == '\n') return i + 1;
    }
    return text.size();
}

// The end of "url(…)" starting at `pos`, quoted texts inside skipped.
size_t url_end(std::string_view text, size_t pos)
{
    for (size_t i = pos + 4; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\'') {
            // One less than the end, because the loop's own increment adds it back.
            i = string_end(text, i) - 1;
            continue;
        }
        if (text[i] == ')') return i + 1;
    }
    return text.size();
}

bool starts_url(std::string_view text, size_t pos)
{
    // `pos` must not exceed the size, or the unsigned subtraction would wrap.
    return text.size() - pos >= 4 && ascii::equals_ignore_case(text.substr(pos, 4), "url(");
}

// A number of rpx at `pos`, when one starts there: its px text and the position after "rpx".
bool rpx_at(std::string_view text, size_t pos, std::string& out, size_t& next)
{
    // Nothing is appended to `out` before the number is accepted, so on false the caller can copy
    // the character unchanged. `pos` must lie inside the text.
    size_t q = pos;
    if (text[q] == '+' || text[q] == '-') ++q;
    size_t end = q;
    bool digit = false;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) {
        digit |= is_digit(text[end]);
        ++end;
    }
    // Requiring a digit rejects a lone sign or dot, as in the minus of "100rpx - 20rpx".
    if (!digit || text.substr(end, 3) != "rpx") return false;
    std::string_view number = text.substr(q, end - q);
    double value = 0;
    // from_chars takes no leading plus, hence the sign was stepped over first. The end check
    // refuses text such as "1.2.3", where parsing stops early, and a number too large for a double
    // fails through `ec`.
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || ptr != number.data() + number.size()) return false;
    if (text[pos] == '-') value = -value;
    // Two rpx make one px: "25rpx" becomes "12.500px" and "+10rpx" becomes "5px", its plus sign
    // dropped.
    const double px = value * 0.5;
    const double whole = std::trunc(px);
    // The largest double prints as 309 digits with no decimals, so the buffer holds every value
    // that gets here.
    char buffer[400];
    // Near-whole values print without decimals. The zero test turns a negative zero, as from
    // "-0rpx", into "0px" rather than "-0px".
    if (std::fabs(px - whole) < 0.000001)
        std::snprintf(buffer, sizeof buffer, "%.0f", whole == 0 ? 0.0 : whole);
    else
        std::snprintf(buffer, sizeof buffer, "%.3f", px);
    out += buffer;
    out += "px";
    next = end + 3;
    return true;
}

// Rewrites the tag names of one selector list; attribute selectors, quoted texts and comments
// are copied as they are.
std::string rewrite_selector(std::string_view prelude)
{
    // For example, "page > view.text" becomes "#app > .wx-view.text": the word after the dot is a
    // class name and stays.
    std::string out;
    out.reserve(prelude.size() + 16);
    int brackets = 0;
    // The last character written outside comments: a comment changes no selector position.
    char last = '\0';
    size_t i = 0;
    while (i < prelude.size()) {
        const char c = prelude[i];
        if (c == '/' && i + 1 < prelude.size() && prelude[i + 1] == '*') {
            size_t end = comment_end(prelude, i);
            out.append(prelude.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '"' || c == '\'') {
            size_t end = string_end(prelude, i);
            out.append(prelude.substr(i, end - i));
            last = out.back();
            i = end;
            continue;
        }
        if (c == '[') ++brackets;
        // The guard keeps a stray closing bracket from driving the count negative, which would
        // make a later "[" go unnoticed.
        if (c == ']' && brackets > 0) --brackets;
        if (brackets > 0 || !is_ascii_letter(c)) {
            out += c;
            last = c;
            ++i;
            continue;
        }
        // The name is taken whole, hyphens and digits included, so "swiper-item" is looked up as
        // itself and not as "swiper".
        size_t end = i + 1;
        while (end < prelude.size()
            && (is_ascii_letter(prelude[end]) || is_digit(prelude[end]) || prelude[end] == '-'))
            ++end;
        std::string_view name = prelude.substr(i, end - i);
        // A name is a tag only at the start or after whitespace, a combinator, a comma or an
        // opening parenthesis, as in ":not(view)". After ".", "#" or ":" the same word is a class,
        // id or pseudo-class.
        const bool type_position = last == '\0' || last == ' ' || last == '\t' || last == '\n'
            || last == '\r' || last == '(' || last == '+' || last == ',' || last == '>'
            || last == '~';
        if (type_position && name == "page") {
            out += "#app";
        } else if (type_position && std::find(kTags.begin(), kTags.end(), name) != kTags.end()) {
            out += ".wx-";
            out.append(name);
        } else {
            out.append(name);
        }
        // Taken from the source name, not its replacement; it ends in a letter, digit or hyphen,
        // so text directly after it is not in tag position.
        last = name.back();
        i = end;
    }
    return out;
}

// The result views the caller's text and dies with it.
std::string_view trim_start(std::string_view text)
{
    while (!text.empty() && ascii::is_space(text.front()))
        text.remove_prefix(1);
    return text;
}

// A bare prefix test, so "@media(" matches without a space. Case is ignored, as CSS does for
// at-rule names.
bool prelude_starts(std::string_view prelude, std::string_view word)
{
    return prelude.size() >= word.size()
        && ascii::equals_ignore_case(prelude.substr(0, word.size()), word);
}

// The position after the block whose "{" is at `open`, and the text between its braces.
size_t block_end(std::string_view text, size_t open)
{
    // The brace at `open` raises the depth to 1, so nested blocks return it to 1 and the matching
    // brace brings it to 0. An unclosed block ends at the end of the text.
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i = comment_end(text, i) - 1;
        } else if (c == '"' || c == '\'') {
            i = string_end(text, i) - 1;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

} // namespace

// Also fits bare values: "translate(10rpx,-20rpx)" becomes "translate(5px,-10px)". Comments,
// quoted texts and url(...) are copied verbatim, as an "rpx" in them is not a length.
std::string convert_rpx(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            size_t end = comment_end(text, i);
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '"' || c == '\'') {
            size_t end = string_end(text, i);
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        // Looks back at the input, not the output, so a converted number cannot affect the next
        // decision. In "10px" the 1 is tried and refused, and the 0 is not tried again because it
        // follows a digit.
        const bool token_start = i == 0 || !is_name_char(text[i - 1]);
        if (token_start && starts_url(text, i)) {
            size_t end = url_end(text, i);
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        if (token_start && (is_digit(c) || c == '.' || c == '+' || c == '-')) {
            size_t next = 0;
            if (rpx_at(text, i, out, next)) {
                i = next;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

std::string wxss_to_css(std::string_view wxss)
{
    std::string out;
    out.reserve(wxss.size() + wxss.size() / 8);
    std::string prelude;
    size_t i = 0;
    while (i < wxss.size()) {
        const char c = wxss[i];
        if (c == '/' && i + 1 < wxss.size() && wxss[i + 1] == '*') {
            size_t end = comment_end(wxss, i);
            prelude.append(wxss.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '"' || c == '\'') {
            size_t end = string_end(wxss, i);
            prelude.append(wxss.substr(i, end - i));
            i = end;
            continue;
        }
        // Reached outside copied blocks: a semicolon ends a statement without a block, and a
        // closing brace ends an "@media" entered below. The pending text goes out unrewritten.
        if (c == ';' || c == '}') {
            out += prelude;
            out += c;
            prelude.clear();
            ++i;
            continue;
        }
        if (c != '{') {
            prelude += c;
            ++i;
            continue;
        }
        // A view into `prelude`, so it must not be used once prelude is cleared.
        const std::string_view head = trim_start(prelude);
        const size_t end = block_end(wxss, i);
        // These blocks are dropped with everything nested in them. The statement form "@layer a;"
        // has no brace and leaves through the semicolon branch instead.
        if (prelude_starts(head, "@supports") || prelude_starts(head, "@container")
            || prelude_starts(head, "@layer")) {
            prelude.clear();
            i = end;
            continue;
        }
        // Only the opening is written and the scan goes on inside, so the nested rules get their
        // selectors rewritten like top-level ones.
        if (prelude_starts(head, "@media")) {
            out += prelude;
            out += '{';
            prelude.clear();
            ++i;
            continue;
        }
        // The preludes of other at-rules, such as "@keyframes", stay as written, and so do the
        // selectors nested in their blocks; only lengths in there are converted.
        out += head.starts_with('@') ? prelude : rewrite_selector(prelude);
        prelude.clear();
        // The block is copied with its lengths converted; a block left open runs to the end.
        const bool closed = end <= wxss.size() && end > i + 1 && wxss[end - 1] == '}';
        // The slice begins at the opening brace, which convert_rpx copies through; the closing one
        // is left off and added back afterwards.
        std::string_view body = wxss.substr(i, (closed ? end - 1 : end) - i);
        out += convert_rpx(body);
        if (closed) out += '}';
        i = end;
    }
    // Text after the last rule, such as a trailing comment, would be lost without this.
    out += prelude;
    return out;
}

std::string base_css()
{
    std::string out(zrv_export_text_base);
    out += "\n/* 内置图标默认色（由 icon_data 生成）*/\n";
    // Spellings of one icon each get their own rule, because a class selector matches the exact
    // name an element carries.
    for (std::string_view name : kIconNames) {
        const Color color = components::icon_data::icon_default_color(name);
        char line[96];
        std::snprintf(line, sizeof line, "{color:#%02x%02x%02x;}\n", color.r, color.g, color.b);
        out += ".wxicon-";
        out.append(name);
        out += line;
    }
    return out;
}

// Only the title is escaped here; `css` and `body` go in verbatim and must arrive as finished CSS
// and HTML.
std::string make_html_doc(
    std::string_view title, std::string_view css, std::string_view body, uint32_t width)
{
    std::string out = "<!doctype html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                      "<title>";
    out += emit::escape_text(title);
    out += "</title>\n<style>\n";
    out += base_css();
    out += "\n#app{width:" + std::to_string(width)
        + "px;min-height:100vh;margin:0 auto;background:#f5f6f8;position:relative;overflow:"
          "hidden;}\n";
    // Comes after the base and #app rules so that, at equal specificity, the caller's win: a
    // sheet's "page" background, rewritten to "#app", replaces the default one above.
    out.append(css);
    out += "\n</style></head>\n<body><div id=\"app\">";
    out.append(body);
    out += "</div></body></html>";
    return out;
}

} // namespace zrv::compiler::html::css
