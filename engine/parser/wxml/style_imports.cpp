/*
 * Replaces top-level import statements with the text of the sheets they name, working on raw
 * characters without building a style tree. A scan skips comments, strings and blocks; at each
 * statement it loads the named sheet, which is scanned the same way before its text is spliced in,
 * so nesting unfolds depth first. One object serves the whole run, and its stack of open files and
 * its load counters are shared by every level of the recursion.
 */
#include "engine/parser/wxml/style_imports.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "engine/base/result.h"
#include "engine/package/using_components_paths.h"
#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/package_files.h"
#include "engine/parser/wxml/wxml_file.h"

namespace zrv::wxml::style_imports {

namespace fs = std::filesystem;

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// One `@import` statement found at the top level of a sheet.
struct Statement {
    std::size_t begin { 0 };
    std::size_t end { 0 };
    // A view into the scanned text, valid only as long as that text is.
    std::string_view src;
};

// The statement starting at `at` (on its "@"), read as the WXSS parser reads it: optional
// "url(", a quoted path up to its matching quote (or the end), the ")" of "url(", then up to
// just after the next ";" or before a line feed, whichever comes first. None when no quoted
// path follows: the parser skips such a rule without recording it.
std::optional<Statement> read_statement(std::string_view text, std::size_t at)
{
    // 7 is the length of "@import". Traced from offset 0, `@import url("a.wxss");` has its quote
    // at 12, src covering 13 to 18 and end 22, just past the ";".
    std::size_t i = at + 7;
    auto skip_space = [&] {
        while (i < text.size() && is_space(text[i]))
            ++i;
    };
    skip_space();
    const bool url = text.substr(i).starts_with("url(");
    if (url) {
        i += 4;
        skip_space();
    }
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
    const char quote = text[i++];
    const std::size_t start = i;
    while (i < text.size() && text[i] != quote)
        ++i;
    const std::string_view src = text.substr(start, i - start);
    if (i < text.size()) ++i;
    if (url) {
        skip_space();
        if (i < text.size() && text[i] == ')') ++i;
    }
    while (i < text.size() && text[i] != ';' && text[i] != '\n')
        ++i;
    if (i < text.size() && text[i] == ';') ++i;
    return Statement { at, i, src };
}

class Expander {
public:
    Expander(const fs::path& root, const SheetFilter& imported)
        : m_root(absolute_normal(root))
        , m_files(m_root)
        , m_imported(imported)
    {
    }

    std::string expand(const fs::path& file, std::string_view text)
    {
        // The top sheet is the bottom entry, so a stack size of 1 below means the statement stands
        // in that sheet itself.
        m_stack.push_back(file);
        std::string out;
        // Everything before this offset is already in `out` or was replaced there; it moves only
        // when a sheet is spliced in.
        std::size_t copied = 0;
        int depth = 0;
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
                const std::size_t close = text.find("*/", i + 2);
                i = close == std::string_view::npos ? text.size() : close + 2;
            } else if (c == '"' || c == '\'') {
                ++i;
                // A string also stops at a bare line feed, so a missing quote spoils one line at
                // most. A backslash takes the next character with it, which can carry `i` past the
                // end; the loops test for that before reading.
                while (i < text.size() && text[i] != c && text[i] != '\n')
                    i += text[i] == '\\' ? 2 : 1;
                ++i;
            } else if (c == '{') {
                ++depth;
                ++i;
            } else if (c == '}') {
                // A stray "}" must not push the depth below zero, or later top-level imports would
                // go unseen.
                depth = std::max(depth - 1, 0);
                ++i;
            } else if (c == '@' && depth == 0 && text.substr(i).starts_with("@import")) {
                const std::optional<Statement> statement = read_statement(text, i);
                if (!statement) {
                    i += 7;
                    continue;
                }
                // On a refusal `copied` stays put, so the statement goes out later with the text
                // around it.
                if (std::optional<std::string> sheet = load(file, statement->src)) {
                    out.append(text.substr(copied, statement->begin - copied));
                    // Deeper sheets are already part of this expansion, so filtering here alone
                    // passes their rules through the filter once.
                    out.append(
                        m_imported && m_stack.size() == 1 ? m_imported(std::move(*sheet)) : *sheet);
                    out.push_back('\n');
                    copied = statement->end;
                }
                i = statement->end;
            } else {
                ++i;
            }
        }
        m_stack.pop_back();
        // A spliced statement ends past offset 0, so zero means nothing was replaced.
        if (copied == 0) return std::string(text);
        out.append(text.substr(std::min(copied, text.size())));
        return out;
    }

private:
    std::optional<std::string> load(const fs::path& from, std::string_view src)
    {
        auto refuse = [&](std::string_view why) {
            warn(fmt::format(
                "⚠️ WXSS @import \"{}\"：{}（来自 {}）", src, why, path_text(from)));
            return std::nullopt;
        };
        if (src.empty()) return refuse("路径无效或越出小程序目录");
        const fs::path parent = from.parent_path();
        const fs::path resolved = package::using_components::resolve_component_path(
            m_root, parent.empty() ? m_root : parent, src);
        // Tests the path's text before any disk access; links are judged later, when the file is
        // opened.
        if (!package::using_components::is_within(m_root, resolved))
            return refuse("路径无效或越出小程序目录");

        const fs::path chosen = with_default_extension(resolved, ".wxss");
        // Holds only the files being expanded now, so a sheet imported twice side by side is
        // expanded twice and only a real cycle is refused.
        if (std::find(m_stack.begin(), m_stack.end(), chosen) != m_stack.end())
            return refuse("引用成环，已忽略");
        if (m_stack.size() >= wxml_file::kMaxFileDepth)
            return refuse(fmt::format("嵌套超过 {} 层，已忽略", wxml_file::kMaxFileDepth));
        if (m_loads >= wxml_file::kMaxFileLoads || m_loaded_bytes >= wxml_file::kMaxLoadedBytes)
            return over_budget(src, from);
        // Counted before the read, so missing files use up the budget too.
        ++m_loads;

        // A link that leads out of the package reads as a missing file.
        Result<std::string> text
            = m_files.read(chosen, wxml_file::kMaxLoadedBytes - m_loaded_bytes);
        // The read was capped at the bytes left in the budget, so a Limit error means the run's
        // total, not a fixed size per file.
        if (text.is_error() && text.error().kind == ErrorKind::Limit) return over_budget(src, from);
        if (text.is_error()) return refuse(fmt::format("找不到文件 {}", path_text(chosen)));
        m_loaded_bytes += text->size();
        return expand(chosen, *text);
    }

    std::optional<std::string> over_budget(std::string_view src, const fs::path& from)
    {
        // Said once: every later import of the run is refused too.
        if (!m_over_budget)
            warn(fmt::format(
                "⚠️ WXSS @import \"{}\"：展开的内容超过 {} 个文件或 {} "
                "MB，其后的引用都已忽略（来自 {}）",
                src, wxml_file::kMaxFileLoads, wxml_file::kMaxLoadedBytes >> 20, path_text(from)));
        m_over_budget = true;
        return std::nullopt;
    }

    fs::path m_root;
    PackageFiles m_files;
    // Refers to the caller's filter, which must outlive this object.
    const SheetFilter& m_imported;
    std::vector<fs::path> m_stack;
    std::size_t m_loads { 0 };
    std::size_t m_loaded_bytes { 0 };
    bool m_over_budget { false };
};

} // namespace

std::string expand(
    const fs::path& root, const fs::path& path, std::string_view text, const SheetFilter& imported)
{
    // Spares sheets without imports the opening of the package root.
    if (text.find("@import") == std::string_view::npos) return std::string(text);
    Expander expander(root, imported);
    // The stack compares whole paths, so the top sheet must be in normalised form for an import
    // leading back to it to be recognised.
    return expander.expand(absolute_normal(path), text);
}

} // namespace zrv::wxml::style_imports
