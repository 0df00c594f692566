/*
 * Records canvas drawing calls on the engine's side and replays them against the GL renderer, on a
 * thread of its own or inline when that thread is turned off. Drawing calls and frees are appended
 * to m_recording, and end_frame hands the record over. Calls that need an answer go through
 * run_task, which hands over pending work first, so order is kept, and then blocks until the task
 * is done. m_mutex guards what the two threads exchange; m_sizes and m_sent are used by the
 * calling side alone.
 */
#include "engine/game/canvas/gpu2d.h"

#include "engine/base/env.h"
#include "engine/base/thread.h"
#include "engine/game/canvas/gpu2d_gl.h"
#include "engine/game/slow_frame.h"

#include <algorithm>
#include <cstring>

namespace zrv::game::canvas {

// One flat struct serves all kinds, and `kind` decides which fields mean anything; `f` is not
// initialised for kinds that do not use it. Gradients and tile bytes are referred to by position
// because their vectors may move as the record grows.
struct Gpu2d::Call {
    enum Kind : uint8_t { Rect, Clear, Tile, Image, Free, EndFrame } kind { Rect };
    uint8_t composite { 0 };
    bool smoothing { false };
    bool anti_alias { false };
    uint32_t id { 0 };
    uint32_t rgba { 0 };
    float alpha { 1 };
    // Into the record's gradients (-1: none).
    int32_t gradient { -1 };
    // Clear and tile: the integer rectangle.
    int64_t box[4] {};
    // Tile: where its rows start in the record's bytes.
    size_t bytes { 0 };
    // Rect: the rectangle; image: corners, texture coordinates, bounds.
    float f[20];
    Clip clip;
    // Image: a CPU canvas's pixels travel in `pixels`, and only when they changed.
    Source source;
};

// Clearing a vector keeps its capacity, so a record that is used again need not allocate afresh.
void Gpu2d::Record::clear()
{
    calls.clear();
    bytes.clear();
    gradients.clear();
}

namespace {

// Results are dropped: whoever recorded the call was told true long before it is replayed.
void execute(Gpu2dGl& gl, Gpu2d::Record& record)
{
    for (Gpu2d::Call& c : record.calls) {
        const Gpu2d::Gradient* gradient
            = c.gradient >= 0 ? &record.gradients[size_t(c.gradient)] : nullptr;
        switch (c.kind) {
        case Gpu2d::Call::Rect:
            (void)gl.rect(c.id, c.f[0], c.f[1], c.f[2], c.f[3], c.rgba, c.composite, c.clip,
                gradient, c.alpha);
            break;
        case Gpu2d::Call::Clear:
            (void)gl.clear(c.id, c.box[0], c.box[1], c.box[2], c.box[3]);
            break;
        case Gpu2d::Call::Tile: {
            // Recomputes from the rectangle the same byte count that tile() appended to the
            // record.
            const size_t n = size_t(c.box[2] - c.box[0]) * size_t(c.box[3] - c.box[1]) * 4;
            (void)gl.tile(c.id, c.box[0], c.box[1], c.box[2], c.box[3],
                std::span<const uint8_t>(record.bytes.data() + c.bytes, n), gradient, c.alpha,
                c.clip, c.composite);
            break;
        }
        case Gpu2d::Call::Image:
            // The view is set here, onto the vector this call owns. Without pixels it stays empty,
            // as the canvas was unchanged since it was last sent.
            if (c.source.kind == Gpu2d::Source::CpuCanvas && c.source.pixels)
                c.source.canvas_pixels = *c.source.pixels;
            (void)gl.image(c.id, c.source, c.f, c.f + 8, c.f + 16, c.smoothing, c.anti_alias,
                c.alpha, c.composite, c.clip);
            break;
        case Gpu2d::Call::Free:
            gl.free(c.id);
            break;
        case Gpu2d::Call::EndFrame:
            gl.end_frame();
            break;
        }
    }
}

} // namespace

Gpu2d::Gpu2d()
    : m_recording(std::make_unique<Record>())
{
}

Result<std::unique_ptr<Gpu2d>> Gpu2d::make(std::string_view preference, bool prefer_software)
{
    std::unique_ptr<Gpu2d> gpu(new Gpu2d());
    if (env::get("ZORV_2D_THREAD").value_or("1") != "0") {
        // The raw pointer stays valid for the thread because the destructor joins it before the
        // object goes.
        Gpu2d* self = gpu.get();
        gpu->m_thread = std::thread([self] {
            set_current_thread_name("zorv-gpu2d");
            self->loop();
        });
    }
    std::optional<Error> failed;
    // The renderer is built through run_task so that it is created on the same thread that later
    // draws with it and destroys it.
    gpu->run_task([&] {
        auto made = Gpu2dGl::make(preference, prefer_software);
        if (made.is_error())
            failed = made.error();
        else
            gpu->m_gl = made.release_value();
    });
    // Returning here destroys `gpu`, and its destructor stops the thread that was already started.
    if (failed) return *failed;
    gpu->m_backend = std::string(gpu->m_gl->backend());
    gpu->m_share_group = gpu->m_gl->share_group();
    return gpu;
}

Gpu2d::~Gpu2d()
{
    // What was recorded and not handed over draws into canvases that go with the renderer.
    m_recording->clear();
    run_task([this] { m_gl.reset(); });
    if (m_thread.joinable()) {
        {
            // Set under the mutex, so the thread cannot test its condition, miss the change and
            // then sleep through the notification.
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
}

// Takes a handed record before a task and a task before quitting, so m_quit takes effect once
// nothing is pending.
void Gpu2d::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_handed || m_task || m_quit; });
        if (m_handed) {
            std::unique_ptr<Record> record = std::move(m_handed);
            // m_handed is already empty while the record is replayed without the lock, so this
            // flag is what keeps wait_idle waiting.
            m_busy = true;
            lock.unlock();
            if (m_gl) execute(*m_gl, *record);
            record->clear();
            lock.lock();
            m_spare = std::move(record);
            m_busy = false;
            m_idle.notify_all();
        } else if (m_task) {
            m_busy = true;
            lock.unlock();
            (*m_task)();
            lock.lock();
            // Cleared after the call has returned, because the function belongs to the waiting
            // caller.
            m_task = nullptr;
            m_busy = false;
            m_idle.notify_all();
        } else {
            return;
        }
    }
}

// The caller must hold m_mutex through `lock`; the wait releases it while sleeping and holds it
// again on return.
void Gpu2d::wait_idle(std::unique_lock<std::mutex>& lock)
{
    m_idle.wait(lock, [this] { return !m_handed && !m_task && !m_busy; });
}

// Waits for the previous record to finish, so at most one is in flight and the engine cannot run
// ahead of the GPU thread without limit.
void Gpu2d::hand_over()
{
    if (m_recording->calls.empty()) return;
    if (!threaded()) {
        if (m_gl) execute(*m_gl, *m_recording);
        m_recording->clear();
        return;
    }
    std::unique_lock lock(m_mutex);
    wait_idle(lock);
    // The record replayed last comes back as the spare, so two records normally take turns.
    std::unique_ptr<Record> next = m_spare ? std::move(m_spare) : std::make_unique<Record>();
    m_handed = std::exchange(m_recording, std::move(next));
    lock.unlock();
    m_wake.notify_one();
}

// Must not be called from inside a task: in threaded mode it would wait for the very task it runs
// in.
void Gpu2d::run_task(const std::function<void()>& task)
{
    hand_over();
    if (!threaded()) {
        task();
        return;
    }
    std::unique_lock lock(m_mutex);
    wait_idle(lock);
    // Storing the address is enough, as this function does not return before the task has run.
    m_task = &task;
    m_wake.notify_one();
    wait_idle(lock);
}

void Gpu2d::run(const std::function<void(Gpu2dGl&)>& f)
{
    run_task([&] {
        // Without a renderer `f` is skipped, which is why callers preset their result to false or
        // empty.
        if (m_gl) f(*m_gl);
    });
}

void Gpu2d::finish()
{
    // An empty task works as a fence: it returns after everything recorded so far has been
    // replayed.
    run_task([] {});
}

bool Gpu2d::lost() const
{
    return m_lost || !m_gl || m_gl->lost();
}

bool Gpu2d::live()
{
    // m_fail_next turns the next check into a loss, once, and m_lost then holds that state.
    if (m_fail_next) {
        m_fail_next = false;
        m_lost = true;
    }
    return !lost();
}

// The reference is valid until the next call to record(), which may move the vector.
Gpu2d::Call& Gpu2d::record()
{
    return m_recording->calls.emplace_back();
}

// An entry in m_sizes marks a canvas the drawing calls accept. Asking again for the same size
// returns at once, without a round trip to the GPU thread; a failure removes the entry, so later
// drawing calls are refused.
bool Gpu2d::ensure(uint32_t id, uint32_t width, uint32_t height)
{
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    if (!live()) return false;
    if (auto it = m_sizes.find(id);
        it != m_sizes.end() && it->second == std::pair { width, height })
        return true;
    bool ok = false;
    run([&](Gpu2dGl& gl) { ok = gl.ensure(id, width, height); });
    // A new texture forgets what the canvas gave as an image source.
    m_sent.erase(id);
    if (ok)
        m_sizes[id] = { width, height };
    else
        m_sizes.erase(id);
    return ok && !lost();
}

void Gpu2d::free(uint32_t id)
{
    m_sizes.erase(id);
    m_sent.erase(id);
    // Recorded rather than run at once, so drawing recorded earlier for this canvas is replayed
    // before its texture goes.
    Call& c = record();
    c.kind = Call::Free;
    c.id = id;
}

bool Gpu2d::write(uint32_t id, std::span<const uint8_t> rgba)
{
    if (!live()) return false;
    auto it = m_sizes.find(id);
    if (it == m_sizes.end()) return false;
    const auto [width, height] = it->second;
    // A 300 x 150 canvas needs 180000 bytes; a shorter buffer is refused before the GPU thread is
    // involved.
    if (rgba.size() < uint64_t(width) * height * 4) return false;
    bool ok = false;
    run([&](Gpu2dGl& gl) { ok = gl.write(id, rgba); });
    if (ok && slow_frame::threshold_ms())
        slow_frame::note_upload(uint32_t(slow_frame::UploadKind::Whole), height, height);
    return ok;
}

bool Gpu2d::read(uint32_t id, std::span<uint8_t> rgba)
{
    if (!live() || m_sizes.find(id) == m_sizes.end()) return false;
    bool ok = false;
    // Pending draws are handed over first, so the pixels read back include them.
    run([&](Gpu2dGl& gl) { ok = gl.read(id, rgba); });
    return ok;
}

// True means the call was recorded, not that it has been drawn. False leaves the record untouched.
bool Gpu2d::rect(uint32_t id, float x0, float y0, float x1, float y1, uint32_t rgba,
    uint8_t composite, const Clip& clip, const Gradient* gradient, float global_alpha)
{
    if (m_sizes.find(id) == m_sizes.end() || composite > 10 || !live()) return false;
    Call& c = record();
    c.kind = Call::Rect;
    c.id = id;
    c.f[0] = x0, c.f[1] = y0, c.f[2] = x1, c.f[3] = y1;
    c.rgba = rgba;
    c.composite = composite;
    c.clip = clip;
    c.alpha = global_alpha;
    if (gradient) {
        // The index is taken before the push, so it is the position the copy is about to get.
        c.gradient = int32_t(m_recording->gradients.size());
        m_recording->gradients.push_back(*gradient);
    }
    return true;
}

bool Gpu2d::clear(uint32_t id, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    if (m_sizes.find(id) == m_sizes.end() || !live()) return false;
    // An empty rectangle counts as handled: nothing needs drawing, by the CPU either.
    if (x1 <= x0 || y1 <= y0) return true;
    Call& c = record();
    c.kind = Call::Clear;
    c.id = id;
    c.box[0] = x0, c.box[1] = y0, c.box[2] = x1, c.box[3] = y1;
    return true;
}

bool Gpu2d::tile(uint32_t id, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
    std::span<const uint8_t> rgba, const Gradient* gradient, float global_alpha, const Clip& clip,
    uint8_t composite)
{
    auto it = m_sizes.find(id);
    if (it == m_sizes.end() || composite > 10 || !live()) return false;
    if (x1 <= x0 || y1 <= y0) return true;
    // The test above makes both differences positive, so the conversion to unsigned holds. A 3 x 2
    // tile needs 24 bytes.
    const uint64_t n = uint64_t(x1 - x0) * uint64_t(y1 - y0) * 4;
    if (rgba.size() < n) return false;
    // A tile is the canvas's rows of the region, gone up on their own.
    if (slow_frame::threshold_ms())
        slow_frame::note_upload(
            uint32_t(slow_frame::UploadKind::Partial), uint32_t(y1 - y0), it->second.second);
    Record& r = *m_recording;
    Call& c = record();
    c.kind = Call::Tile;
    c.id = id;
    c.box[0] = x0, c.box[1] = y0, c.box[2] = x1, c.box[3] = y1;
    c.bytes = r.bytes.size();
    // The bytes are copied because the replay may happen after the caller's buffer has changed or
    // gone.
    r.bytes.insert(r.bytes.end(), rgba.begin(), rgba.begin() + ptrdiff_t(n));
    c.alpha = global_alpha;
    c.clip = clip;
    c.composite = composite;
    if (gradient) {
        c.gradient = int32_t(r.gradients.size());
        r.gradients.push_back(*gradient);
    }
    return true;
}

bool Gpu2d::image(uint32_t id, const Source& source, const float corners[8], const float uv[8],
    const float bounds[4], bool smoothing, bool anti_alias, float global_alpha, uint8_t composite,
    const Clip& clip)
{
    if (m_sizes.find(id) == m_sizes.end() || composite > 10 || !live()) return false;
    std::shared_ptr<const std::vector<uint8_t>> pixels = source.pixels;
    if (source.kind == Source::CpuCanvas) {
        // The canvas's pixels as they are now, when the texture made of them is older.
        const uint64_t need = uint64_t(source.width) * source.height * 4;
        // A source with too few pixels is reported as handled and draws nothing.
        if (source.canvas_pixels.size() < need) return true;
        auto sent = m_sent.find(source.canvas);
        // If the canvas was last sent at write count 7, another draw at 7 sends no pixels and one
        // at 8 copies them again. The count can be stored while recording because replay keeps the
        // order.
        const bool unchanged = sent != m_sent.end() && sent->second == source.writes;
        if (slow_frame::threshold_ms())
            slow_frame::note_upload(uint32_t(unchanged ? slow_frame::UploadKind::Skipped
                                                       : slow_frame::UploadKind::Whole),
                unchanged ? 0 : source.height, source.height);
        pixels.reset();
        if (!unchanged) {
            pixels = std::make_shared<const std::vector<uint8_t>>(
                source.canvas_pixels.begin(), source.canvas_pixels.begin() + ptrdiff_t(need));
            m_sent[source.canvas] = source.writes;
        }
    }
    Call& c = record();
    c.kind = Call::Image;
    c.id = id;
    c.source = source;
    c.source.pixels = std::move(pixels);
    // Drops the view of the caller's memory, so the replay cannot read it from the other thread.
    c.source.canvas_pixels = {};
    std::copy(corners, corners + 8, c.f);
    std::copy(uv, uv + 8, c.f + 8);
    std::copy(bounds, bounds + 4, c.f + 16);
    c.smoothing = smoothing;
    c.anti_alias = anti_alias;
    c.alpha = global_alpha;
    c.composite = composite;
    c.clip = clip;
    return true;
}

void Gpu2d::end_frame()
{
    // After a loss nothing is handed over here.
    if (!live()) return;
    record().kind = Call::EndFrame;
    hand_over();
}

Gpu2d::Stats Gpu2d::take_stats()
{
    Stats out;
    // The counters are taken and reset where the renderer runs, while `frames` is counted on this
    // side and reset separately.
    run([&](Gpu2dGl& gl) { out = std::exchange(gl.stats, Stats {}); });
    out.frames = std::exchange(frames, 0);
    return out;
}

Gpu2d::Presented Gpu2d::present_window(
    uint32_t id, void* layer, std::optional<Overlay> overlay, void* hook_context, HostHook hook)
{
    auto it = m_sizes.find(id);
    if (it == m_sizes.end() || !layer || !live()) return {};
    const auto [width, height] = it->second;
    // A different layer replaces the old one after the old one has been detached.
    if (m_window_layer && m_window_layer != layer) detach_window();
    // The hook runs here on the calling thread, before the renderer is involved, so the renderer
    // is given none. A refusal ends the call without presenting.
    if (hook && !hook(hook_context, width, height)) return { true, -1 };
    Presented out;
    void* now = nullptr;
    run([&](Gpu2dGl& gl) {
        out = gl.present_window(id, layer, overlay, nullptr, nullptr);
        // Asks the renderer which layer it holds now, as that need not be the one passed in.
        now = gl.window_layer();
    });
    m_window_layer = now;
    return out;
}

void Gpu2d::detach_window()
{
    run([](Gpu2dGl& gl) { gl.detach_window(); });
    m_window_layer = nullptr;
}

std::optional<std::pair<uint32_t, uint32_t>> Gpu2d::copy_to(uint32_t id, uint32_t destination,
    std::optional<std::pair<int32_t, int32_t>> placement, bool flip, bool premultiply)
{
    // Textures can be reached from another context through a share group alone; without one, none
    // is returned.
    if (!m_share_group || !live()) return std::nullopt;
    std::optional<std::pair<uint32_t, uint32_t>> out;
    run([&](Gpu2dGl& gl) { out = gl.copy_to(id, destination, placement, flip, premultiply); });
    return out;
}

} // namespace zrv::game::canvas
