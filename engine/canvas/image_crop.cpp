/*
 * Scales the visible part of an image on detached background threads and keeps the results in a
 * byte-budgeted cache shared under a mutex. A build registers its key in a pending list, copies
 * its inputs into a job and starts a thread, which draws into a private canvas, publishes the
 * pixels and then unregisters the key. Callers poll the cache by key, as no completion signal is
 * sent.
 */
#include "engine/canvas/image_crop.h"

#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/base/thread.h"
#include "engine/compositor/frame_cost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace zrv::image_crop {

namespace {

struct Pending {
    std::mutex mutex;
    // At most kMaxPending keys, each present once, so linear searches stay short.
    std::vector<std::string> keys;
};

Pending& pending()
{
    static auto* p = new Pending;
    return *p;
}

// Detached crop threads may outlive static destructors at exit, so what they touch is never
// destroyed.
struct TestHooks {
    std::mutex mutex;
    std::function<void()> worker;
};

TestHooks& test_hooks()
{
    static auto* hooks = new TestHooks;
    return *hooks;
}

std::atomic<bool> s_fail_next_spawn { false };

bool image_log_enabled()
{
    // Read once, on the first call; later changes to the variable have no effect.
    static const bool enabled = env::get("ZORV_IMG_LOG").has_value();
    return enabled;
}

struct Job {
    std::string crop_key;
    std::string image_key;
    // An owned copy, because the thread outlives the call that supplied the pixels.
    std::vector<uint8_t> pixels;
    uint32_t width;
    uint32_t height;
    uint64_t generation;
    ImageFit fit;
    Rect dest;
    uint32_t crop_width;
    uint32_t crop_height;
};

void remove_pending(const std::string& key)
{
    Pending& p = pending();
    std::lock_guard lock(p.mutex);
    std::erase(p.keys, key);
}

void run_job(Job job)
{
    // Taken before the test hook, so time spent held there counts in the logged duration.
    const auto start = std::chrono::steady_clock::now();
    set_current_thread_name("zorv-img-crop");
    // The blit pool stays free for the frame being drawn.
    images::set_serial(true);
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(test_hooks().mutex);
            // Copied out so the hook runs unlocked; a hook that blocks would otherwise stall the
            // other workers and the setter.
            hook = test_hooks().worker;
        }
        if (hook) hook();
    }

    auto canvas = Canvas::create(job.crop_width, job.crop_height);
    // On failure nothing is cached, but the key is still released below, so a later request can
    // try again.
    if (canvas.is_ok()) {
        canvas->draw_image(
            { job.pixels, job.width, job.height, job.generation }, job.fit, job.dest, 0);
        SharedPixels crop = std::make_shared<std::vector<uint32_t>>(
            canvas->pixels().begin(), canvas->pixels().end());
        auto& cache = crop_cache();
        {
            std::lock_guard lock(cache.mutex);
            // Inserted before the key leaves the pending list; in the reverse order a request in
            // between would find neither and start a duplicate build. The cost is 4 bytes a pixel:
            // 2000×1000 counts as 8,000,000.
            cache.lru.insert(
                job.crop_key, std::move(crop), size_t(job.crop_width) * job.crop_height * 4);
        }
        if (image_log_enabled()) {
            const double ms = std::chrono::duration<double, std::milli>(
                std::chrono::steady_clock::now() - start)
                                  .count();
            // Image keys may be URLs with tokens: only their last path segment is printed.
            ZRV_LOG("image", "🖼 后台缩好 {} 看得见的那块 {}×{}（{:.1f}ms）",
                frame_cost::shorten(job.image_key), job.crop_width, job.crop_height, ms);
        }
    }
    remove_pending(job.crop_key);
}

} // namespace

images::LockedCache<SharedPixels>& crop_cache()
{
    static auto* cache = new images::LockedCache<SharedPixels>(kCropCacheBudget);
    return *cache;
}

uint64_t crop_bytes()
{
    auto& cache = crop_cache();
    std::lock_guard lock(cache.mutex);
    return cache.lru.total_bytes();
}

// Running builds are not cancelled, so their crops can still land after this returns.
void clear_crops()
{
    auto& cache = crop_cache();
    std::lock_guard lock(cache.mutex);
    cache.lru.clear();
}

size_t pending_count()
{
    Pending& p = pending();
    std::lock_guard lock(p.mutex);
    return p.keys.size();
}

bool is_pending(std::string_view crop_key)
{
    Pending& p = pending();
    std::lock_guard lock(p.mutex);
    return std::find(p.keys.begin(), p.keys.end(), crop_key) != p.keys.end();
}

void spawn_build(const std::string& crop_key, std::string_view image_key, const ImageView& image,
    ImageFit fit, const Rect& dest, uint32_t crop_width, uint32_t crop_height)
{
    {
        Pending& p = pending();
        std::lock_guard lock(p.mutex);
        // Check and push share one lock, so two callers cannot both claim a key or the last slot.
        // A refused request is dropped, not queued.
        if (p.keys.size() >= kMaxPending
            || std::find(p.keys.begin(), p.keys.end(), crop_key) != p.keys.end())
            return;
        p.keys.push_back(crop_key);
    }

    // Widened before multiplying: 40000×30000×4 is 4.8 billion, past 32 bits. The image must hold
    // at least this many bytes.
    const size_t bytes = size_t(image.width) * image.height * 4;
    Job job { crop_key, std::string(image_key),
        std::vector<uint8_t>(image.rgba.begin(), image.rgba.begin() + ptrdiff_t(bytes)),
        image.width, image.height, image.generation, fit, dest, crop_width, crop_height };
    try {
        // The exchange clears the flag, so one request fails just one start.
        if (s_fail_next_spawn.exchange(false))
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        // The job may already be moved from if this throws, so the handler uses the crop_key
        // parameter.
        std::thread(run_job, std::move(job)).detach();
    } catch (...) {
        // Only this key leaves the pending list: the other builds are still running, and
        // forgetting them would let more than four run at once.
        remove_pending(crop_key);
    }
}

void set_worker_hook_for_testing(std::function<void()> hook)
{
    std::lock_guard lock(test_hooks().mutex);
    test_hooks().worker = std::move(hook);
}

void fail_next_spawn_for_testing()
{
    s_fail_next_spawn.store(true);
}

} // namespace zrv::image_crop
