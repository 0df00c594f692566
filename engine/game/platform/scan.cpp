/*
 * Walks a package's folders for .js files and tallies namespace uses in their text. scan_package
 * has collect fill one list, puts game.js at its head and passes each readable file to count_ns,
 * adding up tt until a file uses wx. The matching is a plain text search, so uses inside comments
 * and strings count too.
 */
#include "engine/game/platform/scan.h"

#include "engine/base/ascii.h"
#include "engine/base/file.h"

#include <algorithm>
#include <string>

namespace zrv::game::platform::scan {

namespace fs = std::filesystem;

namespace {

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Recurses depth first and appends in directory order, which is unspecified, so scan_package sorts
// the list afterwards. A folder that cannot be opened adds nothing.
void collect(const fs::path& root, const fs::path& folder, std::vector<fs::path>& out)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::error_code type_ec;
        // Real folders only: a link could lead out of the package or back into it.
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
            if (folder == root && it->path().filename() == "__plugin__") continue;
            collect(root, it->path(), out);
        } else if (it->is_regular_file(type_ec) && it->path().extension() == ".js") {
            out.push_back(it->path());
        }
    }
}

std::uint64_t count_ns(std::string_view text, std::string_view ns)
{
    const std::string needle = std::string(ns) + ".";
    std::uint64_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        if (at > 0) {
            const char before = text[at - 1];
            if (is_alpha(before) || is_digit(before) || before == '$' || before == '_'
                || before == '.')
                continue;
        }
        // In "wx.wx.a" the first match counts, because a letter follows it; the second is passed
        // over for the dot before it, giving 1.
        const std::size_t after = at + needle.size();
        if (after < text.size() && is_alpha(text[after])) ++count;
    }
    return count;
}

Uses scan_package(const fs::path& root)
{
    std::vector<fs::path> scripts;
    collect(root, root, scripts);
    std::sort(scripts.begin(), scripts.end());
    const fs::path entry = root / "game.js";
    // Taking game.js out of its sorted place keeps it from being counted twice. It is put first
    // even when the walk did not find it; the read then fails and the loop moves on.
    std::erase_if(scripts, [&](const fs::path& p) { return p == entry; });
    scripts.insert(scripts.begin(), entry);

    Uses uses;
    for (const fs::path& path : scripts) {
        const auto text = read_regular_file(path);
        if (!text) continue;
        uses.tt += count_ns(*text, "tt");
        // Any use of wx. decides for wx: the rest need not be read.
        if (const std::uint64_t w = count_ns(*text, "wx"); w != 0) {
            uses.wx = w;
            return uses;
        }
    }
    return uses;
}

} // namespace zrv::game::platform::scan
