/*
 * Runs the package's open-data scripts in a second JavaScript runtime and carries data between
 * them and the rest of the game through one OpenDataShared. The main context's natives fill its
 * inbox, tick() hands those messages to the scripts, and log lines and host calls made by the
 * scripts queue up there for the host, whose answers come back through reply(). build() works in a
 * fixed order: guards, natives, framework text, package modules, then the entry script, since each
 * stage may use what the earlier ones set up. The entry script and later calls into the context
 * run inside guarded().
 */
#include "engine/game/engine/open_data.h"

#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/natives.h"
#include "engine/game/image/image_store.h"

#include <algorithm>
#include <fmt/format.h>

#include "engine/base/file.h"
#include "engine/game/loader.h"
#include "engine/js/js_runtime.h"
#include "engine/js/mini_app_api.h"
#include "engine/js/spidermonkey.h"

namespace zrv::game {

namespace {

constexpr uint64_t kMemoryLimit = 268'435'456;
constexpr uint64_t kMaxOpenDataScriptBytes = 64ull << 20;

std::string arg(const std::vector<std::string>& args, size_t i)
{
    return i < args.size() ? args[i] : std::string();
}

// The framework text of a module; empty when the module is not built.
std::string_view module_text(std::string_view name)
{
    if (auto common = js::prelude_source(name)) return *common;
    return js::game_prelude_source(name);
}

} // namespace

Result<void> register_open_data_main(
    js::JsRuntime& runtime, std::shared_ptr<OpenDataShared> shared, bool declared)
{
    ZRV_TRY(runtime.register_fast("__game_od_open",
        [shared, declared](
            JSContext*, std::span<const JS::Value>, JS::MutableHandleValue rval) -> Result<void> {
            // The request is recorded even when the package declares no open-data folder; the
            // script learns which case it is from the returned boolean.
            shared->wanted = true;
            rval.setBoolean(declared);
            return {};
        }));
    return runtime.register_fast("__game_od_post",
        [shared](JSContext* cx, std::span<const JS::Value> args,
            JS::MutableHandleValue rval) -> Result<void> {
            rval.setUndefined();
            // A missing or non-string argument still queues one message, the empty object, so the
            // inbox keeps one entry for such a call. Only a failed UTF-8 conversion queues nothing
            // and raises the pending exception instead.
            if (args.empty() || !args[0].isString()) {
                shared->inbox.emplace_back("{}");
                return {};
            }
            // Rooted because the conversion below may allocate, and a garbage collection could
            // then move or free an unrooted string.
            JS::RootedString text(cx, args[0].toString());
            JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, text);
            if (!utf8) return js::pending_exception();
            shared->inbox.emplace_back(utf8.get());
            return {};
        });
}

Result<std::unique_ptr<OpenData>> OpenData::build(
    const Setup& setup, std::shared_ptr<OpenDataShared> shared)
{
    std::unique_ptr<OpenData> od(new OpenData());
    od->m_shared = shared;
    od->m_runtime = ZRV_TRY(js::JsRuntime::create());
    js::JsRuntime& rt = *od->m_runtime;
    {
        // Installed before any script text is evaluated, so the framework already runs under the
        // 256 MiB limit (268435456 = 256 * 1024 * 1024). Both handles are kept as members because
        // guarded() needs them at every entry.
        auto [rejections, watchdog] = rt.install_guards(setup.watchdog_ms, kMemoryLimit);
        od->m_rejections = rejections;
        od->m_watchdog = watchdog;
    }

    // The only ways out of the context.
    ZRV_TRY(
        rt.register_function("__od_log", [shared](std::vector<std::string>& args) -> std::string {
            const std::string level = arg(args, 0);
            // Plain "log" lines carry no level: ("log", "hi") becomes "[开放数据域] hi", while
            // ("error", "hi") becomes "[开放数据域][error] hi".
            const std::string tag = level == "log" ? std::string() : "[" + level + "]";
            shared->log_lines.push_back("[开放数据域]" + tag + " " + arg(args, 1));
            return "";
        }));
    std::shared_ptr<canvas::GameCanvases> canvases = setup.canvases;
    ZRV_TRY(canvas::register_natives(rt, canvases, setup.images, canvas::Domain::OpenData));
    ZRV_TRY(image::register_natives(rt, setup.images));
    // Asks the canvas set anew at each call and answers [id, width, height], so the script does
    // not work from values captured at build time. The captured pointer keeps the set alive as
    // long as this native.
    ZRV_TRY(rt.register_fast("__od_shared",
        [canvases](JSContext* cx, std::span<const JS::Value>,
            JS::MutableHandleValue rval) -> Result<void> {
            const canvas::GameCanvases::Created shared = canvases->shared_canvas();
            JS::RootedValueArray<3> items(cx);
            items[0].setNumber(double(shared.id));
            items[1].setNumber(double(shared.width));
            items[2].setNumber(double(shared.height));
            JSObject* array = JS::NewArrayObject(cx, items);
            if (!array) return js::pending_exception();
            rval.setObject(*array);
            return {};
        }));
    // Copied into the closure, because the native outlives the setup reference.
    const std::string sysinfo = setup.system_info_json;
    ZRV_TRY(rt.register_function(
        "__od_sysinfo", [sysinfo](std::vector<std::string>&) { return sysinfo; }));
    std::set<std::string> allowed;
    // "openData." is 9 characters long, so "openData.foo" is stored as "foo". Host APIs without
    // that prefix cannot be reached from this context, and __od_host answers "-1" for them.
    for (const std::string& name : setup.host_apis)
        if (name.starts_with("openData.")) allowed.insert(name.substr(9));
    ZRV_TRY(rt.register_function(
        "__od_host", [shared, allowed](std::vector<std::string>& args) -> std::string {
            const std::string api = arg(args, 0);
            if (!allowed.contains(api)) return "-1";
            // The first call gets 0 + 16777217, the next 16777218. The id is noted as pending
            // before the call is queued, and the script receives it as text to match with the
            // later reply.
            const uint32_t id = shared->next_call++ + OpenDataShared::kFirstCallId;
            shared->pending_calls.insert(id);
            auto parsed = json::parse(arg(args, 1));
            shared->host_calls.push_back(
                JsonValue { { "type", "hostCall" }, { "api", "openData." + api }, { "id", id },
                    { "args", parsed.is_ok() ? parsed.release_value() : JsonValue() } });
            return std::to_string(id);
        }));

    // Framework: the context's environment, drawing and its wx, then the module system.
    for (std::string_view name :
        { "game-opendata-env", "game-image", "game-canvas", "game-opendata-wx" }) {
        const std::string_view text = module_text(name);
        // These modules are optional: an empty text is passed over. The two in the next loop are
        // required, and a missing one ends the build with an error.
        if (text.empty()) continue;
        ZRV_TRY(rt.eval_resident(text));
    }
    for (std::string_view name : { "api-alias", "module" }) {
        const std::string_view text = module_text(name);
        if (text.empty())
            return Error::make(ErrorKind::Internal, fmt::format("缺 {} 前置代码", name));
        ZRV_TRY(rt.eval_resident(text));
    }

    // The package's open-data scripts, as modules of this context.
    std::vector<loader::Module> modules;
    loader::collect(setup.root, setup.root / setup.folder, modules);
    // Sorted by path so that modules are defined in the same order whatever order the collection
    // returned.
    std::sort(modules.begin(), modules.end(),
        [](const loader::Module& a, const loader::Module& b) { return a.path < b.path; });
    for (const loader::Module& m : modules) {
        std::string source;
        // A read failure does not return from here: its message takes the place of the source and
        // goes through define_module like any script text.
        if (auto bytes = read_file_bytes(m.path, kMaxOpenDataScriptBytes); bytes.is_ok())
            source.assign(bytes.value().begin(), bytes.value().end());
        else
            source = m.path.string() + ": " + bytes.error().message;
        // Keys are relative to the package root, not to the open-data folder, and use forward
        // slashes: root/open/index.js becomes "open/index.js".
        const std::string key = std::filesystem::relative(m.path, setup.root).generic_string();
        // Compiled on its own as the factory's body: a script cannot close it and run outside.
        ZRV_TRY(rt.define_module(key, source));
    }

    std::string folder = setup.folder;
    // The entry name has to be spelled like the module keys: "open/" is cut to "open" and gives
    // "open/index.js", not "open//index.js".
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    // A failing entry script only leaves a log line; the context is still returned and can be
    // ticked. Its jobs are pumped while the watchdog is armed, so promise callbacks count against
    // the same budget.
    od->guarded([&] {
        auto r = rt.eval(fmt::format("__require('', {})", json::quoted(folder + "/index.js")));
        rt.pump_jobs();
        if (r.is_error()) shared->log_lines.push_back("[开放数据域][error] " + r.error().message);
    });
    return od;
}

OpenData::~OpenData() = default;

// Gives one entry into the context its own watchdog period. The callable's return value is
// ignored, so callers pass errors out through captured variables. Rejections are flushed last,
// which covers those raised by jobs the callable pumped.
template <typename Call> void OpenData::guarded(Call&& call)
{
    m_watchdog.arm();
    call();
    m_watchdog.disarm();
    m_runtime->flush_rejections(m_rejections);
}

void OpenData::tick(double now_ms, bool animate)
{
    // Emptied before any script runs; a message that arrives after this point waits for the next
    // tick.
    std::vector<std::string> inbox = std::exchange(m_shared->inbox, {});
    std::vector<std::string> errors;
    guarded([&] {
        for (const std::string& message : inbox) {
            const std::string args[] = { message, std::string() };
            // An error in one message does not keep the following ones, or the tick itself, from
            // running.
            if (auto r = m_runtime->call_function("__odMessage", args); r.is_error())
                errors.push_back(r.error().message);
        }
        auto r = m_runtime->eval(
            fmt::format("__odTick({}, {})", json::float_text(now_ms), animate ? "true" : "false"));
        if (r.is_ok()) {
            std::string_view text = r.value();
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
                text.remove_prefix(1);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
                text.remove_suffix(1);
            // Everything except "0" asks for frames, an empty answer included; the trimming makes
            // " 0\n" count as "0". When the tick fails, the previous value stays.
            m_shared->wants_frames = text != "0";
        } else {
            errors.push_back(r.error().message);
        }
        m_runtime->pump_jobs();
    });
    // Added after the guarded call, so these lines follow whatever the scripts logged during the
    // tick.
    for (const std::string& e : errors)
        m_shared->log_lines.push_back("[开放数据域][error] " + e);
}

void OpenData::reply(uint32_t id, bool ok, std::string_view result_json)
{
    guarded([&] {
        // The result is passed as a quoted string literal, so its content reaches the context as
        // data and is not read as script.
        auto r = m_runtime->eval(fmt::format(
            "__odReply({}, {}, {})", id, ok ? "true" : "false", json::quoted(result_json)));
        m_runtime->pump_jobs();
        if (r.is_error()) m_shared->log_lines.push_back("[开放数据域][error] " + r.error().message);
    });
}

void OpenData::image_done(std::string_view id, std::string_view result_json)
{
    // The call's own result is dropped and leaves no log line here, unlike in reply(); guarded()
    // still flushes the rejections.
    guarded([&] { (void)m_runtime->call_str2("__gameImageDone", id, result_json); });
}

uint64_t OpenData::heap_bytes() const
{
    return m_runtime->memory_used().memory_used_size;
}

} // namespace zrv::game
