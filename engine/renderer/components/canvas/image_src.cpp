/*
 * Turns a source string into decoded pixels with a natural size and keeps recent decodes in one
 * process-wide list. A lookup takes the cache lock and searches by key, which is the URI text
 * itself or the resolved path. On a miss it drops the lock, so a slow decode does not block other
 * threads, and locks again to insert. The size report goes through the same lookup, so it fills
 * the cache too.
 */
#include "engine/renderer/components/canvas/image_src.h"

#include "engine/base/data_uri.h"
#include "engine/base/file.h"
#include "engine/canvas/codec/svg.h"
#include "engine/json/json.h"
#include "engine/package/assets.h"

#include <filesystem>
#include <list>
#include <mutex>
#include <system_error>

namespace zrv::components::image_src {

namespace {

// The largest encoded file a canvas reads.
constexpr uint64_t kMaxFileBytes = uint64_t(64) << 20;

struct Entry {
    std::string key;
    Image image;
    // Size and modification time form the file's stamp; both stay 0 for "data:" URIs, whose key
    // already holds the whole content.
    uint64_t size { 0 };
    int64_t mtime { 0 };
    size_t cost { 0 };
};

struct Cache {
    std::mutex mutex;
    std::list<Entry> entries; // most recently used first
    // The sum of the entries' costs; code that adds or removes an entry must change it under the
    // same lock.
    size_t bytes { 0 };
};

Cache& cache()
{
    static Cache c;
    return c;
}

Result<Image> decode(std::string_view src, std::span<const uint8_t> bytes)
{
    auto rendered = codec::svg::decode_any(src, bytes);
    if (rendered.is_error()) return rendered.release_error();
    auto r = rendered.release_value();
    if (r.picture.width == 0 || r.picture.height == 0)
        return Error::make(ErrorKind::Parse, "empty picture");
    Image image;
    image.width = r.picture.width;
    image.height = r.picture.height;
    // Without a natural size the pixel size stands in: 200 pixels with a natural width of 0 give
    // 200, while a natural width of 100 is kept and means two texels per unit.
    image.natural_width = r.natural_width > 0 ? r.natural_width : float(r.picture.width);
    image.natural_height = r.natural_height > 0 ? r.natural_height : float(r.picture.height);
    image.rgba = std::make_shared<const std::vector<uint8_t>>(std::move(r.picture.rgba));
    return image;
}

// The caller must hold the cache's mutex.
void insert(Cache& c, Entry entry)
{
    // A picture larger than the whole budget is answered but never cached, so it cannot empty
    // the cache of everything else.
    if (entry.cost > kCacheBudget) return;
    // Drops from the least recently used end until the new cost fits. A 4096 by 4096 picture costs
    // exactly 64 MiB, so it is still cached but pushes out all the others.
    while (c.bytes + entry.cost > kCacheBudget && !c.entries.empty()) {
        c.bytes -= c.entries.back().cost;
        c.entries.pop_back();
    }
    c.bytes += entry.cost;
    c.entries.push_front(std::move(entry));
}

} // namespace

Result<std::vector<uint8_t>> data_uri(std::string_view uri)
{
    return zrv::data_uri::decode(uri);
}

Result<Image> source(std::string_view src)
{
    if (src.empty()) return Error::make(ErrorKind::InvalidArgument, "empty source");
    Cache& c = cache();
    if (src.starts_with("data:")) {
        {
            std::lock_guard lock(c.mutex);
            for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
                if (it->key == src) {
                    // splice relinks the node without copying its key; the returned Image shares
                    // the pixels, so a later eviction does not free them under the caller.
                    c.entries.splice(c.entries.begin(), c.entries, it);
                    return c.entries.front().image;
                }
        }
        auto bytes = data_uri(src);
        if (bytes.is_error()) return bytes.release_error();
        auto image = decode(src, bytes.value());
        if (image.is_error()) return image;
        std::lock_guard lock(c.mutex);
        const size_t cost = image.value().rgba->size();
        insert(c, Entry { std::string(src), image.value(), 0, 0, cost });
        return image;
    }
    auto path = package::assets::resolve(src);
    if (!path) return Error::make(ErrorKind::NotFound, "file not found");
    std::error_code ec;
    // Taken before the bytes are read, so if the file is rewritten in between, the entry carries
    // the older stamp and fails to match at the next lookup.
    const uint64_t size = std::filesystem::file_size(*path, ec);
    if (ec) return Error::make(ErrorKind::NotFound, "file not found");
    const int64_t mtime
        = int64_t(std::filesystem::last_write_time(*path, ec).time_since_epoch().count());
    const std::string key = path->string();
    {
        std::lock_guard lock(c.mutex);
        for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
            if (it->key != key) continue;
            if (it->size == size && it->mtime == mtime) {
                c.entries.splice(c.entries.begin(), c.entries, it);
                return c.entries.front().image;
            }
            // The stale picture's cost is subtracted first because erase invalidates the iterator,
            // which is also why the loop must stop here.
            c.bytes -= it->cost;
            c.entries.erase(it);
            break;
        }
    }
    auto bytes = read_file_bytes(*path, kMaxFileBytes);
    if (bytes.is_error()) return bytes.release_error();
    auto image = decode(key, bytes.value());
    if (image.is_error()) return image;
    std::lock_guard lock(c.mutex);
    insert(c, Entry { key, image.value(), size, mtime, image.value().rgba->size() });
    return image;
}

std::string info_json(std::string_view src)
{
    JsonValue out = JsonValue::object();
    auto image = source(src);
    if (image.is_error()) {
        out["err"] = "load image fail: " + image.error().message;
    } else {
        out["height"] = image.value().natural_height;
        out["width"] = image.value().natural_width;
    }
    return json::write(out);
}

void clear_cache()
{
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.entries.clear();
    c.bytes = 0;
}

} // namespace zrv::components::image_src
