#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <js/TypeDecls.h>

#include "engine/base/result.h"
#include "engine/js/forward.h"

class JSObject;
struct JSContext;

namespace js::frontend {
struct CompilationStencil;
}
namespace JS {
template <typename T> class PersistentRooted;
using Stencil = js::frontend::CompilationStencil;
}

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
// first runtime of the thread to the last one dropped, or, once the thread has made an engine
// zone, until the thread ends. Its own thread only.
class ThreadEngine {
public:
    // Called as an engine starts on the calling thread, before it reads its package: prepares
    // the thread's heap for the engine and, the first time in the process, starts SpiderMonkey's
    // process-wide start-up on a helper thread, so that it runs while the package is read;
    // acquire() waits for it. Any thread; cheap after the first call.
    static void prepare_thread();

    // The calling thread's engine, made (and the process-wide start-up run) on first use.
    // Every successful acquire is paired with one release.
    static Result<ThreadEngine*> acquire();
    void release();

    [[nodiscard]] JSContext* cx() const { return m_cx; }
    [[nodiscard]] const std::shared_ptr<InterruptTarget>& interrupt_target() const
    {
        return m_target;
    }

    // The zone the thread's engine realms share, held by a small global of its own. The code
    // the JIT makes for inline caches lives per zone, so an engine of the thread reuses what an
    // earlier one made instead of making it again; from the first call on, the context stays
    // until the thread ends. One live realm at a time: null while another holds it (each live
    // engine keeps its heap, and so its memory limit, to itself) or when it cannot be made.
    // Every zone taken is given back when its realm goes.
    [[nodiscard]] JSObject* take_engine_zone();
    void give_back_engine_zone();
    // Ends the calling thread's kept context when no runtime uses it: at the thread's end, and
    // so that the next runtime starts as on a fresh thread (benchmarks of a first start).
    static void drop_kept();

    // Compiled forms of text that lives as long as the process (the compiled-in framework),
    // decoded once per thread and instantiated again by every later realm of the thread. Keyed
    // by the text's address and length; kept until the context ends or forget_stencils().
    // The returned stencil is owned by the shelf (no reference is added).
    [[nodiscard]] JS::Stencil* kept_stencil(const char* text, size_t size) const;
    // Keeps `stencil` (adding a reference) for the text.
    void keep_stencil(const char* text, size_t size, JS::Stencil* stencil);
    // Drops the calling thread's kept stencils, if it has an engine (benchmarks measuring a
    // first start).
    static void forget_stencils();

    // Compiled forms of short scripts the host evaluates again and again (hook calls, settings
    // written at creation), keyed by their whole text, so a later realm of the thread
    // instantiates them instead of compiling them again. Bounded: when full, the shelf is
    // emptied and fills again with what is still in use. Owned by the shelf (no reference
    // added); kept until the context ends or forget_stencils().
    static constexpr size_t kMaxScriptTextBytes = 4096;
    [[nodiscard]] JS::Stencil* script_stencil(std::string_view text) const;
    void keep_script_stencil(std::string_view text, JS::Stencil* stencil);

    // Module bodies that compiled on this thread: compiling one again cannot fail, so a later
    // realm may put off compiling it until it first runs. Bounded like the shelf above.
    [[nodiscard]] bool body_compiled(std::string_view text) const;
    void note_body_compiled(std::string_view text);

    // The names SpiderMonkey's standard-class hooks may define on a global (the classes, the
    // functions and values they bring, `undefined`, `globalThis`), learnt from the context's
    // first global. Keys of the context's permanent atoms, so they stay valid as long as it.
    [[nodiscard]] bool learn_standard_names(JS::HandleObject global);
    // Whether `id` is one of them, for the calling thread's context.
    [[nodiscard]] static bool is_standard_name(JS::PropertyKey id);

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
    std::unique_ptr<struct StencilShelf> m_stencils;
    std::vector<uintptr_t> m_standard_names;
    std::shared_ptr<InterruptTarget> m_target;
    std::vector<JsRuntime*> m_runtimes;
    int m_users { 0 };
    JS::PersistentRooted<JSObject*>* m_zone_anchor { nullptr };
    bool m_zone_taken { false };
    bool m_interrupted { false };
    uint64_t m_heap_cap { 0 };
    uint64_t m_last_user { 0 };
    uint64_t m_user_changes { 0 };
    uint64_t m_collections { 0 };
};

// The engine's version text (SpiderMonkey's implementation version), for fingerprints.
[[nodiscard]] std::string engine_version();

} // namespace zrv::js
