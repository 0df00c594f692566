/*
 * Stands in for the engine and the display link, so that plugin tests can script what each answers
 * and look at what was asked. A test shares one state object with the engines the factory makes,
 * and the two sides meet in it under its mutex: the fake takes queued answers, adds a line of text
 * for most kinds of call, and signals the condition variable so a waiting test wakes. Because the
 * state outlives a single engine, logs, counters and scripted failures carry over to the next one.
 * Ticks run apart from this: the test fires them by hand, and the handler runs on the thread that
 * fires.
 */
#pragma once

#include "plugin/display_link.h"
#include "plugin/engine_app.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zrv::plugin::testing {

// What a fake engine does and what it saw. Written by the engine thread, read by the test;
// everything under `mutex`.
struct FakeEngineState {
    std::mutex mutex;
    // Signalled when a call is logged, a pump runs, the engine blocks or is destroyed, and on
    // release(). Taking a queued event or damage answer does not signal, so a wait on an emptied
    // queue sees the change at the next signal or at its time limit.
    std::condition_variable changed;

    // Set by the test.
    bool launch_ok = true;
    // Counted down by launch(). With 1 here and `launch_ok` true, the first engine fails to launch
    // and the next one from the same factory succeeds.
    int failing_launches = 0; // launches that fail before `launch_ok` applies
    std::string error = "boom";
    // Frame size in device pixels. It is not taken from EngineStart: a host that asks for 375x812
    // still gets 2x2 frames until resize() changes it.
    std::uint32_t pixel_w = 2;
    std::uint32_t pixel_h = 2;
    std::deque<std::uint32_t> pump_bits; // next pump results; 0 once empty
    std::deque<std::string> events;
    // Next answers of frame_damage; unknown once empty.
    std::deque<std::optional<FrameRect>> damage;
    bool back_result = true;
    bool eval_ok = true;
    bool wants_tick = true; // what wants_tick() answers
    // A method name ("launch", "navigate", "destroy") that waits until `released`.
    std::string block_in;
    // Stays true once set, so a later call named in `block_in` passes straight through its wait.
    bool released = false;

    // Seen.
    std::vector<std::uint64_t> pumps;
    // One line per logged call, in order. pump, pixel_size, frame_damage, poll_event, last_error
    // and wants_tick leave no line here, nor does a pixel copy that is refused.
    std::vector<std::string> calls;
    int creates = 0;
    EngineStart last_start;
    // Not reset when the factory makes another engine, so with two engines it tells only that at
    // least one has ended.
    bool destroyed = false;
    bool blocked = false; // the engine thread waits in `block_in`
    bool wrong_thread = false; // a call came from another thread than the creating one

    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    template <typename Pred>
    bool wait(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, pred);
    }
};

class FakeEngineApp final : public EngineApp {
public:
    // The constructing thread counts as the engine thread from here on; logged calls, pumps and
    // destruction are compared with it.
    explicit FakeEngineApp(std::shared_ptr<FakeEngineState> s)
        : m_s(std::move(s))
        , m_thread(std::this_thread::get_id())
    {
    }
    ~FakeEngineApp() override
    {
        // Comes before the lock below because it takes the same mutex itself. A test can hold the
        // engine here to see what the host does while shutdown is unfinished.
        maybe_block("destroy");
        std::lock_guard lock(m_s->mutex);
        check_thread();
        m_s->destroyed = true;
        m_s->changed.notify_all();
    }

    bool launch(const std::optional<std::string>& route) override
    {
        // Blocks before logging, so a launch that is being held does not show in `calls` until it
        // is released. Both helpers lock and unlock by themselves, hence the separate lock after
        // them.
        maybe_block("launch");
        record("launch " + route.value_or("-"));
        std::lock_guard lock(m_s->mutex);
        // Counted failures win over `launch_ok`, and each uses up one.
        if (m_s->failing_launches > 0) {
            --m_s->failing_launches;
            return false;
        }
        return m_s->launch_ok;
    }
    std::string last_error() override
    {
        std::lock_guard lock(m_s->mutex);
        return m_s->error;
    }
    // Takes one scripted result per pump. With `pump_bits` = {0x20} the first pump returns 0x20
    // and the following ones 0.
    std::uint32_t pump(std::uint64_t now_ms) override
    {
        std::lock_guard lock(m_s->mutex);
        check_thread();
        m_s->pumps.push_back(now_ms);
        std::uint32_t bits = 0;
        if (!m_s->pump_bits.empty()) {
            bits = m_s->pump_bits.front();
            m_s->pump_bits.pop_front();
        }
        m_s->changed.notify_all();
        return bits;
    }
    // Locks for itself, so the pixel methods call it before record() and without holding the
    // mutex.
    void pixel_size(std::uint32_t& width, std::uint32_t& height) override
    {
        std::lock_guard lock(m_s->mutex);
        width = m_s->pixel_w;
        height = m_s->pixel_h;
    }
    // Fills the whole frame with one colour and returns the bytes covered, stride times height, or
    // 0 when it refuses. A 2x2 frame with a stride of 8 needs a buffer of at least 16 bytes.
    std::size_t pixels_into(void* dst, std::size_t len, std::uint32_t stride, bool bgra) override
    {
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        pixel_size(w, h);
        // The widening to size_t comes before the multiplication, so the product is not cut to 32
        // bits. Nothing is written or logged on refusal.
        if (!dst || len < std::size_t(stride) * h) return 0;
        auto* bytes = static_cast<std::uint8_t*>(dst);
        // Opaque red in the asked byte order.
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = bytes + std::size_t(y) * stride + x * 4;
                // Red is byte 0 in RGBA order and byte 2 in BGRA order; green and alpha keep their
                // places, so just these two bytes swap.
                p[0] = bgra ? 0 : 0xFF;
                p[1] = 0;
                p[2] = bgra ? 0xFF : 0;
                p[3] = 0xFF;
            }
        record(bgra ? "pixels bgra" : "pixels rgba");
        return std::size_t(stride) * h;
    }
    std::optional<FrameRect> frame_damage() override
    {
        std::lock_guard lock(m_s->mutex);
        // A queued nullopt and an empty queue give the same answer, so a test can put "unknown"
        // between two known rectangles.
        if (m_s->damage.empty()) return std::nullopt;
        const std::optional<FrameRect> next = m_s->damage.front();
        m_s->damage.pop_front();
        return next;
    }
    // The destination is a whole frame, not a packed rectangle: the length is checked against the
    // full height, and the rectangle's position is an offset into that frame. Green tells these
    // pixels from the red of a full copy, so a test can see which parts were refreshed. RGBA is
    // refused with 0.
    std::size_t pixels_rect_into(
        void* dst, std::size_t len, std::uint32_t stride, bool bgra, const FrameRect& r) override
    {
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        pixel_size(w, h);
        if (!dst || len < std::size_t(stride) * h || !bgra) return 0;
        // Opaque green over the rectangle.
        auto* bytes = static_cast<std::uint8_t*>(dst);
        // Clips to the frame. In a frame 2 rows high, a rectangle with y 1 and height 5 ends at
        // min(6, 2), so row 1 alone is painted.
        for (std::uint32_t y = r.y; y < std::min(r.y + r.height, h); ++y)
            for (std::uint32_t x = r.x; x < std::min(r.x + r.width, w); ++x) {
                std::uint8_t* p = bytes + std::size_t(y) * stride + x * 4;
                p[0] = 0;
                p[1] = 0xFF;
                p[2] = 0;
                p[3] = 0xFF;
            }
        // Logs the rectangle as it was asked for, before clipping.
        record("pixels rect " + std::to_string(r.x) + "," + std::to_string(r.y) + " "
            + std::to_string(r.width) + "x" + std::to_string(r.height));
        return std::size_t(stride) * h;
    }
    // Hands out one event per call in queue order; a caller that wants them all repeats until
    // nullopt.
    std::optional<std::string> poll_event() override
    {
        std::lock_guard lock(m_s->mutex);
        if (m_s->events.empty()) return std::nullopt;
        std::string e = std::move(m_s->events.front());
        m_s->events.pop_front();
        return e;
    }
    bool resize(std::uint32_t width, std::uint32_t height, float dpr) override
    {
        record("resize " + std::to_string(width) + "x" + std::to_string(height) + "@"
            + std::to_string(dpr).substr(0, 3));
        std::lock_guard lock(m_s->mutex);
        // The cast drops the fraction: 101 at 1.5 is 151.5 and becomes 151.
        const auto w = static_cast<std::uint32_t>(width * dpr);
        const auto h = static_cast<std::uint32_t>(height * dpr);
        if (w == m_s->pixel_w && h == m_s->pixel_h) return false;
        m_s->pixel_w = w;
        m_s->pixel_h = h;
        return true;
    }
    void on_show() override { record("show"); }
    void on_hide() override { record("hide"); }
    void trim_memory() override { record("trim"); }
    void pointer_down(float x, float y) override { record("down " + xy(x, y)); }
    void pointer_move(float x, float y, std::optional<double> t) override
    {
        // The time is added as whole units only when there is one, so "move 3,4 t16" and "move
        // 3,4" tell a timed move from an untimed one.
        record("move " + xy(x, y) + (t ? " t" + std::to_string(static_cast<int>(*t)) : ""));
    }
    void pointer_up(float x, float y) override { record("up " + xy(x, y)); }
    void pointer_cancel() override { record("cancel"); }
    void pointer2(std::int32_t phase, float x, float y) override
    {
        record("pointer2 " + std::to_string(phase) + " " + xy(x, y));
    }
    void wheel(float dy, bool precise) override
    {
        record("wheel " + std::to_string(static_cast<int>(dy)) + (precise ? " precise" : " notch"));
    }
    void text_input(const std::string& text) override { record("text " + text); }
    void key(const std::string& name) override { record("key " + name); }
    bool navigate(const std::string& url) override
    {
        maybe_block("navigate");
        record("navigate " + url);
        return true;
    }
    bool back() override
    {
        record("back");
        std::lock_guard lock(m_s->mutex);
        return m_s->back_result;
    }
    void set_safe_area(float top, float right, float bottom, float left) override
    {
        // Written in the order top, right, bottom, left, each cut to a whole number.
        record("safeArea " + xy(top, right) + "," + xy(bottom, left));
    }
    void set_keyboard_shift(float shift) override
    {
        record("shift " + std::to_string(static_cast<int>(shift)));
    }
    void host_reply(std::uint32_t id, bool ok, const std::string& result_json) override
    {
        record("hostReply " + std::to_string(id) + (ok ? " ok " : " fail ") + result_json);
    }
    void native_view_event(
        const std::string& key, const std::string& name, const std::string& detail_json) override
    {
        record("nativeViewEvent " + key + " " + name + " " + detail_json);
    }
    std::int32_t dispatch_event(const std::string& name, const std::string& payload_json) override
    {
        record("dispatch " + name + " " + payload_json);
        // A fixed answer that a test can recognise after it has passed through the host.
        return 7;
    }
    // The code is not run: "1+1" answers "=1+1". The call is logged even when `eval_ok` makes it
    // fail.
    std::optional<std::string> eval(const std::string& code) override
    {
        record("eval " + code);
        std::lock_guard lock(m_s->mutex);
        if (!m_s->eval_ok) return std::nullopt;
        return "=" + code;
    }
    bool wants_tick() override
    {
        std::lock_guard lock(m_s->mutex);
        return m_s->wants_tick;
    }
    bool debug_enabled() override
    {
        record("debugEnabled");
        return true;
    }
    void set_debug(bool on) override { record(on ? "debug on" : "debug off"); }
    void set_debug_allowed(bool allowed) override
    {
        record(allowed ? "debugAllowed on" : "debugAllowed off");
    }

private:
    static std::string xy(float x, float y)
    {
        return std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y));
    }
    // The caller must hold the mutex, since this may write `wrong_thread`. The flag is not cleared
    // again, so one stray call stays visible to the end of the test.
    void check_thread()
    {
        if (std::this_thread::get_id() != m_thread) m_s->wrong_thread = true;
    }
    // Takes the mutex itself, so it must be called without it.
    void record(std::string call)
    {
        std::lock_guard lock(m_s->mutex);
        check_thread();
        m_s->calls.push_back(std::move(call));
        m_s->changed.notify_all();
    }
    // Waits only when `where` is the name in `block_in`. The wait gives up the mutex, so the test
    // can meanwhile read `blocked` and call release().
    void maybe_block(const char* where)
    {
        std::unique_lock lock(m_s->mutex);
        if (m_s->block_in != where) return;
        m_s->blocked = true;
        m_s->changed.notify_all();
        // The condition covers wakes caused by other signals, and a release() that came before the
        // wait began.
        m_s->changed.wait(lock, [&] { return m_s->released; });
        m_s->blocked = false;
    }

    std::shared_ptr<FakeEngineState> m_s;
    std::thread::id m_thread;
};

// A factory of fake engines sharing `state`.
inline EngineFactory fake_engine(std::shared_ptr<FakeEngineState> state)
{
    // The returned function holds its own share of the state. The thread that calls it becomes the
    // engine thread, and `last_start` keeps the arguments of the latest call.
    return [state](const EngineStart& start) -> std::unique_ptr<EngineApp> {
        {
            std::lock_guard lock(state->mutex);
            ++state->creates;
            state->last_start = start;
        }
        return std::make_unique<FakeEngineApp>(state);
    };
}

// A tick source the test fires by hand: a refresh reaches the handler only while started,
// like a display link's.
class ManualTicks final : public TickSource {
public:
    explicit ManualTicks(Handler handler)
        : m_handler(std::move(handler))
    {
    }
    void start() override
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
        // Counts calls to start(), also while already running, so a test can tell a restart from a
        // link that simply kept going.
        ++m_starts;
    }
    void stop() override
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    bool running() const override
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }
    int starts() const
    {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }
    // One refresh at `ms`; false when the source is stopped and nothing was delivered.
    bool fire(std::uint64_t ms)
    {
        // running() has dropped the mutex by the time the handler is called, so the handler may
        // start or stop this source without a deadlock.
        if (!running()) return false;
        m_handler(ms);
        return true;
    }

private:
    Handler m_handler;
    mutable std::mutex m_mutex;
    bool m_running = false;
    int m_starts = 0;
};

// Makes ManualTicks and shows the test the one it made.
struct ManualTicksSlot {
    std::mutex mutex;
    // The source made last, not owned: it is valid only while whoever received it from the factory
    // keeps it, and null until the factory's first use.
    ManualTicks* ticks = nullptr;

    TickSourceFactory factory()
    {
        // Captures the slot by address, so the slot must outlive the returned factory.
        return [this](TickSource::Handler handler) -> std::unique_ptr<TickSource> {
            auto made = std::make_unique<ManualTicks>(std::move(handler));
            std::lock_guard lock(mutex);
            ticks = made.get();
            return made;
        };
    }
};

} // namespace zrv::plugin::testing
