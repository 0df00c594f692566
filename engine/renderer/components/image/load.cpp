#include "engine/renderer/components/image/load.h"

#include "engine/base/file.h"
#include "engine/canvas/codec/codec.h"
#include "engine/canvas/codec/svg.h"
#include "engine/compositor/frame_cost.h"
#include "engine/package/assets.h"
#include "engine/renderer/components/canvas/image_src.h"
#include "engine/renderer/components/fade.h"
#include "engine/renderer/components/image/intrinsic.h"
#include "engine/renderer/components/image_cache.h"
#include "engine/renderer/components/image_net.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <iostream>
#include <mutex>
#include <unordered_map>

namespace zrv::components::load {

namespace {

constexpr uint32_t kMinDelayMs = 10;
constexpr uint64_t kMaxLocalFileBytes = 256 << 20;

using image_cache::FileIdentity;

FileIdentity identity_of(const std::filesystem::path& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) return {};
    return FileIdentity { st.st_dev, st.st_ino, st.st_size,
        int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, true };
}

// The identity of what a source names now; a missing file has the empty identity.
FileIdentity current_identity(std::string_view source)
{
    auto path = package::assets::resolve(source);
    return path ? identity_of(*path) : FileIdentity {};
}

bool is_remote(std::string_view source)
{
    return source.starts_with("http://") || source.starts_with("https://");
}

void log_failure(std::string_view source, const Error& error)
{
    if (image_net::log_enabled())
        std::cerr << "🖼 ✗ 解码 " << source << ": " << error.message << "\n";
}

PixelBuffer share(std::vector<uint8_t>&& bytes)
{
    return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

SharedImage frame_of(const AnimatedImage& animation, uint32_t index)
{
    auto image = std::make_shared<ImageData>();
    image->pixels = animation.frames[index].pixels;
    image->width = animation.width;
    image->height = animation.height;
    image->frame_index = index;
    image->generation = animation.generation;
    return image;
}

std::shared_ptr<const AnimatedImage> find_animation(std::string_view source)
{
    auto& cache = image_cache::anim_cache();
    std::lock_guard lock(cache.mutex);
    const auto* found = cache.lru.get(source);
    return found ? *found : nullptr;
}

// Local animations live in the animation cache, which keeps no file identities: this side
// table does, so a rewritten GIF decodes again like a rewritten still picture. Never destroyed.
struct WatchedAnimations {
    struct Entry {
        FileIdentity identity;
        image_clock::TimePoint checked;
    };
    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
};

WatchedAnimations& watched_animations()
{
    static auto* table = new WatchedAnimations();
    return *table;
}

void watch_animation(std::string_view source, const FileIdentity& identity)
{
    auto& table = watched_animations();
    std::lock_guard lock(table.mutex);
    if (table.entries.size() > 4096) table.entries.clear();
    table.entries[std::string(source)] = { identity, image_clock::now() };
}

// True when the file behind a cached local animation changed since it was decoded; compared
// at most once a second.
bool animation_file_changed(std::string_view source)
{
    auto& table = watched_animations();
    const auto now = image_clock::now();
    FileIdentity identity;
    {
        std::lock_guard lock(table.mutex);
        auto it = table.entries.find(std::string(source));
        if (it == table.entries.end() || now - it->second.checked < kRecheckInterval) return false;
        it->second.checked = now;
        identity = it->second.identity;
    }
    if (current_identity(source) == identity) return false;
    std::lock_guard lock(table.mutex);
    table.entries.erase(std::string(source));
    return true;
}

// A still-cache hit, after comparing a local entry's file with the disk at most once a
// second. Absent when the source is not cached or its file changed.
std::optional<SharedImage> find_still(std::string_view source)
{
    std::optional<image_cache::StillEntry> entry;
    {
        auto& cache = image_cache::still_cache();
        std::lock_guard lock(cache.mutex);
        if (const auto* found = cache.lru.get(source)) entry = *found;
    }
    if (!entry) return std::nullopt;
    if (entry->identity) {
        const auto now = image_clock::now();
        if (now - entry->checked >= kRecheckInterval) {
            if (current_identity(source) != *entry->identity) {
                // Rewritten, removed or newly added: the large-file state must go too.
                image_net::forget(std::string("local:").append(source));
                return std::nullopt;
            }
            auto& cache = image_cache::still_cache();
            std::lock_guard lock(cache.mutex);
            if (const auto* found = cache.lru.get(source)) found->checked = now;
        }
    }
    return entry->image;
}

void remember(std::string_view source, SharedImage image, std::optional<FileIdentity> identity)
{
    const size_t cost = image && image->pixels ? image->pixels->size() + image_cache::kStillOverhead
                                               : image_cache::kFailureCost;
    image_cache::StillEntry entry { std::move(image), identity, image_clock::now() };
    auto& cache = image_cache::still_cache();
    std::lock_guard lock(cache.mutex);
    cache.lru.insert(source, std::move(entry), cost);
}

Result<image_net::Loaded> decode_local_large(const std::string& source)
{
    auto path = package::assets::resolve(source);
    if (!path) return Error::make(ErrorKind::NotFound, source + ": 找不到文件");
    const FileIdentity identity = identity_of(*path);
    // A PNG is decoded as it is read, without a buffer the size of the file: on a worker, a
    // fresh buffer of tens of megabytes costs more in page faults and clearing than reading
    // the file does. Other formats are read whole.
    FileReader reader = ZRV_TRY(FileReader::open(*path, kMaxLocalFileBytes));
    std::vector<uint8_t> head(4096);
    head.resize(ZRV_TRY(reader.read(head)));
    if (!codec::svg::is_svg(source, head) && codec::sniff(head) == codec::Format::Png) {
        ImageData image;
        image.generation = next_image_generation();
        const codec::ReadSome more = [&reader](std::span<uint8_t> out) { return reader.read(out); };
        auto picture = codec::decode_png_streamed(head, more);
        if (picture.is_error()) {
            log_failure(source, picture.error());
            return picture.release_error();
        }
        image.width = picture->width;
        image.height = picture->height;
        image.pixels = share(std::move(picture->rgba));
        return image_net::Loaded { cap_side(std::make_shared<const ImageData>(std::move(image))),
            identity };
    }
    auto bytes = ZRV_TRY(read_file_bytes(*path, kMaxLocalFileBytes));
    auto decoded = decode_with_animation(source, bytes, kMaxBackgroundSide);
    if (decoded.is_error()) {
        log_failure(source, decoded.error());
        return decoded.release_error();
    }
    auto image = cap_side(std::make_shared<const ImageData>(decoded.release_value()));
    return image_net::Loaded { std::move(image), identity };
}

} // namespace

Result<ImageData> decode_with_animation(
    std::string_view name, std::span<const uint8_t> bytes, uint32_t reduce_to_side)
{
    ImageData image;
    image.generation = next_image_generation();
    // SVG first: by the name's extension or the leading bytes.
    if (codec::svg::is_svg(name, bytes)) {
        auto rendered = ZRV_TRY(codec::svg::rasterize(bytes));
        image.width = rendered.picture.width;
        image.height = rendered.picture.height;
        image.pixels = share(std::move(rendered.picture.rgba));
        return image;
    }

    const codec::Format format = codec::sniff(bytes);
    if (format == codec::Format::Gif || format == codec::Format::WebP) {
        codec::Limits limits;
        limits.max_frame_bytes = kGifFrameLimit;
        limits.max_animation_bytes = image_cache::budget_bytes() / 2;
        auto decoded = ZRV_TRY(codec::decode_animation(bytes, limits));
        if (decoded.frames.size() > 1) {
            auto animation = std::make_shared<AnimatedImage>();
            animation->width = decoded.width;
            animation->height = decoded.height;
            animation->generation = image.generation;
            animation->start = image_clock::now();
            uint64_t total = 0;
            for (auto& frame : decoded.frames) {
                const uint32_t delay = std::max(frame.delay_ms, kMinDelayMs);
                total += delay;
                animation->frames.push_back({ share(std::move(frame.rgba)), delay });
            }
            animation->total_ms = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
            const size_t cost = image_cache::anim_bytes(*animation);
            image.pixels = animation->frames[0].pixels;
            image.width = animation->width;
            image.height = animation->height;
            auto& cache = image_cache::anim_cache();
            std::lock_guard lock(cache.mutex);
            cache.lru.insert(name, std::move(animation), cost);
            return image;
        }
        image.width = decoded.width;
        image.height = decoded.height;
        image.pixels = share(std::move(decoded.frames[0].rgba));
        return image;
    }

    codec::Limits limits;
    limits.reduce_to_side = reduce_to_side;
    auto picture = ZRV_TRY(codec::decode(bytes, limits));
    image.width = picture.width;
    image.height = picture.height;
    image.pixels = share(std::move(picture.rgba));
    return image;
}

SharedImage cap_side(SharedImage image)
{
    if (!image || image->frame_index != 0 || !image->pixels) return image;
    const uint32_t longer = std::max(image->width, image->height);
    if (longer <= kMaxBackgroundSide) return image;
    if (image->pixels->size() < uint64_t(image->width) * image->height * 4) return image;
    const double f = double(kMaxBackgroundSide) / longer;
    const uint32_t width = std::max(1u, uint32_t(f * image->width));
    const uint32_t height = std::max(1u, uint32_t(f * image->height));
    codec::Picture source { image->width, image->height, *image->pixels };
    codec::Picture reduced = codec::box_reduce(source, width, height);
    auto out = std::make_shared<ImageData>();
    out->width = reduced.width;
    out->height = reduced.height;
    out->pixels = share(std::move(reduced.rgba));
    out->generation = image->generation;
    return out;
}

SharedImage load_image(std::string_view source)
{
    // Animations, then still pictures and remembered failures.
    if (auto animation = find_animation(source); animation && !animation_file_changed(source))
        return frame_of(*animation, animation->shown_index(source));
    if (auto still = find_still(source)) return *still;

    // Remote addresses load in the background.
    if (is_remote(source)) {
        image_net::get_or_fetch(source,
            [name = std::string(source)](
                std::span<const uint8_t> bytes) -> Result<image_net::Loaded> {
                auto decoded = decode_with_animation(name, bytes);
                if (decoded.is_error()) {
                    log_failure(name, decoded.error());
                    return decoded.release_error();
                }
                return image_net::Loaded {
                    std::make_shared<const ImageData>(decoded.release_value()), std::nullopt
                };
            });
        return nullptr;
    }

    // Data URIs and package files decode here, unless the file is large.
    std::vector<uint8_t> bytes;
    std::optional<FileIdentity> identity;
    if (source.starts_with("data:")) {
        auto payload = image_src::data_uri(source);
        if (payload.is_error()) {
            log_failure(source.substr(0, 48), payload.error());
            remember(source, nullptr, std::nullopt);
            return nullptr;
        }
        bytes = payload.release_value();
    } else {
        auto path = package::assets::resolve(source);
        if (!path) {
            // Remembered with the empty identity, so the file is found once it appears.
            remember(source, nullptr, FileIdentity {});
            return nullptr;
        }
        identity = identity_of(*path);
        if (uint64_t(identity->size) > kLargeFileBytes) {
            image_net::get_or_load(std::string("local:").append(source),
                [name = std::string(source)] { return decode_local_large(name); });
            return nullptr;
        }
        auto read = read_file_bytes(*path, kLargeFileBytes * 4);
        if (read.is_error()) {
            log_failure(source, read.error());
            remember(source, nullptr, identity);
            return nullptr;
        }
        bytes = read.release_value();
    }

    const auto started = frame_cost::start_if_on();
    auto decoded = decode_with_animation(source, bytes);
    frame_cost::record("解码", started, [&] {
        return decoded.is_ok()
            ? fmt::format("{} {}×{}", frame_cost::shorten(source), decoded->width, decoded->height)
            : std::string(frame_cost::shorten(source));
    });
    if (decoded.is_error()) {
        log_failure(source.starts_with("data:") ? source.substr(0, 48) : source, decoded.error());
        remember(source, nullptr, identity);
        return nullptr;
    }
    auto image = std::make_shared<const ImageData>(decoded.release_value());
    // An animation lives in the animation cache; its first frame answers now.
    if (!find_animation(source))
        remember(source, image, identity);
    else if (identity)
        watch_animation(source, *identity);
    return image;
}

} // namespace zrv::components::load

namespace zrv::components::image {

namespace {
std::shared_ptr<const AnimatedImage> animation_of(std::string_view source)
{
    auto& cache = image_cache::anim_cache();
    std::lock_guard lock(cache.mutex);
    const auto* found = cache.lru.get(source);
    return found && *found && (*found)->frames.size() > 1 ? *found : nullptr;
}
} // namespace

std::optional<Rgba> image_rgba(std::string_view source)
{
    SharedImage image = load::load_image(source);
    if (!image || !image->pixels) return std::nullopt;
    return Rgba { image->pixels, image->width, image->height };
}

bool is_animated(std::string_view source)
{
    return animation_of(source) != nullptr;
}

std::optional<uint32_t> animated_frame(std::string_view source)
{
    auto animation = animation_of(source);
    if (!animation) return std::nullopt;
    return animation->shown_index(source);
}

std::optional<uint32_t> animation_total_ms(std::string_view source)
{
    auto animation = animation_of(source);
    if (!animation) return std::nullopt;
    return animation->total_ms;
}

void reset_image_state()
{
    image_cache::clear_image_caches();
    image_net::reset();
    fade::reset();
    intrinsic::clear_memo();
}

} // namespace zrv::components::image
