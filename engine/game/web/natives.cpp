// The page's synchronous calls and asynchronous posts, answered by the web game object.

#include "engine/game/web/natives.h"

#include <charconv>
#include <fmt/format.h>

#include "engine/base/file.h"
#include "engine/base/numeric.h"
#include "engine/game/canvas/fonts.h"
#include "engine/game/web/web_game.h"
#include "engine/js/bridge_services.h"
#include "engine/net/http_service.h"
#include "engine/net/socket.h"
#include "engine/runtime/app_host.h"
#include "engine/sys/clipboard.h"
#include "engine/wxfs/extra.h"
#include "engine/wxfs/image.h"
#include "engine/wxfs/ops.h"
#include "engine/wxfs/video_info.h"
#include "engine/wxfs/wxfile.h"

namespace fs = std::filesystem;

namespace zrv::game::web {

namespace natives {

// A message such as {"n":"fs","a":["stat",null,3]} gives the name fs and the arguments "stat", ""
// and "3". An "a" that is absent or not an array leaves the arguments empty, and the message still
// counts.
std::optional<Message> parse_message(std::string_view text)
{
    auto parsed = json::parse(text);
    if (parsed.is_error()) return std::nullopt;
    const JsonValue& v = parsed.value();
    if (!v.is_object()) return std::nullopt;
    auto n = v.find("n");
    if (n == v.end() || !n->is_string()) return std::nullopt;
    Message m;
    m.name = n->get<std::string>();
    if (auto a = v.find("a"); a != v.end() && a->is_array()) {
        for (const JsonValue& arg : *a) {
            if (arg.is_null())
                m.args.emplace_back();
            else if (arg.is_string())
                m.args.push_back(arg.get<std::string>());
            else
                m.args.push_back(json::write(arg));
        }
    }
    return m;
}

// The whole text has to be consumed, so "12px" gives none. from_chars takes no leading "+", hence
// the one stripped first: "+12" reads as 12, while "++5" and "-1" fail. A number too large for T
// fails as well instead of wrapping, so 4294967296 read as 32 bits ends up as 0 in read_u32.
template <typename T> std::optional<T> parse_unsigned(std::string_view text)
{
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value {};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

uint32_t read_u32(std::string_view text)
{
    return parse_unsigned<uint32_t>(text).value_or(0);
}

uint64_t read_u64(std::string_view text)
{
    return parse_unsigned<uint64_t>(text).value_or(0);
}

std::string_view temp_extension(std::span<const uint8_t> b)
{
    // The length test comes first, so a signature is never compared past the end of the data. Both
    // sides are compared as uint8_t because char may be signed: 0xFF would otherwise be -1 on one
    // side and 255 on the other.
    auto at = [&](size_t offset, std::string_view sig) {
        return b.size() >= offset + sig.size()
            && std::equal(sig.begin(), sig.end(), b.begin() + ptrdiff_t(offset),
                [](char c, uint8_t x) { return uint8_t(c) == x; });
    };
    if (b.size() >= 4 && at(0, "\x89PNG")) return "png";
    if (b.size() >= 3 && at(0, "\xFF\xD8\xFF")) return "jpg";
    if (b.size() >= 4 && at(0, "GIF8")) return "gif";
    // WAVE and WEBP files share the RIFF opening, so the tag at offset 8 decides between them.
    if (b.size() >= 12 && at(0, "RIFF") && at(8, "WAVE")) return "wav";
    if (b.size() >= 12 && at(0, "RIFF") && at(8, "WEBP")) return "webp";
    // The first four bytes hold the size of the box and vary from file to file, so the match
    // starts at offset 4.
    if (b.size() >= 8 && at(4, "ftyp")) return "mp4";
    if (b.size() >= 3 && at(0, "ID3")) return "mp3";
    if (b.size() >= 2 && at(0, "BM")) return "bmp";
    if (b.size() >= 2 && at(0, "\xFF\xFB")) return "mp3";
    if (b.size() >= 4 && at(0, "%PDF")) return "pdf";
    return "bin";
}

} // namespace natives

namespace {

// Lets the handlers below read optional arguments without checking the count: a missing one looks
// the same as an empty one. The reference is into `args` or to a static string, so it holds as
// long as `args` does.
const std::string& arg(const std::vector<std::string>& args, size_t i)
{
    static const std::string kEmpty;
    return i < args.size() ? args[i] : kEmpty;
}

} // namespace

// Returns the native's answer directly to the waiting page. A malformed message yields "", which
// is also what an unknown name gives.
std::string WebGame::call_message(std::string_view message)
{
    auto m = natives::parse_message(message);
    if (!m) return {};
    return call(m->name, m->args);
}

void WebGame::post_message(std::string_view message)
{
    if (auto m = natives::parse_message(message)) post(m->name, m->args);
}

// Binary data travels beside the JSON arguments in raw slots: the decoded input is set before the
// operation and any output is collected after it. The output is kept in m_bins, and the JSON
// answer carries its number as "binId". Without `raw` the slots are not touched.
std::string WebGame::run_fs(std::string_view op, std::string_view args, bool raw,
    const std::optional<std::string>& bytes_b64)
{
    const wxfs::ops::Context context { m_net_owner, m_roots };
    if (!raw) return wxfs::ops::call(context, op, args);
    (void)wxfs::extra::take_raw_in();
    // The slot was emptied just before, so when no bytes were given, or they do not decode, the
    // operation cannot pick up input left from an earlier call. It is emptied again afterwards in
    // case the operation did not take it.
    if (bytes_b64)
        if (auto bytes = base64_decode(*bytes_b64)) wxfs::extra::set_raw_in(std::move(*bytes));
    std::string result = wxfs::ops::call(context, op, args);
    (void)wxfs::extra::take_raw_in();
    auto out = wxfs::extra::take_raw_out();
    if (!out) return result;
    uint32_t id;
    {
        std::lock_guard lock(m_bins->lock);
        id = ++m_bins->next;
        // Keeps the three previous outputs beside the new one: for id 10, entries 7, 8 and 9 stay
        // and 6 is dropped. The page therefore has to collect an output before four more are
        // produced. The unsigned difference keeps working when the counter wraps.
        std::erase_if(m_bins->items, [id](const auto& e) { return uint32_t(id - e.first) > 3; });
        m_bins->items[id] = std::move(*out);
    }
    auto parsed = json::parse(result);
    // Only an object can carry "binId"; any other answer goes back unchanged.
    if (parsed.is_error() || !parsed.value().is_object()) return result;
    JsonValue object = parsed.release_value();
    object["binId"] = id;
    return json::write(object);
}

// Picks the synchronous native by name and returns its answer as text. Most failures come back as
// "", so the page cannot tell them from an empty answer.
std::string WebGame::call(std::string_view name, const std::vector<std::string>& a)
{
    if (name == "fs" || name == "fs_raw") {
        const bool raw = name == "fs_raw";
        // The third argument is passed on only if it is present, so that writing zero bytes stays
        // distinct from giving no bytes.
        return run_fs(arg(a, 0), arg(a, 1), raw,
            raw && a.size() > 2 ? std::optional<std::string>(a[2]) : std::nullopt);
    }
    if (name == "temp_write") {
        const std::vector<uint8_t> bytes
            = base64_decode(arg(a, 0)).value_or(std::vector<uint8_t> {});
        const wxfs::TempFile temp
            = wxfs::wxfile::new_temp(natives::temp_extension(bytes), m_roots.files);
        std::error_code ec;
        // The error code is ignored on purpose here: if the directory cannot be made, the write
        // below fails and returns "".
        fs::create_directories(temp.host_path.parent_path(), ec);
        const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (zrv::write_file_private(temp.host_path.string(), view).is_error()) return {};
        return temp.virtual_path;
    }
    if (name == "image_info") return wxfs::image::info(arg(a, 0), m_roots);
    if (name == "compress_image") {
        double quality = 80;
        const std::string& q = arg(a, 1);
        auto [end, ec] = std::from_chars(q.data(), q.data() + q.size(), quality);
        // from_chars may stop early and still store a number: "50%" stores 50 and ends at the "%".
        // Such text is refused as a whole and the quality returns to 80.
        if (ec != std::errc() || end != q.data() + q.size()) quality = 80;
        return wxfs::image::compress(arg(a, 0), saturate_cast<uint8_t>(quality),
            natives::read_u32(arg(a, 2)), natives::read_u32(arg(a, 3)), m_roots);
    }
    if (name == "video_info") return wxfs::video_info::info_json(arg(a, 0), m_roots);
    if (name == "local_ip") {
        auto ip = net::socket::local_ip();
        return ip.is_ok() ? ip.value().ip : std::string();
    }
    if (name == "clipboard_get") return sys::clipboard::get();
    if (name == "font_family") {
        auto family = canvas::fonts::family_of(arg(a, 0), m_app_dir);
        return family.is_ok() ? family.value() : std::string();
    }
    if (name == "file_exists") {
        auto path = wxfs::wxfile::to_path(arg(a, 0), m_roots.files);
        std::error_code ec;
        // A directory answers "false", and so does a path that does not resolve. With the error
        // code, a failed lookup also gives "false" instead of throwing.
        return path && fs::is_regular_file(*path, ec) ? "true" : "false";
    }
    if (name == "net_take_bytes" || name == "net_take_chunk") {
        const uint32_t id = natives::read_u32(arg(a, 0));
        auto bytes = name == "net_take_bytes" ? net::take_stream_body(m_net_owner, id)
                                              : net::take_stream_chunk(m_net_owner, id);
        if (!bytes) return {};
        return base64_encode(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    }
    log(fmt::format("⚠ 高性能模式：没有同步原生 {}", name));
    return {};
}

// Nothing is returned to the page from here. Work that has a later outcome is queued as JSON text
// in m_events or handed to the network service.
void WebGame::post(std::string_view name, const std::vector<std::string>& a)
{
    if (name == "log") {
        std::string_view text = arg(a, 0);
        while (true) {
            // Writes one log entry per line: "a\nb" gives two, and a trailing newline gives a last
            // empty one. With no newline left, `nl` is npos and substr takes the whole rest.
            const size_t nl = text.find('\n');
            log(text.substr(0, nl));
            if (nl == std::string_view::npos) break;
            text.remove_prefix(nl + 1);
        }
        return;
    }
    if (name == "error") {
        m_events.push_back(json::write(JsonValue { { "type", "error" }, { "kind", arg(a, 0) },
            { "message", arg(a, 1) }, { "stack", arg(a, 2) } }));
        return;
    }
    // The three kinds share the job id in argument 0 but order the rest differently: the headers
    // are argument 3 of a request, 2 of a download and 4 of an upload. A change on the page's side
    // must keep these positions.
    if (name == "request" || name == "download" || name == "upload") {
        js::HttpJob job;
        job.id = natives::read_u32(arg(a, 0));
        if (name == "request") {
            job.kind = js::HttpJob::Kind::Request;
            job.method = arg(a, 1);
            job.url = arg(a, 2);
            job.header_json = arg(a, 3);
            job.body = arg(a, 4);
            job.timeout_ms = natives::read_u64(arg(a, 5));
            // A bit set: 1 asks for binary, 2 for chunked, 3 for both, and missing or unreadable
            // flags mean neither.
            const uint64_t flags = natives::read_u64(arg(a, 6));
            job.binary = (flags & 1) != 0;
            job.chunked = (flags & 2) != 0;
        } else if (name == "download") {
            job.kind = js::HttpJob::Kind::Download;
            job.url = arg(a, 1);
            job.header_json = arg(a, 2);
            job.file_path = arg(a, 3);
            job.timeout_ms = natives::read_u64(arg(a, 4));
        } else {
            job.kind = js::HttpJob::Kind::Upload;
            job.url = arg(a, 1);
            job.file_path = arg(a, 2);
            job.field_name = arg(a, 3);
            job.header_json = arg(a, 4);
            job.form_data_json = arg(a, 5);
            job.timeout_ms = natives::read_u64(arg(a, 6));
        }
        js::network_service()->submit(m_net_owner, std::move(job));
        return;
    }
    if (name == "host_event") {
        auto parsed = json::parse(arg(a, 0));
        if (parsed.is_error()) return;
        JsonValue event = parsed.release_value();
        // Points into `event`, so it must not be used after the event has been changed. JSON that
        // is not an object has no type and is queued as it is; text that is not JSON was dropped
        // above.
        const JsonValue* type
            = event.is_object() && event.contains("type") ? &event["type"] : nullptr;
        if (type && *type == "hostCall") {
            runtime::app_host::annotate_host_call(event, m_roots.files);
        } else if (type && *type == "enableDebug") {
            auto it = event.find("enable");
            // Only a literal true switches debugging on; a missing "enable", or 1 or "true",
            // switches it off.
            set_debug(it != event.end() && it->is_boolean() && it->get<bool>());
        }
        m_events.push_back(json::write(event));
        return;
    }
    if (name == "host_request") {
        // Stays null when the second argument is missing or is not JSON; the request is queued
        // either way.
        JsonValue data = nullptr;
        if (a.size() > 1)
            if (auto parsed = json::parse(a[1]); parsed.is_ok()) data = parsed.release_value();
        m_events.push_back(json::write(
            JsonValue { { "type", "hostRequest" }, { "kind", arg(a, 0) }, { "data", data } }));
        return;
    }
    // The storage natives change the map in memory and mark it dirty; nothing is written to disk
    // at this point.
    if (name == "storage_set") {
        m_storage[arg(a, 0)] = arg(a, 1);
        m_storage_dirty = true;
        return;
    }
    if (name == "storage_remove") {
        if (auto it = m_storage.find(arg(a, 0)); it != m_storage.end()) m_storage.erase(it);
        m_storage_dirty = true;
        return;
    }
    if (name == "storage_clear") {
        m_storage.clear();
        m_storage_dirty = true;
        return;
    }
    if (name == "clipboard_set") {
        sys::clipboard::set(arg(a, 0));
        return;
    }
    if (name == "temp_remove") {
        const std::string& path = arg(a, 0);
        if (path.size() > 12 && path.starts_with("wxfile://tmp/"))
            if (auto host = wxfs::wxfile::to_path(path, m_roots.files)) {
                std::error_code ec;
                fs::remove(*host, ec);
            }
        return;
    }
    log(fmt::format("⚠ 高性能模式：没有异步原生 {}", name));
}

} // namespace zrv::game::web
