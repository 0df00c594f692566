#include "engine/game/pack_ignore.h"

#include "engine/base/file.h"
#include "engine/game/config.h"
#include "engine/json/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

namespace zrv::game {

namespace {

std::string_view strip_leading(std::string_view v)
{
    while (v.starts_with("./"))
        v.remove_prefix(2);
    while (v.starts_with('/'))
        v.remove_prefix(1);
    return v;
}

} // namespace

PackIgnore PackIgnore::load(const std::filesystem::path& root)
{
    auto text = read_regular_file(root / "project.config.json");
    if (!text) return {};
    return from_json_text(*text);
}

PackIgnore PackIgnore::from_json_text(std::string_view text)
{
    PackIgnore out;
    auto parsed = json::parse(text);
    if (parsed.is_error()) return out;
    const JsonValue& root = parsed.value();
    if (!root.is_object()) return out;
    auto options = root.find("packOptions");
    if (options == root.end() || !options->is_object()) return out;
    auto list = options->find("ignore");
    if (list == options->end() || !list->is_array()) return out;
    for (const JsonValue& item : *list) {
        if (!item.is_object()) continue;
        auto type = item.find("type");
        auto value = item.find("value");
        if (type == item.end() || !type->is_string() || value == item.end() || !value->is_string())
            continue;
        const std::string& t = type->get_ref<const std::string&>();
        const std::string& raw = value->get_ref<const std::string&>();
        std::string_view v = strip_leading(raw);
        if (t == "folder") {
            while (v.ends_with('/'))
                v.remove_suffix(1);
            out.m_rules.push_back(Rule { Kind::Folder, std::string(v) });
        } else if (t == "file") {
            out.m_rules.push_back(Rule { Kind::File, std::string(v) });
        } else if (t == "suffix") {
            out.m_rules.push_back(Rule { Kind::Suffix, raw });
        } else if (t == "prefix") {
            out.m_rules.push_back(Rule { Kind::Prefix, raw });
        } else if (t == "glob") {
            out.m_rules.push_back(Rule { Kind::Glob, std::string(v) });
        } else {
            out.m_warnings.push_back(fmt::format(
                "project.config.json packOptions.ignore 的 {} 规则（{}）不支持，按不忽略算包大小",
                config::debug_quoted(t), raw));
        }
    }
    return out;
}

bool PackIgnore::ignored(std::string_view rel) const
{
    const auto slash = rel.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    for (const Rule& r : m_rules) {
        switch (r.kind) {
        case Kind::Folder:
            if (rel == r.value
                || (rel.starts_with(r.value) && rel.size() > r.value.size()
                    && rel[r.value.size()] == '/'))
                return true;
            break;
        case Kind::File:
            if (rel == r.value) return true;
            break;
        case Kind::Suffix:
            if (base.ends_with(r.value)) return true;
            break;
        case Kind::Prefix:
            if (base.starts_with(r.value)) return true;
            break;
        case Kind::Glob:
            if (pack_ignore::glob::m(r.value, rel)) return true;
            break;
        }
    }
    return false;
}

namespace pack_ignore::glob {

// The pattern is read token by token while the set of text positions reachable so far is carried
// along, one flag per position: memory in proportion to the text, no recursion, and each token
// costs one pass over the text. A literal or "?" moves every position on by one, so once more of
// them than the text has bytes were read nothing is left and the rest of the pattern goes unread.
bool m(std::string_view pattern, std::string_view text)
{
    const std::size_t n = text.size();
    std::vector<char> at(n + 1, 0);
    at[0] = 1;
    std::size_t p = 0;
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            std::size_t run = 0;
            while (p < pattern.size() && pattern[p] == '*') {
                ++run;
                ++p;
            }
            if (run == 1) {
                // A run without "/": every position reached goes on while the text holds none.
                for (std::size_t t = 1; t <= n; ++t)
                    if (!at[t] && at[t - 1] && text[t - 1] != '/') at[t] = 1;
                continue;
            }
            // The run reads as pairs, each "**" with the "/" after it belonging to it; a single
            // "*" beside a "**" adds nothing to what the "**" matches, so the run is one "**",
            // which takes the "/" when its last star closes a pair.
            if (run % 2 == 0 && p < pattern.size() && pattern[p] == '/') ++p;
            std::size_t first = 0;
            while (first <= n && !at[first])
                ++first;
            if (first > n) return false;
            std::fill(at.begin() + static_cast<std::ptrdiff_t>(first), at.end(), 1);
            continue;
        }
        ++p;
        bool any = false;
        for (std::size_t t = n; t > 0; --t) {
            const char b = text[t - 1];
            at[t] = at[t - 1] && (c == '?' ? b != '/' : b == c);
            any = any || at[t];
        }
        at[0] = 0;
        if (!any) return false;
    }
    return at[n] != 0;
}

} // namespace pack_ignore::glob

} // namespace zrv::game
