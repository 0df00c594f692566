/*
 * Turns resource addresses into canonical paths of existing files inside a small set of root
 * folders. resolve() picks the allowed roots by the kind of address, builds candidates and passes
 * them through accept(); beside() rewrites a relative source against a folder and asks resolve()
 * whether the result exists. The app root and the file callbacks live in one process-wide state
 * behind a shared lock, which is released before disk access or a callback.
 */
#include "engine/package/assets.h"

#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "engine/package/app_dir.h"
#include "engine/package/using_components_paths.h"

namespace zrv::package::assets {

namespace fs = std::filesystem;

namespace {

// The lock covers the other three fields: readers copy under a shared hold, setters replace under
// a unique one.
struct Shared {
    std::shared_mutex lock;
    std::optional<fs::path> root;
    // The root's canonical form, worked out on first use after the root is set.
    std::optional<fs::path> canonical_root;
    VirtualFiles files;
};

// Never destroyed: picture loading on background threads resolves paths until the process ends.
Shared& shared()
{
    static auto* s = new Shared();
    return *s;
}

// Hands out a copy, so the callbacks run with no lock held here and may themselves call the
// setters without a deadlock.
VirtualFiles virtual_files()
{
    std::shared_lock guard(shared().lock);
    return shared().files;
}

// fs::canonical needs an existing path, so a missing file or folder gives nullopt.
std::optional<fs::path> real_path(const fs::path& p)
{
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    if (ec) return std::nullopt;
    return c;
}

// The candidate, links followed, when it is a regular file inside one of the roots.
std::optional<fs::path> accept(const fs::path& candidate, const std::vector<fs::path>& roots)
{
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
    auto real = real_path(candidate);
    if (!real) return std::nullopt;
    // Callers pass roots that went through real_path(), so both sides of the test are canonical; a
    // ".." or a link leading outside has been followed by now.
    for (const auto& root : roots) {
        if (using_components::is_within(root, *real)) return real;
    }
    return std::nullopt;
}

bool starts_with(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

void set_app_root(const fs::path& root)
{
    std::unique_lock guard(shared().lock);
    shared().root = root;
    // The cached form belongs to the former root and would otherwise be returned for the new one.
    shared().canonical_root.reset();
}

fs::path canonical_root(const fs::path& root)
{
    {
        std::shared_lock guard(shared().lock);
        if (shared().canonical_root && shared().root == root) return *shared().canonical_root;
    }
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(root, ec);
    if (ec) canonical = root.lexically_normal();
    std::unique_lock guard(shared().lock);
    // The root may have changed while no lock was held; a result for another root goes to the
    // caller but is not cached.
    if (shared().root == root) shared().canonical_root = canonical;
    return canonical;
}

std::optional<fs::path> app_root()
{
    std::shared_lock guard(shared().lock);
    return shared().root;
}

void set_virtual_files(VirtualFiles files)
{
    std::unique_lock guard(shared().lock);
    shared().files = std::move(files);
}

std::optional<fs::path> resolve(std::string_view source)
{
    // One copy serves the whole call, so a concurrent set_virtual_files() cannot mix two sets of
    // callbacks.
    const VirtualFiles files = virtual_files();
    std::optional<fs::path> file_root;
    if (files.root) file_root = real_path(files.root());

    if (source.size() > 8
        && (starts_with(source, "wxfile://") || starts_with(source, "ttfile://"))) {
        if (!files.to_path || !file_root) return std::nullopt;
        auto host = files.to_path(source);
        return host ? accept(*host, { *file_root }) : std::nullopt;
    }
    if (starts_with(source, "file://")) {
        std::string_view rest = source.substr(7);
        if (rest.size() > 8 && starts_with(rest, "localhost")) rest.remove_prefix(9);
        if (!files.from_path || !files.to_path || !file_root) return std::nullopt;
        // The path goes to its virtual form and back, so both callbacks must be able to map it,
        // and the root check still follows.
        auto virt = files.from_path(fs::path(rest));
        if (!virt) return std::nullopt;
        auto host = files.to_path(*virt);
        return host ? accept(*host, { *file_root }) : std::nullopt;
    }

    // The places a package resource may come from, links followed.
    std::vector<fs::path> roots;
    const auto root = app_root();
    if (root) {
        if (auto r = real_path(*root)) roots.push_back(*r);
    }
    if (file_root) roots.push_back(*file_root);
    const fs::path sample = dir::default_app();
    if (dir::is_mini_app(sample)) {
        if (auto r = real_path(sample)) roots.push_back(*r);
    }
    if (roots.empty()) return std::nullopt;

    // Joining a path that starts with "/" would drop the root in front of it, so "/img/a.png" must
    // become "img/a.png" first.
    std::string_view rel = source;
    while (!rel.empty() && rel.front() == '/')
        rel.remove_prefix(1);
    const fs::path rel_path(rel);

    // Order matters: the app's own files shadow its "assets" folder, then come the source as
    // given, the working directory and the sample.
    std::vector<fs::path> candidates;
    if (root) {
        candidates.push_back(*root / rel_path);
        candidates.push_back(*root / "assets" / rel_path);
    }
    candidates.push_back(fs::path(source));
    candidates.push_back(rel_path);
    candidates.push_back(fs::path("assets") / rel_path);
    candidates.push_back(sample / rel_path);
    for (const auto& candidate : candidates) {
        if (auto found = accept(candidate, roots)) return found;
    }
    return std::nullopt;
}

std::string beside(std::string_view folder, std::string_view source)
{
    const std::string_view address = source.substr(0, source.find_first_of("?#"));
    if (source.empty() || source.front() == '/' || address.find(':') != std::string_view::npos)
        return std::string(source);
    // Lexically, with ".." taken against the folders above: a step above the package root
    // means the joined path is not in the package.
    std::vector<std::string_view> parts;
    // Folder "pages/index" and source "../../img/a.png" push two parts, pop both and leave
    // "/img/a.png"; one more ".." finds no part to pop, and the source is returned unchanged.
    auto walk = [&parts](std::string_view path) {
        while (!path.empty()) {
            const size_t slash = path.find('/');
            const std::string_view part = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (parts.empty()) return false;
                parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
        return true;
    };
    if (!walk(folder) || !walk(source) || parts.empty()) return std::string(source);
    std::string joined;
    for (std::string_view part : parts)
        joined.append("/").append(part);
    return resolve(joined) ? joined : std::string(source);
}

} // namespace zrv::package::assets
