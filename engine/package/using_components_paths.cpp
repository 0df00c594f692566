/*
 * Turns the paths that components are declared with into clean paths, and tells whether one path
 * lies below another, by text alone. resolve_component_path trims the declared text, joins it to
 * the root or the base folder and passes the result through normalize. is_within takes ".." for an
 * ordinary name, so its answer can be relied on only for paths that have been through normalize.
 */
#include "engine/package/using_components_paths.h"

#include <vector>

namespace zrv::package::using_components {

namespace fs = std::filesystem;

namespace {

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim_ascii_and_unicode_space(std::string_view s)
{
    // Trims ASCII white space and the common Unicode spaces written in UTF-8
    // (U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+0085).
    auto space_len_front = [](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        const auto c = static_cast<unsigned char>(t[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
        if (t.size() >= 2 && c == 0xC2
            && (static_cast<unsigned char>(t[1]) == 0xA0
                || static_cast<unsigned char>(t[1]) == 0x85))
            return 2;
        if (t.size() >= 3) {
            const auto c1 = static_cast<unsigned char>(t[1]);
            const auto c2 = static_cast<unsigned char>(t[2]);
            if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;
            // The range ends at 0x8A (U+200A), so the zero-width space U+200B, whose last byte is
            // 0x8B, is kept.
            if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
                return 3;
            if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;
            if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;
        }
        return 0;
    };
    // Looks for a tail that is exactly one space character, shortest first. Comparing the whole
    // length keeps other characters intact: E2 82 A0 ends in A0 like a no-break space, but its
    // last two bytes are not C2 A0, so nothing is cut.
    auto space_len_back = [&](std::string_view t) -> std::size_t {
        for (std::size_t len = 1; len <= 3 && len <= t.size(); ++len) {
            if (space_len_front(t.substr(t.size() - len)) == len) return len;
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

fs::path normalize(const fs::path& path)
{
    // Works on the text: paths here are POSIX paths, where "/" is the only separator
    // and any run of leading slashes is the root.
    const std::string& text = path.native();
    const bool absolute = !text.empty() && text.front() == '/';
    // The parts are views into the text of `path`; "a/./b/../c" leaves "a" and "c", and "../x"
    // leaves just "x".
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    out.reserve(text.size());
    if (absolute) out += '/';
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return fs::path(std::move(out));
}

// With the base "/pkg/pages/a", "../c/c" gives "/pkg/pages/c/c"; a blank spec gives the base
// itself.
fs::path resolve_component_path(const fs::path& root, const fs::path& base, std::string_view spec)
{
    std::string_view trimmed = trim_ascii_and_unicode_space(spec);
    fs::path joined;
    if (!trimmed.empty() && trimmed.front() == '/') {
        trimmed.remove_prefix(1);
        joined = root / fs::path(trimmed);
    } else {
        joined = base / fs::path(trimmed);
    }
    return normalize(joined);
}

bool is_within(const fs::path& root, const fs::path& path)
{
    // Component by component on the text; empty and "." components carry no name.
    auto next = [](std::string_view& rest) {
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (!part.empty() && part != ".") return part;
        }
        return std::string_view();
    };
    std::string_view r = root.native();
    std::string_view p = path.native();
    const bool r_absolute = !r.empty() && r.front() == '/';
    const bool p_absolute = !p.empty() && p.front() == '/';
    if (r_absolute != p_absolute) return false;
    for (std::string_view part = next(r); !part.empty(); part = next(r)) {
        // A path that ends before the root does yields an empty part here and fails. Whole names
        // are compared, so "/pkg2" is not within "/pkg".
        if (next(p) != part) return false;
    }
    return true;
}

} // namespace zrv::package::using_components
