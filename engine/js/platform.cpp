#include "engine/js/platform.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "engine/base/log.h"
#include "engine/js/api_alias.h"
#include "engine/js/js_runtime.h"
#include "engine/js/mini_app_api.h"
#include "engine/js/scan_text.h"

extern "C" {
extern const char zrv_framework_js_platform_adapter[];
extern const char zrv_framework_js_tt_surface[];
}

namespace zrv::js {

namespace platform {

namespace {

using scan::is_ident_char;
using scan::is_ident_start;
using scan::is_space;

constexpr std::string_view kKeywords[] = { "do", "in", "of", "new", "case", "else", "void", "throw",
    "yield", "await", "return", "typeof", "delete", "instanceof" };

// Marks an arrow ("=>") as the previous significant token.
constexpr char kArrow = '\x01';

// Whether a "{" opens an object literal rather than a block, from the token before it: after
// ")", ";", "{", "}", an arrow, the start or a statement keyword it opens a block; after an
// operator, "(", "[", ",", ":", "?" or a keyword that takes a value it opens an object.
bool opens_object_literal(char prev, std::string_view prev_word, int marker)
{
    if (!prev_word.empty()) {
        for (std::string_view w : { "else", "do", "try", "finally" })
            if (prev_word == w) return false;
        return marker == 1 || prev_word == "const" || prev_word == "let" || prev_word == "var";
    }
    switch (prev) {
    case ')':
    case ';':
    case '{':
    case '}':
    case '\n':
    case kArrow:
        return false;
    case 0:
        return false; // after a value (a string, a number, a template): not an expression start
    default:
        return true;
    }
}

} // namespace

Renamed rename_global(std::string_view s, std::string_view old_name, std::string_view new_name)
{
    Renamed out;
    out.text.reserve(s.size() + 64);
    int marker = 2; // 0: "/" divides; 1: after a keyword; 2: after a punctuator
    char prev = '\n'; // previous significant character; 0 = none
    std::string_view prev_word; // the previous token when it was a word
    // Open brackets, innermost last: '(', '[', 'o' (an object literal), 'b' (a block) and 't'
    // (a template substitution). Only inside an object literal is `wx` alone a shorthand
    // property; in a call, a parameter list, an array or a block it is a plain value.
    std::vector<char> open;
    size_t copied = 0, i = 0, n = s.size();

    auto template_text = [&]() {
        // Inside a template's text, after its opening backquote or a closing "}".
        while (i < n) {
            char c = s[i];
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c == '`') {
                ++i;
                marker = 0;
                prev = 0;
                return;
            }
            if (c == '$' && i + 1 < n && s[i + 1] == '{') {
                open.push_back('t');
                i += 2;
                marker = 0;
                prev = '$'; // a value starts here
                return;
            }
            ++i;
        }
    };

    while (i < n) {
        char c = s[i];
        const bool comment = c == '/' && i + 1 < n && (s[i + 1] == '*' || s[i + 1] == '/');
        const std::string_view word_before = prev_word;
        if (!is_space(c) && !is_ident_start(c) && !comment) prev_word = {};
        if (c == '"' || c == '\'') {
            i = scan::string_end(s, i);
            if (i < n && s[i] == c) ++i;
            marker = 0;
            prev = 0;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const size_t e = scan::block_comment_end(s, i);
            i = e == std::string_view::npos ? n : e;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            i = scan::line_comment_end(s, i);
        } else if (c == '/' && marker != 0) {
            ++i;
            bool in_class = false;
            while (i < n && s[i] != '\n') {
                if (s[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (s[i] == '[')
                    in_class = true;
                else if (s[i] == ']')
                    in_class = false;
                else if (s[i] == '/' && !in_class) {
                    ++i;
                    break;
                }
                ++i;
            }
            while (i < n && is_ident_char(s[i]))
                ++i;
            marker = 0;
            prev = 0;
        } else if (c == '`') {
            ++i;
            template_text();
        } else if (c == '}') {
            // Brackets left open inside the braces (broken code) end with them.
            while (!open.empty() && (open.back() == '(' || open.back() == '['))
                open.pop_back();
            if (!open.empty() && open.back() == 't') {
                open.pop_back();
                ++i;
                template_text();
            } else {
                marker = 0;
                prev = '}';
                if (!open.empty() && (open.back() == 'o' || open.back() == 'b')) open.pop_back();
                ++i;
            }
        } else if (c == '{') {
            open.push_back(opens_object_literal(prev, word_before, marker) ? 'o' : 'b');
            marker = 2;
            prev = '{';
            ++i;
        } else if (c == '(' || c == '[') {
            open.push_back(c);
            marker = 2;
            prev = c;
            ++i;
        } else if (c >= '0' && c <= '9') {
            while (i < n && (is_ident_char(s[i]) || s[i] == '.'))
                ++i;
            marker = 0;
            prev = 0;
        } else if (is_space(c)) {
            ++i;
        } else if (is_ident_start(c)) {
            size_t b = i;
            while (i < n && is_ident_char(s[i]))
                ++i;
            std::string_view word = s.substr(b, i - b);
            if (word == old_name) {
                bool property = marker == 2 && prev == '.';
                size_t j = i;
                while (j < n && is_space(s[j]))
                    ++j;
                bool key_position = marker == 2 && (prev == '{' || prev == ',');
                bool object_key = key_position && j < n && s[j] == ':';
                // `{ wx }` / `{ a, wx, b }`: a shorthand property keeps its key and takes the
                // renamed value.
                bool shorthand = key_position && !open.empty() && open.back() == 'o' && j < n
                    && (s[j] == ',' || s[j] == '}');
                if (!property && !object_key) {
                    out.text.append(s.substr(copied, b - copied));
                    if (shorthand) {
                        out.text.append(old_name);
                        out.text.append(": ");
                    }
                    out.text.append(new_name);
                    copied = i;
                    ++out.replacements;
                }
            }
            marker = 0;
            for (auto k : kKeywords)
                if (k == word) marker = 1;
            prev = 0;
            prev_word = word;
        } else if (c == ')' || c == ']') {
            if (!open.empty() && open.back() == (c == ')' ? '(' : '[')) open.pop_back();
            marker = 0;
            prev = c;
            ++i;
        } else if (c == '>' && i > 0 && s[i - 1] == '=') {
            // An arrow: a brace right after it opens the function's body.
            marker = 2;
            prev = kArrow;
            ++i;
        } else if (c == '.' && i + 2 < n && s[i + 1] == '.' && s[i + 2] == '.') {
            // A spread or rest: what follows is a value, not a property.
            marker = 2;
            prev = 0;
            i += 3;
        } else {
            marker = 2;
            prev = c;
            ++i;
        }
    }
    out.text.append(s.substr(copied));
    return out;
}

std::string_view renamed(std::string_view module_name, std::string_view source, std::string_view ns)
{
    static std::mutex lock;
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<std::string>> cache;
    std::lock_guard guard(lock);
    auto key = std::make_pair(std::string(module_name), std::string(ns));
    auto it = cache.find(key);
    if (it == cache.end()) {
        auto text = std::make_unique<std::string>(rename_global(source, "wx", ns).text);
        text->shrink_to_fit();
        it = cache.emplace(std::move(key), std::move(text)).first;
    }
    return *it->second;
}

std::vector<std::pair<std::string_view, std::string_view>> adapter_segments(std::string_view ns)
{
    if (ns != "tt") return {};
    return { { "platform-adapter", zrv_framework_js_platform_adapter },
        { "tt-surface", zrv_framework_js_tt_surface } };
}

} // namespace platform

Result<void> MiniAppApi::init_platform(std::string_view ns)
{
    std::vector<const Prelude*> rest, tail;
    for (const Prelude* p : sequence(1)) {
        std::string_view name = p->name;
        (name == "api-probe" || name == "api-alias" ? tail : rest).push_back(p);
    }
    size_t count = 0;
    for (const Prelude* p : rest) {
        ZRV_TRY(eval_module(p->name, platform::renamed(p->name, p->source(), "__mpApi")));
        ++count;
    }
    for (auto& [name, text] : platform::adapter_segments(ns))
        ZRV_TRY(eval_module(name, text));
    for (const Prelude* p : tail) {
        ZRV_TRY(eval_module(p->name, platform::renamed(p->name, p->source(), ns)));
        ++count;
    }
    if (auto script = api_alias::extra_alias_script()) ZRV_TRY(eval_module("api-alias", *script));
    std::vector<const Prelude*> loaded = rest;
    loaded.insert(loaded.end(), tail.begin(), tail.end());
    const std::string empty = empty_modules_note(loaded);
    ZRV_CHATTER("js", "    prelude: {} 段 JS 已注入（{} 口径{}{}）", count, ns,
        empty.empty() ? "" : "；", empty);
    return {};
}

} // namespace zrv::js
