#include "engine/wxfs/wxfile.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>

#include "engine/base/ascii.h"
#include "engine/base/fnv1a.h"
#include "engine/js/app_scope.h"
#include "engine/package/assets.h"

namespace zrv::wxfs::wxfile {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWx = "wxfile://";
constexpr std::string_view kTt = "ttfile://";

std::atomic<uint64_t> s_temp_seq { 0 };

// The private root of the innermost live ScopedPrivateRoot of this thread.
thread_local const fs::path* t_private_root = nullptr;

// A path that names nothing: writes under it fail.
const fs::path& nowhere()
{
    static const fs::path path("/nonexistent/zorv-private-root");
    return path;
}

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values past
// U+10FFFF.
bool valid_utf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the length; 0 marks a continuation byte (0x80 to 0xbf) or 0xf8
        // and above, none of which can start a character.
        size_t len = b < 0x80  ? 1
            : (b >> 5) == 0x6  ? 2
            : (b >> 4) == 0xe  ? 3
            : (b >> 3) == 0x1e ? 4
                               : 0;
        if (len == 0 || i + len > text.size()) return false;
        // Keeps the payload bits of the lead byte; each continuation byte then adds six more, so
        // E2 82 AC goes 0x2, 0x82, 0x20AC.
        uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
        for (size_t k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            if ((c >> 6) != 0x2) return false;
            cp = (cp << 6) | (c & 0x3f);
        }
        // Smallest value allowed for each length, indexed by the length: C0 80 decodes to 0, below
        // 0x80, and is refused as overlong.
        static constexpr uint32_t kMin[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += len;
    }
    return true;
}

// Plain names only: no leading "/", no "." as the first segment, no ".." anywhere. Empty and
// later "." segments are allowed (they name nothing new).
bool is_normal_relative(std::string_view rest)
{
    // Joining an absolute path to the root would drop the root, so the rest "/etc" has to stop
    // here.
    if (rest.starts_with('/')) return false;
    size_t index = 0;
    size_t start = 0;
    // The <= also visits the empty segment after a trailing slash: "a/" gives "a" and "", and an
    // empty text gives one empty segment, so both pass.
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view seg = rest.substr(start, end - start);
        if (seg == "..") return false;
        if (seg == "." && index == 0) return false;
        ++index;
        start = end + 1;
    }
    return true;
}

// fs::canonical fails for a path that does not exist; such a path is then compared as written.
fs::path canonical_or_self(const fs::path& path)
{
    std::error_code ec;
    fs::path c = fs::canonical(path, ec);
    return ec ? path : c;
}

// The hash covers the whole canonical path, so it still tells projects apart when the readable
// part falls back to "unknown".
std::string root_name(const fs::path& app_root)
{
    const fs::path canonical = package::assets::canonical_root(app_root);
    // A path ending in a slash has no filename, so "/a/demo/" is first cut to "/a/demo" to yield
    // "demo".
    fs::path trimmed = canonical.has_filename() ? canonical : canonical.parent_path();
    std::string name = trimmed.filename().string();
    if (name.empty() || name == "." || name == ".." || !valid_utf8(name)) name = "unknown";
    return fmt::format("{}-{:016x}", name, fnv1a(canonical.string()));
}

bool is_plain_extension(std::string_view ext)
{
    if (ext.empty() || ext.size() > 5) return false;
    for (char c : ext)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

} // namespace

fs::path root()
{
    // A private root outranks the app scope, and an empty one still counts as set: falling through
    // would send the writes to the program's own files.
    if (t_private_root) return t_private_root->empty() ? nowhere() : *t_private_root;
    if (auto scope = js::app_scope()) return *scope / "wxfile";
    auto app_root = package::assets::app_root();
    if (!app_root || app_root->empty()) return js::subdir("wxfile") / "unknown";
    return js::subdir("wxfile") / root_name(*app_root);
}

std::string canonical(std::string_view text)
{
    if (text.size() < kTt.size() || !text.starts_with(kTt)) return std::string(text);
    std::string_view rest = text.substr(kTt.size());
    size_t slash = rest.find('/');
    std::string_view first = rest.substr(0, slash);
    std::string_view remainder
        = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::string segment(first == "user" ? "usr" : first == "temp" ? "tmp" : first);
    return std::string(kWx) + segment + std::string(remainder);
}

bool is_virtual(std::string_view text)
{
    // Both prefixes are 9 characters long. Only the prefix is tested, so a text that passes can
    // still get no path from to_path().
    return text.size() >= 9 && (text.starts_with(kWx) || text.starts_with(kTt));
}

std::optional<fs::path> to_path(std::string_view text)
{
    return to_path(text, root());
}

std::optional<fs::path> to_path(std::string_view text, const fs::path& root)
{
    std::string c = canonical(text);
    if (c.size() < kWx.size() || !std::string_view(c).starts_with(kWx)) return std::nullopt;
    std::string_view rest = std::string_view(c).substr(kWx.size());
    if (!is_normal_relative(rest)) return std::nullopt;
    if (rest.empty()) return root;
    return root / fs::path(std::string(rest));
}

std::optional<std::string> from_path(const fs::path& path)
{
    return from_path(path, root());
}

std::optional<std::string> from_path(const fs::path& path, const fs::path& root)
{
    // Both sides are resolved the same way, so links in either path do not hide that the file lies
    // under the root.
    fs::path base = canonical_or_self(root);
    fs::path host = canonical_or_self(path);
    auto b = base.begin();
    auto h = host.begin();
    // Compares whole components, not characters, so "/data/root2/x" is not taken to lie under
    // "/data/root".
    for (; b != base.end(); ++b, ++h) {
        // A root written with a trailing slash ends in an empty component, which has no
        // counterpart in the host path.
        if (b->empty() && std::next(b) == base.end()) break;
        if (h == host.end() || *b != *h) return std::nullopt;
    }
    fs::path rel;
    for (; h != host.end(); ++h)
        rel /= *h;
    std::string text = rel.generic_string();
    // An empty rest means the path is the root itself, which has no virtual name here.
    if (text.empty() || !is_normal_relative(text) || !valid_utf8(text)) return std::nullopt;
    for (char& ch : text)
        if (ch == '\\') ch = '/';
    return std::string(kWx) + text;
}

std::optional<std::string> from_file_uri(std::string_view text)
{
    return from_file_uri(text, root());
}

std::optional<std::string> from_file_uri(std::string_view text, const fs::path& root)
{
    constexpr std::string_view kFile = "file://";
    if (text.size() < kFile.size() || !text.starts_with(kFile)) return std::nullopt;
    std::string_view host = text.substr(kFile.size());
    // Removes the host name but keeps the slash after it: "localhost/a" becomes "/a".
    if (host.size() >= 9 && host.starts_with("localhost")) host.remove_prefix(9);
    return from_path(fs::path(std::string(host)), root);
}

std::string ext_of_url(std::string_view url)
{
    // The query goes first, since it may hold slashes and dots of its own: "/a/b.JPG?v=1.2/c"
    // gives "jpg", not a piece of the query.
    url = url.substr(0, url.find_first_of("?#"));
    const auto slash = url.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view ext = name.substr(dot + 1);
    if (!is_plain_extension(ext)) return {};
    std::string out(ext);
    for (char& c : out)
        c = ascii::lower(c);
    return out;
}

fs::path temp_dir()
{
    return temp_dir(root());
}

fs::path temp_dir(const fs::path& root)
{
    fs::path dir = root / "tmp";
    js::make_private_dirs(dir);
    return dir;
}

TempFile new_temp(std::string_view extension)
{
    return new_temp(extension, root());
}

TempFile new_temp(std::string_view extension, const fs::path& root)
{
    // The counter keeps names apart when several are made in the same millisecond, on whichever
    // threads.
    uint64_t seq = s_temp_seq.fetch_add(1);
    auto since = std::chrono::system_clock::now().time_since_epoch();
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    if (ms < 0) ms = 0;
    // Accepts the extension with or without its dot: ".png" and "png" both give a name like
    // "tmp_1000_3.png".
    while (extension.starts_with('.'))
        extension.remove_prefix(1);
    std::string name = extension.empty() ? fmt::format("tmp_{}_{}", ms, seq)
                                         : fmt::format("tmp_{}_{}.{}", ms, seq, extension);
    return TempFile { "wxfile://tmp/" + name, root / "tmp" / name };
}

Result<std::string> import(const fs::path& host_path)
{
    return import(host_path, root());
}

Result<std::string> import(const fs::path& host_path, const fs::path& root)
{
    std::error_code ec;
    if (!fs::is_regular_file(host_path, ec))
        return Error::make(ErrorKind::NotFound, host_path.string());
    // Has to come before the copy, or importing a file that is already under the root would
    // duplicate it.
    if (auto own = from_path(host_path, root)) return *own;
    std::string ext = host_path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // An extension that is not plain is dropped rather than refused; the file is still copied,
    // under a name without one.
    if (!valid_utf8(ext) || !is_plain_extension(ext)) ext.clear();
    for (char& c : ext)
        c = ascii::lower(c);
    TempFile temp = new_temp(ext, root);
    // new_temp() only makes up names, so the folder has to be created before copying.
    js::make_private_dirs(temp.host_path.parent_path());
    fs::copy_file(host_path, temp.host_path, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return Error::make(
            ErrorKind::Io, fmt::format("{}: {}", temp.host_path.string(), ec.message()));
    return temp.virtual_path;
}

// Values have to end in reverse order of creation and on the thread that made them, because each
// one puts back the pointer it found.
ScopedPrivateRoot::ScopedPrivateRoot()
    : m_outer(t_private_root)
{
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::path();
    // The second attempt is for a failed mkdtemp in /dev/shm: clearing the base makes the next
    // round use the temporary folder. When both fail, m_folder stays empty.
    for (int attempt = 0; attempt < 2 && m_folder.empty(); ++attempt) {
        if (base.empty()) base = fs::temp_directory_path(ec);
        if (ec) break;
        std::string name = (base / "zorv-files-XXXXXX").string();
        // mkdtemp makes the folder 0700.
        if (::mkdtemp(name.data()))
            m_folder = name;
        else
            base.clear();
    }
    t_private_root = &m_folder;
}

ScopedPrivateRoot::~ScopedPrivateRoot()
{
    // The pointer is restored before the folder is removed, so root() never answers a folder that
    // is being deleted.
    t_private_root = m_outer;
    if (m_folder.empty()) return;
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

void install_virtual_files()
{
    package::VirtualFiles files;
    // The lambdas work out the root at each call on the calling thread, so a ScopedPrivateRoot
    // there also applies to asset lookups.
    files.root = [] { return root(); };
    files.to_path = [](std::string_view text) { return to_path(text); };
    files.from_path = [](const fs::path& path) { return from_path(path); };
    package::assets::set_virtual_files(std::move(files));
}

} // namespace zrv::wxfs::wxfile
