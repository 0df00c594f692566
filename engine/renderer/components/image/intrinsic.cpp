#include "engine/renderer/components/image/intrinsic.h"

#include "engine/base/ascii.h"
#include "engine/canvas/codec/codec.h"
#include "engine/canvas/codec/svg.h"
#include "engine/package/assets.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/components/image_cache.h"
#include "engine/renderer/components/image_state.h"

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zrv::components::intrinsic {

namespace {

using Size = std::pair<uint32_t, uint32_t>;

// Enough for the size fields of every raster format we read, with room for JPEG's leading
// segments (profiles and thumbnails come before the frame header).
constexpr size_t kHeaderBytes = 256 * 1024;

struct Entry {
    std::optional<Size> size;
    image_cache::FileIdentity identity;
    image_clock::TimePoint checked;
};

struct Memo {
    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
};

Memo& memo()
{
    static auto* m = new Memo();
    return *m;
}

image_cache::FileIdentity identity_of(std::string_view source)
{
    auto path = package::assets::resolve(source);
    struct stat st { };
    if (!path || ::stat(path->c_str(), &st) != 0) return {};
    return { st.st_dev, st.st_ino, st.st_size,
        int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, true };
}

std::optional<Size> measure_file(std::string_view source)
{
    auto path = package::assets::resolve(source);
    if (!path) return std::nullopt;
    std::vector<uint8_t> head(kHeaderBytes);
    {
        std::ifstream in(*path, std::ios::binary);
        if (!in) return std::nullopt;
        in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
        head.resize(size_t(in.gcount()));
    }
    if (auto size = codec::read_size(head); size.is_ok()) return Size { size->width, size->height };
    if (auto size = codec::svg::natural_size_of_file(source, *path))
        return Size { size->width, size->height };
    return std::nullopt;
}

} // namespace

std::optional<Size> intrinsic_size(std::string_view raw)
{
    const std::string_view source = ascii::trim(raw);
    if (source.empty()) return std::nullopt;
    const auto probe = image_state::probe_load(source);
    if (probe.state == image_state::Probe::Loaded) {
        if (probe.width > 0 && probe.height > 0) return Size { probe.width, probe.height };
        return std::nullopt;
    }
    if (source.starts_with("http://") || source.starts_with("https://")
        || source.starts_with("data:"))
        return std::nullopt;

    const auto now = image_clock::now();
    std::optional<Entry> known;
    {
        std::lock_guard lock(memo().mutex);
        if (auto it = memo().entries.find(std::string(source)); it != memo().entries.end())
            known = it->second;
    }
    if (known && now - known->checked < load::kRecheckInterval) return known->size;
    const image_cache::FileIdentity identity = identity_of(source);
    if (known && identity == known->identity) {
        std::lock_guard lock(memo().mutex);
        if (auto it = memo().entries.find(std::string(source)); it != memo().entries.end())
            it->second.checked = now;
        return known->size;
    }

    std::optional<Size> size = measure_file(source);
    if (size && (size->first == 0 || size->second == 0)) size.reset();
    std::lock_guard lock(memo().mutex);
    if (memo().entries.size() > kMemoLimit) memo().entries.clear();
    memo().entries[std::string(source)] = Entry { size, identity, now };
    return size;
}

void clear_memo()
{
    std::lock_guard lock(memo().mutex);
    memo().entries.clear();
}

} // namespace zrv::components::intrinsic
