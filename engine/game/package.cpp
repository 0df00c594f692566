/*
 * Turns a subpackage's configured root into a folder or script path and an entry module, and sums
 * file sizes with a recursive walk. describe ties these together: it loads the ignore rules once,
 * measures the main package with the subpackage folders cut out, then measures the subpackages one
 * by one. Oversized or missing pieces become warnings rather than failures, so a description comes
 * back either way. entry_subpackage works from the config alone and touches no files.
 */
#include "engine/game/package.h"

#include "engine/game/config.h"
#include "engine/game/pack_ignore.h"

#include <fmt/format.h>

#include <set>
#include <sys/stat.h>

namespace zrv::game::package {

namespace fs = std::filesystem;

namespace {

std::string_view strip_dot_slash(std::string_view v)
{
    while (v.starts_with("./"))
        v.remove_prefix(2);
    return v;
}

// The result points into the argument's characters and must not outlive them. "/a/b//" gives
// "a/b". Dropping the leading slash matters to sub_dir: joining an absolute path onto the root
// would replace the root.
std::string_view strip_slashes(std::string_view v)
{
    while (v.starts_with('/'))
        v.remove_prefix(1);
    while (v.ends_with('/'))
        v.remove_suffix(1);
    return v;
}

bool escapes(std::string_view rel)
{
    // System calls stop reading a path at a NUL, so the text checked and the path opened would
    // differ.
    if (rel.find('\0') != std::string_view::npos) return true;
    // Whole parts are compared: "a/../b" is refused although it would end up inside, while "..a"
    // passes.
    for (const auto& part : fs::path(std::string(rel)))
        if (part == "..") return true;
    return false;
}

double mib(std::uint64_t bytes)
{
    return static_cast<double>(bytes) / 1048576.0;
}

// Walks one package, remembering the folders it has been in (device and inode), so a link
// back into an ancestor or a second link to the same folder is counted once, and a link whose
// target lies outside the package counts nothing.
class Walker {
public:
    Walker(const fs::path& root, const PackIgnore& rules, const std::vector<fs::path>& excluded)
        : m_root(root)
        , m_rules(rules)
        , m_excluded(excluded)
    {
        std::error_code ec;
        // Links in the root are resolved once here, so inside_package compares two resolved paths.
        m_real_root = fs::weakly_canonical(root, ec);
        if (ec) m_real_root = root;
    }

    std::uint64_t bytes(const fs::path& path)
    {
        // Exclusion goes by spelling after normalizing, with no links resolved.
        for (const fs::path& e : m_excluded)
            if (path.lexically_normal() == e.lexically_normal()) return 0;
        std::string rel = path.lexically_relative(m_root).generic_string();
        // The root itself comes out as "." and is not put to the ignore rules.
        if (rel == ".") rel.clear();
        if (!rel.empty() && m_rules.ignored(rel)) return 0;

        std::error_code ec;
        const auto link = fs::symlink_status(path, ec);
        if (ec) return 0;
        if (fs::is_symlink(link) && !inside_package(path)) return 0;
        struct stat st { };
        // Follows links, so a link that stays inside the package counts with its target's size or
        // contents.
        if (::stat(path.c_str(), &st) != 0) return 0;
        if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
        if (!S_ISDIR(st.st_mode)) return 0;
        // Recorded before the children are read, so a link back to an ancestor ends the recursion
        // here. Files are not recorded: two links to one file count twice.
        if (!m_seen.insert({ st.st_dev, st.st_ino }).second) return 0;

        std::uint64_t total = 0;
        fs::directory_iterator it(path, ec);
        if (ec) return 0;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            total += bytes(it->path());
        }
        return total;
    }

private:
    bool inside_package(const fs::path& path) const
    {
        std::error_code ec;
        const fs::path target = fs::weakly_canonical(path, ec);
        if (ec) return false;
        // With the root at /p, a target /p/a gives "a" and is inside, /q gives "../q" and is
        // outside, and a link to the root itself gives ".", which is inside.
        const fs::path rel = target.lexically_relative(m_real_root);
        return !rel.empty() && *rel.begin() != "..";
    }

    const fs::path& m_root;
    fs::path m_real_root;
    const PackIgnore& m_rules;
    const std::vector<fs::path>& m_excluded;
    std::set<std::pair<dev_t, ino_t>> m_seen;
};

} // namespace

std::optional<fs::path> sub_dir(const fs::path& root, const Subpackage& sub)
{
    const std::string_view rel = strip_slashes(strip_dot_slash(sub.root));
    if (escapes(rel)) return std::nullopt;
    return root / std::string(rel);
}

// A folder root "./sub/" gives module "sub/game" with prefix "sub/"; a script root "sub/main.js"
// gives module "sub/main" and no prefix.
Entry entry_of(const Subpackage& sub)
{
    std::string_view r = strip_dot_slash(sub.root);
    while (r.starts_with('/'))
        r.remove_prefix(1);
    if (r.size() > 2 && r.ends_with(".js")) {
        while (r.ends_with(".js"))
            r.remove_suffix(3);
        return Entry { std::string(r), std::nullopt };
    }
    while (r.ends_with('/'))
        r.remove_suffix(1);
    return Entry { fmt::format("{}/game", r), fmt::format("{}/", r) };
}

std::uint64_t packed_bytes(const fs::path& root, const fs::path& path, const PackIgnore& rules,
    const std::vector<fs::path>& excluded)
{
    Walker walker(root, rules, excluded);
    return walker.bytes(path);
}

namespace {

std::uint64_t main_bytes_with(
    const fs::path& root, const GameConfig& config, const PackIgnore& rules)
{
    std::vector<fs::path> excluded;
    // A root that sub_dir refuses has nothing to cut out of the main package.
    for (const Subpackage& sub : config.subpackages)
        if (auto dir = sub_dir(root, sub)) excluded.push_back(*dir);
    excluded.push_back(root / "__plugin__");
    return packed_bytes(root, root, rules, excluded);
}

} // namespace

std::uint64_t main_bytes(const fs::path& root, const GameConfig& config)
{
    return main_bytes_with(root, config, PackIgnore::load(root));
}

Description describe(const fs::path& root, const GameConfig& config)
{
    const PackIgnore rules = PackIgnore::load(root);
    Description out;
    out.warnings = rules.warnings();
    const std::uint64_t main = main_bytes_with(root, config, rules);
    // Exactly 4194304 bytes still passes; 5242880 is reported as 5.0MB.
    if (main > kMainLimit)
        out.warnings.push_back(fmt::format(
            "主包 {:.1f}MB，超过微信的 4MB 上限（packOptions.ignore 已扣除）", mib(main)));
    std::uint64_t total = main;
    for (const Subpackage& sub : config.subpackages) {
        const Entry entry = entry_of(sub);
        std::error_code ec;
        const fs::path entry_file = root / (entry.module + ".js");
        // The escape test comes first, so a path leading out of the package is never looked up on
        // disk.
        if (escapes(entry.module) || !fs::is_regular_file(entry_file, ec))
            out.warnings.push_back(fmt::format(
                "分包 {} 的入口 {}.js 不存在", config::debug_quoted(sub.name), entry.module));
        std::uint64_t b = 0;
        // This walk starts with its own record of seen folders, so a folder that two packages both
        // reach counts in both.
        if (auto dir = sub_dir(root, sub))
            b = packed_bytes(root, *dir, rules, {});
        else
            out.warnings.push_back(fmt::format("分包 {} 的 root {} 越出了包目录，不计大小也不加载",
                config::debug_quoted(sub.name), config::debug_quoted(sub.root)));
        total += b;
        if (b > kMainLimit && sub.independent)
            out.warnings.push_back(fmt::format("独立分包 {} {:.1f}MB，超过微信的 4MB 上限",
                config::debug_quoted(sub.name), mib(b)));
        out.subpackages.push_back(JsonValue { { "name", sub.name }, { "root", sub.root },
            { "independent", sub.independent }, { "entry", entry.module },
            { "prefix", entry.prefix ? JsonValue(*entry.prefix) : JsonValue(nullptr) },
            { "bytes", b } });
    }
    if (total > kTotalLimit)
        out.warnings.push_back(
            fmt::format("主包 + 分包共 {:.1f}MB，超过微信的 30MB 上限", mib(total)));
    return out;
}

Result<EntrySubpackage> entry_subpackage(const GameConfig& config, std::string_view name)
{
    for (const Subpackage& sub : config.subpackages) {
        // The name matches either the subpackage's name or its root, slashes at the ends aside.
        // The first match decides: if it is not independent, later entries are not tried.
        if (sub.name != name && strip_slashes(sub.root) != strip_slashes(name)) continue;
        if (!sub.independent)
            return Error::make(ErrorKind::InvalidArgument,
                fmt::format("分包 {} 不是独立分包（independent: true），不能直接从它启动",
                    config::debug_quoted(name)));
        return EntrySubpackage { sub.name, entry_of(sub) };
    }
    return Error::make(ErrorKind::NotFound,
        fmt::format("创建选项 entrySubpackage={} 在 game.json 的 subpackages 里找不到",
            config::debug_quoted(name)));
}

} // namespace zrv::game::package
