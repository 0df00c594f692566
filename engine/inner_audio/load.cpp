/*
 * Turns a source name into bytes and passes them to decode_bytes with an extension hint. Web
 * addresses go through fetch, other names through the asset resolver and a file read, and failures
 * on either path come back as a Failure value.
 */
#include "engine/inner_audio/decode.h"

#include <cctype>

#include "engine/base/file.h"
#include "engine/net/fetch.h"
#include "engine/package/assets.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::inner_audio::decode {

namespace {

Decoded fetch(std::string_view url, std::chrono::milliseconds timeout)
{
    auto answer = net::fetch_bytes("GET", std::string(url), {}, std::string(), timeout);
    if (answer.is_error()) return Failure { kNetworkError, answer.error() };
    net::FetchAnswer& a = answer.value();
    // Any status outside 200 to 299 is a network failure, so an error page is never decoded as
    // sound.
    if (a.status < 200 || a.status > 299)
        return Failure { kNetworkError, "HTTP " + std::to_string(a.status) };
    if (a.body.size() > kMaxBodyBytes) return Failure { kNetworkError, "HTTP body too large" };
    std::vector<std::uint8_t> bytes(a.body.begin(), a.body.end());
    a.body = {};
    return decode_bytes(std::move(bytes), wxfs::wxfile::ext_of_url(url));
}

} // namespace

// "a/Song.MP3" gives "mp3". A name ending in a bare dot gives an empty hint, as does an extension
// with any non-ASCII byte.
std::string extension_hint(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    if (ext.empty()) return {};
    ext.erase(0, 1);
    for (char& c : ext) {
        // std::tolower is undefined for negative values, which a plain char may hold.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) return {};
        c = char(std::tolower(u));
    }
    return ext;
}

Decoded load(std::string_view source, std::chrono::milliseconds timeout)
{
    if (source.starts_with("http://") || source.starts_with("https://"))
        return fetch(source, timeout);
    const auto path = package::assets::resolve(source);
    if (!path) return Failure { kFileError, "file not found: " + std::string(source) };
    // A sound file cannot decode to more than the sample limit from more bytes than this.
    auto bytes = read_file_bytes(*path, kMaxBodyBytes);
    if (bytes.is_error()) return Failure { kFileError, bytes.error().message };
    return decode_bytes(bytes.release_value(), extension_hint(*path));
}

} // namespace zrv::inner_audio::decode
