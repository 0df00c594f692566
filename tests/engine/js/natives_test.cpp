#include <gtest/gtest.h>
#include <stdexcept>

#include "engine/js/binary.h"
#include "engine/js/natives.h"
#include "tests/engine/js/js_test_support.h"

namespace zrv::js {
namespace {

using testing::err;
using testing::make_runtime;
using testing::ok;

TEST(Natives, TextNativeReceivesArgumentsAsTexts)
{
    auto rt = make_runtime();
    ASSERT_TRUE(rt->register_function("__echo", [](std::vector<std::string>& args) {
        std::string out = std::to_string(args.size());
        for (auto& a : args)
            out += "|" + a;
        return out;
    }).is_ok());
    EXPECT_EQ(ok(rt->eval("__echo()")), "0");
    EXPECT_EQ(ok(rt->eval("__echo(undefined, {a:1}, 2.5, 'é')")), "4|undefined|{\"a\":1}|2.5|é");
    EXPECT_EQ(ok(rt->eval("__echo.length")), "0");
    EXPECT_EQ(ok(rt->eval("__echo instanceof Function")), "true");
}

TEST(Natives, NestedTextNativesKeepTheirOwnArguments)
{
    // A text native whose work runs another runtime's script, which calls a text native there:
    // the inner call must not disturb the outer call's argument list.
    auto outer_rt = make_runtime();
    auto inner_rt = make_runtime();
    ASSERT_TRUE(inner_rt
                    ->register_function("__inner",
                        [](std::vector<std::string>& args) {
                            return "in(" + (args.empty() ? std::string() : args[0]) + ")";
                        })
                    .is_ok());
    JsRuntime* inner = inner_rt.get();
    ASSERT_TRUE(outer_rt
                    ->register_function("__outer",
                        [inner](std::vector<std::string>& args) {
                            std::string nested
                                = inner->eval("__inner('x', 'y', 'z')").value_or("failed");
                            std::string out = nested;
                            for (auto& a : args)
                                out += "|" + a;
                            return out;
                        })
                    .is_ok());
    EXPECT_EQ(ok(outer_rt->eval("__outer('a', 'b') + ' ' + __outer('c')")), "in(x)|a|b in(x)|c");
}

TEST(Natives, FastNativeSeesEveryArgumentUncopied)
{
    auto rt = make_runtime();
    ASSERT_TRUE(rt->register_fast("__game_gl", [](JSContext*, std::span<const JS::Value> args, JS::MutableHandleValue rval) -> Result<void> {
        double sum = 0;
        for (const JS::Value& v : args)
            sum += v.isNumber() ? v.toNumber() : 0;
        rval.setNumber(static_cast<double>(args.size()) * 1000 + sum);
        return {};
    }).is_ok());
    EXPECT_EQ(ok(rt->eval("__game_gl()")), "0");
    EXPECT_EQ(ok(rt->eval("__game_gl(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)")), "17153");
    ASSERT_TRUE(rt->register_fast("__same", [](JSContext*, std::span<const JS::Value> args, JS::MutableHandleValue rval) -> Result<void> {
        rval.set(args.empty() ? JS::UndefinedValue() : args[0]);
        return {};
    }).is_ok());
    EXPECT_EQ(ok(rt->eval("var o = {}; __same(o) === o")), "true");
}

struct FaultCase {
    const char* name;
    std::function<void()> fault;
    const char* expected;
};

TEST(Natives, FaultsBecomeJavaScriptErrors)
{
    auto rt = make_runtime();
    FaultCase cases[] = {
        { "TextPanic", [] { throw std::runtime_error("boom"); }, "InternalError|原生函数 panic：boom" },
        { "OpaquePanic", [] { throw 42; }, "InternalError|原生函数 panic：" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fault = c.fault;
        ASSERT_TRUE(rt->register_fast("__f", [fault](JSContext*, std::span<const JS::Value>, JS::MutableHandleValue) -> Result<void> {
            fault();
            return {};
        }).is_ok());
        EXPECT_EQ(ok(rt->eval("try { __f(); 'no' } catch (e) { e.name + '|' + e.message }")), c.expected);
        ASSERT_TRUE(rt->register_function("__t", [fault](std::vector<std::string>&) -> std::string {
            fault();
            return "";
        }).is_ok());
        EXPECT_EQ(ok(rt->eval("try { __t(); 'no' } catch (e) { e.name + '|' + e.message }")), c.expected);
    }
    ASSERT_TRUE(rt->register_fast("__err", [](JSContext*, std::span<const JS::Value>, JS::MutableHandleValue) -> Result<void> {
        return Error::make(ErrorKind::InvalidArgument, "bad arg");
    }).is_ok());
    EXPECT_EQ(ok(rt->eval("try { __err() } catch (e) { e.name + '|' + e.message }")), "TypeError|bad arg");
    ASSERT_TRUE(rt->register_raw("__raw", [](JSContext*, JS::CallArgs&) -> Result<void> {
        return Error::make(ErrorKind::InvalidArgument, "raw failed");
    }).is_ok());
    EXPECT_EQ(ok(rt->eval("try { __raw() } catch (e) { e.name + '|' + e.message }")), "Error|raw failed");
    ASSERT_TRUE(rt->register_raw("__throw", [](JSContext* cx, JS::CallArgs&) -> Result<void> {
        fast_fn::throw_error(cx, false, std::string("a\0b %s", 6));
        return pending_exception();
    }).is_ok());
    EXPECT_EQ(ok(rt->eval("try { __throw() } catch (e) { e.name + '|' + e.message }")), "TypeError|ab %s");
}

// Reads one argument as bytes and answers their count and sum.
Result<void> byte_summary(JSContext* cx, JS::CallArgs& args)
{
    auto summary = binary::require_bytes(cx, args, 0, "data", [](std::span<const uint8_t> bytes) {
        unsigned sum = 0;
        for (uint8_t b : bytes)
            sum += b;
        return std::to_string(bytes.size()) + ":" + std::to_string(sum);
    });
    if (summary.is_error())
        return summary.release_error();
    args.rval().setString(JS_NewStringCopyZ(cx, summary.value().c_str()));
    return {};
}

TEST(Binary, RequireBytesTakesEveryViewKindOnce)
{
    auto rt = make_runtime();
    ASSERT_TRUE(rt->register_raw("__bytes", byte_summary).is_ok());
    ASSERT_TRUE(rt->register_raw("__detach", [](JSContext* cx, JS::CallArgs& args) -> Result<void> {
        JS::RootedObject buffer(cx, &args[0].toObject());
        if (!JS::DetachArrayBuffer(cx, buffer))
            return pending_exception();
        return {};
    }).is_ok());
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    } cases[] = {
        { "ArrayBuffer", "__bytes(new Uint8Array([1,2,3]).buffer)", "3:6" },
        { "SubArray", "__bytes(new Uint8Array([1,2,3,4]).subarray(1,3))", "2:5" },
        { "DataView", "__bytes(new DataView(new Uint8Array([9,9,1,1]).buffer, 2, 2))", "2:2" },
        { "PlainObject", "__bytes({ buffer: new Uint8Array([5,6,7]).buffer, byteOffset: 1, byteLength: 2 })", "2:13" },
        { "Missing", "try { __bytes() } catch (e) { e.name + ':' + e.message }",
            "TypeError:data 必填（ArrayBuffer / TypedArray）" },
        { "Detached", "var v = new Uint8Array(4); __detach(v.buffer);"
                      "try { __bytes(v) } catch (e) { e.name + ':' + e.message }",
            "TypeError:data 应当是 ArrayBuffer / TypedArray / DataView（且未 detached）" },
        { "HugeOffset", "try { __bytes({ buffer: new ArrayBuffer(4), byteOffset: 1e300, byteLength: -5 }) } catch (e) { e.name }",
            "TypeError" },
        // A getter that answers small first and huge later is read once.
        { "ReadOnce", "var calls = 0; __bytes({ buffer: new ArrayBuffer(8), byteOffset: 0,"
                      " get byteLength() { return ++calls === 1 ? 4 : 1e12; } }) + '/' + calls",
            "4:0/1" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok(rt->eval(c.source)), c.expected);
    }
}

TEST(Binary, ArrayBufferTakesBytesAndEnforcesTheLimit)
{
    auto rt = make_runtime();
    ASSERT_TRUE(rt->register_raw("__make", [](JSContext* cx, JS::CallArgs& args) -> Result<void> {
        size_t n = static_cast<size_t>(args[0].toNumber());
        JSObject* buffer = binary::array_buffer(cx, std::vector<uint8_t>(n, 7));
        if (!buffer)
            return pending_exception();
        args.rval().setObject(*buffer);
        return {};
    }).is_ok());
    EXPECT_EQ(ok(rt->eval("var u = new Uint8Array(__make(3)); u[2] + u.length")), "10");
    EXPECT_EQ(ok(rt->eval("try { __make(268435457) } catch (e) { e.name + ':' + e.message }")),
        "RangeError:单次过桥的二进制不能超过 268435456 字节，实际 268435457");
    EXPECT_EQ(ok(rt->eval("__make(0).byteLength")), "0");
}

TEST(Binary, BytesOfCopiesUsableViewsOnly)
{
    auto rt = make_runtime();
    JSContext* cx = rt->context();
    JSAutoRealm realm(cx, rt->global());
    JS::RootedValue v(cx);
    JS::CompileOptions opts(cx);
    JS::SourceText<mozilla::Utf8Unit> src;
    const char* code = "new Uint8Array([1,2,3,4]).subarray(1)";
    ASSERT_TRUE(src.init(cx, code, std::strlen(code), JS::SourceOwnership::Borrowed));
    ASSERT_TRUE(JS::Evaluate(cx, opts, src, &v));
    auto bytes = binary::bytes_of(cx, v);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, (std::vector<uint8_t> { 2, 3, 4 }));
    const char* past = "({ buffer: new ArrayBuffer(4), byteOffset: 2, byteLength: 3 })";
    JS::SourceText<mozilla::Utf8Unit> src2;
    ASSERT_TRUE(src2.init(cx, past, std::strlen(past), JS::SourceOwnership::Borrowed));
    ASSERT_TRUE(JS::Evaluate(cx, opts, src2, &v));
    EXPECT_FALSE(binary::bytes_of(cx, v).has_value());
    auto view = binary::view(cx, v);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->offset, 2u);
    EXPECT_EQ(view->length, 3u);
}

} // namespace
} // namespace zrv::js
