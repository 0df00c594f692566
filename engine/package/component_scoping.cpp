#include "engine/package/using_components.h"

#include "engine/base/ascii.h"

namespace zrv::package::using_components {

namespace {

// The value behind the first occurrence of `key`: white space, any quotes, white space, ":",
// white space, then at most 16 characters. None when the key is absent or no ":" follows.
std::optional<std::string_view> textual_value(std::string_view text, std::string_view key)
{
    size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    size_t i = at + key.size();
    auto skip_space = [&] {
        while (i < text.size() && ascii::is_space(text[i]))
            ++i;
    };
    skip_space();
    while (i < text.size() && (text[i] == '"' || text[i] == '\''))
        ++i;
    skip_space();
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    ++i;
    skip_space();
    return text.substr(i, 16);
}

bool shares_styles(std::string_view text)
{
    if (auto v = textual_value(text, "styleIsolation")) {
        std::string_view value = *v;
        while (!value.empty()
            && (value.front() == '"' || value.front() == '\'' || value.front() == '`'))
            value.remove_prefix(1);
        if (value.starts_with("apply-shared") || value.starts_with("shared")) return true;
    }
    if (auto v = textual_value(text, "addGlobalClass"))
        if (v->starts_with("true") || v->starts_with("!0")) return true;
    return false;
}

// The end of a comment that starts at `i` ("/*"): just past its "*/", or the sheet's end.
size_t comment_end(std::string_view s, size_t i)
{
    size_t close = s.find("*/", i + 2);
    return close == std::string_view::npos ? s.size() : close + 2;
}

// The end of a quoted string that starts at `i`: just past its closing quote (a backslash
// escapes the next character), or the sheet's end.
size_t string_end(std::string_view s, size_t i)
{
    char quote = s[i];
    for (size_t k = i + 1; k < s.size(); ++k) {
        if (s[k] == '\\') {
            ++k;
            continue;
        }
        if (s[k] == quote) return k + 1;
    }
    return s.size();
}

// Steps over a comment or string at `i`; answers `i` unchanged when there is none.
size_t skip_opaque(std::string_view s, size_t i)
{
    if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') return comment_end(s, i);
    if (s[i] == '"' || s[i] == '\'') return string_end(s, i);
    return i;
}

// The first "{" or ";" at or after `i` outside strings and comments.
size_t prelude_end(std::string_view s, size_t i)
{
    while (i < s.size()) {
        size_t past = skip_opaque(s, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (s[i] == '{' || s[i] == ';') return i;
        ++i;
    }
    return s.size();
}

// Just past the "}" matching the "{" at `open`, or the sheet's end when unbalanced. Braces in
// strings ("content: '}'") and comments are text, not structure.
size_t block_end(std::string_view s, size_t open)
{
    int depth = 0;
    size_t i = open;
    while (i < s.size()) {
        size_t past = skip_opaque(s, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (s[i] == '{') {
            ++depth;
        } else if (s[i] == '}') {
            if (--depth == 0) return i + 1;
        }
        ++i;
    }
    return s.size();
}

} // namespace

bool style_isolated(std::string_view script, std::string_view json_text)
{
    return !(shares_styles(json_text) || shares_styles(script));
}

std::string scope_one_selector(std::string_view selector, std::string_view tag)
{
    if (selector.empty()) return {};
    if (selector == "page") return std::string(selector);
    if (selector.starts_with(":host")) {
        std::string rest(selector.substr(5));
        if (!rest.empty() && rest.front() == '(') {
            rest.erase(0, 1);
            if (size_t close = rest.find(')'); close != std::string::npos) rest.erase(close, 1);
        }
        std::string_view trimmed = ascii::trim(rest);
        return std::string(tag) + std::string(trimmed);
    }
    return std::string(tag) + " " + std::string(selector);
}

std::string scope_selector_list(std::string_view selectors, std::string_view tag)
{
    std::string out;
    size_t start = 0;
    bool first = true;
    while (start <= selectors.size()) {
        size_t comma = selectors.find(',', start);
        if (comma == std::string_view::npos) comma = selectors.size();
        if (!first) out += ", ";
        first = false;
        out += scope_one_selector(ascii::trim(selectors.substr(start, comma - start)), tag);
        start = comma + 1;
    }
    return out;
}

std::string scope_component_wxss(std::string_view s, std::string_view tag)
{
    std::string out;
    out.reserve(s.size() + 64);
    size_t i = 0;
    while (i < s.size()) {
        if (ascii::is_space(s[i])) {
            out.push_back(s[i++]);
            continue;
        }
        // A byte-order mark, saved by editors on Windows: not part of the first selector.
        if (s.substr(i).starts_with("\xEF\xBB\xBF")) {
            i += 3;
            continue;
        }
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t end = comment_end(s, i);
            out.append(s.substr(i, end - i));
            i = end;
            continue;
        }
        size_t stop = prelude_end(s, i);
        if (stop >= s.size()) {
            out.append(s.substr(i));
            break;
        }
        if (s[stop] == ';') {
            out.append(s.substr(i, stop + 1 - i));
            i = stop + 1;
            continue;
        }
        size_t end = block_end(s, stop);
        std::string_view prelude = ascii::trim(s.substr(i, stop - i));
        if (prelude.starts_with('@'))
            out.append(s.substr(i, end - i));
        else
            out.append(scope_selector_list(prelude, tag)).append(s.substr(stop, end - stop));
        i = end;
    }
    return out;
}

} // namespace zrv::package::using_components
