#include "engine/js/natives.h"

#include <atomic>
#include <deque>
#include <exception>
#include <vector>

#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"

#include <js/shadow/Object.h>

namespace zrv::js {

namespace {

enum class HolderKind : int32_t { Text = 0, Raw = 1 };

// Holders own the callable of a text or raw native and die with its function object.
void finalize_holder(JS::GCContext*, JSObject* obj)
{
    JS::Value ptr = JS::GetReservedSlot(obj, 0);
    if (ptr.isUndefined()) return;
    auto kind = static_cast<HolderKind>(JS::GetReservedSlot(obj, 1).toInt32());
    if (kind == HolderKind::Text)
        delete static_cast<TextNative*>(ptr.toPrivate());
    else
        delete static_cast<RawNative*>(ptr.toPrivate());
}

const JSClassOps kHolderOps = { .finalize = finalize_holder };
const JSClass kHolderClass
    = { "NativeHolder", JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE, &kHolderOps };

template <typename T> T* callable_of(const JS::CallArgs& args)
{
    const JS::Value& holder = ::js::GetFunctionNativeReserved(&args.callee(), 0);
    return static_cast<T*>(JS::GetReservedSlot(&holder.toObject(), 0).toPrivate());
}

bool panic(JSContext* cx, std::string_view what)
{
    return fast_fn::throw_error(cx, true, std::string("原生函数 panic：") + std::string(what));
}

// Argument lists for text natives, one per nesting level (a native may run code that calls
// another), kept between calls so that a call allocates no list. The texts themselves go when
// the call ends. Runtime's thread only.
class TextArgPool {
public:
    class Lease {
    public:
        explicit Lease(TextArgPool& pool)
            : m_pool(pool)
        {
            if (pool.m_depth == pool.m_lists.size()) pool.m_lists.emplace_back();
            m_list = &pool.m_lists[pool.m_depth++];
        }
        ~Lease()
        {
            m_list->clear();
            --m_pool.m_depth;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        std::vector<std::string>& list() { return *m_list; }

    private:
        TextArgPool& m_pool;
        std::vector<std::string>* m_list;
    };

private:
    // A deque, so that lists already leased keep their addresses when a deeper level is added.
    std::deque<std::vector<std::string>> m_lists;
    size_t m_depth { 0 };
};

thread_local TextArgPool t_text_args;

bool text_trampoline(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    try {
        TextArgPool::Lease lease(t_text_args);
        std::vector<std::string>& texts = lease.list();
        texts.resize(args.length());
        for (unsigned i = 0; i < args.length(); ++i)
            texts[i] = js_value_to_string(cx, args[i]);
        std::string out = (*callable_of<TextNative>(args))(texts);
        JSString* s = utf8_to_string(cx, out);
        if (!s) return false;
        args.rval().setString(s);
        return true;
    } catch (const std::exception& e) {
        return panic(cx, e.what());
    } catch (...) {
        return panic(cx, "");
    }
}

bool raw_trampoline(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    try {
        Result<void> r = (*callable_of<RawNative>(args))(cx, args);
        if (r.is_ok()) return true;
        if (JS_IsExceptionPending(cx)) return false;
        return fast_fn::throw_typed(cx, JSEXN_ERR, r.error().message);
    } catch (const std::exception& e) {
        return panic(cx, e.what());
    } catch (...) {
        return panic(cx, "");
    }
}

// Whether a function's first reserved slot can be read in place, right after the function's
// own fixed slots (SpiderMonkey 102's layout). Checked on the first function made; when the
// layout differs, every read goes through the library call instead.
constexpr size_t kFirstReservedSlot = 4;
std::atomic<int> s_inline_slot { -1 };

const JS::Value& reserved_slot(JSObject* fn)
{
    // Fast path: the slot read in place, once the layout is known to match.
    if (s_inline_slot.load(std::memory_order_relaxed) == 1)
        return reinterpret_cast<JS::shadow::Object*>(fn)->fixedSlots()[kFirstReservedSlot];
    // Core path.
    return ::js::GetFunctionNativeReserved(fn, 0);
}

void check_inline_slot(JSObject* fn)
{
    if (s_inline_slot.load() != -1) return;
    const JS::Value& official = ::js::GetFunctionNativeReserved(fn, 0);
    const JS::Value& in_place
        = reinterpret_cast<JS::shadow::Object*>(fn)->fixedSlots()[kFirstReservedSlot];
    s_inline_slot.store(&official == &in_place ? 1 : 0);
}

// The record's address lives in the function's reserved slot as a private value: one read
// and no conversion on the hottest path of the natives.
bool fast_trampoline(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto* native = static_cast<FastNative*>(reserved_slot(&args.callee()).toPrivate());
    try {
        std::span<const JS::Value> borrowed(args.array(), args.length());
        Result<void> r = (*native)(cx, borrowed, args.rval());
        if (r.is_ok()) return true;
        if (JS_IsExceptionPending(cx)) return false;
        return fast_fn::throw_error(cx, false, r.error().message);
    } catch (const std::exception& e) {
        return panic(cx, e.what());
    } catch (...) {
        return panic(cx, "");
    }
}

} // namespace

namespace fast_fn {

bool throw_typed(JSContext* cx, JSExnType type, std::string_view message)
{
    std::string clean;
    clean.reserve(message.size());
    for (char c : message)
        if (c != '\0') clean.push_back(c);
    JS::RootedString text(cx, utf8_to_string(cx, clean));
    JS::RootedString file(cx, JS_GetEmptyString(cx));
    JS::RootedObject stack(cx);
    if (!text || !JS::CaptureCurrentStack(cx, &stack)) return false;
    JS::RootedValue error(cx);
    JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
    if (!JS::CreateError(cx, type, stack, file, 0, 0, nullptr, text, cause, &error)) return false;
    JS_SetPendingException(cx, error);
    return false;
}

bool throw_error(JSContext* cx, bool internal, std::string_view message)
{
    return throw_typed(cx, internal ? JSEXN_INTERNALERR : JSEXN_TYPEERR, message);
}

} // namespace fast_fn

JSFunction* FastFns::make(JSContext* cx, FastNative callable)
{
    m_records.push_back(std::make_unique<FastNative>(std::move(callable)));
    auto address = reinterpret_cast<uintptr_t>(m_records.back().get());
    JSFunction* fn = ::js::NewFunctionWithReserved(cx, fast_trampoline, 0, 0, nullptr);
    if (!fn) return nullptr;
    ::js::SetFunctionNativeReserved(
        JS_GetFunctionObject(fn), 0, JS::PrivateValue(reinterpret_cast<void*>(address)));
    check_inline_slot(JS_GetFunctionObject(fn));
    return fn;
}

Result<void> JsRuntime::define_global_function(std::string_view name, JS::HandleObject fn)
{
    JS::RootedObject global(m_cx, this->global());
    JS::RootedString key(m_cx, utf8_to_string(m_cx, name));
    JS::RootedId id(m_cx);
    if (!key || !JS_StringToId(m_cx, key, &id)) return take_failure();
    JS::RootedValue value(m_cx, JS::ObjectValue(*fn));
    if (!JS_DefinePropertyById(m_cx, global, id, value, JSPROP_ENUMERATE)) return take_failure();
    return {};
}

namespace {

template <typename T>
JSObject* make_holder_function(JSContext* cx, JSNative trampoline, HolderKind kind, T&& callable,
    const char* name, unsigned flags = 0)
{
    JS::RootedObject holder(cx, JS_NewObject(cx, &kHolderClass));
    if (!holder) return nullptr;
    JS_SetReservedSlot(holder, 1, JS::Int32Value(static_cast<int32_t>(kind)));
    JS_SetReservedSlot(holder, 0, JS::PrivateValue(new std::decay_t<T>(std::forward<T>(callable))));
    JSFunction* fn = ::js::NewFunctionWithReserved(cx, trampoline, 0, flags, name);
    if (!fn) return nullptr;
    JSObject* obj = JS_GetFunctionObject(fn);
    ::js::SetFunctionNativeReserved(obj, 0, JS::ObjectValue(*holder));
    return obj;
}

} // namespace

Result<void> JsRuntime::register_function(std::string_view name, TextNative native)
{
    ZRV_TRY(mark_in_use());
    JSAutoRealm realm(m_cx, global());
    std::string cname(name);
    JS::RootedObject fn(m_cx,
        make_holder_function(
            m_cx, text_trampoline, HolderKind::Text, std::move(native), cname.c_str()));
    Result<void> out = fn ? define_global_function(name, fn) : Result<void>(take_failure());
    clear_in_use();
    return out;
}

Result<void> JsRuntime::register_raw(
    std::string_view name, RawNative native, Constructible constructible)
{
    ZRV_TRY(mark_in_use());
    JSAutoRealm realm(m_cx, global());
    std::string cname(name);
    JS::RootedObject fn(m_cx,
        make_holder_function(m_cx, raw_trampoline, HolderKind::Raw, std::move(native),
            cname.c_str(), constructible == Constructible::Yes ? JSFUN_CONSTRUCTOR : 0u));
    Result<void> out = fn ? define_global_function(name, fn) : Result<void>(take_failure());
    clear_in_use();
    return out;
}

Result<void> JsRuntime::register_fast(std::string_view name, FastNative native)
{
    ZRV_TRY(mark_in_use());
    JSAutoRealm realm(m_cx, global());
    JSFunction* made = m_fast_fns.make(m_cx, std::move(native));
    JS::RootedObject fn(m_cx, made ? JS_GetFunctionObject(made) : nullptr);
    Result<void> out = fn ? define_global_function(name, fn) : Result<void>(take_failure());
    clear_in_use();
    return out;
}

} // namespace zrv::js
