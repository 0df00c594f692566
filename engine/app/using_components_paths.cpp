/*
 * Turns the component paths written in a package into file paths and tests whether a path lies
 * under a root. Everything here works on the text of the paths; the disk is not read and links are
 * not followed. Resolving trims the spec, joins it to the root or the base folder, then normalizes
 * the result.
 */
#include "engine/app/using_components_paths.h"

#include <vector>

namespace zrv::app::using_components {

namespace fs = std::filesystem;

namespace {

std::string_view trim_ascii_and_unicode_space(std::string_view s)
{
    // Trims ASCII white space and the common Unicode spaces written in UTF-8
    // (U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+0085).
    auto space_len_front = [](std::string_view t) -> std::size_t {
        if (t.empty())
            return 0;
        const auto c = static_cast<unsigned char>(t[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            return 1;
        if (t.size() >= 2 && c == 0xC2 && (static_cast<unsigned char>(t[1]) == 0xA0 || static_cast<unsigned char>(t[1]) == 0x85))
            return 2;
        if (t.size() >= 3) {
            const auto c1 = static_cast<unsigned char>(t[1]);
            const auto c2 = static_cast<unsigned char>(t[2]);
            if (c == 0xE1 && c1 == 0x9A && c2 == 0x80)
                return 3;
            if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
                return 3;
            if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F)
                return 3;
            if (c == 0xE3 && c1 == 0x80 && c2 == 0x80)
                return 3;
        }
        return 0;
    };
    auto space_len_back = [&](std::string_view t) -> std::size_t {
        for (std::size_t len = 1; len <= 3 && len <= t.size(); ++len) {
            // The tail must be one whole space of exactly this length. For text ending in E3 80
            // 80, the tails 80 and 80 80 give 0 and only the three-byte tail matches, so no
            // character is cut in half.
            if (space_len_front(t.substr(t.size() - len)) == len)
                return len;
        }
        return 0;
    };
    while (std::size_t n = space_len_front(s))
        s.remove_prefix(n);
    while (std::size_t n = space_len_back(s))
        s.remove_suffix(n);
    return s;
}

} // namespace

// Resolves "." and ".." lexically: "/a/./b/../c" becomes "/a/c". A ".." with nothing left to
// remove is dropped, so "/../a" gives "/a" and "../a" gives "a".
fs::path normalize(const fs::path& path)
{
    std::vector<fs::path> parts;
    std::size_t fixed = 0; // root name and root directory, never removed
    for (const auto& part : path) {
        const auto& text = part.native();
        if (text.empty() || text == ".")
            continue;
        if (text == "..") {
            if (parts.size() > fixed)
                parts.pop_back();
            continue;
        }
        if (text == "/" && parts.empty()) {
            parts.push_back(part);
            fixed = 1;
            continue;
        }
        parts.push_back(part);
    }
    fs::path result;
    for (const auto& part : parts)
        result /= part;
    return result;
}

fs::path resolve_component_path(const fs::path& root, const fs::path& base, std::string_view spec)
{
    std::string_view trimmed = trim_ascii_and_unicode_space(spec);
    fs::path joined;
    if (!trimmed.empty() && trimmed.front() == '/') {
        // A leading slash means the package root. It has to go before the join, because joining an
        // absolute path would discard root.
        trimmed.remove_prefix(1);
        joined = root / fs::path(trimmed);
    } else {
        joined = base / fs::path(trimmed);
    }
    return normalize(joined);
}

// Whole components are compared, so "/pkg2/x" is not within "/pkg", while a path equal to the root
// is. A ".." is compared as plain text, so pass normalized paths.
bool is_within(const fs::path& root, const fs::path& path)
{
    auto p = path.begin();
    for (const auto& part : root) {
        if (part.empty())
            continue; // a trailing separator of the root
        while (p != path.end() && p->empty())
            ++p;
        if (p == path.end() || *p != part)
            return false;
        ++p;
    }
    return true;
}

} // namespace zrv::app::using_components
