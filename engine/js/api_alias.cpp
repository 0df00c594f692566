#include "engine/js/api_alias.h"

#include <cstdlib>
#include <fmt/format.h>
#include <mutex>

#include "engine/base/env.h"
#include "engine/js/mini_app_api.h"
#include "engine/js/scan_text.h"

namespace zrv::js::api_alias {

namespace {

using scan::is_digit;
using scan::is_ident_start;
using scan::is_space;
constexpr bool is_word(char c)
{
    return scan::is_ident_char(c);
}

constexpr std::string_view kExcluded[]
    = { "this", "super", "new", "typeof", "void", "delete", "in", "of", "return", "case", "await",
          "yield", "wx", "console", "Math", "JSON", "Object", "Array", "Promise", "Date", "String",
          "Number", "Boolean", "Reflect", "Symbol", "Error", "window", "document", "navigator",
          "globalThis", "global", "self", "GameGlobal", "module", "exports", "require", "my", "tt",
          "qq", "swan", "ks", "jd", "dd", "xhs", "qh", "has", "uni", "Taro", "plus" };

bool excluded(std::string_view w)
{
    for (auto e : kExcluded)
        if (e == w) return true;
    return false;
}

} // namespace

std::string json_str(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20)
                out += fmt::format("\\u{:04x}", c);
            else
                out.push_back(ch);
        }
    }
    out += "\"";
    return out;
}

void collect_assigned(std::string_view s, std::set<std::string>& names)
{
    size_t pos = 0;
    while ((pos = s.find("wx.", pos)) != std::string_view::npos) {
        size_t at = pos;
        pos += 3;
        if (at > 0 && is_word(s[at - 1])) continue;
        size_t b = pos;
        while (pos < s.size() && is_word(s[pos]))
            ++pos;
        if (pos == b) continue;
        size_t q = pos;
        while (q < s.size() && is_space(s[q]))
            ++q;
        if (q < s.size() && s[q] == '=' && (q + 1 >= s.size() || s[q + 1] != '='))
            names.insert(std::string(s.substr(b, pos - b)));
    }
}

const std::set<std::string>& api_names()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const Prelude& p : all_sources())
            collect_assigned(p.source(), out);
        return out;
    }();
    return names;
}

Candidates candidates(std::string_view s)
{
    Candidates out;
    const auto& api = api_names();
    char prev = 0; // '"' string, 'a' word, '0' number, else the punctuator itself
    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == '"' || c == '\'') {
            i = scan::string_end(s, i);
            if (i >= n) break;
            ++i;
            prev = '"';
        } else if (c == '`') {
            ++i;
            while (i < n && !(s[i] == '`' && s[i - 1] != '\\'))
                ++i;
            if (i >= n) break;
            ++i;
            prev = '`';
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const size_t e = scan::block_comment_end(s, i);
            i = e == std::string_view::npos ? n : e;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            i = scan::line_comment_end(s, i);
        } else if (is_digit(c)) {
            while (i < n && (is_word(s[i]) || s[i] == '.'))
                ++i;
            prev = '0';
        } else if (is_space(c)) {
            ++i;
        } else if (is_ident_start(c)) {
            size_t b = i;
            while (i < n && is_word(s[i]))
                ++i;
            std::string_view word = s.substr(b, i - b);
            bool property = prev == '.';
            prev = 'a';
            if (property) continue;
            size_t j = i;
            while (j < n && is_space(s[j]))
                ++j;
            if (j + 1 < n && s[j] == '?' && s[j + 1] == '.') ++j;
            if (j >= n || s[j] != '.' || (j + 1 < n && s[j + 1] == '.')) continue;
            ++j;
            while (j < n && is_space(s[j]))
                ++j;
            if (j >= n || !is_ident_start(s[j])) continue;
            size_t mb = j;
            while (j < n && is_word(s[j]))
                ++j;
            std::string member(s.substr(mb, j - mb));
            if (api.count(member) && !excluded(word)) out[std::string(word)].insert(member);
        } else {
            prev = c;
            ++i;
        }
    }
    return out;
}

bool guess_enabled()
{
    static const bool enabled = [] {
        auto v = env::get("ZORV_API_ALIAS_GUESS");
        return !(v && *v == "0");
    }();
    return enabled;
}

std::optional<std::string> guess_script(std::span<const std::string_view> sources)
{
    if (!guess_enabled()) return std::nullopt;
    Candidates merged;
    for (auto src : sources)
        for (auto& [recv, members] : candidates(src))
            merged[recv].insert(members.begin(), members.end());
    std::erase_if(merged, [](const auto& kv) { return kv.second.size() < 2; });
    if (merged.empty()) return std::nullopt;
    std::string json = "{";
    bool first = true;
    for (auto& [recv, members] : merged) {
        if (!first) json += ",";
        first = false;
        json += json_str(recv) + ":[";
        bool f2 = true;
        for (auto& m : members) {
            if (!f2) json += ",";
            f2 = false;
            json += json_str(m);
        }
        json += "]";
    }
    json += "}";
    return "typeof __wxAliasGuess === 'function' && __wxAliasGuess(" + json + ");";
}

std::vector<std::string> extra_aliases()
{
    std::vector<std::string> out;
    const char* raw = std::getenv("ZORV_API_ALIAS");
    if (!raw) return out;
    std::string_view v(raw);
    size_t pos = 0;
    for (;;) {
        size_t comma = v.find(',', pos);
        std::string_view piece
            = v.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        // ASCII white space is what surrounds names in practice; other Unicode spaces would
        // make the piece an invalid name anyway.
        while (!piece.empty() && (is_space(piece.front()) || piece.front() == '\v'))
            piece.remove_prefix(1);
        while (!piece.empty() && (is_space(piece.back()) || piece.back() == '\v'))
            piece.remove_suffix(1);
        bool valid = !piece.empty() && is_ident_start(piece[0]);
        for (char c : piece)
            valid = valid && is_word(c);
        if (valid) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return out;
}

std::optional<std::string> extra_alias_script()
{
    auto names = extra_aliases();
    if (names.empty()) return std::nullopt;
    std::string arr = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) arr += ",";
        arr += json_str(names[i]);
    }
    arr += "]";
    return "typeof __wxAlias === 'function' && " + arr
        + ".forEach(function (n) { __wxAlias(n); });";
}

} // namespace zrv::js::api_alias
