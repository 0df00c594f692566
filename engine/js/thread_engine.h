#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/forward.h"

struct JSContext;

namespace zrv::js {

// A thread-safe door to one thread's JavaScript context: other threads (the watchdog timer,
// whoever stops a worker) ask it to interrupt whatever runs there. Outlives the context;
// once the context is gone, requests do nothing.
class InterruptTarget {
public:
    void request();

private:
    friend class ThreadEngine;
    std::mutex m_lock;
    JSContext* m_cx { nullptr };
};

// The SpiderMonkey context of one thread. SpiderMonkey allows one JSContext per thread, so
// every JsRuntime made on a thread is a realm inside this context; the context lives from the
// first runtime of the thread to the last one dropped. Its own thread only.
class ThreadEngine {
public:
    // The calling thread's engine, made (and the process-wide start-up run) on first use.
    // Every successful acquire is paired with one release.
    static Result<ThreadEngine*> acquire();
    void release();

    [[nodiscard]] JSContext* cx() const { return m_cx; }
    [[nodiscard]] const std::shared_ptr<InterruptTarget>& interrupt_target() const
    {
        return m_target;
    }

    void attach(JsRuntime& runtime);
    void detach(JsRuntime& runtime);
    [[nodiscard]] const std::vector<JsRuntime*>& runtimes() const { return m_runtimes; }

    // Set by the interrupt callback when it ended the running script; the runtime takes it
    // to tell an interrupt from other silent failures.
    void note_interrupted() { m_interrupted = true; }
    bool take_interrupted();

    // The thread's GC heap cap in bytes (0 = none). Changed only when it differs.
    void set_heap_cap(uint64_t bytes);
    [[nodiscard]] uint64_t heap_cap() const { return m_heap_cap; }
    [[nodiscard]] uint64_t heap_bytes() const;

    // A runtime's cap is made from what the thread's other runtimes hold. That changes only when
    // another runtime runs or changes its heap, a runtime comes or goes, or a collection frees
    // memory; each moves this mark, so a runtime entered again with the same mark can keep the
    // cap it made (reading the heap's size takes the collector's lock).
    struct HeapMark {
        uint64_t user_changes { 0 };
        uint64_t collections { 0 };
        bool operator==(const HeapMark&) const = default;
    };
    [[nodiscard]] HeapMark heap_mark() const { return { m_user_changes, m_collections }; }
    // Called whenever `runtime` is about to run script or change its heap.
    void note_user(uint64_t runtime)
    {
        if (runtime == m_last_user) return;
        m_last_user = runtime;
        ++m_user_changes;
    }

    ThreadEngine(const ThreadEngine&) = delete;
    ThreadEngine& operator=(const ThreadEngine&) = delete;

private:
    ThreadEngine() = default;
    ~ThreadEngine();
    Result<void> init();

    JSContext* m_cx { nullptr };
    std::unique_ptr<class ThreadJobQueue> m_jobs;
    std::shared_ptr<InterruptTarget> m_target;
    std::vector<JsRuntime*> m_runtimes;
    int m_users { 0 };
    bool m_interrupted { false };
    uint64_t m_heap_cap { 0 };
    uint64_t m_last_user { 0 };
    uint64_t m_user_changes { 0 };
    uint64_t m_collections { 0 };
};

// The engine's version text (SpiderMonkey's implementation version), for fingerprints.
[[nodiscard]] std::string engine_version();

} // namespace zrv::js
