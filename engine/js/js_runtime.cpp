#include "engine/js/js_runtime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "engine/base/log.h"
#include "engine/base/utf8.h"
#include "engine/js/api_alias.h"
#include "engine/js/bytecode_cache.h"
#include "engine/js/framework_stencils.h"
#include "engine/js/thread_engine.h"
#include "engine/js/value_text.h"

// The table of framework_stencils.h, compiled in.
extern "C" {
extern const char zrv_framework_stencils[];
extern const size_t zrv_framework_stencils_size;
}

namespace zrv::js {

namespace {

constexpr size_t kMaxJobsPerPump = 100001;
constexpr const char* kScriptName = "eval_script";

// Standard classes are made on first use, as SpiderMonkey's own hooks do, but its resolve hook
// searches a table of every standard name on each lookup of a global the program has not
// defined yet (every top-level declaration of the framework). These hooks first ask the
// thread's sorted list of those names and leave every other name alone at once.
bool resolve_standard(JSContext* cx, JS::HandleObject obj, JS::HandleId id, bool* resolved)
{
    if (!ThreadEngine::is_standard_name(id)) {
        *resolved = false;
        return true;
    }
    return JS_ResolveStandardClass(cx, obj, id, resolved);
}

bool may_resolve_standard(const JSAtomState&, jsid id, JSObject*)
{
    return ThreadEngine::is_standard_name(id);
}

constexpr JSClassOps kGlobalClassOps = {
    nullptr, // addProperty
    nullptr, // delProperty
    nullptr, // enumerate
    JS_NewEnumerateStandardClasses,
    resolve_standard,
    may_resolve_standard,
    nullptr, // finalize
    nullptr, // call
    nullptr, // construct
    JS_GlobalObjectTraceHook,
};
const JSClass kGlobalClass = { "global", JSCLASS_GLOBAL_FLAGS, &kGlobalClassOps };

std::atomic<uint64_t> s_next_id { 1 };

const char* type_name(const JS::Value& v)
{
    if (v.isUndefined()) return "undefined";
    if (v.isNull()) return "null";
    if (v.isBoolean()) return "bool";
    if (v.isInt32()) return "int";
    if (v.isDouble()) return "float";
    if (v.isString()) return "string";
    if (v.isSymbol()) return "symbol";
    if (v.isBigInt()) return "bigint";
    if (v.isObject()) return JS::IsCallable(&v.toObject()) ? "function" : "object";
    return "unknown";
}

Error not_a_function(std::string_view name, const JS::Value& v)
{
    return Error::make(ErrorKind::NotFound,
        fmt::format("{}: Error converting from js '{}' into type 'function'", name, type_name(v)));
}

bool is_identifier(std::string_view s)
{
    if (s.empty()) return false;
    auto start = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
    };
    if (!start(s[0])) return false;
    for (char c : s)
        if (!start(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// "a.b.c" split into identifiers, or nothing when any piece is not one.
std::optional<std::vector<std::string_view>> dotted_path(std::string_view name)
{
    std::vector<std::string_view> parts;
    size_t pos = 0;
    for (;;) {
        size_t dot = name.find('.', pos);
        std::string_view part
            = name.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (!is_identifier(part)) return std::nullopt;
        parts.push_back(part);
        if (dot == std::string_view::npos) return parts;
        pos = dot + 1;
    }
}

} // namespace

// The path written as a double-quoted JavaScript string literal.
std::string path_literal(std::string_view path);

std::string path_literal(std::string_view path)
{
    std::string out = "\"";
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out.push_back(static_cast<char>(c));
        }
    }
    out += "\"";
    return out;
}

Error pending_exception()
{
    return Error::make(ErrorKind::Internal, "pending JavaScript exception");
}

namespace {
thread_local int t_engine_zone_scopes = 0;

// A global script compiled from its UTF-8 text; null with the exception pending on failure.
RefPtr<JS::Stencil> compile_global_stencil(
    JSContext* cx, const JS::CompileOptions& options, std::string_view source)
{
    JS::SourceText<mozilla::Utf8Unit> text;
    if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) return nullptr;
    return JS::CompileGlobalScriptToStencil(cx, options, text);
}
}

JsRuntime::EngineZoneScope::EngineZoneScope()
{
    ++t_engine_zone_scopes;
}

JsRuntime::EngineZoneScope::~EngineZoneScope()
{
    --t_engine_zone_scopes;
}

Result<std::unique_ptr<JsRuntime>> JsRuntime::create()
{
    auto runtime = std::unique_ptr<JsRuntime>(new JsRuntime());
    ZRV_TRY(runtime->init());
    return runtime;
}

std::unique_ptr<JsRuntime> JsRuntime::create_or_die()
{
    auto runtime = create();
    if (runtime.is_error()) {
        std::fprintf(stderr, "Failed to create JS runtime\n");
        std::abort();
    }
    return runtime.release_value();
}

Result<void> JsRuntime::init()
{
    m_engine = ZRV_TRY(ThreadEngine::acquire());
    m_cx = m_engine->cx();
    m_thread = std::this_thread::get_id();
    m_id = s_next_id.fetch_add(1);

    JS::RealmOptions options;
    JSObject* zone = t_engine_zone_scopes > 0 ? m_engine->take_engine_zone() : nullptr;
    m_in_engine_zone = zone != nullptr;
    if (zone)
        options.creationOptions().setNewCompartmentInExistingZone(zone);
    else
        options.creationOptions().setNewCompartmentAndZone();
    options.creationOptions().setWeakRefsEnabled(JS::WeakRefSpecifier::EnabledWithoutCleanupSome);
    m_global_root = new JS::PersistentRootedObject(
        m_cx, JS_NewGlobalObject(m_cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
    if (!m_global_root->get()) {
        JS_ClearPendingException(m_cx);
        delete m_global_root;
        m_global_root = nullptr;
        if (m_in_engine_zone) m_engine->give_back_engine_zone();
        m_engine->release();
        m_engine = nullptr;
        return Error::make(ErrorKind::OutOfMemory, "JS_NewGlobalObject 失败");
    }
    {
        JSAutoRealm realm(m_cx, global());
        JS::RootedObject root(m_cx, global());
        // The global's prototype chain is made now: the hooks above never make it for a name
        // that is not a standard one.
        if (!m_engine->learn_standard_names(root) || !JS::GetRealmObjectPrototype(m_cx)) {
            JS_ClearPendingException(m_cx);
            return Error::make(ErrorKind::Internal, "标准内置对象初始化失败");
        }
        JS::SetRealmPrivate(JS::GetObjectRealmOrNull(global()), this);
    }
    m_jobs = std::make_unique<JS::PersistentRootedObjectVector>(m_cx);
    m_batch_found = std::make_unique<JS::PersistentRootedValue>(m_cx);
    m_stop = std::make_shared<InterruptHandle>(m_engine->interrupt_target());
    m_engine->attach(*this);
    return {};
}

JsRuntime::~JsRuntime()
{
    if (!m_engine) return;
    ZRV_VERIFY(std::this_thread::get_id() == m_thread);
    m_jobs.reset();
    m_batch_found.reset();
    for (auto& kept : m_arg_texts)
        kept.string.reset();
    m_name_keys.clear();
    m_factories.clear();
    if (m_rejections) m_rejections->entries.clear();
    // What the engine zone may hold, its last realm gone, before it is collected at once.
    constexpr uint64_t kZoneGarbageBytes = 8 * 1024 * 1024;
    const bool zone_full = m_in_engine_zone && m_global_root && global()
        && ::js::GetGCHeapUsageForObjectZone(global()) > kZoneGarbageBytes;
    if (m_global_root) {
        if (global()) JS::SetRealmPrivate(JS::GetObjectRealmOrNull(global()), nullptr);
        delete m_global_root;
    }
    m_engine->detach(*this);
    if (m_in_engine_zone) m_engine->give_back_engine_zone();
    // Lets the realm go now rather than at some later collection on this thread. The last realm
    // of the engine zone is left to a later collection while the zone's garbage stays small:
    // collecting would also sweep the inline-cache code the thread's next engine can reuse.
    if (!m_engine->runtimes().empty() || zone_full) JS_GC(m_cx);
    m_engine->release();
}

JsRuntime* JsRuntime::of_realm(JS::Realm* realm)
{
    return realm ? static_cast<JsRuntime*>(JS::GetRealmPrivate(realm)) : nullptr;
}

JsRuntime* JsRuntime::current(JSContext* cx)
{
    return of_realm(JS::GetCurrentRealmOrNull(cx));
}

Result<void> JsRuntime::mark_in_use()
{
    ZRV_VERIFY(std::this_thread::get_id() == m_thread);
    if (m_in_use)
        return Error::make(
            ErrorKind::Internal, "JS 运行时正在执行中，不能在原生函数里重入同一个运行时");
    m_in_use = true;
    m_engine->note_user(m_id);
    return {};
}

bool JsRuntime::should_interrupt()
{
    if (m_stop->stop_requested()) return true;
    return m_interrupt_watchdog && m_interrupt_watchdog->expired();
}

Error JsRuntime::take_failure()
{
    if (JS_IsExceptionPending(m_cx)) {
        m_engine->take_interrupted();
        if (JS_IsThrowingOutOfMemory(m_cx)) {
            JS_ClearPendingException(m_cx);
            return Error::make(
                ErrorKind::OutOfMemory, "JS Exception: InternalError: out of memory");
        }
        return Error::make(ErrorKind::Internal, "JS Exception: " + describe_exception(m_cx));
    }
    if (m_engine->take_interrupted())
        return Error::make(ErrorKind::Limit, "JS Exception: InternalError: interrupted");
    // SpiderMonkey ends a script silently only for an interrupt or an allocation it could not
    // report; the latter is an out-of-memory failure.
    return Error::make(ErrorKind::OutOfMemory, "JS Exception: InternalError: out of memory");
}

// While a runtime with a memory limit runs, the thread's GC heap may hold what the other
// runtimes of the thread hold right now plus this runtime's own limit. SpiderMonkey only
// limits a whole context, so this is how one realm's limit is approximated: a runtime alone on
// its thread gets exactly its limit; runtimes sharing a thread can each grow to their own limit
// beyond what the others already hold. The cap counts GC things (objects, strings, shapes,
// scripts); the contents of ArrayBuffers live outside the GC heap and are not counted.
void JsRuntime::apply_heap_cap()
{
    if (m_memory_limit == 0) {
        m_engine->set_heap_cap(0);
        return;
    }
    const ThreadEngine::HeapMark mark = m_engine->heap_mark();
    if (m_cap_made && m_cap_made->mark == mark && m_cap_made->cap == m_engine->heap_cap()) return;
    uint64_t total = m_engine->heap_bytes();
    uint64_t own = ::js::GetGCHeapUsageForObjectZone(global());
    uint64_t others = total > own ? total - own : 0;
    uint64_t cap = others > UINT64_MAX - m_memory_limit ? UINT64_MAX : others + m_memory_limit;
    // Whole MiB, so that small swings of the heap do not reset the engine's parameter each time.
    constexpr uint64_t kMiB = 1024 * 1024;
    if (cap < UINT64_MAX - kMiB) cap = (cap + kMiB - 1) / kMiB * kMiB;
    m_engine->set_heap_cap(cap);
    m_cap_made = CapMade { mark, cap };
}

JsEntry::JsEntry(JsRuntime& runtime)
    : m_runtime(runtime)
{
    // SpiderMonkey's context belongs to one thread; another thread here would corrupt it.
    ZRV_VERIFY(std::this_thread::get_id() == runtime.m_thread);
    m_outermost = runtime.m_depth == 0;
    ++runtime.m_depth;
    runtime.m_engine->note_user(runtime.m_id);
    // SpiderMonkey takes one interrupt request once: a stop asked for earlier has been used up
    // by the script it ended, so each entry asks again while the stop stands.
    if (runtime.m_stop->stop_requested()) JS_RequestInterruptCallback(runtime.m_cx);
    if (m_outermost) {
        if (runtime.m_auto_watchdog) runtime.m_auto_watchdog->arm();
        if (runtime.m_memory_limit != 0 || runtime.m_engine->heap_cap() != 0)
            runtime.apply_heap_cap();
    }
}

JsEntry::~JsEntry()
{
    if (m_runtime.m_depth > 0) --m_runtime.m_depth;
    if (m_outermost) m_runtime.end_watchdog_span();
}

void JsRuntime::end_watchdog_span()
{
    if (!m_auto_watchdog) return;
    Watchdog& watchdog = *m_auto_watchdog;
    if (watchdog.overran()) {
        // This line is read by people and tools as it stands, so it goes out without the
        // area prefix of ZRV_LOG.
        std::string line
            = fmt::format("⏱ [看门狗] 小程序一次进 JS 超过 {}ms，已中断（InternalError: "
                          "interrupted；ZORV_JS_WATCHDOG_MS 调，0 关）\n",
                watchdog.budget_us() / 1000);
        std::fputs(line.c_str(), stderr);
    }
    watchdog.disarm();
}

template <typename Body> auto JsRuntime::run_entered(Body&& body) -> decltype(body())
{
    using R = decltype(body());
    // A stopped runtime runs nothing until the stop is cleared, not even scripts too short to
    // reach an interrupt check.
    if (m_stop->stop_requested())
        return Error::make(ErrorKind::Limit, "JS Exception: InternalError: interrupted");
    JsEntry entry(*this);
    R result = [&]() -> R {
        ZRV_TRY(mark_in_use());
        JSAutoRealm realm(m_cx, global());
        R out = body();
        clear_in_use();
        return out;
    }();
    // Most calls queue no job: then only the turn's kept objects need letting go, without a
    // second entry.
    if (pending_jobs() > 0)
        pump_jobs();
    else
        clear_kept_objects();
    return result;
}

Result<std::string> JsRuntime::eval(std::string_view source)
{
    return run_entered([&]() -> Result<std::string> {
        JS::CompileOptions options(m_cx);
        options.setFileAndLine(kScriptName, 1).setForceStrictMode();
        JS::SourceText<mozilla::Utf8Unit> text;
        JS::RootedValue rval(m_cx);
        bool ok = text.init(m_cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)
            && JS::Evaluate(m_cx, options, text, &rval);
        return ok ? Result<std::string>(js_value_to_string(m_cx, rval))
                  : Result<std::string>(take_failure());
    });
}

Result<std::string> JsRuntime::eval_host(std::string_view source)
{
    if (source.size() > ThreadEngine::kMaxScriptTextBytes) return eval(source);
    return run_entered([&]() -> Result<std::string> {
        JS::CompileOptions options(m_cx);
        options.setFileAndLine(kScriptName, 1).setForceStrictMode();
        RefPtr<JS::Stencil> stencil = m_engine->script_stencil(source);
        if (!stencil) {
            stencil = compile_global_stencil(m_cx, options, source);
            if (!stencil) return take_failure();
            m_engine->keep_script_stencil(source, stencil);
        }
        JS::InstantiateOptions instantiate(options);
        JS::RootedScript script(m_cx, JS::InstantiateGlobalStencil(m_cx, instantiate, stencil));
        JS::RootedValue rval(m_cx);
        if (!script || !JS_ExecuteScript(m_cx, script, &rval)) return take_failure();
        return js_value_to_string(m_cx, rval);
    });
}

namespace {

struct ResidentKey {
    const char* data;
    size_t size;
    bool operator==(const ResidentKey&) const = default;
};

struct ResidentKeyHash {
    size_t operator()(const ResidentKey& key) const
    {
        return std::hash<const char*>()(key.data) ^ (key.size * 0x9E3779B97F4A7C15ull);
    }
};

// The encoded stencils of resident sources, process-wide. A stencil itself must not outlive
// the context that made it, so the encoded bytes are kept and decoded per evaluation.
// `built` remembers, per resident text, its stencil in the table compiled at build time (or
// that it has none), so each text is hashed once.
struct ResidentStore {
    std::mutex lock;
    std::unordered_map<ResidentKey, std::shared_ptr<const std::string>, ResidentKeyHash> encoded;
    std::unordered_map<ResidentKey, std::optional<std::span<const unsigned char>>, ResidentKeyHash>
        built;
};

ResidentStore& resident_store()
{
    static ResidentStore* store = new ResidentStore();
    return *store;
}

std::shared_ptr<const std::string> find_resident(const ResidentKey& key)
{
    auto& store = resident_store();
    std::lock_guard guard(store.lock);
    auto it = store.encoded.find(key);
    return it == store.encoded.end() ? nullptr : it->second;
}

// The build-time stencil of a resident text, found by its content.
std::optional<std::span<const unsigned char>> find_built(const ResidentKey& key)
{
    auto& store = resident_store();
    {
        std::lock_guard guard(store.lock);
        if (auto it = store.built.find(key); it != store.built.end()) return it->second;
    }
    const std::span<const unsigned char> table(
        reinterpret_cast<const unsigned char*>(zrv_framework_stencils),
        zrv_framework_stencils_size);
    auto found = framework_stencils::find(
        table, framework_stencils::source_hash(std::string_view(key.data, key.size)), key.size);
    std::lock_guard guard(store.lock);
    store.built.insert_or_assign(key, found);
    return found;
}

// Decodes an encoded stencil; nothing (and no pending exception) when it cannot be read, as
// after a change of SpiderMonkey. `borrow` is for bytes that live as long as the process: the
// stencil and its scripts then point into them instead of copying them.
RefPtr<JS::Stencil> decode_stencil(JSContext* cx, const JS::CompileOptions& options,
    std::span<const unsigned char> bytes, bool borrow)
{
    JS::DecodeOptions decode(options);
    decode.borrowBuffer = borrow;
    decode.usePinnedBytecode = borrow;
    JS::TranscodeRange range(bytes.data(), bytes.size());
    JS::Stencil* decoded = nullptr;
    if (JS::DecodeStencil(cx, decode, range, &decoded) == JS::TranscodeResult::Ok && decoded)
        return already_AddRefed<JS::Stencil>(decoded);
    JS_ClearPendingException(cx);
    return nullptr;
}

} // namespace

Result<std::string> JsRuntime::eval_resident(std::string_view source)
{
    return run_entered([&]() -> Result<std::string> {
        JS::CompileOptions options(m_cx);
        options.setFileAndLine(kScriptName, 1).setForceStrictMode().setForceFullParse();
        const ResidentKey key { source.data(), source.size() };
        // A realm after the first of the thread instantiates the stencil the first decoded.
        RefPtr<JS::Stencil> stencil = m_engine->kept_stencil(source.data(), source.size());
        const bool kept = stencil != nullptr;
        if (!stencil)
            if (auto built = find_built(key)) stencil = decode_stencil(m_cx, options, *built, true);
        if (!stencil)
            if (auto encoded = find_resident(key))
                stencil = decode_stencil(m_cx, options,
                    { reinterpret_cast<const unsigned char*>(encoded->data()), encoded->size() },
                    false);
        if (!stencil) {
            stencil = compile_global_stencil(m_cx, options, source);
            if (!stencil) return take_failure();
            JS::TranscodeBuffer buffer;
            if (JS::EncodeStencil(m_cx, stencil, buffer) == JS::TranscodeResult::Ok) {
                auto bytes = std::make_shared<const std::string>(
                    reinterpret_cast<const char*>(buffer.begin()), buffer.length());
                auto& store = resident_store();
                std::lock_guard guard(store.lock);
                store.encoded.insert_or_assign(key, std::move(bytes));
            } else {
                JS_ClearPendingException(m_cx);
            }
        }
        if (!kept) m_engine->keep_stencil(source.data(), source.size(), stencil);
        JS::InstantiateOptions instantiate(options);
        JS::RootedScript script(m_cx, JS::InstantiateGlobalStencil(m_cx, instantiate, stencil));
        JS::RootedValue rval(m_cx);
        if (!script || !JS_ExecuteScript(m_cx, script, &rval)) return take_failure();
        return js_value_to_string(m_cx, rval);
    });
}

void JsRuntime::forget_resident()
{
    ThreadEngine::forget_stencils();
    auto& store = resident_store();
    std::lock_guard guard(store.lock);
    store.encoded.clear();
    store.built.clear();
}

EvalCachedResult JsRuntime::eval_cached(std::string_view source)
{
    bool from_cache = false;
    Result<std::string> result = run_entered([&]() -> Result<std::string> {
        JS::RootedValue rval(m_cx);
        bool ok = bytecode_cache::eval(m_cx, source, &rval, from_cache);
        return ok ? Result<std::string>(js_value_to_string(m_cx, rval))
                  : Result<std::string>(take_failure());
    });
    return EvalCachedResult { std::move(result), from_cache };
}

Result<std::string> JsRuntime::eval_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error::make(
            ErrorKind::Io, fmt::format("无法读取 {}：{}", path.string(), std::strerror(errno)));
    std::ostringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    // A quick validity check: SpiderMonkey would otherwise report invalid bytes as a syntax
    // error of the script instead of a failure to read the file.
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return Error::make(
                ErrorKind::Io, fmt::format("{} 不是有效的 UTF-8 文本", path.string()));
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return Error::make(
                    ErrorKind::Io, fmt::format("{} 不是有效的 UTF-8 文本", path.string()));
        i += n;
    }
    return eval(text);
}

Result<GlobalName> JsRuntime::global_name(std::string_view name)
{
    ZRV_VERIFY(std::this_thread::get_id() == m_thread);
    if (auto it = m_name_slots.find(name); it != m_name_slots.end())
        return GlobalName(m_id, it->second);
    JSAutoRealm realm(m_cx, global());
    JS::RootedString str(m_cx, utf8_to_string(m_cx, name));
    JS::RootedId id(m_cx);
    if (!str || !JS_StringToId(m_cx, str, &id)) return take_failure();
    auto slot = static_cast<uint32_t>(m_name_keys.size());
    m_name_keys.push_back(std::make_unique<JS::PersistentRootedId>(m_cx, id));
    m_names.emplace_back(name);
    m_name_slots.emplace(std::string(name), slot);
    return GlobalName(m_id, slot);
}

bool JsRuntime::name_key(std::string_view name, JS::MutableHandleId out)
{
    if (auto it = m_name_slots.find(name); it != m_name_slots.end()) {
        out.set(*m_name_keys[it->second]);
        return true;
    }
    if (m_name_keys.size() < kMaxKeptNames) {
        auto key = global_name(name);
        if (key.is_error()) return false;
        out.set(*m_name_keys[key.value().m_slot]);
        return true;
    }
    JS::RootedString str(m_cx, utf8_to_string(m_cx, name));
    return str && JS_StringToId(m_cx, str, out);
}

Result<double> JsRuntime::call_num_entered(
    JS::HandleId key, std::string_view name, std::span<const double> args)
{
    JS::RootedObject global(m_cx, this->global());
    JS::RootedValue fn(m_cx);
    if (!JS_GetPropertyById(m_cx, global, key, &fn)) return take_failure();
    return call_value_num(fn, name, args);
}

Result<double> JsRuntime::call_value_num(
    JS::HandleValue fn, std::string_view name, std::span<const double> args)
{
    if (!fn.isObject() || !JS::IsCallable(&fn.toObject())) return not_a_function(name, fn);
    JS::RootedValueArray<3> argv(m_cx);
    size_t n = std::min<size_t>(args.size(), 3);
    for (size_t i = 0; i < n; ++i)
        argv[i].setNumber(args[i]);
    JS::RootedValue rval(m_cx);
    if (!JS::Call(
            m_cx, JS::UndefinedHandleValue, fn, JS::HandleValueArray::subarray(argv, 0, n), &rval))
        return take_failure();
    return rval.isNumber() ? rval.toNumber() : 0.0;
}

Result<double> JsRuntime::call_kept_num(const GlobalName& name, std::span<const double> args)
{
    ZRV_VERIFY(name.m_runtime == m_id && name.m_slot < m_name_keys.size());
    JS::RootedId key(m_cx, *m_name_keys[name.m_slot]);
    return call_num_entered(key, m_names[name.m_slot], args);
}

Result<double> JsRuntime::call_num(std::string_view name, std::span<const double> args)
{
    return run_entered([&]() -> Result<double> {
        JS::RootedId key(m_cx);
        if (!name_key(name, &key)) return take_failure();
        return call_num_entered(key, name, args);
    });
}

Result<double> JsRuntime::call_num(const GlobalName& name, std::span<const double> args)
{
    return run_entered([&]() -> Result<double> { return call_kept_num(name, args); });
}

bool JsRuntime::get_named(JS::HandleObject obj, std::string_view name, JS::MutableHandleValue out)
{
    JS::RootedId key(m_cx);
    return name_key(name, &key) && JS_GetPropertyById(m_cx, obj, key, out);
}

Result<double> JsRuntime::call_str2(std::string_view name, std::string_view a, std::string_view b)
{
    return run_entered([&]() -> Result<double> {
        JS::RootedObject global(m_cx, this->global());
        JS::RootedValue fn(m_cx);
        if (!get_named(global, name, &fn)) return take_failure();
        if (!fn.isObject() || !JS::IsCallable(&fn.toObject())) return not_a_function(name, fn);
        JS::RootedValueArray<2> argv(m_cx);
        JSString* sa = utf8_to_string(m_cx, a);
        if (!sa) return take_failure();
        argv[0].setString(sa);
        JSString* sb = utf8_to_string(m_cx, b);
        if (!sb) return take_failure();
        argv[1].setString(sb);
        JS::RootedValue rval(m_cx);
        if (!JS::Call(m_cx, JS::UndefinedHandleValue, fn, argv, &rval)) return take_failure();
        return rval.isNumber() ? rval.toNumber() : 0.0;
    });
}

Result<std::string> JsRuntime::call_function(
    std::string_view name, std::span<const std::string> args)
{
    auto path = dotted_path(name);
    if (!path)
        return Error::make(ErrorKind::InvalidArgument,
            fmt::format("{}: 函数名只能是标识符或以点连接的标识符", name));
    return run_entered([&]() -> Result<std::string> {
        JS::RootedObject owner(m_cx, global());
        JS::RootedValue value(m_cx, JS::ObjectValue(*global()));
        JS::RootedValue self(m_cx);
        for (std::string_view part : *path) {
            if (!value.isObject()) {
                // Reading a property of undefined or null is what the script would fail on.
                return Error::make(ErrorKind::Internal,
                    fmt::format("JS Exception: TypeError: cannot read property '{}' of {}", part,
                        type_name(value)));
            }
            self = value;
            owner = &value.toObject();
            if (!get_named(owner, part, &value)) return take_failure();
        }
        if (!value.isObject() || !JS::IsCallable(&value.toObject()))
            return not_a_function(name, value);
        JS::RootedValueVector argv(m_cx);
        for (const std::string& a : args) {
            JSString* s = a.size() >= kLongArgBytes ? arg_string(a) : utf8_to_string(m_cx, a);
            if (!s || !argv.append(JS::StringValue(s))) return take_failure();
        }
        // A global function is called as `f(...)` would be: with `this` undefined.
        if (path->size() == 1) self.setUndefined();
        JS::RootedValue rval(m_cx);
        if (!JS::Call(m_cx, self, value, argv, &rval)) return take_failure();
        return js_value_to_string(m_cx, rval);
    });
}

JSString* JsRuntime::arg_string(const std::string& text)
{
    for (auto& kept : m_arg_texts)
        if (kept.string && kept.text == text) return kept.string->get();
    JSString* made = utf8_to_string(m_cx, text);
    if (!made) return nullptr;
    ArgText& slot = m_arg_texts[m_arg_next];
    m_arg_next = (m_arg_next + 1) % m_arg_texts.size();
    slot.text = text;
    if (!slot.string) slot.string = std::make_unique<JS::PersistentRootedString>(m_cx);
    slot.string->set(made);
    return made;
}

Result<std::string> JsRuntime::get_global(std::string_view name)
{
    JsEntry entry(*this);
    ZRV_TRY(mark_in_use());
    JSAutoRealm realm(m_cx, global());
    JS::RootedObject global(m_cx, this->global());
    JS::RootedValue value(m_cx);
    Result<std::string> out = get_named(global, name, &value)
        ? Result<std::string>(js_value_to_string(m_cx, value))
        : Result<std::string>(take_failure());
    clear_in_use();
    return out;
}

Result<void> JsRuntime::set_global(std::string_view name, std::string_view text)
{
    ZRV_TRY(mark_in_use());
    JSAutoRealm realm(m_cx, global());
    JS::RootedObject global(m_cx, this->global());
    JS::RootedString key(m_cx, utf8_to_string(m_cx, name));
    JS::RootedString value(m_cx, key ? utf8_to_string(m_cx, text) : nullptr);
    JS::RootedId id(m_cx);
    Result<void> out;
    if (!value || !JS_StringToId(m_cx, key, &id)) {
        out = take_failure();
    } else {
        JS::RootedValue v(m_cx, JS::StringValue(value));
        if (!JS_SetPropertyById(m_cx, global, id, v)) out = take_failure();
    }
    clear_in_use();
    return out;
}

Result<JSFunction*> JsRuntime::compile_module_body(std::string_view path, std::string_view source)
{
    (void)path;
    JS::CompileOptions options(m_cx);
    options.setFileAndLine(kScriptName, 1).setForceStrictMode();
    // SpiderMonkey 102 reads the bytes of a UTF-8 function body as Latin-1 (every non-ASCII
    // string literal of a page script came out garbled), so the body goes in as UTF-16.
    std::u16string wide;
    wide.reserve(source.size());
    for (size_t i = 0; i < source.size();) {
        const utf8::Decoded d = utf8::decode(source, i);
        i += d.length;
        if (d.cp < 0x10000) {
            wide.push_back(static_cast<char16_t>(d.cp));
        } else {
            wide.push_back(static_cast<char16_t>(0xD800 + ((d.cp - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((d.cp - 0x10000) & 0x3FF)));
        }
    }
    // A first line "#!…" (a script meant to run as a command) is read as a comment, as module
    // scripts read it; the same length, so lines and columns stay.
    if (wide.size() >= 2 && wide[0] == u'#' && wide[1] == u'!') wide[0] = wide[1] = u'/';
    JS::SourceText<char16_t> text;
    static const char* const kParams[] = { "module", "exports", "require" };
    JS::RootedObjectVector env(m_cx);
    if (!text.init(m_cx, wide.data(), wide.size(), JS::SourceOwnership::Borrowed))
        return take_failure();
    JSFunction* fn = JS::CompileFunction(m_cx, env, options, nullptr, 3, kParams, text);
    if (!fn) return take_failure();
    return fn;
}

Result<JSFunction*> JsRuntime::module_factory(std::string_view path, std::string_view source)
{
    if (auto it = m_factories.find(source); it != m_factories.end())
        return JS_GetObjectFunction(it->second->get());
    JSFunction* fn = ZRV_TRY(compile_module_body(path, source));
    m_engine->note_body_compiled(source);
    // A package holds a bounded number of scripts; texts made up at run time are not let grow
    // the table without end.
    constexpr size_t kMaxFactories = 512;
    if (m_factories.size() >= kMaxFactories) m_factories.clear();
    m_factories.emplace(std::string(source),
        std::make_unique<JS::PersistentRootedObject>(m_cx, JS_GetFunctionObject(fn)));
    return fn;
}

Result<std::string> JsRuntime::run_compiled_module(
    const char* definer, std::string_view path, JS::HandleObject factory)
{
    JS::RootedObject global(m_cx, this->global());
    JS::RootedValue fn(m_cx);
    if (!JS_GetProperty(m_cx, global, definer, &fn)) return take_failure();
    if (!fn.isObject() || !JS::IsCallable(&fn.toObject()))
        return Error::make(ErrorKind::NotFound,
            fmt::format("JS Exception: ReferenceError: {} is not defined", definer));
    JS::RootedValueArray<2> argv(m_cx);
    JSString* p = utf8_to_string(m_cx, path);
    if (!p) return take_failure();
    argv[0].setString(p);
    argv[1].setObject(*factory);
    JS::RootedValue rval(m_cx);
    if (!JS::Call(m_cx, JS::UndefinedHandleValue, fn, argv, &rval)) return take_failure();
    return js_value_to_string(m_cx, rval);
}

std::string JsRuntime::module_script(std::string_view path, std::string_view source)
{
    std::string script
        = "__defineModule(" + path_literal(path) + ", function(module, exports, require) {\n";
    const size_t body_at = script.size();
    script.append(source);
    // A first-line "#!" reads as a comment here too, as in the body compiled alone.
    if (source.starts_with("#!")) script.replace(body_at, 2, "//");
    script.append("\n});");
    return script;
}

Result<void> JsRuntime::check_module_body(std::string_view path, std::string_view source)
{
    return run_entered([&]() -> Result<void> {
        ZRV_TRY(compile_module_body(path, source));
        return {};
    });
}

Result<void> JsRuntime::define_module(
    std::string_view path, std::string_view source, bool* from_cache)
{
    if (from_cache) *from_cache = false;
    guess_api_alias(source);
    if (source.size() >= bytecode_cache::kThreshold && bytecode_cache::enabled()) {
        // Large module sources go through the bytecode cache as the wrapped script. The body is
        // compiled on its own first, so a source that is not a complete function body never
        // reaches the wrapper; the cache keeps such files in their own key domain.
        const std::string script = module_script(path, source);
        return run_entered([&]() -> Result<void> {
            bytecode_cache::EvalOptions options;
            options.domain = "module";
            std::optional<Error> body_error;
            options.before_compile = [&] {
                auto body = compile_module_body(path, source);
                if (body.is_error()) body_error = body.release_error();
                return !body_error.has_value();
            };
            JS::RootedValue rval(m_cx);
            bool hit = false;
            Result<void> out;
            if (!bytecode_cache::eval(m_cx, script, &rval, hit, options))
                out = body_error ? *body_error : take_failure();
            else if (from_cache)
                *from_cache = hit;
            return out;
        });
    }
    return run_entered([&]() -> Result<void> {
        JS::RootedObject factory(m_cx);
        if (!m_factories.contains(source) && m_engine->body_compiled(source)) {
            // Compiled before on this thread, so it compiles again: that waits until it runs.
            JSFunction* deferred
                = ::js::NewFunctionWithReserved(m_cx, run_deferred_factory, 3, 0, "module");
            if (!deferred) return take_failure();
            factory = JS_GetFunctionObject(deferred);
            auto [at, added] = m_deferred_index.try_emplace(
                std::string(source), int32_t(m_deferred_bodies.size()));
            if (added) m_deferred_bodies.push_back(&at->first);
            ::js::SetFunctionNativeReserved(factory, 0, JS::Int32Value(at->second));
        } else {
            factory = JS_GetFunctionObject(ZRV_TRY(module_factory(path, source)));
        }
        ZRV_TRY(run_compiled_module("__defineModule", path, factory));
        return {};
    });
}

bool JsRuntime::run_deferred_factory(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    try {
        JsRuntime* runtime = of_realm(JS::GetObjectRealmOrNull(&args.callee()));
        const JS::Value& slot = ::js::GetFunctionNativeReserved(&args.callee(), 0);
        if (!runtime || !slot.isInt32() || slot.toInt32() < 0
            || size_t(slot.toInt32()) >= runtime->m_deferred_bodies.size()) {
            JS_ReportErrorASCII(cx, "module factory outlived its runtime");
            return false;
        }
        auto fn = runtime->module_factory({}, *runtime->m_deferred_bodies[size_t(slot.toInt32())]);
        if (fn.is_error()) {
            if (!JS_IsExceptionPending(cx))
                JS_ReportErrorUTF8(cx, "%s", fn.error().message.c_str());
            return false;
        }
        JS::RootedValue callee(cx, JS::ObjectValue(*JS_GetFunctionObject(fn.value())));
        return JS::Call(cx, args.thisv(), callee, JS::HandleValueArray(args), args.rval());
    } catch (...) {
        JS_ReportOutOfMemory(cx);
        return false;
    }
}

Result<std::string> JsRuntime::run_as_module(std::string_view path, std::string_view source)
{
    guess_api_alias(source);
    return run_entered([&]() -> Result<std::string> {
        JSFunction* fn = ZRV_TRY(module_factory(path, source));
        JS::RootedObject factory(m_cx, JS_GetFunctionObject(fn));
        return run_compiled_module("__runAsModule", path, factory);
    });
}

Result<void> JsRuntime::require_module(std::string_view path)
{
    return run_entered([&]() -> Result<void> {
        JS::RootedObject global(m_cx, this->global());
        JS::RootedValue fn(m_cx);
        if (!JS_GetProperty(m_cx, global, "__require", &fn)) return take_failure();
        if (!fn.isObject() || !JS::IsCallable(&fn.toObject()))
            return Error::make(
                ErrorKind::NotFound, "JS Exception: ReferenceError: __require is not defined");
        JS::RootedValueArray<2> argv(m_cx);
        argv[0].setString(JS_GetEmptyString(m_cx));
        JSString* p = utf8_to_string(m_cx, path);
        if (!p) return take_failure();
        argv[1].setString(p);
        JS::RootedValue rval(m_cx);
        if (!JS::Call(m_cx, JS::UndefinedHandleValue, fn, argv, &rval)) return take_failure();
        return {};
    });
}

void JsRuntime::guess_api_alias(std::string_view source)
{
    std::string_view sources[] = { source };
    auto script = api_alias::guess_script(sources);
    if (!script) return;
    if (auto r = eval(*script); r.is_error())
        std::fprintf(stderr, "⚠ [API 别名] 按函数名认别名失败：%s\n", r.error().message.c_str());
}

size_t JsRuntime::pending_jobs() const
{
    return m_jobs ? m_jobs->length() - m_job_head : 0;
}

void JsRuntime::enqueue_job(JS::HandleObject job)
{
    if (!m_jobs->append(job)) JS_ReportOutOfMemory(m_cx);
}

bool JsRuntime::run_one_job(bool& failed)
{
    JS::RootedObject job(m_cx, (*m_jobs)[m_job_head]);
    (*m_jobs)[m_job_head].set(nullptr);
    ++m_job_head;
    if (m_job_head == m_jobs->length()) {
        m_jobs->clear();
        m_job_head = 0;
    }
    JSAutoRealm realm(m_cx, job);
    JS::RootedValue rval(m_cx);
    failed = !JS::Call(m_cx, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &rval);
    if (failed) {
        JS_ClearPendingException(m_cx);
        m_engine->take_interrupted();
    }
    return !failed;
}

void JsRuntime::pump_jobs()
{
    JsEntry entry(*this);
    run_jobs();
    clear_kept_objects();
}

void JsRuntime::run_jobs()
{
    size_t ran = 0;
    while (!m_in_use && pending_jobs() > 0) {
        m_in_use = true;
        bool failed = false;
        run_one_job(failed);
        m_in_use = false;
        if (failed) break;
        if (++ran >= kMaxJobsPerPump) break;
    }
}

void JsRuntime::clear_kept_objects()
{
    // WeakRef targets read during this turn may be released once no script of this thread is
    // still running.
    for (JsRuntime* r : m_engine->runtimes())
        if (r->m_in_use) return;
    JS::ClearKeptObjects(m_cx);
}

MemoryUsage JsRuntime::memory_used() const
{
    // The thread's whole GC heap (shared with the other runtimes of the thread) and this
    // runtime's own zone within it.
    MemoryUsage usage;
    usage.malloc_size = m_engine->heap_bytes();
    usage.memory_used_size = ::js::GetGCHeapUsageForObjectZone(global());
    return usage;
}

void JsRuntime::collect_garbage()
{
    ZRV_VERIFY(std::this_thread::get_id() == m_thread);
    JS_GC(m_cx);
}

bool JsRuntime::collect_idle()
{
    ZRV_VERIFY(std::this_thread::get_id() == m_thread);
    for (JsRuntime* r : m_engine->runtimes())
        if (r->m_in_use) return false;
    JSRuntime* rt = JS_GetRuntime(m_cx);
    if (!JS::IsIdleGCTaskNeeded(rt)) return false;
    JS::RunIdleTimeGCTask(rt);
    return true;
}

void JsRuntime::set_auto_watchdog(std::optional<Watchdog> watchdog)
{
    m_auto_watchdog = std::move(watchdog);
}

JsBatch::JsBatch(JsRuntime& runtime)
    : m_runtime(runtime)
{
    ZRV_VERIFY(std::this_thread::get_id() == runtime.m_thread);
    m_outermost = runtime.m_depth == 0 && !runtime.m_in_use;
    if (!m_outermost) return;
    // The batch is the outermost entry: the calls inside it are nested ones, which neither arm
    // the watchdog nor apply the heap cap again.
    ++runtime.m_depth;
    runtime.m_engine->note_user(runtime.m_id);
    if (runtime.m_auto_watchdog) runtime.m_auto_watchdog->arm();
    if (runtime.m_memory_limit != 0 || runtime.m_engine->heap_cap() != 0) runtime.apply_heap_cap();
    m_realm.emplace(runtime.m_cx, runtime.global());
}

Result<void> JsBatch::find(const GlobalName& name)
{
    JsRuntime& rt = m_runtime;
    ZRV_VERIFY(name.m_runtime == rt.m_id && name.m_slot < rt.m_name_keys.size());
    if (m_found && m_found_slot == name.m_slot) return {};
    JS::RootedObject global(rt.m_cx, rt.global());
    m_found = false;
    if (!JS_GetPropertyById(rt.m_cx, global, *rt.m_name_keys[name.m_slot], &*rt.m_batch_found))
        return rt.take_failure();
    m_found = true;
    m_found_slot = name.m_slot;
    return {};
}

Result<double> JsBatch::call_found(const GlobalName& name, std::span<const double> args)
{
    ZRV_TRY(find(name));
    return m_runtime.call_value_num(*m_runtime.m_batch_found, m_runtime.m_names[name.m_slot], args);
}

void JsBatch::call_each(const GlobalName& name, std::span<const uint32_t> numbers,
    const std::function<void(uint32_t, Result<void>)>& done)
{
    JsRuntime& rt = m_runtime;
    if (!m_outermost) {
        for (uint32_t n : numbers) {
            const double args[] = { static_cast<double>(n) };
            auto r = rt.call_num(name, args);
            done(n, r.is_error() ? Result<void>(r.release_error()) : Result<void>());
        }
        return;
    }
    JS::RootedValueArray<1> argv(rt.m_cx);
    JS::RootedValue rval(rt.m_cx);
    ZRV_VERIFY(name.m_runtime == rt.m_id && name.m_slot < rt.m_name_keys.size());
    JS::PersistentRootedValue& found = *rt.m_batch_found;
    // Whether the kept function may be called; found out again whenever it is looked up.
    auto is_callable = [&] { return found.isObject() && JS::IsCallable(&found.toObject()); };
    bool callable = m_found && m_found_slot == name.m_slot && is_callable();
    for (uint32_t n : numbers) {
        if (auto begun = begin_step(); begun.is_error()) {
            done(n, begun.release_error());
            continue;
        }
        Result<void> out;
        if (!m_found || m_found_slot != name.m_slot) {
            out = find(name);
            callable = out.is_ok() && is_callable();
        }
        if (out.is_ok()) {
            if (!callable) {
                out = not_a_function(rt.m_names[name.m_slot], found);
            } else {
                argv[0].setNumber(static_cast<double>(n));
                if (!JS::Call(rt.m_cx, JS::UndefinedHandleValue, found, argv, &rval))
                    out = rt.take_failure();
            }
        }
        rt.m_in_use = false;
        if (rt.pending_jobs() > 0) {
            JsEntry entry(rt);
            rt.run_jobs();
        }
        end_step(out.is_error());
        done(n, std::move(out));
    }
}

JsBatch::~JsBatch()
{
    if (!m_outermost) return;
    // Lets the found function go with the batch.
    m_runtime.m_batch_found->setUndefined();
    m_realm.reset();
    if (m_runtime.m_depth > 0) --m_runtime.m_depth;
    m_runtime.end_watchdog_span();
    m_runtime.clear_kept_objects();
}

Result<void> JsBatch::begin_step()
{
    JsRuntime& rt = m_runtime;
    if (rt.m_stop->stop_requested())
        return Error::make(ErrorKind::Limit, "JS Exception: InternalError: interrupted");
    // The batch checked the thread and counts as the entry; a stop asked for returned above.
    if (rt.m_in_use)
        return Error::make(
            ErrorKind::Internal, "JS 运行时正在执行中，不能在原生函数里重入同一个运行时");
    rt.m_in_use = true;
    return {};
}

void JsBatch::end_step(bool failed)
{
    JsRuntime& rt = m_runtime;
    if (failed && rt.m_auto_watchdog && rt.m_auto_watchdog->expired()) {
        rt.end_watchdog_span();
        rt.m_auto_watchdog->arm();
    }
}

Result<double> JsBatch::call_num(const GlobalName& name, std::span<const double> args)
{
    if (!m_outermost) return m_runtime.call_num(name, args);
    JsRuntime& rt = m_runtime;
    ZRV_TRY(begin_step());
    Result<double> result = call_found(name, args);
    rt.m_in_use = false;
    if (rt.pending_jobs() > 0) {
        JsEntry entry(rt);
        rt.run_jobs();
    }
    end_step(result.is_error());
    return result;
}

Result<std::string> JsBatch::get_global(const GlobalName& name)
{
    std::string text;
    ZRV_TRY(read_global(name, text));
    return text;
}

Result<void> JsBatch::read_global(const GlobalName& name, std::string& text)
{
    JsRuntime& rt = m_runtime;
    ZRV_VERIFY(name.m_runtime == rt.m_id && name.m_slot < rt.m_name_keys.size());
    if (!m_outermost) {
        text = ZRV_TRY(rt.get_global(rt.m_names[name.m_slot]));
        return {};
    }
    ZRV_TRY(begin_step());
    JS::RootedObject global(rt.m_cx, rt.global());
    JS::RootedValue value(rt.m_cx);
    // Reading may run script (a getter, a toJSON), so it is a step like a call.
    Result<void> out;
    if (JS_GetPropertyById(rt.m_cx, global, *rt.m_name_keys[name.m_slot], &value))
        js_value_to_text(rt.m_cx, value, text);
    else
        out = rt.take_failure();
    rt.m_in_use = false;
    end_step(out.is_error());
    return out;
}

FrameworkCompileScope::FrameworkCompileScope(JsRuntime* runtime)
    : m_runtime(runtime)
{
    if (m_runtime) ++m_runtime->m_compile_bypass;
}

FrameworkCompileScope::~FrameworkCompileScope()
{
    if (m_runtime) --m_runtime->m_compile_bypass;
}

} // namespace zrv::js
