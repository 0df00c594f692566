#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "engine/base/result.h"
#include "engine/game/worker/channel.h"
#include "engine/game/worker/packet.h"
#include "engine/js/forward.h"

// The thread a game's worker runs on, with its own JavaScript runtime, and the messages it
// exchanges with the game.
namespace zrv::game::worker {

// Packet bytes one channel may hold at a time.
constexpr uint64_t kChannelBytes = 268435456;

struct ToWorker {
    enum class Kind { Post, Terminate, Kill };
    Kind kind { Kind::Post };
    Packet packet;
};

struct FromWorker {
    enum class Kind { Post, Log, ScriptError, Exit, Done };
    Kind kind { Kind::Post };
    Packet packet;
    // Log: level and text; ScriptError: message and stack; Exit: the reason.
    std::string first;
    std::string second;
};

// The stop switch the game holds over its worker: set from the game's thread, it also
// interrupts whatever script the worker runs at that moment.
class Stop {
public:
    void request();
    [[nodiscard]] bool requested() const { return m_flag.load(); }
    // The worker's runtime, once it has one; a stop already asked for reaches it at once.
    void attach(std::shared_ptr<js::InterruptHandle> handle);

    // Told by the thread once its JavaScript engine is gone; whoever must outlive the thread's
    // use of the engine (the game going away) waits for it.
    void mark_ended();
    [[nodiscard]] bool ended();
    bool wait_ended(std::chrono::milliseconds limit);

private:
    std::atomic<bool> m_flag { false };
    std::mutex m_mutex;
    std::condition_variable m_ended_cv;
    bool m_ended { false };
    std::shared_ptr<js::InterruptHandle> m_handle;
};

struct Spec {
    std::filesystem::path root;
    // The workers folder below root, "" for the whole package.
    std::string dir;
    // The entry script's module name.
    std::string entry;
};

struct Link {
    std::shared_ptr<Channel<ToWorker>> to;
    std::shared_ptr<Channel<FromWorker>> from;
    std::shared_ptr<Stop> stop;
};

// Starts the thread "mg-worker" (not joined: it ends on its own after a stop, a Terminate, a
// closed channel or an Exit). The error is the system's text.
Result<void> spawn(Spec spec, Link link);

// Worker threads started and not yet returned, in the whole process.
[[nodiscard]] uint32_t live_threads();

} // namespace zrv::game::worker
