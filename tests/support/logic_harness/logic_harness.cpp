// Runs one fixture package in a MiniApp (profile 0) frame by frame and prints, per frame, one
// JSON line of what the frame produced: timers fired in order, interface events, page scrolls,
// host requests, host events, the page flag and the console lines. The clock is pinned to
// t0 + k × 16 ms (or to t0 for every frame with "pinned"), so the output is reproducible.
//
//   logic_harness <fixture>                    prints the run
//   logic_harness --check <fixture> <golden>   compares the run with the golden file
//   logic_harness --update <fixture> <golden>  writes the golden file
//
// The fixture folder holds app.js and harness.json: {"frames": n, "pinned": bool,
// "env": {name: value}}. The folder's parent holds timers.js, defined as the module
// "harness/timers" (a stand-in for the framework's timer module).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/base/log.h"
#include "engine/json/json.h"
#include "engine/runtime/app.h"
#include "tests/support/logic_harness/engine_driver.h"

namespace {

using zrv::JsonValue;
using namespace zrv;
namespace fs = std::filesystem;
namespace be = zrv::js::bridge_event;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

JsonValue ui_json(const runtime::UiEvent& event)
{
    JsonValue v = JsonValue::object();
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, be::ShowToast>) {
                v["kind"] = "ShowToast";
                v["title"] = e.title;
                v["icon"] = e.icon;
                v["image"] = e.image;
                v["duration"] = e.duration_ms;
                v["mask"] = e.mask;
            } else if constexpr (std::is_same_v<E, be::HideToast>) {
                v["kind"] = "HideToast";
                v["no_conflict"] = e.no_conflict;
            } else if constexpr (std::is_same_v<E, be::ShowLoading>) {
                v["kind"] = "ShowLoading";
                v["title"] = e.title;
                v["mask"] = e.mask;
            } else if constexpr (std::is_same_v<E, be::HideLoading>) {
                v["kind"] = "HideLoading";
                v["no_conflict"] = e.no_conflict;
            } else if constexpr (std::is_same_v<E, be::ShowModal>) {
                v["kind"] = "ShowModal";
                v["title"] = e.title;
                v["content"] = e.content;
                v["show_cancel"] = e.show_cancel;
                v["cancel_text"] = e.cancel_text;
                v["confirm_text"] = e.confirm_text;
                v["cancel_color"] = e.cancel_color;
                v["confirm_color"] = e.confirm_color;
            } else if constexpr (std::is_same_v<E, runtime::HideModal>) {
                v["kind"] = "HideModal";
            } else if constexpr (std::is_same_v<E, be::StartPullDownRefresh>) {
                v["kind"] = "StartPullDownRefresh";
            } else {
                v["kind"] = "StopPullDownRefresh";
            }
        },
        event);
    return v;
}

JsonValue eval_json(runtime::MiniApp& app, const std::string& source)
{
    auto r = app.eval(source);
    if (r.is_error()) return JsonValue("<error: " + r.error().message + ">");
    auto v = json::parse(r.value());
    return v.is_ok() ? v.release_value() : JsonValue(r.value());
}

void print_line(const JsonValue& value)
{
    std::string text = json::write(value);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int run(const fs::path& fixture)
{
    auto config = json::parse(read_file(fixture / "harness.json"));
    if (config.is_error() || !config.value().is_object()) {
        std::printf("harness.json unreadable\n");
        return 2;
    }
    const JsonValue& cfg = config.value();
    if (cfg.contains("steps")) return harness::run_engine_steps(fixture);
    int frames = cfg.value("frames", 4);
    bool pinned = cfg.value("pinned", false);

    auto created = runtime::MiniApp::create(375, 667);
    if (created.is_error()) {
        std::printf("create failed: %s\n", created.error().message.c_str());
        return 1;
    }
    auto app = created.release_value();
    if (auto r = app->init_profile(0); r.is_error()) {
        std::printf("init failed: %s\n", r.error().message.c_str());
        return 1;
    }
    if (auto r
        = app->define_module("harness/timers", read_file(fixture.parent_path() / "timers.js"));
        r.is_error())
        std::printf("timers.js: %s\n", r.error().message.c_str());

    size_t count = 0;
    auto registered = app->register_modules_recursive(fixture, fixture, count);
    JsonValue reg = { { "registered", count },
        { "modules",
            eval_json(*app,
                "JSON.stringify(Object.keys(__modules).filter(function (k) { return k !== "
                "'harness/timers'; }).sort())") } };
    if (registered.is_error()) reg["error"] = registered.error().message;
    print_line(reg);

    if (auto r = app->load_module_script("app", read_file(fixture / "app.js")); r.is_error())
        std::printf("%s\n", r.error().message.c_str());
    // Watch the timers the runtime fires, whoever defined __trigger_timer.
    (void)app->eval("var __harness_fired = []; (function (g) { var t = g.__trigger_timer;"
                    " g.__trigger_timer = function (id) { __harness_fired.push(id); return t(id); "
                    "}; })(globalThis);");

    runtime::Instant t0 = runtime::Clock::now();
    for (int k = 0; k < frames; ++k) {
        app->set_clock(pinned ? t0 : t0 + std::chrono::milliseconds(16 * k));
        auto updated = app->update();
        JsonValue line = JsonValue::object();
        line["frame"] = k;
        line["fired"] = eval_json(*app, "JSON.stringify(__harness_fired.splice(0))");
        if (updated.is_error()) line["error"] = updated.error().message;
        JsonValue ui = JsonValue::array();
        for (const auto& e : app->take_ui_events())
            ui.push_back(ui_json(e));
        if (!ui.empty()) line["ui"] = ui;
        JsonValue scrolls = JsonValue::array();
        for (auto& s : app->take_page_scrolls())
            scrolls.push_back(std::move(s));
        if (!scrolls.empty()) line["scrolls"] = scrolls;
        JsonValue requests = JsonValue::array();
        for (const auto& r : app->host_requests())
            requests.push_back({ { "kind", r.kind }, { "value", r.value } });
        if (!requests.empty()) line["host_requests"] = requests;
        if (app->has_pending_host_work()) line["pending_host_work"] = true;
        for (const auto& r : std::vector<runtime::HostRequest>(app->host_requests()))
            (void)app->take_host_requests(r.kind);
        // Long queues are summarised: their length, their ends and how many are host calls.
        auto host_events = app->bridge().take_host_events();
        if (!host_events.empty() && host_events.size() <= 8) {
            line["host_events"] = host_events;
        } else if (!host_events.empty()) {
            size_t host_calls = 0;
            for (const auto& text : host_events)
                host_calls += zrv::js::is_host_call_text(text) ? 1 : 0;
            line["host_events"] = { { "count", host_events.size() },
                { "first", host_events.front() }, { "second", host_events[1] },
                { "last", host_events.back() }, { "host_calls", host_calls } };
        }
        if (app->bridge().take_page_dirty()) line["page_dirty"] = true;
        JsonValue console = eval_json(*app, "JSON.stringify(__print_buffer.splice(0))");
        if (!console.empty()) line["console"] = console;
        if (auto due = app->next_timer_due_ms()) line["next_due"] = *due;
        print_line(line);
    }
    return 0;
}

// The start-up line names the framework modules whose subsystems are not built yet; that list
// shrinks as other subsystems land and says nothing about the fixture, so goldens leave it out.
std::string without_empty_modules_note(std::string out)
{
    const std::string marker = "段 JS 已注入（";
    size_t at = out.find(marker);
    if (at == std::string::npos) return out;
    size_t open = at + marker.size() - std::string("（").size();
    size_t end = out.find('\n', open);
    if (end == std::string::npos) return out;
    out.erase(open, end - open);
    return out;
}

// Runs the fixture with standard output and error going to one file, so status lines and
// warnings land in the order they were written.
std::string capture(const fs::path& fixture, int& status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* file = std::tmpfile();
    int saved_out = ::dup(1);
    int saved_err = ::dup(2);
    ::dup2(::fileno(file), 1);
    ::dup2(::fileno(file), 2);
    status = run(fixture);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    std::rewind(file);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;)
        out.append(buf, n);
    std::fclose(file);
    return without_empty_modules_note(out);
}

// Returns the private data folder made for the run, removed by the caller at the end.
fs::path apply_env(const fs::path& fixture)
{
    // Defaults first; a fixture may override them. Nothing has read the environment yet.
    ::setenv("ZORV_FAKE_NOW", "1700000000000", 1);
    ::setenv("ZORV_JS_WATCHDOG_MS", "300", 1);
    ::setenv("ZORV_NO_JS_CACHE", "1", 1);
    char data_dir[] = "/tmp/zorv-logic-harness-XXXXXX";
    fs::path made;
    if (::mkdtemp(data_dir)) {
        ::setenv("ZORV_DATA_DIR", data_dir, 1);
        made = data_dir;
    }
    auto config = json::parse(read_file(fixture / "harness.json"));
    if (config.is_ok() && config.value().contains("env") && config.value()["env"].is_object()) {
        for (const auto& [name, value] : config.value()["env"].items())
            if (value.is_string()) ::setenv(name.c_str(), value.get<std::string>().c_str(), 1);
    }
    return made;
}

struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit()
    {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // The runtime's start-up chatter and the lines scripts print while they load belong in
    // the transcript: the log sink is asked for them.
    zrv::log::set_verbose(true);
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--check" || mode == "--update") {
        if (argc != 4) {
            std::fprintf(stderr, "usage: logic_harness %s <fixture> <golden>\n", mode.c_str());
            return 2;
        }
        fs::path fixture = argv[2];
        RemoveOnExit data { apply_env(fixture) };
        int status = 0;
        std::string out = capture(fixture, status);
        if (mode == "--update") {
            std::ofstream(argv[3], std::ios::binary) << out;
            return status;
        }
        std::string golden = read_file(argv[3]);
        if (out == golden) return status;
        std::fprintf(stderr, "output differs from %s\n--- got ---\n%s--- want ---\n%s", argv[3],
            out.c_str(), golden.c_str());
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: logic_harness [--check|--update] <fixture> [<golden>]\n");
        return 2;
    }
    RemoveOnExit data { apply_env(argv[1]) };
    return run(argv[1]);
}
