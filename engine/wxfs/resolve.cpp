#include "engine/wxfs/resolve.h"

#include "engine/base/unicode.h"
#include "engine/base/utf8.h"
#include "engine/package/assets.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::wxfs {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWx = "wxfile://";
constexpr std::string_view kTt = "ttfile://";
constexpr std::string_view kFile = "file://";

std::string_view trim(std::string_view text)
{
    size_t start = 0;
    while (start < text.size()) {
        auto d = utf8::decode(text, start);
        if (!unicode::is_white_space(d.cp)) break;
        start += d.length;
    }
    size_t end = text.size();
    // Walking backwards, the start of the last code point is found by stepping over continuation
    // bytes (10xxxxxx). If the sequence decoded there does not end exactly at `end`, the tail is
    // malformed and is kept.
    while (end > start) {
        size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        auto d = utf8::decode(text, begin);
        if (begin + d.length != end || !unicode::is_white_space(d.cp)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

// Plain names only: no leading "/", no "." first segment, no ".." anywhere.
bool is_normal_relative(std::string_view rest)
{
    if (rest.starts_with('/')) return false;
    size_t index = 0;
    // The `<=` also visits the empty segment after a final slash. Empty segments pass, and so does
    // "." after the first one: "a/./b" is accepted, "./a" and "a/../b" are not.
    for (size_t start = 0; start <= rest.size(); ++index) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view seg = rest.substr(start, end - start);
        if (seg == ".." || (seg == "." && index == 0)) return false;
        start = end + 1;
    }
    return true;
}

std::optional<Resolved> resolve_virtual(std::string_view text, const Roots& roots)
{
    std::string_view stripped = text;
    while (stripped.ends_with('/'))
        stripped.remove_suffix(1);
    const bool writable = text == "wxfile://usr" || text.starts_with("wxfile://usr/");
    Resolved out;
    out.writable = writable;
    if (stripped.size() < kWx.size()) {
        out.host = roots.files;
        out.base = roots.files;
        return out;
    }
    auto host = wxfile::to_path(stripped, roots.files);
    if (!host) return std::nullopt;
    out.host = *host;
    std::string_view rest = stripped.substr(kWx.size());
    if (writable) {
        // Confined to the user area itself: a link there may not reach another area.
        out.base = roots.files / "usr";
        // Cuts "usr/" off: "usr/a/b" gives "a/b", and a bare "usr" gives "", the area itself.
        out.rel = rest.size() > 3 ? std::string(rest.substr(4)) : std::string();
    } else {
        out.base = roots.files;
        out.rel = std::string(rest);
    }
    return out;
}

std::optional<Resolved> resolve_trimmed(std::string_view text, const Roots& roots, int depth)
{
    // A NUL would end the path early wherever it reaches the system.
    if (text.empty() || depth > 2 || text.find('\0') != std::string_view::npos) return std::nullopt;
    // A rewritten text starts over one level deeper; the depth limit ends the recursion if
    // rewriting keeps yielding another scheme.
    if (text.size() >= kTt.size() && text.starts_with(kTt))
        return resolve_trimmed(trim(wxfile::canonical(text)), roots, depth + 1);
    if (text.size() >= kWx.size() && text.starts_with(kWx)) return resolve_virtual(text, roots);
    if (text.size() >= kFile.size() && text.starts_with(kFile)) {
        auto virt = wxfile::from_file_uri(text, roots.files);
        if (!virt) return std::nullopt;
        return resolve_trimmed(trim(*virt), roots, depth + 1);
    }
    if (text.find("://") != std::string_view::npos) return std::nullopt;
    // "/img/a.png" means "img/a.png" in the package. The slash has to go, because joining an
    // absolute path with fs::path's `/` would discard the package folder.
    while (text.starts_with('/'))
        text.remove_prefix(1);
    if (text.empty() || !is_normal_relative(text)) return std::nullopt;
    if (!roots.package || roots.package->empty()) return std::nullopt;
    Resolved out;
    out.host = *roots.package / fs::path(std::string(text));
    out.base = *roots.package;
    out.rel = std::string(text);
    return out;
}

} // namespace

Roots Roots::current()
{
    return Roots { wxfile::root(), package::assets::app_root() };
}

std::optional<Resolved> resolve(std::string_view text)
{
    return resolve(text, Roots::current());
}

std::optional<Resolved> resolve(std::string_view text, const Roots& roots)
{
    // Only the trimmed text is seen from here on: the writable test reads it too.
    return resolve_trimmed(trim(text), roots, 0);
}

std::optional<std::string> to_virtual(const fs::path& host)
{
    return to_virtual(host, wxfile::root());
}

std::optional<std::string> to_virtual(const fs::path& host, const fs::path& files_root)
{
    auto b = files_root.begin();
    auto h = host.begin();
    // Whole components are compared, so the root "/data/files" does not match "/data/files2/a".
    for (; b != files_root.end(); ++b, ++h) {
        // A root written with a trailing slash iterates with an empty last component, which the
        // host path need not have.
        if (b->empty() && std::next(b) == files_root.end()) break;
        if (h == host.end() || *b != *h) return std::nullopt;
    }
    fs::path rel;
    for (; h != host.end(); ++h)
        rel /= *h;
    std::string raw = rel.generic_string();
    std::string text;
    for (size_t i = 0; i < raw.size();) {
        auto d = utf8::decode(raw, i);
        // A length of 1 marks a byte that could not be decoded; a genuine U+FFFD takes three bytes
        // and is copied as it is.
        if (d.cp == 0xFFFD && d.length == 1)
            text += "\xEF\xBF\xBD";
        else
            text.append(raw, i, d.length);
        i += d.length;
    }
    for (char& c : text)
        if (c == '\\') c = '/';
    return std::string(kWx) + text;
}

} // namespace zrv::wxfs
