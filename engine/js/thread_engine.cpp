#include "engine/js/thread_engine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/heap_policy.h"
#include "engine/base/log.h"
#include "engine/base/thread.h"
#include "engine/js/bytecode_cache.h"
#include "engine/js/js_runtime.h"
#include "engine/js/spidermonkey.h"

// SpiderMonkey's self-hosted code encoded at build time (framework_stencils_tool).
extern "C" {
extern const char zrv_self_hosted_stencil[];
extern const size_t zrv_self_hosted_stencil_size;
}

namespace zrv::js {

namespace {

constexpr const char* kArea = "js";

std::atomic<int> s_live_contexts { 0 };

// Start-up of SpiderMonkey for the whole process, once, from whichever thread gets here
// first. Shut-down runs at exit when no context is left: SpiderMonkey's own static locks must
// not be torn down while its helper threads still run, and JS_ShutDown stops those threads.
// With a context still alive at exit (a leaked runtime) the engine is left as it is.
bool start_engine_once()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        // SpiderMonkey has no small-block pool or inline-cache switch; the variables are read
        // so that they behave like every other ZORV_* setting, and have no effect.
        (void)env::get("ZORV_JS_SYSTEM_ALLOC");
        (void)env::get("ZORV_JS_NO_IC");
        // A process can hold two copies of this code over one SpiderMonkey library (a test
        // executable linking the engine statically and loading the engine's shared library
        // for its preview). SpiderMonkey starts once per process: a second JS_Init crashes. The
        // copy that started it also owns its shut-down.
        if (JS_IsInitialized()) {
            started = true;
            return;
        }
        if (!JS_Init()) {
            ZRV_LOG(kArea, "SpiderMonkey 初始化失败");
            return;
        }
        // Stencils are only written and read by the same build of the engine.
        JS::SetProcessBuildIdOp([](JS::BuildIdCharVector* build_id) {
            std::string id = bytecode_cache::fingerprint();
            return build_id->append(id.data(), id.size());
        });
        std::atexit([] {
            if (s_live_contexts.load() == 0) JS_ShutDown();
        });
        started = true;
    });
    return started;
}

thread_local ThreadEngine* t_engine = nullptr;

// Runs the process-wide start-up on a thread of its own, once; acquire() on an engine's thread
// joins it through the same once-flag, and runs it itself when no thread could be made. A thread
// still inside SpiderMonkey at exit is waited for, so the process does not tear down under it;
// one that has finished is only let go (a child forked later must not wait for it).
void start_engine_early()
{
    struct Early {
        std::mutex lock;
        std::thread thread;
        bool tried = false;
        bool finished = false;
        ~Early()
        {
            std::unique_lock guard(lock);
            if (!thread.joinable()) return;
            if (finished) {
                thread.detach();
                return;
            }
            guard.unlock();
            thread.join();
        }
    };
    static Early early;
    std::lock_guard guard(early.lock);
    if (std::exchange(early.tried, true)) return;
    try {
        early.thread = std::thread([] {
            set_current_thread_name("zorv-js-init");
            (void)start_engine_once();
            std::lock_guard done(early.lock);
            early.finished = true;
        });
    } catch (const std::system_error&) {
    }
}

const JSClass kZoneAnchorClass = { "ZoneAnchor", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps };

// The self-hosted code in its encoded form, written by the first context of the process and
// decoded by every later one instead of parsing it again. Published once and never changed
// afterwards; SpiderMonkey needs it alive until shut-down, so it is never freed.
struct SelfHostedStore {
    std::mutex lock;
    std::atomic<const std::vector<uint8_t>*> bytes { nullptr };
};

SelfHostedStore& self_hosted_store()
{
    static SelfHostedStore* store = new SelfHostedStore();
    return *store;
}

bool keep_self_hosted(JSContext*, JS::SelfHostedCache cache)
{
    auto& store = self_hosted_store();
    std::lock_guard guard(store.lock);
    if (!store.bytes.load())
        store.bytes.store(new std::vector<uint8_t>(cache.begin(), cache.end()));
    return true;
}

// The first context of the process reads the encoded form made at build time; SpiderMonkey
// parses the text instead when that form is not its own (another build of the library), and
// then hands the result to keep_self_hosted.
bool init_self_hosted(JSContext* cx)
{
    if (const auto* bytes = self_hosted_store().bytes.load())
        return JS::InitSelfHostedCode(cx, JS::SelfHostedCache(bytes->data(), bytes->size()));
    const JS::SelfHostedCache built(
        reinterpret_cast<const uint8_t*>(zrv_self_hosted_stencil), zrv_self_hosted_stencil_size);
    return JS::InitSelfHostedCode(cx, built, keep_self_hosted);
}

// The calling thread's stack size, asked once per thread: for the main thread the C library
// reads it from /proc/self/maps, which costs more than the rest of a context's start-up.
size_t stack_quota()
{
    thread_local size_t t_quota = 0;
    if (t_quota) return t_quota;
    size_t size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    if (size == 0) size = 1024 * 1024;
    // Leave room below the quota for our own frames and the engine's slop.
    t_quota = std::min<size_t>(size - std::min<size_t>(size / 4, 256 * 1024), 8 * 1024 * 1024);
    return t_quota;
}

bool interrupt_callback(JSContext* cx)
{
    auto* engine = static_cast<ThreadEngine*>(JS_GetContextPrivate(cx));
    JsRuntime* runtime = JsRuntime::current(cx);
    if (!engine || !runtime) return true;
    if (!runtime->should_interrupt()) return true;
    engine->note_interrupted();
    return false;
}

bool allows_string_compilation(JSContext* cx, JS::RuntimeCode code, JS::HandleString)
{
    JsRuntime* runtime = JsRuntime::current(cx);
    if (!runtime) return true;
    if (code == JS::RuntimeCode::WASM) return runtime->wasm_allowed();
    return runtime->string_compilation_allowed();
}

const JSSecurityCallbacks kSecurityCallbacks = { allows_string_compilation, nullptr };

} // namespace

// Hooks SpiderMonkey calls on the context; they route each call to the runtime whose realm
// it concerns.
struct RuntimeHooks {
    static void track_rejection(JSContext* cx, bool, JS::HandleObject promise,
        JS::PromiseRejectionHandlingState state, void*)
    {
        JsRuntime* runtime = JsRuntime::of_realm(JS::GetObjectRealmOrNull(promise));
        if (!runtime) runtime = JsRuntime::current(cx);
        if (!runtime || !runtime->m_rejections) return;
        auto& entries = runtime->m_rejections->entries;
        if (state == JS::PromiseRejectionHandlingState::Unhandled) {
            JS::RootedValue reason(cx, JS::GetPromiseResult(promise));
            entries.push_back(std::make_unique<RejectionEntry>(cx, runtime->id(), promise, reason));
            return;
        }
        std::erase_if(entries, [&](const std::unique_ptr<RejectionEntry>& e) {
            return e->runtime_id == runtime->id() && e->promise.get() == promise.get();
        });
    }

    static void cleanup_finalization_registry(JSFunction* cleanup, JSObject* incumbent, void*)
    {
        JsRuntime* runtime
            = JsRuntime::of_realm(incumbent ? JS::GetObjectRealmOrNull(incumbent) : nullptr);
        if (!runtime) return;
        // Runs as an ordinary job on the runtime's queue; appending allocates no GC thing.
        if (!runtime->m_jobs->append(JS_GetFunctionObject(cleanup)))
            ZRV_LOG(kArea, "FinalizationRegistry 清理任务入队失败（内存不足）");
    }
};

// Promise jobs go to the queue of the runtime whose realm made them, so runtimes sharing a
// thread never run each other's jobs.
class ThreadJobQueue final : public JS::JobQueue {
public:
    explicit ThreadJobQueue(ThreadEngine& engine)
        : m_engine(engine)
    {
    }

    JSObject* getIncumbentGlobal(JSContext* cx) override { return JS::CurrentGlobalOrNull(cx); }

    bool enqueuePromiseJob(JSContext* cx, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
        JS::HandleObject incumbent) override
    {
        JsRuntime* runtime = JsRuntime::of_realm(JS::GetObjectRealmOrNull(job));
        if (!runtime && incumbent)
            runtime = JsRuntime::of_realm(JS::GetObjectRealmOrNull(incumbent));
        if (!runtime) runtime = JsRuntime::current(cx);
        if (!runtime) return true;
        if (!runtime->m_jobs->append(job)) {
            JS_ReportOutOfMemory(cx);
            return false;
        }
        return true;
    }

    // Only the debugger calls these, and nothing here runs a debugger; kept correct anyway.
    void runJobs(JSContext*) override
    {
        for (JsRuntime* runtime : m_engine.runtimes())
            runtime->pump_jobs();
    }

    bool empty() const override
    {
        return std::all_of(m_engine.runtimes().begin(), m_engine.runtimes().end(),
            [](JsRuntime* r) { return r->pending_jobs() == 0; });
    }

private:
    class NothingSaved final : public SavedJobQueue { };
    ::js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override
    {
        return ::js::MakeUnique<NothingSaved>();
    }

    ThreadEngine& m_engine;
};

// The thread's decoded stencils. Each entry holds one reference; released before the context
// goes.
struct StencilShelf {
    struct Key {
        const char* text;
        size_t size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const
        {
            return std::hash<const char*>()(key.text) ^ (key.size * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_map<Key, RefPtr<JS::Stencil>, KeyHash> stencils;
    // Short scripts by their text; see ThreadEngine::script_stencil.
    static constexpr size_t kMaxScripts = 256;
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, RefPtr<JS::Stencil>, TextHash, std::equal_to<>> scripts;
    // Module bodies known to compile, and the bytes they hold.
    static constexpr size_t kMaxBodyBytes = size_t(16) << 20;
    std::unordered_set<std::string, TextHash, std::equal_to<>> bodies;
    size_t body_bytes = 0;
};

void InterruptTarget::request()
{
    std::lock_guard lock(m_lock);
    if (m_cx) JS_RequestInterruptCallback(m_cx);
}

namespace {
// Set once the thread's exit has begun: the last runtime dropped after that ends the context.
thread_local bool t_exiting = false;
}

namespace {

// Ends a context kept for the thread's engines when the thread ends; one still used by a
// runtime is ended when that runtime goes.
struct ThreadExit {
    bool armed { false };
    ~ThreadExit()
    {
        t_exiting = true;
        ThreadEngine::drop_kept();
    }
};

thread_local ThreadExit t_exit;

} // namespace

void ThreadEngine::prepare_thread()
{
    heap_policy::prepare_engine_thread();
    start_engine_early();
}

Result<ThreadEngine*> ThreadEngine::acquire()
{
    if (!t_engine) {
        if (!start_engine_once())
            return Error::make(ErrorKind::Internal, "SpiderMonkey 初始化失败");
        auto* engine = new ThreadEngine();
        if (auto r = engine->init(); r.is_error()) {
            delete engine;
            return r.release_error();
        }
        t_engine = engine;
    }
    // A kept context starts its next user without an interrupt left from the last one.
    if (t_engine->m_users == 0) t_engine->m_interrupted = false;
    ++t_engine->m_users;
    return t_engine;
}

void ThreadEngine::release()
{
    ZRV_ASSERT(t_engine == this);
    if (--m_users == 0 && (!m_zone_anchor || t_exiting)) {
        t_engine = nullptr;
        delete this;
    }
}

JSObject* ThreadEngine::take_engine_zone()
{
    if (m_zone_taken) return nullptr;
    if (!m_zone_anchor) {
        JS::RealmOptions options;
        options.creationOptions().setNewCompartmentAndZone();
        JSObject* anchor = JS_NewGlobalObject(
            m_cx, &kZoneAnchorClass, nullptr, JS::DontFireOnNewGlobalHook, options);
        if (!anchor) {
            JS_ClearPendingException(m_cx);
            return nullptr;
        }
        m_zone_anchor = new JS::PersistentRootedObject(m_cx, anchor);
        // Set so that the thread's exit ends the kept context.
        t_exit.armed = true;
    }
    m_zone_taken = true;
    return m_zone_anchor->get();
}

void ThreadEngine::give_back_engine_zone()
{
    m_zone_taken = false;
}

void ThreadEngine::drop_kept()
{
    if (t_engine && t_engine->m_users == 0) {
        delete t_engine;
        t_engine = nullptr;
    }
}

Result<void> ThreadEngine::init()
{
    m_cx = JS_NewContext(JS::DefaultHeapMaxBytes);
    if (!m_cx) return Error::make(ErrorKind::OutOfMemory, "JS_NewContext 失败");
    ++s_live_contexts;
    JS_SetContextPrivate(m_cx, this);
    JS_SetNativeStackQuota(m_cx, stack_quota());
    if (!init_self_hosted(m_cx)) {
        JS_DestroyContext(m_cx);
        m_cx = nullptr;
        return Error::make(ErrorKind::Internal, "JS::InitSelfHostedCode 失败");
    }
    m_jobs = std::make_unique<ThreadJobQueue>(*this);
    JS::SetJobQueue(m_cx, m_jobs.get());
    JS_AddInterruptCallback(m_cx, interrupt_callback);
    JS_SetGCCallback(
        m_cx,
        [](JSContext*, JSGCStatus status, JS::GCReason, void* data) {
            if (status == JSGC_END) ++static_cast<ThreadEngine*>(data)->m_collections;
        },
        this);
    JS::SetPromiseRejectionTrackerCallback(m_cx, RuntimeHooks::track_rejection);
    JS_SetSecurityCallbacks(m_cx, &kSecurityCallbacks);
    JS::SetHostCleanupFinalizationRegistryCallback(
        m_cx, RuntimeHooks::cleanup_finalization_registry, nullptr);
    m_target = std::make_shared<InterruptTarget>();
    m_target->m_cx = m_cx;
    return {};
}

JS::Stencil* ThreadEngine::kept_stencil(const char* text, size_t size) const
{
    if (!m_stencils) return nullptr;
    auto it = m_stencils->stencils.find({ text, size });
    return it == m_stencils->stencils.end() ? nullptr : it->second.get();
}

void ThreadEngine::keep_stencil(const char* text, size_t size, JS::Stencil* stencil)
{
    if (!stencil) return;
    if (!m_stencils) m_stencils = std::make_unique<StencilShelf>();
    m_stencils->stencils.insert_or_assign(StencilShelf::Key { text, size }, RefPtr(stencil));
}

JS::Stencil* ThreadEngine::script_stencil(std::string_view text) const
{
    if (!m_stencils) return nullptr;
    auto it = m_stencils->scripts.find(text);
    return it == m_stencils->scripts.end() ? nullptr : it->second.get();
}

void ThreadEngine::keep_script_stencil(std::string_view text, JS::Stencil* stencil)
{
    if (!stencil || text.size() > kMaxScriptTextBytes) return;
    if (!m_stencils) m_stencils = std::make_unique<StencilShelf>();
    auto& scripts = m_stencils->scripts;
    // Texts made up anew on each call (a counter, a payload) would otherwise grow it without end.
    if (scripts.size() >= StencilShelf::kMaxScripts) scripts.clear();
    scripts.insert_or_assign(std::string(text), RefPtr(stencil));
}

bool ThreadEngine::body_compiled(std::string_view text) const
{
    return m_stencils && m_stencils->bodies.contains(text);
}

void ThreadEngine::note_body_compiled(std::string_view text)
{
    if (!m_stencils) m_stencils = std::make_unique<StencilShelf>();
    auto& shelf = *m_stencils;
    if (shelf.bodies.contains(text)) return;
    if (shelf.body_bytes + text.size() > StencilShelf::kMaxBodyBytes) {
        shelf.bodies.clear();
        shelf.body_bytes = 0;
    }
    shelf.bodies.emplace(text);
    shelf.body_bytes += text.size();
}

void ThreadEngine::forget_stencils()
{
    if (t_engine) t_engine->m_stencils.reset();
}

bool ThreadEngine::learn_standard_names(JS::HandleObject global)
{
    if (!m_standard_names.empty()) return true;
    JS::RootedIdVector ids(m_cx);
    if (!JS_NewEnumerateStandardClassesIncludingResolved(m_cx, global, &ids, false)) return false;
    std::vector<uintptr_t> names;
    for (const char* extra : { "undefined", "globalThis" }) {
        JSString* atom = JS_AtomizeAndPinString(m_cx, extra);
        if (!atom) return false;
        names.push_back(JS::PropertyKey::fromPinnedString(atom).asRawBits());
    }
    for (size_t i = 0; i < ids.length(); ++i)
        if (ids[i].isAtom()) names.push_back(ids[i].asRawBits());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    m_standard_names = std::move(names);
    return true;
}

bool ThreadEngine::is_standard_name(JS::PropertyKey id)
{
    return t_engine && id.isAtom()
        && std::binary_search(
            t_engine->m_standard_names.begin(), t_engine->m_standard_names.end(), id.asRawBits());
}

ThreadEngine::~ThreadEngine()
{
    m_stencils.reset();
    delete m_zone_anchor;
    if (m_target) {
        std::lock_guard lock(m_target->m_lock);
        m_target->m_cx = nullptr;
    }
    if (m_cx) {
        JS_DestroyContext(m_cx);
        --s_live_contexts;
    }
}

void ThreadEngine::attach(JsRuntime& runtime)
{
    m_runtimes.push_back(&runtime);
    ++m_user_changes;
}

void ThreadEngine::detach(JsRuntime& runtime)
{
    std::erase(m_runtimes, &runtime);
    ++m_user_changes;
}

bool ThreadEngine::take_interrupted()
{
    bool was = m_interrupted;
    m_interrupted = false;
    return was;
}

void ThreadEngine::set_heap_cap(uint64_t bytes)
{
    if (bytes == m_heap_cap) return;
    m_heap_cap = bytes;
    uint32_t value
        = (bytes == 0 || bytes >= 0xFFFFFFFFull) ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
    JS_SetGCParameter(m_cx, JSGC_MAX_BYTES, value);
}

uint64_t ThreadEngine::heap_bytes() const
{
    return JS_GetGCParameter(m_cx, JSGC_BYTES);
}

std::string engine_version()
{
    std::string v = JS_GetImplementationVersion();
    return v;
}

} // namespace zrv::js
