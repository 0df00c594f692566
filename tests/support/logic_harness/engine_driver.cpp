/*
 * Replays the scripted steps of a fixture against a MiniApp and prints a JSON value for each step
 * with what the page then shows. The entry point reads the fixture, creates the app and feeds the
 * steps in order to a driver, which keeps the app, a simulated clock and the parsed templates of
 * each route for the whole run. A step acts on the app mostly through script calls, lets some
 * frames pass, then gathers the route, page stack, data, markup, events and log. Steps build on
 * the state left by earlier ones, so their order in the fixture matters.
 */
#include "tests/support/logic_harness/engine_driver.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/json/json.h"
#include "engine/package/assets.h"
#include "engine/package/builtin_components.h"
#include "engine/package/using_components.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/wxml/serialize.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/runtime/app.h"

namespace zrv::harness {

namespace {

namespace fs = std::filesystem;

// Bounds the passes that report a change; two components that keep changing each other's
// properties would otherwise loop forever.
constexpr int kMaxReconcileRounds = 8;

// A file that cannot be opened gives an empty string, not an error, so callers see a missing
// script as empty text.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Quotes text as a JSON string so that it can be spliced into script source as a literal; a quote
// or backslash in a route then cannot end the literal early.
std::string js_str(std::string_view text)
{
    std::string out;
    json::write_string(text, out);
    return out;
}

void print_json(const JsonValue& value)
{
    std::string text = json::write(value);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// One loaded page: its expanded template and the templates of its components.
struct PageView {
    tmpl::NodeVec nodes;
    // Keyed by the tag, not by the component's path. A tag whose markup failed to parse has no
    // entry.
    tmpl::ComponentTable components;
};

// Time is read from the real clock once, at construction, and then moves only in frames(), 16 ms a
// frame, so the app's time depends on the frame counts in the steps and not on the speed of the
// machine.
class Driver {
public:
    Driver(fs::path root, std::unique_ptr<runtime::MiniApp> app)
        : m_root(std::move(root))
        , m_app(std::move(app))
    {
        m_now = runtime::Clock::now();
        m_app->set_clock(m_now);
    }

    // Three outcomes share the return value: the parsed JSON, the raw text as a string when it
    // does not parse, or an "<error: ...>" string. A script that returns {"a":1} as text gives an
    // object; one that returns hello gives the string "hello".
    JsonValue eval_json(const std::string& source)
    {
        auto r = m_app->eval(source);
        if (r.is_error()) return JsonValue("<error: " + r.error().message + ">");
        auto v = json::parse(r.value());
        return v.is_ok() ? v.release_value() : JsonValue(r.value());
    }

    std::string eval_text(const std::string& source)
    {
        auto r = m_app->eval(source);
        return r.is_ok() ? r.value() : "<error: " + r.error().message + ">";
    }

    void launch()
    {
        auto app_json = json::parse(read_file(m_root / "app.json"));
        // An app.json that does not parse leaves the empty object in place, and tab_routes() then
        // finds no tabs.
        if (app_json.is_ok()) m_app_json = app_json.release_value();
        size_t count = 0;
        (void)m_app->register_modules_recursive(m_root, m_root, count);
        // An error in app.js is printed and the launch goes on to the tab bar and start().
        if (auto r = m_app->load_module_script("app", read_file(m_root / "app.js")); r.is_error())
            std::printf("%s\n", r.error().message.c_str());
        // The component path is pending only while the tab bar's script runs; it is cleared before
        // the mount so that no later script runs under it.
        if (fs::exists(m_root / "custom-tab-bar/index.js")) {
            (void)m_app->eval("__setPendingComponentPath('custom-tab-bar')");
            (void)m_app->load_module_script(
                "custom-tab-bar/index", read_file(m_root / "custom-tab-bar/index.js"));
            (void)m_app->eval("__setPendingComponentPath('')");
            (void)m_app->eval("__mountCustomTabBar()");
        }
        (void)m_app->start();
    }

    // Keeps the order of app.json and skips entries without a string pagePath.
    std::vector<std::string> tab_routes() const
    {
        std::vector<std::string> routes;
        if (m_app_json.contains("tabBar") && m_app_json["tabBar"].contains("list"))
            for (const auto& item : m_app_json["tabBar"]["list"])
                if (item.contains("pagePath") && item["pagePath"].is_string())
                    routes.push_back(item["pagePath"].get<std::string>());
        return routes;
    }

    // Loads a page script and its components, renders it once and runs its first hooks.
    void open(const std::string& url)
    {
        auto [route, query] = split_url(url);
        // The script maps the page object to 'y' or an empty string, so the first open, with no
        // current page, sends no onHide. It has to come before load_page(), while the page being
        // left is still the current one.
        if (!eval_text("__currentPage ? 'y' : ''").empty())
            (void)m_app->eval("__dispatchPage('onHide')");
        load_page(route);
        (void)m_app->eval("__dispatchPage('onLoad', " + json::write(query) + ")");
        (void)m_app->eval("__dispatchPage('onShow')");
        (void)m_app->eval("__dispatchPage('onReady')");
    }

    void load_page(const std::string& route)
    {
        (void)m_app->eval("__setPendingRoute(" + js_str(route) + ")");
        // A failure does not stop the load: a script error is printed, and markup that cannot be
        // expanded or parsed leaves an empty node list.
        if (auto r = m_app->load_module_script(route, read_file(m_root / (route + ".js")));
            r.is_error())
            std::printf("%s\n", r.error().message.c_str());
        PageView view;
        auto expanded = wxml::wxml_file::read_expanded(m_root, m_root / (route + ".wxml"));
        if (expanded.is_ok()) {
            auto nodes = wxml::parse(expanded.value());
            if (nodes.is_ok()) view.nodes = nodes.release_value();
        }
        // The expanded text is passed on beside the parsed nodes because the built-in components
        // are chosen from it.
        mount_components(route, view, expanded.is_ok() ? expanded.value() : std::string());
        // The first render makes the instances, so the page's hooks already find them.
        (void)render_data(view);
        // Views are keyed by route alone, without the query, so opening a route again replaces its
        // templates.
        m_views[route] = std::move(view);
    }

    // Each component's script runs under its path, then the page learns the tag.
    void mount_components(const std::string& route, PageView& view, const std::string& page_wxml)
    {
        auto expand = [](const fs::path& r, const fs::path& file, std::string_view text) {
            return wxml::wxml_file::expand_source(r, file, text);
        };
        auto sources = package::using_components::load_page_components(m_root, route, expand);
        // for_page runs once, before the first push_back, so it is given only the components
        // loaded for the page itself.
        for (auto& builtin : package::builtin_components::for_page(page_wxml, sources))
            sources.push_back(std::move(builtin));
        for (auto& source : sources) {
            (void)m_app->eval("__setPendingComponentPath(" + js_str(source.path) + ")");
            auto loaded = m_app->load_module_script(source.path, source.js);
            (void)m_app->eval("__setPendingComponentPath('')");
            // The pending path is already cleared here, so skipping a failed component does not
            // leave it set. The failed one is neither registered nor given a template, while the
            // others still load.
            if (loaded.is_error()) {
                std::fprintf(stderr, "⚠️  组件 %s 的 js 执行失败: %s\n",
                    source.tag.c_str(), loaded.error().message.c_str());
                continue;
            }
            (void)m_app->eval(
                "__registerPageComponent(" + js_str(source.tag) + ", " + js_str(source.path) + ")");
            auto nodes = wxml::parse(source.wxml);
            if (nodes.is_ok()) view.components[source.tag] = nodes.release_value();
        }
    }

    // The reconciliation loop of a render: at most eight changed rounds.
    JsonValue render_data(const PageView& view)
    {
        JsonValue data = eval_json("__getRenderData()");
        if (view.components.empty()) return data;
        for (int rounds = 0;;) {
            // Occurrences are collected afresh each round, since changed data can add or remove
            // component tags.
            auto list = tmpl::TemplateEngine::collect_components(view.nodes, data, view.components);
            // The list goes over as JSON text: parsing it is far cheaper than compiling it.
            auto answer = m_app->call_str2(
                "__reconcileComponents", "{\"list\":" + tmpl::occurrences_json(list) + "}", "");
            // Only an answer of 1 counts as a change; another value or an error ends the loop with
            // the data already in hand. Otherwise queued jobs run before the data is read again,
            // so their changes are part of it.
            if (answer.is_error() || answer.value() != 1) break;
            m_app->pump_jobs();
            data = eval_json("__getRenderData()");
            // Counted after the data is refreshed: if the third pass reports no change, two rounds
            // were counted. At the eighth the loop stops with that round's data.
            if (++rounds == kMaxReconcileRounds) {
                std::fprintf(stderr,
                    "⚠️  组件对账 %d "
                    "轮仍未稳定（属性来回变化？），按最后一轮的数据渲染\n",
                    kMaxReconcileRounds);
                break;
            }
        }
        return data;
    }

    // Frames as the engine runs them: timers and queued work, then a render of the current
    // page when its data changed, which reconciles its components.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The clock moves before update(), so the first frame already sees time 16 ms later.
            m_now += std::chrono::milliseconds(16);
            m_app->set_clock(m_now);
            (void)m_app->update();
            if (!m_app->bridge().take_page_dirty()) continue;
            // Asked after update(), which may have changed the current page. A route without a
            // loaded view is not rendered.
            std::string route = eval_text("__currentPage ? __currentPage.route : ''");
            if (auto it = m_views.find(route); it != m_views.end()) (void)render_data(it->second);
        }
    }

    // An unknown action does nothing itself but still settles and reports. Absent fields take
    // defaults: {"do":"frames"} runs one frame and then two to settle, 48 ms in all.
    JsonValue step(const JsonValue& s)
    {
        const std::string what = s.value("do", "");
        JsonValue line = JsonValue::object();
        line["do"] = what;
        if (what == "launch") {
            launch();
        } else if (what == "open") {
            open(s.value("url", ""));
        } else if (what == "tap") {
            std::string owner = s.value("owner", "");
            // ownerTag overrides owner: the script walks the page's component instances in order
            // and gives the key of the first with that tag, or an empty string if there is none.
            if (s.contains("ownerTag"))
                owner = eval_text(
                    "(function (t) { var st = __compStateOf(__currentPage); for (var i = 0; i < "
                    "st.order.length; i++)"
                    " if (st.map[st.order[i]].__tag === t) return st.order[i]; return ''; })("
                    + js_str(s.value("ownerTag", "")) + ")");
            JsonValue dataset = s.value("dataset", JsonValue::object());
            JsonValue event = { { "type", "tap" },
                { "target", { { "id", s.value("id", "") }, { "dataset", dataset } } },
                { "currentTarget", { { "id", s.value("id", "") }, { "dataset", dataset } } },
                { "detail", JsonValue::object() } };
            line["handled"] = eval_json("__dispatchEvent(" + js_str(s.value("handler", "")) + ", "
                + json::write(event) + ", " + js_str(owner) + ")");
        } else if (what == "switchTab") {
            auto [route, query] = split_url(s.value("url", ""));
            JsonValue tabs = tab_routes();
            // The answer "true" means the tab's page was kept, so it is neither loaded again nor
            // sent the first hooks from here.
            bool kept = eval_text("__switchTabTo(" + js_str(route) + ", " + json::write(tabs) + ")")
                == "true";
            line["kept"] = kept;
            if (!kept) {
                load_page(route);
                (void)m_app->eval("__dispatchPage('onLoad', " + json::write(query) + ")");
                (void)m_app->eval("__dispatchPage('onShow')");
                (void)m_app->eval("__dispatchPage('onReady')");
            }
        } else if (what == "back") {
            (void)m_app->eval("__dispatchPage('onUnload')");
            (void)m_app->eval("__popPage(1, false)");
            // Taken between the pop and onShow, so the value is fixed before that hook can
            // navigate again.
            line["logicPopped"] = eval_json("__takeLogicPopped()");
            (void)m_app->eval("__dispatchPage('onShow')");
        } else if (what == "relaunch") {
            (void)m_app->eval("__reLaunchAll()");
            open(s.value("url", ""));
        } else if (what == "push") {
            line["receivers"] = eval_json("__hostDispatch(" + js_str(s.value("event", "")) + ", "
                + json::write(s.value("payload", JsonValue::object())) + ")");
        } else if (what == "eval") {
            line["result"] = eval_text(s.value("js", ""));
        } else if (what == "frames") {
            frames(s.value("n", 1));
        }
        // Lets timers and queued work started by the step show up in its report; "settle": 0
        // reports at once.
        frames(s.value("settle", 2));
        finish(line);
        return line;
    }

    void finish(JsonValue& line)
    {
        std::string route = eval_text("__currentPage ? __currentPage.route : ''");
        line["route"] = route;
        line["stack"]
            = eval_json("JSON.stringify(getCurrentPages().map(function (p) { return p.route; }))");
        // With no current page, or one without a view, the line carries no data or markup.
        if (auto it = m_views.find(route); it != m_views.end() && !route.empty()) {
            // Reconciles once more, then renders the markup from this same data, so the two fields
            // agree.
            JsonValue data = render_data(it->second);
            line["data"] = data;
            auto nodes
                = tmpl::TemplateEngine::render_root(it->second.nodes, data, it->second.components);
            line["wxml"] = wxml::serialize::to_source(nodes);
        }
        std::string version = eval_text("String(__tabBarVersion)");
        // The tab bar is reported only when its version differs from the last one seen: going from
        // "0" to "1" adds it to this line, and the next line omits it while the version stays "1".
        if (version != m_tab_version) {
            m_tab_version = version;
            line["tabBar"] = eval_json("__customTabBarData()");
        }
        // Events and log are drained after the renders above, so what those produce lands in this
        // step. splice(0) empties the log buffer, which keeps entries from showing again in the
        // next line.
        auto events = m_app->take_host_events();
        if (!events.empty()) line["host_events"] = events;
        JsonValue log = eval_json("JSON.stringify(__print_buffer.splice(0))");
        if (!log.empty()) line["log"] = log;
    }

private:
    // Turns "/pages/a?x=1&y" into the route "pages/a" and the query {"x":"1","y":""}. Only one
    // leading slash is removed, values stay as written with no percent-decoding, and a repeated
    // key keeps its last value.
    static std::pair<std::string, JsonValue> split_url(std::string url)
    {
        if (!url.empty() && url.front() == '/') url.erase(0, 1);
        JsonValue query = JsonValue::object();
        size_t q = url.find('?');
        if (q == std::string::npos) return { url, query };
        std::string rest = url.substr(q + 1);
        url.resize(q);
        std::istringstream parts(rest);
        for (std::string kv; std::getline(parts, kv, '&');) {
            size_t eq = kv.find('=');
            query[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
        }
        return { url, query };
    }

    fs::path m_root;
    std::unique_ptr<runtime::MiniApp> m_app;
    runtime::Instant m_now;
    JsonValue m_app_json = JsonValue::object();
    // Entries stay after a page is left, so going back renders from the templates parsed earlier.
    std::map<std::string, PageView> m_views;
    std::string m_tab_version = "0";
};

} // namespace

// Returns 2 for a fixture without steps, 1 when the app cannot be created or initialised, and 0
// once the steps have run. Script errors inside steps show in the output, not in the status.
int run_engine_steps(const fs::path& fixture)
{
    auto config = json::parse(read_file(fixture / "harness.json"));
    if (config.is_error() || !config.value().contains("steps")) {
        std::printf("harness.json has no steps\n");
        return 2;
    }
    fs::path root = fixture / config.value().value("package", "package");
    package::assets::set_app_root(root);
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
    if (config.value().contains("hostApis")) {
        std::vector<std::string> names;
        for (const auto& n : config.value()["hostApis"])
            if (n.is_string()) names.push_back(n.get<std::string>());
        // Done before the first step, because app.js runs only in a launch step and can then
        // already find these APIs.
        app->install_host_apis(names);
    }
    // The app moves into the driver, so the local pointer is null from here on.
    Driver driver(root, std::move(app));
    int index = 0;
    for (const auto& s : config.value()["steps"]) {
        JsonValue line = driver.step(s);
        line["step"] = index++;
        print_json(line);
    }
    package::assets::set_app_root({});
    return 0;
}

} // namespace zrv::harness
