#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/forward.h"
#include "engine/js/guards.h"
#include "engine/js/spidermonkey.h"
#include "engine/js/thread_engine.h"

namespace zrv::js {

// Receives its arguments as texts (each through js_value_to_string); JavaScript gets the
// returned text as a string. Cannot fail: failures travel inside the text.
using TextNative = std::function<std::string(std::vector<std::string>& args)>;

// Receives the call as SpiderMonkey values and sets args.rval(). An error with an exception
// pending in the context propagates that exception; any other error is thrown as an Error
// with its message.
using RawNative = std::function<Result<void>(JSContext* cx, JS::CallArgs& args)>;

// The cheapest form: the arguments are the caller's own values, borrowed (no conversion, no
// copy). Errors as for RawNative, except that they are thrown as TypeErrors.
using FastNative = std::function<Result<void>(
    JSContext* cx, std::span<const JS::Value> args, JS::MutableHandleValue rval)>;

// The error a native returns when it has left a JavaScript exception pending.
[[nodiscard]] Error pending_exception();

// Whether `new` may call a raw native (it must then answer an object).
enum class Constructible { No, Yes };

struct EvalCachedResult {
    Result<std::string> result;
    bool from_cache { false };
};

struct MemoryUsage {
    uint64_t malloc_size { 0 };
    uint64_t memory_used_size { 0 };
};

// The registry of fast natives of one runtime: call records that never move and live as long
// as the runtime, so function objects may point at them by address. Runtime's thread only.
class FastFns {
public:
    // Makes the function object for one fast native, or nothing with the exception pending.
    JSFunction* make(JSContext* cx, FastNative callable);
    [[nodiscard]] size_t size() const { return m_records.size(); }

private:
    std::vector<std::unique_ptr<FastNative>> m_records;
};

// A global function's name, turned into the engine's property key once and kept alive by the
// runtime that made it, so callers that call the same function again and again (the timers,
// the app events) skip converting and interning the name on every call. The function itself
// is still looked up at each call: a program that replaces the global is heard at once.
class GlobalName {
public:
    GlobalName() = default;
    [[nodiscard]] bool valid() const { return m_runtime != 0; }

private:
    friend class JsRuntime;
    friend class JsBatch;
    GlobalName(uint64_t runtime, uint32_t slot)
        : m_runtime(runtime)
        , m_slot(slot)
    {
    }
    uint64_t m_runtime { 0 };
    uint32_t m_slot { 0 };
};

// One JavaScript program: a realm (its own global) inside the calling thread's SpiderMonkey
// context, with its own promise-job queue, watchdog, natives and guards. Owned by whoever
// runs the program (logic runtime, game, open-data context, worker); used only on the thread
// that created it. Every operation returns its outcome as a value; nothing throws.
class JsRuntime {
public:
    static Result<std::unique_ptr<JsRuntime>> create();
    // While one lives on a thread, a runtime made there puts its realm in the thread's engine
    // zone (ThreadEngine::take_engine_zone) when that zone is free, instead of a zone of its
    // own. For the engine's logic runtime; nests.
    class [[nodiscard]] EngineZoneScope {
    public:
        EngineZoneScope();
        ~EngineZoneScope();
        EngineZoneScope(const EngineZoneScope&) = delete;
        EngineZoneScope& operator=(const EngineZoneScope&) = delete;
    };
    // For tools and tests only: ends the process when the engine cannot start. The IDE and the
    // engine share one process, so nothing on their paths may call it.
    static std::unique_ptr<JsRuntime> create_or_die();
    ~JsRuntime();

    JsRuntime(const JsRuntime&) = delete;
    JsRuntime& operator=(const JsRuntime&) = delete;

    // Evaluation. Scripts run as strict global code with the file name "eval_script".
    Result<std::string> eval(std::string_view source);
    // As eval, for the texts the host writes again and again (hook calls, settings written at
    // creation): a short one is compiled once per thread and only instantiated by each later
    // realm of the thread.
    Result<std::string> eval_host(std::string_view source);
    EvalCachedResult eval_cached(std::string_view source);
    // As eval, for text that lives as long as the process (the compiled-in framework): the
    // stencil compiled at build time for the same text is decoded when there is one; otherwise
    // the compiled form is kept encoded, process-wide, keyed by the text's address and length,
    // so later runtimes decode it instead of parsing the text again. The decoded stencil stays
    // with the thread's context, so later runtimes of the thread only instantiate it. Compiled
    // with full parse, so no function is parsed again on its first call.
    Result<std::string> eval_resident(std::string_view source);
    // Drops the kept compiled forms, the calling thread's decoded stencils and the lookups in
    // the build-time table (benchmarks measuring a first start).
    static void forget_resident();
    Result<std::string> eval_file(const std::filesystem::path& path);

    // Calls of global functions. call_num passes at most three numbers.
    Result<double> call_num(std::string_view name, std::span<const double> args);
    Result<double> call_num(const GlobalName& name, std::span<const double> args);
    // The key of a global's name, made once per name and runtime. Fails only when the engine
    // runs out of memory.
    Result<GlobalName> global_name(std::string_view name);
    Result<double> call_str2(std::string_view name, std::string_view a, std::string_view b);
    // `name` is a global function or a dotted path to one ("a.b.c"); the texts arrive as
    // strings. Anything else is refused rather than evaluated.
    Result<std::string> call_function(std::string_view name, std::span<const std::string> args);

    Result<std::string> get_global(std::string_view name);
    Result<void> set_global(std::string_view name, std::string_view text);

    // CommonJS modules through the framework's module system. The source becomes the body of
    // a function (module, exports, require), compiled as a body so it cannot close the
    // function early and run outside it. A large source goes through the bytecode cache as
    // module_script() in the "module" domain; `from_cache`, when given, says whether it came
    // from there.
    Result<void> define_module(
        std::string_view path, std::string_view source, bool* from_cache = nullptr);
    // The script a large module source is cached as: only written to the cache's "module"
    // domain once check_module_body passed for the same source.
    [[nodiscard]] static std::string module_script(std::string_view path, std::string_view source);
    // Whether the source compiles on its own as a module's function body; runs nothing.
    Result<void> check_module_body(std::string_view path, std::string_view source);
    Result<std::string> run_as_module(std::string_view path, std::string_view source);
    Result<void> require_module(std::string_view path);
    void guess_api_alias(std::string_view source);

    void pump_jobs();
    [[nodiscard]] MemoryUsage memory_used() const;
    void collect_garbage();
    // At a quiet moment between the host's steps: collects the young generation when
    // SpiderMonkey's own idle-time rule asks for it (nearly full, a collection requested, or
    // not collected for a long while), so that the collection it would soon need does not
    // land inside the next step. Nothing while a script of the thread runs. True when it
    // collected.
    bool collect_idle();
    void set_auto_watchdog(std::optional<Watchdog> watchdog);

    // Natives: a global function under `name` that replaces any earlier one.
    Result<void> register_function(std::string_view name, TextNative native);
    Result<void> register_raw(
        std::string_view name, RawNative native, Constructible constructible = Constructible::No);
    Result<void> register_fast(std::string_view name, FastNative native);

    // Guards.
    void install_mini_guards(uint64_t watchdog_ms, uint64_t memory_limit_bytes);
    std::pair<RejectionList, Watchdog> install_guards(
        uint64_t watchdog_ms, uint64_t memory_limit_bytes);
    size_t flush_rejections(RejectionList& list);

    // Asks the running script of this runtime to stop, from any thread (a worker being
    // killed). Sticky until clear_stop(): every later entry stops too.
    [[nodiscard]] std::shared_ptr<InterruptHandle> interrupt_handle() const { return m_stop; }

    // From now on, code this program builds from strings at run time (eval, Function and its
    // async and generator relatives) is refused, except inside framework_compile().
    void ban_string_compilation() { m_string_compile_banned = true; }
    [[nodiscard]] bool string_compilation_allowed() const
    {
        return !m_string_compile_banned || m_compile_bypass > 0;
    }
    // Whether this program may compile WebAssembly: its own switch, apart from the eval ban.
    // Off until the owner turns it on (the game and its worker do).
    void allow_wasm(bool on) { m_wasm_allowed = on; }
    [[nodiscard]] bool wasm_allowed() const { return m_wasm_allowed; }

    [[nodiscard]] JSContext* context() const { return m_cx; }
    // Read through the root each time: a moving collection may relocate the global.
    [[nodiscard]] JSObject* global() const
    {
        return m_global_root ? m_global_root->get() : nullptr;
    }
    [[nodiscard]] uint32_t depth() const { return m_depth; }
    [[nodiscard]] uint64_t id() const { return m_id; }
    [[nodiscard]] uint64_t memory_limit() const { return m_memory_limit; }
    [[nodiscard]] size_t pending_jobs() const;

    // The runtime whose realm is current on this thread's context, if any.
    static JsRuntime* current(JSContext* cx);
    static JsRuntime* of_realm(JS::Realm* realm);

    // Asked by the interrupt callback: stop requested, or the watchdog's deadline has passed.
    bool should_interrupt();

private:
    friend class JsEntry;
    friend class JsBatch;
    friend class FrameworkCompileScope;
    friend class ThreadEngine;
    friend class ThreadJobQueue;
    friend struct RuntimeHooks;

    JsRuntime() = default;
    Result<void> init();

    // An error text for the failure just reported by the engine (exception, interrupt, or
    // out of memory), taking the exception out of the context.
    Error take_failure();
    Result<void> mark_in_use();
    void clear_in_use() { m_in_use = false; }
    // Runs `body` as one call from the host: marks the runtime in use (refusing re-entry),
    // enters its realm, and pumps the promise jobs the body queued once it has returned.
    template <typename Body> auto run_entered(Body&& body) -> decltype(body());
    Result<void> define_global_function(std::string_view name, JS::HandleObject fn);
    // The key of a global's name for the calls that take names as texts: the kept key while
    // fewer than kMaxKeptNames names are kept, else a fresh one, so that callers passing
    // ever-new names cannot grow the runtime without bound. Inside the realm.
    bool name_key(std::string_view name, JS::MutableHandleId out);
    static constexpr size_t kMaxKeptNames = 256;
    // The bodies of the call_num forms, inside the realm and marked in use.
    Result<double> call_num_entered(
        JS::HandleId key, std::string_view name, std::span<const double> args);
    Result<double> call_kept_num(const GlobalName& name, std::span<const double> args);
    Result<double> call_value_num(
        JS::HandleValue fn, std::string_view name, std::span<const double> args);
    // A member read by name, through name_key.
    bool get_named(JS::HandleObject obj, std::string_view name, JS::MutableHandleValue out);
    // Runs the queued promise jobs; the caller has entered the runtime.
    void run_jobs();
    // Lets the objects WeakRef reads kept alive during this turn go, once no script of this
    // thread is running.
    void clear_kept_objects();
    // The end of the outermost entry: reports an overrun of the watchdog's budget, disarms.
    void end_watchdog_span();
    Result<std::string> run_compiled_module(
        const char* definer, std::string_view path, JS::HandleObject factory);
    Result<JSFunction*> compile_module_body(std::string_view path, std::string_view source);
    // The factory of a module body, compiled once per text: a page or component script run
    // again (each time its page opens or its components mount) and a package file that was
    // defined first reuse it. Calling a factory again makes everything in it afresh.
    Result<JSFunction*> module_factory(std::string_view path, std::string_view source);
    // The factory defined for a body this thread compiled before: a native that compiles the
    // body on its first call (through module_factory) and calls it with its own `this` and
    // arguments. Package files that no page runs are then never compiled in this realm.
    static bool run_deferred_factory(JSContext* cx, unsigned argc, JS::Value* vp);
    void enqueue_job(JS::HandleObject job);
    bool run_one_job(bool& failed);
    void apply_heap_cap();

    ThreadEngine* m_engine { nullptr };
    JSContext* m_cx { nullptr };
    JS::PersistentRootedObject* m_global_root { nullptr };
    std::thread::id m_thread;
    uint64_t m_id { 0 };

    std::optional<Watchdog> m_auto_watchdog;
    std::optional<Watchdog> m_interrupt_watchdog;
    FastFns m_fast_fns;
    uint32_t m_depth { 0 };
    bool m_in_use { false };

    std::unique_ptr<JS::PersistentRootedObjectVector> m_jobs;
    size_t m_job_head { 0 };
    // The function the outermost JsBatch found, rooted for the runtime's life so that a batch
    // adds and removes no root; emptied when the batch ends.
    std::unique_ptr<JS::PersistentRootedValue> m_batch_found;

    // The keys behind GlobalName handles, their names (for error texts) and an index by name.
    std::vector<std::unique_ptr<JS::PersistentRootedId>> m_name_keys;
    std::vector<std::string> m_names;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
    };
    std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> m_name_slots;
    // The bodies of the deferred factories (keys of m_deferred_index), by the index each
    // factory holds; a body defined again reuses its entry.
    std::vector<const std::string*> m_deferred_bodies;
    // Module factories by the text of their body, rooted for the runtime's life.
    std::unordered_map<std::string, std::unique_ptr<JS::PersistentRootedObject>, NameHash,
        std::equal_to<>>
        m_factories;
    std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> m_deferred_index;

    // The last long texts passed to call_function and their strings, rooted for the runtime's
    // life: a caller that passes the same long text again (the component use-site list on every
    // render) reuses the string instead of decoding the text anew.
    struct ArgText {
        std::string text;
        std::unique_ptr<JS::PersistentRootedString> string;
    };
    static constexpr size_t kLongArgBytes = 512;
    std::array<ArgText, 2> m_arg_texts;
    size_t m_arg_next { 0 };
    JSString* arg_string(const std::string& text);

    std::shared_ptr<InterruptHandle> m_stop;
    std::shared_ptr<RejectionListState> m_rejections;
    uint64_t m_memory_limit { 0 };
    bool m_in_engine_zone { false };
    // The thread's heap mark and the cap when this runtime last made its cap.
    struct CapMade {
        ThreadEngine::HeapMark mark;
        uint64_t cap { 0 };
    };
    std::optional<CapMade> m_cap_made;
    bool m_string_compile_banned { false };
    bool m_wasm_allowed { false };
    int m_compile_bypass { 0 };
};

// One operation's stay inside JavaScript. The outermost entry arms the auto watchdog and,
// when it closes, reports an overrun once and disarms.
class JsEntry {
public:
    explicit JsEntry(JsRuntime& runtime);
    ~JsEntry();
    JsEntry(const JsEntry&) = delete;
    JsEntry& operator=(const JsEntry&) = delete;

private:
    JsRuntime& m_runtime;
    bool m_outermost { false };
};

// Several host calls into one runtime in a row, such as the due timers of one frame or a page
// handler's call and the read-back of the data it changed, made as one entry: the thread is
// checked, the realm entered, the heap cap applied and the watchdog armed once for all of them,
// so the watchdog's budget covers the whole batch. A function is
// looked up on the batch's first call of its name and kept for the others. A call the
// watchdog stops is reported as a single entry's overrun would be, and the calls after it get a
// fresh budget. The promise jobs a call queued run before the next call starts; kept-alive
// WeakRef targets are let go when the batch ends. The caller holds the runtime lock for the
// batch's lifetime. Made inside a running script (from a native), it batches nothing: each call
// is then an ordinary nested one.
class JsBatch {
public:
    explicit JsBatch(JsRuntime& runtime);
    ~JsBatch();
    JsBatch(const JsBatch&) = delete;
    JsBatch& operator=(const JsBatch&) = delete;

    Result<double> call_num(const GlobalName& name, std::span<const double> args);
    // Calls one global function once per number, in order, as that many calls of call_num
    // would (each a step of its own: a failure ends only its call, the jobs it queued run
    // before the next), with the argument and result values rooted once for all of them; each
    // outcome goes to `done` as its call returns.
    void call_each(const GlobalName& name, std::span<const uint32_t> numbers,
        const std::function<void(uint32_t, Result<void>)>& done);
    // A global's value as text, as JsRuntime::get_global gives it (an object as its JSON).
    Result<std::string> get_global(const GlobalName& name);
    // The same written over `text`, whose storage a caller reading again and again keeps.
    Result<void> read_global(const GlobalName& name, std::string& text);

private:
    JsRuntime& m_runtime;
    // Each step of the batch: refuses a stopped or busy runtime, else marks it in use.
    Result<void> begin_step();
    // After a step: a step the watchdog stopped is reported as a single entry's overrun would
    // be, and the steps after it get a fresh budget.
    void end_step(bool failed);
    // Looks the function up on the batch's first call of a name and keeps it for the others.
    Result<void> find(const GlobalName& name);
    Result<double> call_found(const GlobalName& name, std::span<const double> args);

    std::optional<JSAutoRealm> m_realm;
    bool m_outermost { false };
    // Whether the runtime's found-function root holds the function named by m_found_slot.
    bool m_found { false };
    uint32_t m_found_slot { 0 };
};

// Compiles code from strings on behalf of the framework while the program's own string
// compilation is banned.
class FrameworkCompileScope {
public:
    explicit FrameworkCompileScope(JsRuntime* runtime);
    ~FrameworkCompileScope();

private:
    JsRuntime* m_runtime;
};

} // namespace zrv::js
