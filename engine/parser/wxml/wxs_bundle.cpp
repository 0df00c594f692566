/*
 * Turns a <wxs> element that names a source file, or whose inline body calls require, into a
 * self-contained bundle. The entry source seeds a map from key to source and a work list; each
 * source taken off the list is scanned for specs, which are resolved to paths, turned into keys
 * and read through the package reader. The element is changed only after the walk ends, so the
 * early returns leave it untouched. Keys double as paths: the walk rebuilds a source's folder from
 * its key.
 */
#include "engine/parser/wxml/wxs_bundle.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/base/unicode.h"
#include "engine/json/json.h"
#include "engine/package/using_components_paths.h"
#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/package_files.h"

namespace zrv::wxml::wxs_bundle {

namespace fs = std::filesystem;
using package::using_components::is_within;
using package::using_components::normalize;

namespace {

// The character that ends right before byte offset `end`.
char32_t char_before(std::string_view s, std::size_t end)
{
    // `end` must be above 0. Steps back over at most three continuation bytes: for "é" (C3 A9) it
    // starts on A9 and stops on C3, whose decoded length 2 reaches `end` exactly.
    std::size_t k = end - 1;
    while (k > 0 && end - k < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80)
        --k;
    auto d = unicode::decode(s, k);
    // Malformed bytes give U+FFFD, which is not alphanumeric, so the caller treats them as a word
    // boundary.
    if (k + d.length != end) return 0xFFFD;
    return d.cp;
}

std::size_t skip_white(std::string_view s, std::size_t i)
{
    while (i < s.size()) {
        auto d = unicode::decode(s, i);
        if (!unicode::is_white_space(d.cp)) break;
        i += d.length;
    }
    return i;
}

fs::path folder_of(const fs::path& root, const fs::path& file)
{
    fs::path parent = file.parent_path();
    // A bare file name has an empty parent; the root stands in for it.
    return parent.empty() ? root : parent;
}

} // namespace

std::vector<std::string> requires_of(std::string_view source)
{
    static constexpr std::string_view kWord = "require";
    std::vector<std::string> specs;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = source.find(kWord, from);
        if (at == std::string_view::npos) break;
        // Moves past the word before any test, so every `continue` below makes progress.
        from = at + kWord.size();
        if (at > 0) {
            const char32_t before = char_before(source, at);
            // Part of a longer name or a member access, as in "myrequire(" or "a.require(". The
            // tail needs no such test: "requires(" fails at the '(' check.
            if (before == '$' || before == '.' || before == '_' || unicode::is_alphanumeric(before))
                continue;
        }
        std::size_t i = skip_white(source, from);
        if (i >= source.size() || source[i] != '(') continue;
        i = skip_white(source, i + 1);
        if (i >= source.size() || (source[i] != '\'' && source[i] != '"')) continue;
        const char quote = source[i];
        const std::size_t close = source.find(quote, i + 1);
        if (close == std::string_view::npos) continue;
        specs.emplace_back(source.substr(i + 1, close - i - 1));
    }
    return specs;
}

// With root "/app", "/app/a/b.wxs" gives "/a/b.wxs", while "/x/y" outside it gives "///x/y". Both
// paths are normalised first, so different spellings of one file share a key.
std::string rel_key(const fs::path& root, const fs::path& file)
{
    const fs::path norm_root = normalize(root);
    const fs::path norm_file = normalize(file);
    std::string_view rest = norm_file.native();
    std::string key(1, '/');
    if (is_within(norm_root, norm_file)) {
        // Normalised texts: the root's text, then "/" and the relative part.
        rest.remove_prefix(std::min(rest.size(), norm_root.native().size()));
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        key.append(rest);
        return key;
    }
    // Outside the root the whole path is the key; its root component counts as "/"
    // joined like a name, so an absolute path gets three slashes.
    if (!rest.empty() && rest.front() == '/') {
        key.push_back('/');
        rest.remove_prefix(1);
        if (!rest.empty()) key.push_back('/');
    }
    key.append(rest);
    return key;
}

std::optional<fs::path> resolve(const fs::path& root, const fs::path& dir, std::string_view spec)
{
    // A spec holding "{{" is a binding, not a fixed path, so it names no file.
    if (spec.empty() || spec.find("{{") != std::string_view::npos) return std::nullopt;
    fs::path joined;
    // The leading slash means the package root. It is cut off because joining an absolute path
    // with `/` would discard the root.
    if (spec.front() == '/')
        joined = root / fs::path(spec.substr(1));
    else
        joined = dir / fs::path(spec);
    fs::path result = normalize(joined);
    // Checked on the joined, normalised path, so a spec is judged by where its ".." parts lead,
    // not by its text.
    if (!is_within(normalize(root), result)) return std::nullopt;
    return result;
}

void bundle(const fs::path& root, const fs::path& file, WxmlNode& node)
{
    bundle(absolute_normal(root), absolute_normal(file), node, PackageFiles(root));
}

// Unlike the overload above, this one does not make `root` and `file` absolute; the caller passes
// them ready.
void bundle(const fs::path& root, const fs::path& file, WxmlNode& node, const PackageFiles& package)
{
    const std::string* module_attr = node.get_attr("module");
    if (!module_attr) return;
    const std::string name(unicode::trim(*module_attr));

    // The module's own source: a src file, or the inline body when it requires others.
    std::string entry_key;
    std::string entry_source;
    const std::string* src_attr = node.get_attr("src");
    const std::string_view src = src_attr ? unicode::trim(*src_attr) : std::string_view();
    // A src that is blank after trimming counts as absent, and the inline body is used.
    if (!src.empty()) {
        auto resolved = resolve(root, folder_of(root, file), src);
        if (!resolved) {
            warn(fmt::format("⚠️ <wxs module=\"{}\" "
                             "src=\"{}\">：路径无效或越出小程序目录（来自 "
                             "{}）",
                name, src, path_text(file)));
            return;
        }
        auto text = package.read(*resolved);
        if (text.is_error()) {
            warn(fmt::format("⚠️ <wxs module=\"{}\" src=\"{}\">：找不到文件 {}", name,
                src, path_text(*resolved)));
            return;
        }
        entry_key = rel_key(root, *resolved);
        entry_source = text.release_value();
    } else {
        for (const auto& child : node.children) {
            if (child.is_text) entry_source += child.text;
        }
        // An inline module without require needs no other file and stays a plain script.
        if (requires_of(entry_source).empty()) return;
        // The "#name" suffix keeps inline modules of one file apart: module "m" in "/p/a.wxml"
        // gets "/p/a.wxml#m".
        entry_key = fmt::format("{}#{}", rel_key(root, file), name);
    }

    // Follow require() from every source gathered, last in first out.
    JsonValue files = JsonValue::object();
    // Entered before the walk, so a file that requires the entry finds it already present.
    files[entry_key] = entry_source;
    std::vector<std::string> work { entry_key };
    const fs::path norm_root = normalize(root);
    while (!work.empty()) {
        const std::string key = std::move(work.back());
        work.pop_back();
        std::string_view file_part = key;
        // Back from key to path: "/p/a.wxml#m" becomes "p/a.wxml", and "./b.wxs" is then looked up
        // in the folder "p". The leading slash must go for the join with the root to hold.
        file_part = file_part.substr(0, file_part.find('#'));
        while (!file_part.empty() && file_part.front() == '/')
            file_part.remove_prefix(1);
        const fs::path folder = folder_of(norm_root, normalize(norm_root / fs::path(file_part)));
        // The specs are copies, so adding to `files` below cannot disturb them.
        const std::vector<std::string> specs
            = requires_of(files[key].get_ref<const std::string&>());
        for (const auto& spec : specs) {
            auto resolved = resolve(root, folder, spec);
            if (!resolved || resolved->extension() != ".wxs") {
                warn(fmt::format(
                    "⚠️ wxs require('{}')：只能相对引用小程序目录里的 "
                    ".wxs（来自 "
                    "{}）",
                    spec, key));
                continue;
            }
            std::string dep_key = rel_key(root, *resolved);
            // Ends cycles and reads a shared dependency once. Coming before the limit check, it
            // lets known files pass without a warning even when the bundle is full.
            if (files.contains(dep_key)) continue;
            if (files.size() >= kMaxFiles) {
                warn(fmt::format(
                    "⚠️ wxs 模块 {} 的依赖超过 {} 个文件，后面的不再读", name,
                    kMaxFiles));
                // Leaves only this source's remaining specs; sources already queued are still
                // scanned.
                break;
            }
            auto text = package.read(*resolved);
            if (text.is_error()) {
                warn(fmt::format("⚠️ wxs require('{}')：找不到文件 {}（来自 {}）",
                    spec, path_text(*resolved), key));
                // Nothing is stored for a failed read, so another source requiring the same file
                // tries and warns again.
                continue;
            }
            files[dep_key] = text.release_value();
            work.push_back(std::move(dep_key));
        }
    }

    // The body is read back raw up to "</wxs", so no "</" may appear in it; "<\/" is
    // the same string in JSON.
    JsonValue doc = JsonValue::object();
    doc["entry"] = entry_key;
    doc["files"] = std::move(files);
    const std::string text = json::write(doc);
    std::string body;
    body.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        body += text[i];
        // In JSON a '<' can only occur inside a string, so the added backslash always lands where
        // an escape is valid.
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') body += '\\';
    }
    node.set_attr("__wxs_bundle", "");
    node.children.clear();
    node.children.push_back(WxmlNode::new_text(std::move(body)));
}

} // namespace zrv::wxml::wxs_bundle
