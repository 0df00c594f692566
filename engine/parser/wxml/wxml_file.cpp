/*
 * Expands one WXML source by replacing what its imports and includes refer to with parsed nodes,
 * then writes the tree back as source. process_file and process_list walk a file's nodes, and load
 * fetches each target, whose nodes go through process_file again. The stack of open files, shared
 * by these calls, stops cycles and excessive depth, while the load and byte counters bound the
 * whole run. Because that state belongs to the run, each expansion makes its own Loader.
 */
#include "engine/parser/wxml/wxml_file.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/base/unicode.h"
#include "engine/package/using_components_paths.h"
#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/package_files.h"
#include "engine/parser/wxml/serialize.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxml/wxs_bundle.h"

namespace zrv::wxml::wxml_file {

namespace fs = std::filesystem;
using package::using_components::normalize;

namespace {

// A template without a name is a use, not a definition, and is dropped like ordinary markup. The
// test is for presence, so an empty name still counts as named.
bool kept_by_import(const WxmlNode& node)
{
    if (node.is_text) return false;
    return node.tag == "wxs" || node.tag == "import"
        || (node.tag == "template" && node.get_attr("name"));
}

bool is_picture_tag(std::string_view tag)
{
    return tag == "image" || tag == "cover-image" || tag == "large-image" || tag == "video";
}

// A "src" that cannot name a file relative to its page: package-absolute paths and addresses
// with a scheme (remote, data, the file system's own).
bool is_absolute_source(std::string_view src)
{
    src = unicode::trim(src);
    if (src.starts_with('/')) return true;
    const size_t colon = src.find(':');
    // A colon after "{{" belongs to an expression, not a scheme: "{{a ? b : c}}" counts as
    // relative, while "data:x" is absolute.
    if (colon == std::string_view::npos || src.find("{{") < colon) return false;
    return std::all_of(src.begin(), src.begin() + std::ptrdiff_t(colon), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '+' || c == '-' || c == '.';
    });
}

// The package-relative folder of `file` as "a/b" (empty at the root); none outside it.
std::optional<std::string> folder_in_package(const fs::path& root, const fs::path& file)
{
    const fs::path relative = file.parent_path().lexically_relative(root);
    if (relative.empty()) return std::nullopt;
    const std::string text = relative.generic_string();
    if (text == ".") return std::string();
    // The slash matters: a folder whose own name merely starts with two dots, such as "..a", is
    // still inside the package.
    if (text == ".." || text.starts_with("../")) return std::nullopt;
    return text;
}

} // namespace

// m_files is built from m_root, so m_root must stay declared before it in the class.
Loader::Loader(const fs::path& root, FileVisitor visit)
    : m_root(absolute_normal(root))
    , m_files(m_root)
    , m_visit(std::move(visit))
{
}

// The file stays on m_stack while its list is processed, which is how load() sees cycles and
// depth. Hoisted nodes from any level of the file end up after its kept top-level nodes.
NodeVec Loader::process_file(const fs::path& path, NodeVec nodes)
{
    const fs::path file = absolute_normal(path);
    m_stack.push_back(file);
    NodeVec hoisted;
    process_list(file, nodes, hoisted);
    m_stack.pop_back();
    for (auto& node : hoisted)
        nodes.push_back(std::move(node));
    return nodes;
}

// One `hoisted` list serves the whole recursion over a file. Children are processed before their
// parent is hoisted, so a named template nested in another comes out ahead of it.
void Loader::process_list(const fs::path& file, NodeVec& nodes, NodeVec& hoisted)
{
    // Compacts the kept nodes in place; hoisted ones move out.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        WxmlNode& node = nodes[i];
        bool hoist = false;
        if (!node.is_text) {
            if (node.tag == "wxs") {
                wxs_bundle::bundle(m_root, file, node, m_files);
            } else if (node.tag == "import") {
                const std::string* src = node.get_attr("src");
                auto loaded
                    = load(file, src ? std::string_view(*src) : std::string_view(), "import");
                // Children written inside the element are dropped even when the load was refused,
                // which leaves it empty.
                node.children.clear();
                if (loaded) {
                    for (auto& child : process_file(loaded->path, std::move(loaded->nodes))) {
                        // Looking at the top level is enough for named templates and imports,
                        // since process_file has already hoisted nested ones there.
                        if (kept_by_import(child)) node.children.push_back(std::move(child));
                    }
                }
                hoist = true;
            } else if (node.tag == "include") {
                const std::string* src = node.get_attr("src");
                auto loaded
                    = load(file, src ? std::string_view(*src) : std::string_view(), "include");
                node.children.clear();
                // The included file goes through its own process_file, so its hoisted nodes stay
                // at the end of this element's children and do not join the including file's
                // `hoisted`.
                if (loaded) node.children = process_file(loaded->path, std::move(loaded->nodes));
            } else {
                if (is_picture_tag(node.tag)) stamp_source_folder(file, node);
                process_list(file, node.children, hoisted);
                hoist = node.tag == "template" && node.get_attr("name");
            }
        }
        if (hoist) {
            hoisted.push_back(std::move(node));
            continue;
        }
        // Skips moving a node onto itself. For text, import, view: the text stays in slot 0, the
        // import is hoisted, the view moves from slot 2 to slot 1, and the erase below drops slot
        // 2.
        if (kept != i) nodes[kept] = std::move(node);
        ++kept;
    }
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(kept), nodes.end());
}

// One folder mark serves both src and poster, so either being relative is enough to set it.
// Nothing is marked when the file lies outside the package.
void Loader::stamp_source_folder(const fs::path& file, WxmlNode& node) const
{
    // A video's poster is a picture of its own.
    const std::string* src = node.get_attr("src");
    const std::string* poster = node.tag == "video" ? node.get_attr("poster") : nullptr;
    const bool relative_src = src && !is_absolute_source(*src);
    if (!relative_src && !(poster && !is_absolute_source(*poster))) return;
    if (auto folder = folder_in_package(m_root, file))
        node.set_attr(std::string(kSourceFolderAttr), std::move(*folder));
}

// Refusals warn and return nullopt, and those that need no file access come first. Results are not
// cached: including one file twice reads it twice and charges both counters twice.
std::optional<Loader::Loaded> Loader::load(
    const fs::path& from_file, std::string_view raw_src, std::string_view tag)
{
    const std::string_view src = unicode::trim(raw_src);
    const fs::path from = normalize(from_file);
    auto invalid = [&] {
        warn(fmt::format(
            "⚠️ WXML <{} src=\"{}\">：路径无效或越出小程序目录（来自 {}）",
            tag, src, path_text(from)));
        return std::nullopt;
    };
    // A source holding an expression has no value yet at load time, so it cannot name a file.
    if (src.empty() || src.find("{{") != std::string_view::npos) return invalid();

    const fs::path parent = from.parent_path();
    const fs::path base = parent.empty() ? m_root : parent;
    const fs::path resolved = package::using_components::resolve_component_path(m_root, base, src);
    if (!package::using_components::is_within(m_root, resolved)) return invalid();

    const fs::path chosen = with_default_extension(resolved, ".wxml");

    // Paths are compared whole, so the extension has to be settled before this search. Only files
    // still open count as a cycle; one already finished may be loaded again.
    if (std::find(m_stack.begin(), m_stack.end(), chosen) != m_stack.end()) {
        warn(fmt::format("⚠️ WXML <{} src=\"{}\">：引用成环，已忽略（来自 {}）",
            tag, src, path_text(from)));
        return std::nullopt;
    }
    if (m_stack.size() >= kMaxFileDepth) {
        warn(fmt::format("⚠️ WXML <{} src=\"{}\">：嵌套超过 {} 层，已忽略", tag, src,
            kMaxFileDepth));
        return std::nullopt;
    }

    // Returning here also keeps the subtraction in the read below from wrapping: with 60 MB
    // loaded, the next file may take at most 4 MB.
    if (m_loads >= kMaxFileLoads || m_loaded_bytes >= kMaxLoadedBytes) {
        // Said once: every later import and include of the run is refused too.
        if (!m_over_budget)
            warn(fmt::format(
                "⚠️ WXML <{} src=\"{}\">：展开的内容超过 {} 个文件或 {} "
                "MB，其后的引用都已忽略",
                tag, src, kMaxFileLoads, kMaxLoadedBytes >> 20));
        m_over_budget = true;
        return std::nullopt;
    }
    // Counted before the read, so missing and unparsable files use up the allowance too. The first
    // file of the run does not pass through here and is not counted.
    ++m_loads;

    // A link that leads out of the package reads as a missing file. A file larger than
    // what is left of the budget is refused before it is read.
    Result<std::string> text = m_files.read(chosen, kMaxLoadedBytes - m_loaded_bytes);
    if (text.is_error() && text.error().kind == ErrorKind::Limit) {
        if (!m_over_budget)
            warn(fmt::format(
                "⚠️ WXML <{} src=\"{}\">：展开的内容超过 {} 个文件或 {} "
                "MB，其后的引用都已忽略",
                tag, src, kMaxFileLoads, kMaxLoadedBytes >> 20));
        m_over_budget = true;
        return std::nullopt;
    }
    if (text.is_error()) {
        warn(fmt::format("⚠️ WXML <{} src=\"{}\">：找不到文件 {}（来自 {}）", tag,
            src, path_text(chosen), path_text(from)));
        return std::nullopt;
    }
    // Charged before parsing, so text that then fails to parse still counts.
    m_loaded_bytes += text->size();
    if (m_visit) m_visit(chosen, *text);
    auto nodes = parse(*text);
    if (nodes.is_error()) {
        warn(fmt::format("⚠️ WXML <{} src=\"{}\">：{} 解析失败：{}", tag, src,
            path_text(chosen), nodes.error().message));
        return std::nullopt;
    }
    return Loaded { chosen, nodes.release_value() };
}

// A source that has no marker or does not parse is returned unchanged. The visitor is called ahead
// of both exits, so it sees the first file in either case.
std::string expand_source(
    const fs::path& root, const fs::path& path, std::string_view source, const FileVisitor& visit)
{
    if (visit) visit(absolute_normal(path), source);
    // Each tag that process_list acts on needs its opening here, including those of
    // is_picture_tag; a file using only an unlisted tag would skip expansion. A chance match, say
    // in a longer tag name, only costs a parse.
    static constexpr std::string_view kMarkers[] = { "<import", "<include", "<template", "<wxs",
        "<image", "<cover-image", "<large-image", "<video" };
    if (std::none_of(std::begin(kMarkers), std::end(kMarkers),
            [&](std::string_view m) { return source.find(m) != std::string_view::npos; }))
        return std::string(source);
    auto nodes = parse(source);
    if (nodes.is_error()) return std::string(source);
    Loader loader(root, visit);
    return serialize::to_source(loader.process_file(path, nodes.release_value()));
}

// Only a failed read of the first file becomes an error; trouble in the files it refers to is
// warned about and the expansion goes on.
Result<std::string> read_expanded(
    const fs::path& root, const fs::path& path, const FileVisitor& visit)
{
    auto text = ZRV_TRY(read_utf8_file(path));
    return expand_source(root, path, text, visit);
}

} // namespace zrv::wxml::wxml_file
