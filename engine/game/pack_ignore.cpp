#include "engine/game/pack_ignore.h"

#include "engine/base/file.h"
#include "engine/game/config.h"
#include "engine/json/json.h"

#include <fmt/format.h>

#include <cstdint>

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

namespace {

// Matching by recursion over (pattern, text) positions, each answered once.
class Matcher {
public:
    Matcher(std::string_view pattern, std::string_view text)
        : m_p(pattern)
        , m_t(text)
        , m_memo((pattern.size() + 1) * (text.size() + 1), kUnknown)
    {
    }

    bool at(std::size_t p, std::size_t t)
    {
        std::int8_t& slot = m_memo[p * (m_t.size() + 1) + t];
        if (slot == kUnknown) slot = solve(p, t) ? 1 : 0;
        return slot == 1;
    }

private:
    static constexpr std::int8_t kUnknown = -1;

    bool solve(std::size_t p, std::size_t t)
    {
        if (p == m_p.size()) return t == m_t.size();
        const char c = m_p[p];
        if (c == '*' && p + 1 < m_p.size() && m_p[p + 1] == '*') {
            std::size_t rest = p + 2;
            if (rest < m_p.size() && m_p[rest] == '/') ++rest;
            for (std::size_t k = t; k <= m_t.size(); ++k)
                if (at(rest, k)) return true;
            return false;
        }
        if (c == '*') {
            for (std::size_t k = t; k <= m_t.size(); ++k) {
                if (at(p + 1, k)) return true;
                if (k < m_t.size() && m_t[k] == '/') break;
            }
            return false;
        }
        if (t == m_t.size()) return false;
        if (c == '?') return m_t[t] != '/' && at(p + 1, t + 1);
        return m_t[t] == c && at(p + 1, t + 1);
    }

    std::string_view m_p;
    std::string_view m_t;
    std::vector<std::int8_t> m_memo;
};

} // namespace

bool m(std::string_view pattern, std::string_view text)
{
    Matcher matcher(pattern, text);
    return matcher.at(0, 0);
}

} // namespace pack_ignore::glob

} // namespace zrv::game
