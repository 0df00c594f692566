#include "engine/runtime/app_host.h"

#include <cstdio>
#include <fmt/format.h>

#include "engine/runtime/app.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::runtime::app_host {

namespace fs = std::filesystem;

namespace {

// Host paths as JSON texts: invalid UTF-8 becomes U+FFFD when the value is written.
JsonValue path_text(const fs::path& path)
{
    return JsonValue(path.string());
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// "/C:/x" names the drive path "C:/x".
std::string strip_drive_slash(std::string p)
{
    if (p.size() >= 3 && p[0] == '/'
        && ((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z')) && p[2] == ':')
        p.erase(0, 1);
    return p;
}

void warn(std::string_view url, std::string_view what)
{
    std::string line = fmt::format(
        "⚠️ 宿主回包里的 {} 导入失败：{}（原样交给小程序）\n", url, what);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

HandedFiles::HandedFiles(std::span<const fs::path> files)
{
    for (const auto& f : files)
        if (!f.empty()) m_files.push_back(f.lexically_normal());
}

bool HandedFiles::contains(const fs::path& path) const
{
    fs::path normal = path.lexically_normal();
    for (const auto& f : m_files)
        if (f == normal) return true;
    return false;
}

void collect_wxfiles(
    const JsonValue& value, std::map<std::string, JsonValue>& files, const fs::path& file_root)
{
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.size() <= 8 || !(text.starts_with("wxfile://") || text.starts_with("ttfile://"))
            || files.contains(text))
            return;
        auto host = wxfs::wxfile::to_path(text, file_root);
        std::error_code ec;
        if (host && fs::is_regular_file(*host, ec)) files.emplace(text, path_text(*host));
        return;
    }
    if (value.is_array() || value.is_object())
        for (const auto& item : value)
            collect_wxfiles(item, files, file_root);
}

void annotate_host_call(JsonValue& event, const fs::path& file_root)
{
    std::map<std::string, JsonValue> files;
    if (event.is_object() && event.contains("args")) collect_wxfiles(event["args"], files, file_root);
    if (!event.is_object()) return;
    event["tempDir"] = path_text(wxfs::wxfile::temp_dir(file_root));
    if (!files.empty()) {
        JsonValue object = JsonValue::object();
        for (auto& [k, v] : files)
            object[k] = std::move(v);
        event["files"] = std::move(object);
    }
}

void import_in(JsonValue& value, ReplyFileCache& cache, const HandedFiles& handed,
    const fs::path& file_root)
{
    if (value.is_array() || value.is_object()) {
        for (auto& item : value)
            import_in(item, cache, handed, file_root);
        return;
    }
    if (!value.is_string()) return;
    std::string url = value.get<std::string>();
    if (url.size() < 7 || !url.starts_with("file://")) return;
    if (auto it = cache.find(url); it != cache.end()) {
        value = it->second;
        return;
    }
    std::string p = url.substr(7);
    if (p.size() > 8 && p.starts_with("localhost")) p.erase(0, 9);
    std::string plain = strip_drive_slash(p);
    // Only a file the host handed over is read; any other text is left alone without looking
    // at the disk, so a reply cannot find out which files exist either.
    std::optional<fs::path> chosen;
    if (handed.contains(plain)) {
        chosen = fs::path(plain);
    } else if (p.find('%') != std::string::npos) {
        std::string decoded = strip_drive_slash(percent_decode(p));
        if (handed.contains(decoded)) chosen = fs::path(decoded);
    }
    if (!chosen) {
        warn(url, "不是宿主交来的文件");
        return;
    }
    auto imported = wxfs::wxfile::import(*chosen, file_root);
    if (imported.is_error()) {
        warn(url, imported.error().message);
        return;
    }
    cache.emplace(url, imported.value());
    value = imported.release_value();
}

std::string import_reply_files(
    std::string_view reply, const HandedFiles& handed, const fs::path& file_root)
{
    if (reply.find("file:") == std::string_view::npos) return std::string(reply);
    auto parsed = json::parse(reply);
    if (parsed.is_error()) return std::string(reply);
    JsonValue value = parsed.release_value();
    ReplyFileCache cache;
    import_in(value, cache, handed, file_root);
    return json::write(value);
}

} // namespace zrv::runtime::app_host
