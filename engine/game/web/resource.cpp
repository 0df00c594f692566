/*
 * Answers the page's requests: a target is split into path and query, and WebGame::resource
 * decodes the path once, tries the routes under "/__wg/" and otherwise looks for a file of the
 * package. Local files go through read_confined, which compares real paths before it reads. Remote
 * media goes through proxy, whose curl callbacks check the address of a connection and cap the
 * size of the body. An empty optional means there is nothing to serve. unlocked offers the proxy
 * route without a WebGame, so a slow download needs no game state.
 */
#include "engine/game/web/resource.h"

#include <arpa/inet.h>
#include <atomic>
#include <brotli/decode.h>
#include <charconv>
#include <netinet/in.h>
#include <sys/socket.h>

#include "engine/base/curl_library.h"
#include "engine/base/file.h"
#include "engine/base/utf8.h"
#include "engine/base/wire_url.h"
#include "engine/game/web/boot.h"
#include "engine/wxfs/wxfile.h"

namespace fs = std::filesystem;

namespace zrv::game::web {

namespace resource {

namespace {

constexpr size_t kProxyCap = size_t(64) << 20;
// 1 GiB, the limit handed to read_file_bytes for package files and the wxfile route alike.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;
// Atomic because the setter may run on one thread while proxy runs on another; the address checks
// read it afresh for a loopback address.
std::atomic<bool> s_proxy_loopback { false };

// Gives -1 for a character that is no hex digit, which is how percent_decode knows to leave a "%"
// as it stands.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Cuts at the first "?", so a later one stays in the query: "/a?b?c" gives "/a" and "b?c". Both
// views point into the target's text, which must outlive them.
std::pair<std::string_view, std::string_view> split_target(std::string_view target)
{
    const size_t q = target.find('?');
    if (q == std::string_view::npos) return { target, {} };
    return { target.substr(0, q), target.substr(q + 1) };
}

// The first piece of the query beginning with `prefix`, without it.
std::optional<std::string_view> query_piece(std::string_view query, std::string_view prefix)
{
    // Pieces are compared undecoded, and the result is a view into the query that the caller
    // decodes. With prefix "u=", the query "a=1&u=x" gives "x", while "u=" alone gives an empty
    // view, which is not the same as none. When no "&" is left, amp is npos and substr takes the
    // whole rest.
    while (true) {
        const size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (piece.starts_with(prefix)) return piece.substr(prefix.size());
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

// Matches a whole piece, not a prefix: "br=1" is found in "a=2&br=1" but not in "br=10".
bool has_piece(std::string_view query, std::string_view exact)
{
    while (true) {
        const size_t amp = query.find('&');
        if (query.substr(0, amp) == exact) return true;
        if (amp == std::string_view::npos) return false;
        query.remove_prefix(amp + 1);
    }
}

// Compares component by component rather than as text, so "/data/app2" does not count as inside
// "/data/app". Both paths must already be canonical, since a ".." or a link would make the
// comparison meaningless. The root itself counts as inside.
bool inside(const fs::path& real_root, const fs::path& real)
{
    auto r = real_root.begin();
    auto p = real.begin();
    for (; r != real_root.end(); ++r, ++p)
        if (p == real.end() || *p != *r) return false;
    return true;
}

bool refused_v4(uint32_t a)
{
    const uint8_t b0 = uint8_t(a >> 24), b1 = uint8_t(a >> 16);
    if (b0 == 127) return !s_proxy_loopback.load();
    return b0 == 0 || b0 == 10 || (b0 == 172 && (b1 & 0xF0) == 16) || (b0 == 192 && b1 == 168)
        || (b0 == 169 && b1 == 254) || (b0 == 100 && (b1 & 0xC0) == 64) || b0 >= 224;
}

// Any family other than IPv4 and IPv6 is refused.
bool refused_address(const sockaddr* addr)
{
    if (addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
        return refused_v4(ntohl(in->sin_addr.s_addr));
    }
    if (addr->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
        const uint8_t* b = in6->sin6_addr.s6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            return refused_v4(
                uint32_t(b[12]) << 24 | uint32_t(b[13]) << 16 | uint32_t(b[14]) << 8 | b[15]);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return !s_proxy_loopback.load();
        if (IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr)) return true;
        if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true; // link-local
        if ((b[0] & 0xFE) == 0xFC) return true; // unique local
        if (b[0] == 0xFF) return true; // multicast
        return false;
    }
    return true;
}

// curl calls this with the resolved address it is about to connect to, so a host name that
// resolves to a private address is refused too. CURL_SOCKET_BAD makes that connection fail. Since
// curl uses the socket made here, close-on-exec has to be set here.
curl_socket_t open_checked(void*, curlsocktype, curl_sockaddr* address)
{
    if (refused_address(&address->addr)) return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// What on_write collects for one transfer; it lives on proxy's stack, which holds because
// easy_perform returns only when the transfer is over.
struct Sink {
    std::vector<uint8_t> body;
    bool too_big { false };
};

size_t on_write(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Checked before the insert, so the body never grows past the cap. Returning fewer bytes than
    // were offered makes curl abort the transfer with a write error.
    if (sink->body.size() + n > kProxyCap) {
        sink->too_big = true;
        return 0;
    }
    sink->body.insert(sink->body.end(), data, data + n);
    return n;
}

} // namespace

void set_proxy_allows_loopback_for_testing(bool allowed)
{
    s_proxy_loopback.store(allowed);
}

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present and valid, so "%4" at the end or "%zz" is copied unchanged.
        // Decoding is a single pass: "%2541" becomes "%41", not "A", so callers must not decode
        // the same text twice.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0
            && hex_value(text[i + 2]) >= 0) {
            bytes += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    // Checked only after all bytes are joined, because one character may be spread over several
    // escapes, as in "%C3%A9".
    if (utf8::is_valid(bytes)) return bytes;
    std::string fixed;
    for (size_t i = 0; i < bytes.size();) {
        const utf8::Decoded d = utf8::decode(bytes, i);
        utf8::append(fixed, d.cp);
        i += d.length;
    }
    return fixed;
}

bool safe_rel(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    if (path.find('\0') != std::string_view::npos) return false;
    // A drive prefix ("C:") or a backslash is never a plain name here.
    if (path.find('\\') != std::string_view::npos) return false;
    if (path.size() >= 2 && path[1] == ':') return false;
    bool any = false;
    size_t start = 0;
    // The bound includes size() so that the empty piece after a trailing slash is looked at and
    // ends the loop. "a//b" passes and "a/../b" does not, while "a..b" is a plain name.
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash - start);
        if (piece == "." || piece == "..") return false;
        if (!piece.empty()) any = true;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return any;
}

// Judges by the text after the last dot, in any letter case; with no dot or an unknown ending it
// falls back to plain bytes. The returned view points at literal text, so it may outlive the path.
std::string_view mime_of(std::string_view path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(path.substr(dot + 1));
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    struct Entry {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr Entry kTypes[] = {
        { "js", "application/javascript; charset=utf-8" },
        { "mjs", "application/javascript; charset=utf-8" },
        { "htm", "text/html; charset=utf-8" },
        { "html", "text/html; charset=utf-8" },
        { "json", "application/json; charset=utf-8" },
        { "txt", "text/plain; charset=utf-8" },
        { "csv", "text/plain; charset=utf-8" },
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "gif", "image/gif" },
        { "webp", "image/webp" },
        { "svg", "image/svg+xml" },
        { "mp3", "audio/mpeg" },
        { "m4a", "audio/aac" },
        { "aac", "audio/aac" },
        { "wav", "audio/wav" },
        { "ogg", "audio/ogg" },
        { "mp4", "video/mp4" },
        { "ttf", "font/ttf" },
        { "otf", "font/otf" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
        { "wasm", "application/wasm" },
    };
    for (const Entry& e : kTypes)
        if (e.ext == ext) return e.type;
    return "application/octet-stream";
}

std::optional<std::vector<uint8_t>> read_confined(const fs::path& root, const fs::path& path)
{
    std::error_code ec;
    // canonical resolves links and fails on a path that doesn't exist, so a missing file ends here
    // as none. The file is then read through the resolved path that was compared, not through the
    // one passed in.
    const fs::path real_root = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path real = fs::canonical(path, ec);
    if (ec || !inside(real_root, real)) return std::nullopt;
    auto bytes = zrv::read_file_bytes(real, kMaxFileBytes);
    if (bytes.is_error()) return std::nullopt;
    return bytes.release_value();
}

std::optional<std::vector<uint8_t>> read_package_file(const fs::path& root, std::string_view rel)
{
    if (!safe_rel(rel)) return std::nullopt;
    // Joining an absolute path with "/" would drop the root, so relative_path() strips any root
    // part before the join.
    return read_confined(root, root / fs::path(std::string(rel)).relative_path());
}

std::optional<std::vector<uint8_t>> brotli_decode(const std::vector<uint8_t>& input, size_t cap)
{
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    const uint8_t* next_in = input.data();
    size_t avail_in = input.size();
    std::optional<std::vector<uint8_t>> result;
    while (true) {
        // Input is fed 4096 bytes at a time, like the output.
        size_t chunk_in = std::min<size_t>(avail_in, 4096);
        const uint8_t* chunk_next = next_in;
        uint8_t* next_out = buffer;
        size_t avail_out = sizeof buffer;
        // The decoder moves chunk_next past what it consumed, and the input left over is offered
        // again in the next round. When it stops because the buffer is full, the loop simply calls
        // again with an empty one.
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(
            state, &chunk_in, &chunk_next, &avail_out, &next_out, nullptr);
        const size_t used = size_t(chunk_next - next_in);
        next_in = chunk_next;
        avail_in -= used;
        const size_t produced = sizeof buffer - avail_out;
        // Tested before the bytes are added, so a small input that unpacks to a huge output stops
        // at the cap. Leaving the loop here keeps result empty.
        if (out.size() + produced > cap) break;
        out.insert(out.end(), buffer, buffer + produced);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            result = std::move(out);
            break;
        }
        if (r == BROTLI_DECODER_RESULT_ERROR) break;
        // The stream wants more but the input is used up: it was cut short, or was empty, and the
        // partial output is dropped.
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0) break;
    }
    BrotliDecoderDestroyInstance(state);
    return result;
}

std::optional<Resource> proxy(std::string_view query)
{
    // The piece is cut at "&" before it is decoded, so an "&" belonging to the remote address must
    // arrive as "%26".
    auto encoded = query_piece(query, "u=");
    if (!encoded) return std::nullopt;
    const std::string url = percent_decode(*encoded);
    if (!url.starts_with("http://") && !url.starts_with("https://")) return std::nullopt;
    auto lib = curl_library();
    if (lib.is_error()) return std::nullopt;
    const CurlLibrary& c = *lib.value();
    CURL* e = c.easy_init();
    if (!e) return std::nullopt;
    Sink sink;
    // The decoded address goes out as a browser would send it.
    const std::string wire = wire_url(url);
    c.easy_setopt(e, CURLOPT_URL, wire.c_str());
    limit_to_web(c, e, 5L);
    c.easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, open_checked);
    c.easy_setopt(e, CURLOPT_OPENSOCKETDATA, nullptr);
    c.easy_setopt(e, CURLOPT_TIMEOUT_MS, 30000L);
    c.easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
    c.easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    // A status of 400 or above then fails the transfer, so an error page is not handed to the game
    // as media.
    c.easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    const CURLcode code = c.easy_perform(e);
    c.easy_cleanup(e);
    if (code != CURLE_OK || sink.too_big) return std::nullopt;
    // The type comes from the name in the address, not from the server's header. Query and
    // fragment are cut off first, so "a.png?v=2" is typed as "a.png"; without either, cut is npos
    // and the whole address is used.
    const size_t cut = url.find_first_of("?#");
    return Resource { std::move(sink.body), mime_of(std::string_view(url).substr(0, cut)) };
}

// handled separates a failed fetch, true with no answer, from a target that belongs to another
// route. The path is compared undecoded here.
Unlocked unlocked(std::string_view target)
{
    auto [path, query] = split_target(target);
    if (path != "/__wg/proxy") return {};
    return Unlocked { true, proxy(query) };
}

} // namespace resource

std::optional<Resource> WebGame::resource(std::string_view target)
{
    constexpr std::string_view kScript = "application/javascript; charset=utf-8";
    auto [raw_path, query] = resource::split_target(target);
    const std::string path = resource::percent_decode(raw_path);
    auto text = [](std::string s, std::string_view type) {
        return Resource { std::vector<uint8_t>(s.begin(), s.end()), type };
    };
    auto script = [&](std::optional<std::string> s) -> std::optional<Resource> {
        if (!s) return std::nullopt;
        return text(std::move(*s), kScript);
    };
    // A view into path, which therefore has to stay alive and unchanged to the end of the call.
    std::string_view p = path;
    if (p == "/" || p == "/__wg.html")
        return text(boot::boot_html(m_remote), "text/html; charset=utf-8");
    if (p == "/__wg/proxy") return resource::proxy(query);
    if (p == "/__wg/boot.js") return text(boot_js(), kScript);
    if (p == "/__wg/entry.js") return text(entry_js(), kScript);
    if (p == "/__wg/worker.js") {
        // The entry is decoded on its own, since only the path was decoded above.
        auto entry = resource::query_piece(query, "entry=");
        if (!entry) return std::nullopt;
        return script(worker_js(resource::percent_decode(*entry)));
    }
    // The part between the prefix and ".js": "/__wg/m/ab.js" gives "ab" for the prefix "/__wg/m/".
    // The size test keeps the subtraction from wrapping below zero.
    auto between = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (!p.starts_with(prefix) || !p.ends_with(".js") || p.size() < prefix.size() + 3)
            return std::nullopt;
        return p.substr(prefix.size(), p.size() - prefix.size() - 3);
    };
    if (p.starts_with("/__wg/seg/"))
        return script(boot::segment_js(between("/__wg/seg/").value_or("")));
    if (p.starts_with("/__wg/m/")) {
        auto key = between("/__wg/m/");
        return key ? script(module_js(*key)) : std::nullopt;
    }
    if (p.starts_with("/__wg/p/")) {
        auto key = between("/__wg/p/");
        return key ? script(plugin_js(*key)) : std::nullopt;
    }
    if (p.starts_with("/__wg/bin/")) {
        std::string_view id_text = p.substr(10);
        // from_chars accepts no leading "+", so one is skipped.
        if (!id_text.empty() && id_text[0] == '+') id_text.remove_prefix(1);
        uint32_t id = 0;
        auto [end, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
        // The whole text must be a number that fits 32 bits. Anything else, such as "5x" or
        // "4294967296", falls through to the package lookup below, whereas a valid id with no
        // bytes ends as none. take_bin gives the bytes up, so an id can be fetched once.
        if (!id_text.empty() && ec == std::errc() && end == id_text.data() + id_text.size()) {
            auto bytes = take_bin(id);
            if (!bytes) return std::nullopt;
            return Resource { std::move(*bytes), "application/octet-stream" };
        }
    } else if (p.starts_with("/__wg/file/")) {
        const std::string_view rest = p.substr(11);
        auto host = wxfs::wxfile::to_path("wxfile://" + std::string(rest), m_roots.files);
        if (!host) return std::nullopt;
        // The mapped path is resolved again against the files root, so a link that leads out of it
        // serves nothing.
        auto bytes = resource::read_confined(m_roots.files, *host);
        if (!bytes) return std::nullopt;
        return Resource { std::move(*bytes), resource::mime_of(rest) };
    }
    // A package file.
    std::string_view rel = p;
    // read_package_file refuses a leading "/", so all of them go first.
    while (!rel.empty() && rel.front() == '/')
        rel.remove_prefix(1);
    if (rel.empty()) return std::nullopt;
    auto bytes = resource::read_package_file(m_app_dir, rel);
    if (!bytes) return std::nullopt;
    // Unpacked only on request; without "br=1" the compressed bytes go out as they are. The type
    // comes from the name below the ending: "a.wasm.br" is served as "a.wasm".
    if (resource::has_piece(query, "br=1") && rel.ends_with(".br")) {
        auto plain = resource::brotli_decode(*bytes, resource::kBrotliCap);
        if (!plain) return std::nullopt;
        return Resource { std::move(*plain), resource::mime_of(rel.substr(0, rel.size() - 3)) };
    }
    return Resource { std::move(*bytes), resource::mime_of(rel) };
}

} // namespace zrv::game::web
