/*
 * Prepares pictures on one background thread before they are drawn. request() and request_plan()
 * build jobs for push(), which refuses duplicates and drops the oldest job when the queue is too
 * long; the worker takes the newest first and runs it through load and scaling. One mutex guards
 * the whole Queue, and a job's key stays in the set until its work is done, which busy() relies
 * on.
 */
#include "engine/renderer/components/prefetch.h"

#include "engine/base/numeric.h"
#include "engine/base/thread.h"
#include "engine/canvas/canvas.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/components/image_cache.h"

#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace zrv::components::prefetch {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    std::set<std::string, std::less<>> keys; // queued or in work
    bool paused { false };
    std::condition_variable idle;
    bool working { false };
    bool exiting { false };
};

void worker();
void stop_at_exit();

// Made on first use with its worker and never destroyed: the worker runs for the life of the
// process and must not find the queue gone at exit.
Queue& queue()
{
    // The worker calls queue() too and may do so while this initialiser still runs; it then waits
    // until the static is complete.
    static Queue* q = [] {
        auto* made = new Queue();
        try {
            std::thread(worker).detach();
            std::atexit(stop_at_exit);
        } catch (const std::system_error&) {
            // Without a worker, jobs only accumulate up to the bound.
        }
        return made;
    }();
    return *q;
}

void prepare(const Job& job)
{
    SharedImage image = load::load_image(job.source);
    if (!image || !image->pixels || image::is_animated(job.source)) return;
    const std::string key = fmt::format("{}#{}", job.source, image->frame_index);
    const ImageFit fit = image_fit_from_text(job.mode);
    const ImageView view = image->view();
    const auto mip = Canvas::image_mip(key, view, fit, job.width, job.height);
    // A NaN radius marks a job from request(), which has no position or corners to scale for, so
    // it ends after the mip step.
    if (std::isnan(job.radius)) return;
    // The extra pixel per side allows for a fractional phase: 100 px starting at 0.5 touch 101
    // columns.
    const double area = (std::ceil(double(job.width)) + 1) * (std::ceil(double(job.height)) + 1);
    if (area > kMaxScaledPixels) return;
    const ImageView source = mip ? mip->view(image->generation) : view;
    (void)Canvas::image_scaled(
        key, source, fit, job.phase_x, job.phase_y, job.width, job.height, job.radius);
}

void worker()
{
    set_current_thread_name("zorv-img-pref");
    Queue& q = queue();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(q.mutex);
            // exiting comes first so that a paused or empty queue does not hold up the exit.
            q.ready.wait(lock, [&] { return q.exiting || (!q.jobs.empty() && !q.paused); });
            if (q.exiting) return;
            job = std::move(q.jobs.back());
            q.jobs.pop_back();
            q.working = true;
        }
        // Runs without the lock, so push() and busy() do not wait for a picture to load.
        prepare(job);
        std::lock_guard lock(q.mutex);
        // Erased only now, so an equal job pushed during the work was refused as a duplicate.
        q.keys.erase(job_key(job));
        q.working = false;
        q.idle.notify_all();
    }
}

// Loading a picture reaches process-wide state that static destruction tears down, so at exit
// the worker takes no new job and the picture in work is finished first.
void stop_at_exit()
{
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    q.exiting = true;
    q.ready.notify_all();
    q.idle.wait(lock, [&] { return !q.working; });
}

} // namespace

// Sizes count in quarter pixels, so 100 becomes 400 and tiny differences can share a key. Phase
// and radius are left out: jobs that differ only there count as duplicates while one is pending.
std::string job_key(const Job& job)
{
    return fmt::format("{}|{}x{}|{}", job.source, saturate_cast<int64_t>(job.width * 4),
        saturate_cast<int64_t>(job.height * 4), job.mode);
}

void push(Job job)
{
    // The negated comparisons also refuse NaN sizes.
    if (job.source.empty() || !(job.width >= 1) || !(job.height >= 1)
        || job.source.starts_with("data:"))
        return;
    std::string key = job_key(job);
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.keys.contains(key)) return;
    q.keys.insert(std::move(key));
    q.jobs.push_back(std::move(job));
    // The key goes with the dropped job, so the same picture can be requested again later.
    while (q.jobs.size() > kQueueBound) {
        q.keys.erase(job_key(q.jobs.front()));
        q.jobs.pop_front();
    }
    q.ready.notify_one();
}

void request_plan(std::string_view source, std::string_view mode, float x, float y, float width,
    float height, float radius)
{
    // Only the fraction of the position is kept: 12.25 gives 0.25 and -0.25 gives 0.75.
    push(Job { std::string(source), std::string(mode), x - std::floor(x), y - std::floor(y), width,
        height, radius });
}

void request(std::string_view source, std::string_view mode, float width, float height)
{
    push(Job { std::string(source), std::string(mode), 0, 0, width, height, std::nanf("") });
}

bool busy(std::string_view source)
{
    const std::string prefix = std::string(source) + "|";
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    // The first key not below the prefix is the only one to check, as keys sharing a prefix are
    // adjacent. The closing bar keeps "a.png" from matching "a.png2".
    auto it = q.keys.lower_bound(prefix);
    return it != q.keys.end() && it->starts_with(prefix);
}

// True when neither cache holds the source. The first lock is released before the second is taken,
// so the two are not held together.
bool wanted(std::string_view source)
{
    if (source.empty()) return false;
    {
        auto& cache = image_cache::still_cache();
        std::lock_guard lock(cache.mutex);
        if (cache.lru.contains(source)) return false;
    }
    auto& cache = image_cache::anim_cache();
    std::lock_guard lock(cache.mutex);
    return !cache.lru.contains(source);
}

void pause_for_testing(bool paused)
{
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.paused = paused;
    // The worker checks its condition again only when notified, so jobs queued during the pause
    // need this call.
    if (!paused) q.ready.notify_all();
}

// Counts waiting jobs only, not the one in work.
size_t queued_for_testing()
{
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    return q.jobs.size();
}

} // namespace zrv::components::prefetch
