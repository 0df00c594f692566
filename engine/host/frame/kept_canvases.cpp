/*
 * Holds page canvases under tokens so that a page can be shown again without painting it, and
 * compresses their painted bands in the background to save memory. A stored page goes from live to
 * packing to packed, and ownership moves with it: start_pack hands the canvas to a thread, collect
 * picks up the finished band, and take_live gives back a canvas from whichever state it finds. The
 * thread shares nothing with its page but a job. A canvas that cannot be restored is reported as
 * absent, and the caller has to do without it.
 */
#include "engine/host/frame/kept_canvases.h"

#include "engine/base/assert.h"
#include "engine/base/thread.h"
#include "engine/compositor/frame/shot_pack.h"
#include "engine/sys/mem_probe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zrv::host::frame {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Bounds the value before the cast, since converting an out-of-range double to uint32_t is
// undefined. The negated test also sends NaN to 0. With height 1000, -3.5 gives 0 and 1200 gives
// 1000.
uint32_t clamp_row(double v, uint32_t height)
{
    if (!(v > 0)) return 0;
    return v >= double(height) ? height : uint32_t(v);
}

} // namespace

Canvas blank_layer(uint32_t width, uint32_t height)
{
    // Zero sizes are raised to one. If the allocation fails the result is a 1×1 canvas, so callers
    // cannot assume they got the size they asked for.
    auto made = Canvas::create(
        std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1), CanvasBacking::LargePages);
    return made.is_ok() ? made.release_value() : ZRV_MUST(Canvas::create(1, 1));
}

PackedBand pack_band(const Canvas& canvas, float top, float bottom)
{
    const uint32_t h = canvas.height();
    const uint32_t w = canvas.width();
    // Rounds outwards so partly covered rows are included: 10.4 to 20.2 packs rows 10 up to but
    // not including 21. An inverted band becomes empty rather than making the row count wrap
    // around.
    const uint32_t start = clamp_row(std::floor(double(top)), h);
    const uint32_t end = std::max(clamp_row(std::ceil(double(bottom)), h), start);
    PackedBand band;
    band.row0 = start;
    band.row1 = end;
    // The full canvas size is stored along with the band, because unpack_band rebuilds the whole
    // canvas and fills only these rows.
    band.width = w;
    band.height = h;
    band.data = compositor::shot_pack::pack(
        canvas.pixels().subspan(size_t(start) * w, size_t(end - start) * w), w);
    band.data.shrink_to_fit();
    return band;
}

std::optional<compositor::PageCanvas> unpack_band(const PackedBand& band)
{
    // The subspan below does no checking of its own, so the row range must be proved to lie inside
    // the canvas first.
    if (band.row1 < band.row0 || band.row1 > band.height) return std::nullopt;
    auto made = Canvas::create(band.width, band.height);
    if (made.is_error()) return std::nullopt;
    Canvas canvas = made.release_value();
    // The size limit shrinks what it cannot hold: such a band does not fit any more.
    if (canvas.width() != band.width || canvas.height() != band.height) return std::nullopt;
    if (band.width == 0) return std::nullopt;
    auto rows = canvas.pixels().subspan(
        size_t(band.row0) * band.width, size_t(band.row1 - band.row0) * band.width);
    if (!compositor::shot_pack::unpack_into(band.data, band.width, rows)) return std::nullopt;
    return compositor::PageCanvas(std::move(canvas));
}

// What a packing thread hands back.
struct StoredPage::Job {
    // Set with release after `band` is written; whoever reads true with acquire, or has joined the
    // thread, may then read `band` without a lock.
    std::atomic<bool> done { false };
    std::optional<PackedBand> band;
};

StoredPage::StoredPage(std::unique_ptr<compositor::PageCanvas> live)
    : m_live(std::move(live))
    , m_width(m_live ? m_live->read().width() : 0)
{
}

StoredPage::StoredPage(StoredPage&&) noexcept = default;

StoredPage& StoredPage::operator=(StoredPage&& other) noexcept
{
    if (this != &other) {
        // Must come before the moves: assigning over a thread that is still joinable terminates
        // the process.
        abandon();
        m_live = std::move(other.m_live);
        m_job = std::move(other.m_job);
        m_thread = std::move(other.m_thread);
        m_width = other.m_width;
        m_estimate = other.m_estimate;
        m_packed = std::move(other.m_packed);
    }
    return *this;
}

StoredPage::~StoredPage()
{
    // The thread owns the canvas it packs and writes only into the job: waiting here keeps
    // no thread running past the engine, and packing a band takes milliseconds.
    if (m_thread.joinable()) m_thread.join();
}

bool StoredPage::is_live() const
{
    return m_live != nullptr;
}

bool StoredPage::was_packed() const
{
    // Also true while packing is under way or its result has not been collected yet.
    return m_packed.has_value() || m_thread.joinable();
}

uint32_t StoredPage::width() const
{
    if (m_live) return m_live->read().width();
    if (m_packed) return m_packed->width;
    // The canvas belongs to the thread at this point, so the width noted at the start answers for
    // it.
    if (m_thread.joinable()) return m_width;
    return 0;
}

bool StoredPage::start_pack(float top, float bottom, bool log)
{
    if (!m_live) return false;
    std::unique_ptr<compositor::PageCanvas> canvas = std::move(m_live);
    const uint32_t w = canvas->read().width();
    // The packing thread holds the whole canvas until its band is packed.
    const uint64_t held = uint64_t(canvas->read().pixels().size()) * 4;
    // Size of the band before packing, used only for the log: 500 rows of 1000 pixels make
    // 2,000,000 bytes.
    const double raw
        = std::max(std::ceil(double(bottom)) - std::floor(double(top)), 0.0) * double(w) * 4;
    auto job = std::make_shared<Job>();
    try {
        // m_thread is free here, since a page with a live canvas has no thread. The job is
        // captured by shared pointer, so it outlives this page if the page is abandoned.
        m_thread = std::thread([job, canvas = std::move(canvas), top, bottom, raw, log]() mutable {
            set_current_thread_name("zorv-keep-pack");
            const auto started = std::chrono::steady_clock::now();
            PackedBand band = pack_band(canvas->read(), top, bottom);
            // Freed before `done` is set, so whoever sees the flag knows the full canvas is gone.
            canvas.reset();
            if (log) {
                const double ms = std::chrono::duration<double, std::milli>(
                    std::chrono::steady_clock::now() - started)
                                      .count();
                std::fprintf(stderr,
                    "🗜 留着的页面画布压起来（后台线程）%.0fms：%.1fMB → "
                    "%.2fMB\n",
                    ms, raw / kMiB, double(band.data.size()) / kMiB);
            }
            job->band = std::move(band);
            job->done.store(true, std::memory_order_release);
        });
    } catch (...) {
        // No thread: the canvas went with the failed start; the page is painted again.
        return false;
    }
    m_job = std::move(job);
    m_width = w;
    m_estimate = held;
    return true;
}

void StoredPage::collect()
{
    // Returns at once while packing is unfinished. The join comes only after `done`, when the
    // thread has nothing left but to exit.
    if (!m_thread.joinable() || !m_job || !m_job->done.load(std::memory_order_acquire)) return;
    m_thread.join();
    m_packed = std::move(m_job->band);
    m_job.reset();
}

// Empties the page whatever the result, and waits for a pack in progress. Null means nothing was
// held or the band could not be unpacked; the packed data is used up either way.
std::unique_ptr<compositor::PageCanvas> StoredPage::take_live()
{
    if (m_live) return std::move(m_live);
    if (m_thread.joinable()) {
        m_thread.join();
        if (m_job) m_packed = std::move(m_job->band);
        m_job.reset();
    }
    if (!m_packed) return nullptr;
    PackedBand band = std::move(*m_packed);
    // A moved-from optional still counts as holding a value; without the reset was_packed() would
    // stay true.
    m_packed.reset();
    auto canvas = unpack_band(band);
    if (!canvas) return nullptr;
    return std::make_unique<compositor::PageCanvas>(std::move(*canvas));
}

void StoredPage::abandon()
{
    // Detaches instead of waiting. The thread carries on with the canvas it owns and its own
    // reference to the job, so dropping everything here does not disturb it.
    if (m_thread.joinable()) m_thread.detach();
    m_job.reset();
    m_live.reset();
    m_packed.reset();
}

bool KeptCanvases::disabled()
{
    // Looked up once per process. The variable's presence decides, even if its value is empty.
    static const bool off = std::getenv("ZORV_NO_KEEP_CANVAS") != nullptr;
    return off;
}

std::optional<KeptCanvas> KeptCanvases::take(uint64_t token)
{
    // Zero stands for no token and never matches. A found entry leaves the list, so a second call
    // with the same token finds nothing.
    if (token == 0) return std::nullopt;
    auto it = std::find_if(
        m_list.begin(), m_list.end(), [&](const KeptCanvas& k) { return k.token == token; });
    if (it == m_list.end()) return std::nullopt;
    KeptCanvas kept = std::move(*it);
    m_list.erase(it);
    return kept;
}

bool KeptCanvases::note_arrived(const std::vector<std::string>& urls)
{
    for (KeptCanvas& kept : m_list) {
        for (const std::string& url : urls)
            if (std::find(kept.arrived.begin(), kept.arrived.end(), url) == kept.arrived.end())
                kept.arrived.push_back(url);
        // Stops at the first list that grows too long, leaving later canvases without these urls.
        // After a false return the lists are therefore incomplete.
        if (kept.arrived.size() > kMaxArrived) return false;
    }
    return true;
}

void KeptCanvases::retain_tokens(const std::vector<uint64_t>& tokens)
{
    std::erase_if(m_list, [&](KeptCanvas& k) {
        const bool gone = std::find(tokens.begin(), tokens.end(), k.token) == tokens.end();
        // Abandoned before it is erased, because the destructor would otherwise wait for a running
        // pack.
        if (gone) k.page.abandon();
        return gone;
    });
}

void KeptCanvases::trim()
{
    while (m_list.size() > kMaxKept) {
        m_list.front().page.abandon();
        m_list.erase(m_list.begin());
    }
}

size_t KeptCanvases::pack(bool log)
{
    size_t started = 0;
    for (KeptCanvas& kept : m_list) {
        // Skips pages already packed or packing, and those with no recorded band, which stay live.
        // Each page started gets a thread of its own.
        if (!kept.page.is_live() || !kept.band) continue;
        if (kept.page.start_pack(kept.band->first, kept.band->second, log)) ++started;
    }
    return started;
}

void KeptCanvases::collect()
{
    for (KeptCanvas& kept : m_list)
        kept.page.collect();
}

std::pair<uint64_t, uint64_t> StoredPage::bytes() const
{
    if (m_live) {
        const auto pixels = m_live->read().pixels();
        // First the bytes held, then those resident in memory. Only live pixels are measured; a
        // packed band counts fully as both.
        return { uint64_t(pixels.size_bytes()), sys::mem_probe::resident(pixels) };
    }
    if (m_packed) return { m_packed->data.size(), m_packed->data.size() };
    if (m_job && !m_job->done.load(std::memory_order_acquire)) return { m_estimate, m_estimate };
    return { 0, 0 };
}

std::pair<uint64_t, uint64_t> KeptCanvases::bytes() const
{
    uint64_t held = 0, resident = 0;
    for (const KeptCanvas& kept : m_list) {
        if (kept.fixed) {
            const auto pixels = kept.fixed->read().pixels();
            held += pixels.size_bytes();
            resident += sys::mem_probe::resident(pixels);
        }
        const auto [h, r] = kept.page.bytes();
        held += h;
        resident += r;
    }
    return { held, resident };
}

void KeptCanvases::clear()
{
    for (KeptCanvas& kept : m_list)
        kept.page.abandon();
    m_list.clear();
}

} // namespace zrv::host::frame
