#include "tests/support/engine_driver/engine_driver.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "engine/canvas/canvas.h"
#include "engine/canvas/codec/codec.h"
#include "engine/host/mini_engine.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "tests/support/page_dump/page_dump.h"

namespace zrv::engine_driver {

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Standard error of the engine during one step; only warning lines are kept, which are the
// messages the engine's behaviour decides (timings and progress lines are left out).
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        char name[] = "/tmp/zrv-driver-XXXXXX";
        m_fd = ::mkstemp(name);
        ::unlink(name);
        m_saved = ::dup(2);
        ::dup2(m_fd, 2);
    }
    ~StderrCapture() { finish(); }
    std::vector<std::string> finish()
    {
        std::vector<std::string> lines;
        if (m_fd < 0) return lines;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        std::string text;
        ::lseek(m_fd, 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0)
            text.append(buf, size_t(n));
        ::close(m_fd);
        m_fd = -1;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("⚠")) lines.push_back(line);
        return lines;
    }

private:
    int m_fd { -1 };
    int m_saved { -1 };
};

// The first node whose id attribute is `id`.
const page_dump::Ordered* find_by_id(const page_dump::Ordered& node, const std::string& id)
{
    if (!node.is_object()) return nullptr;
    if (auto attrs = node.find("attrs"); attrs != node.end()) {
        if (auto it = attrs->find("id");
            it != attrs->end() && it->is_string() && it->get<std::string>() == id)
            return &node;
    }
    for (const char* list : { "nodes", "children" })
        if (auto children = node.find(list); children != node.end())
            for (const auto& child : *children)
                if (auto found = find_by_id(child, id)) return found;
    return nullptr;
}

void collect_texts(const page_dump::Ordered& node, std::vector<std::string>& out)
{
    if (node.is_object()) {
        if (auto it = node.find("text");
            it != node.end() && it->is_string() && !it->get<std::string>().empty())
            out.push_back(it->get<std::string>());
        // A node's attributes and styles are keyed by the page's own names: an attribute named
        // "text" is no text on the page.
        for (const auto& [key, value] : node.items())
            if ((value.is_array() || value.is_object()) && key != "attrs" && key != "layout_style"
                && key != "node_style")
                collect_texts(value, out);
    } else if (node.is_array()) {
        for (const auto& child : node)
            collect_texts(child, out);
    }
}

class Driver {
public:
    Driver(const fs::path& fixture, const fs::path& data_dir)
        : m_fixture(fixture)
        , m_data_dir(data_dir)
    {
    }

    Outcome run()
    {
        auto spec = json::parse(read_file(m_fixture / "driver.json"));
        if (spec.is_error()) return fail("driver.json: " + spec.error().message);
        m_spec = spec.release_value();
        if (!create()) return { m_out, false };
        for (const JsonValue& step : m_spec.value("steps", JsonValue::array()))
            run_step(step);
        return { m_out, m_differed };
    }

private:
    Outcome fail(std::string message) { return { "driver error: " + message + "\n", false }; }

    void line(const std::string& text)
    {
        m_out += text;
        m_out += '\n';
    }

    bool create()
    {
        std::string options_text;
        if (m_spec.contains("optionsText"))
            options_text = m_spec["optionsText"].get<std::string>();
        else if (m_spec.contains("options"))
            options_text = json::write(m_spec["options"]);
        line("== create");
        StderrCapture capture;
        auto options = host::EngineOptions::from_json(options_text);
        if (options.is_error()) {
            for (const auto& l : capture.finish())
                line("warn: " + l);
            line("options error: " + options.error().message);
            return false;
        }
        const fs::path folder = m_fixture / m_spec.value("package", std::string("package"));
        // "hostEnv" sets the switches the engine reads through its host environment (the
        // reference mode ZORV_NO_DAMAGE, the damage log), which the process environment does not.
        const JsonValue host_vars = m_spec.value("hostEnv", JsonValue::object());
        const backend::HostEnv env = backend::HostEnv::from_lookup(
            [&](std::string_view name) -> std::optional<std::string> {
                if (auto it = host_vars.find(std::string(name));
                    it != host_vars.end() && it->is_string())
                    return it->get<std::string>();
                return std::nullopt;
            });
        auto engine = host::MiniEngine::new_with_options(folder, m_data_dir,
            m_spec.value("width", 375u), m_spec.value("height", 667u), env, options.release_value(),
            m_spec.value("ratio", 2.0f));
        for (const auto& l : capture.finish())
            line("warn: " + relative(l));
        if (engine.is_error()) {
            line("create error: " + relative(engine.error().message));
            return false;
        }
        m_engine = engine.release_value();
        m_engine->use_virtual_clock();
        return true;
    }

    // Messages carry the fixture's absolute folder; the golden holds it as "<fixture>".
    std::string relative(std::string text) const
    {
        const std::string root = m_fixture.string();
        for (size_t at; (at = text.find(root)) != text.npos;)
            text.replace(at, root.size(), "<fixture>");
        return text;
    }

    std::string eval_text(const std::string& code)
    {
        auto r = m_engine->eval(code);
        return r.is_ok() ? r.value() : "<error: " + r.error().message + ">";
    }

    void tick()
    {
        m_now += 16;
        m_engine->advance_clock(m_now);
        m_engine->update_logic();
        // The window's and the tab bar's requests are the page services' to serve, which this
        // logic-only tick does not run; their answers reach the program all the same.
        (void)m_engine->serve_window_requests();
        m_engine->apply_pending_navigation();
        m_engine->render_top_page();
        m_engine->sync_host_events();
    }

    // The surface point at the centre of the element with that id.
    bool element_centre(const std::string& id, float& x, float& y)
    {
        if (!m_engine->renderer()) return false;
        const auto dump = page_dump::dump_layout(*m_engine->renderer(), false);
        const auto node = find_by_id(dump, id);
        if (!node) return false;
        const auto& r = (*node)["rect"];
        x = r[0].get<float>() + r[2].get<float>() / 2;
        y = r[1].get<float>() + r[3].get<float>() / 2 + m_engine->nav_height()
            - m_engine->scroll().offset;
        return true;
    }

    void run_step(const JsonValue& step)
    {
        const std::string what = step.value("do", "");
        line("== " + json::write(step));
        StderrCapture capture;
        bool ticked = false;
        if (what == "launch") {
            auto r = step.contains("route") ? m_engine->launch(step["route"].get<std::string>())
                                            : m_engine->launch(std::nullopt);
            if (r.is_error()) line("launch error: " + r.error().message);
        } else if (what == "tick") {
            for (int i = 0, n = step.value("n", 1); i < n; ++i)
                tick();
            ticked = true;
        } else if (what == "pump") {
            // Ticks through the frame pipeline: the bits of each tick and the last redraw kind.
            std::string bits;
            for (int i = 0, n = step.value("n", 1); i < n; ++i) {
                m_now += 16;
                char text[16];
                std::snprintf(
                    text, sizeof text, "%s0x%02x", i ? " " : "", m_engine->pump_ex(m_now));
                bits += text;
            }
            // "quiet" leaves the bits out where when a script's update lands varies by a tick.
            if (step.value("quiet", false)) bits = std::to_string(step.value("n", 1)) + " ticks";
            line("pump: " + bits + " ("
                + std::string(host::frame::label(m_engine->frame_state().damage.last_kind)) + ")");
            ticked = true;
        } else if (what == "resize") {
            const bool changed = m_engine->resize(
                step.value("width", 375u), step.value("height", 667u), step.value("ratio", 2.0f));
            line(std::string("resize: ") + (changed ? "true" : "false"));
        } else if (what == "safeArea") {
            const bool changed = m_engine->set_safe_area(host::SafeArea { step.value("top", 0.0f),
                step.value("right", 0.0f), step.value("bottom", 0.0f), step.value("left", 0.0f) });
            line(std::string("safeArea: ") + (changed ? "true" : "false"));
        } else if (what == "frame") {
            line("frame: " + std::to_string(m_engine->frame_width()) + "x"
                + std::to_string(m_engine->frame_height()) + ", "
                + std::to_string(m_engine->frame_buffer().size()) + " words");
        } else if (what == "js") {
            line("js: " + eval_text(step.value("code", "")));
        } else if (what == "back") {
            line(std::string("back: ") + (m_engine->back() ? "true" : "false"));
        } else if (what == "navigate") {
            auto r = m_engine->navigate(step.value("url", ""));
            line("navigate: " + (r.is_ok() ? std::string("ok") : r.error().message));
        } else if (what == "tab") {
            const auto& list = m_engine->config().tab_bar->list;
            const float w = float(m_engine->surface_width());
            const float x = (float(step.value("index", 0)) + 0.5f) * w / float(list.size());
            line(std::string("tab: ") + (m_engine->tap_native_tabbar(x, 10) ? "true" : "false"));
        } else if (what == "hide") {
            m_engine->on_hide();
        } else if (what == "show") {
            m_engine->on_show();
        } else if (what == "suspend") {
            line(std::string("suspend: ") + (m_engine->suspend() ? "true" : "false"));
        } else if (what == "resume") {
            const JsonValue* enter = step.contains("enter") ? &step["enter"] : nullptr;
            line(std::string("resume: ") + (m_engine->resume(enter) ? "true" : "false"));
        } else if (what == "debug") {
            m_engine->set_debug(step.value("on", true));
            for (const auto& entry : m_engine->debug().console.entries())
                line("console: " + entry);
        } else if (what == "debugAllowed") {
            m_engine->set_debug_allowed(step.value("on", true));
        } else if (what == "tree") {
            std::vector<std::string> texts;
            if (m_engine->renderer())
                collect_texts(page_dump::dump_layout(*m_engine->renderer(), false), texts);
            std::string joined;
            for (const auto& t : texts)
                joined += (joined.empty() ? "" : " | ") + t;
            line("tree: " + joined);
        } else if (what == "tap") {
            // A tap at the centre of the element with that id, or at a surface point, after one
            // frame through the pipeline: painting registers the handlers a tap hits. The
            // "tick" step lays pages out outside the pipeline and so takes away the whole-page
            // repaint a new page asks for; the frame is therefore a whole redraw.
            m_now += 16;
            m_engine->mark_structural();
            (void)m_engine->pump_ex(m_now);
            float x = step.value("x", 0.0f), y = step.value("y", 0.0f);
            bool found = !step.contains("id");
            if (!found && m_engine->renderer()) {
                const auto dump = page_dump::dump_layout(*m_engine->renderer(), false);
                if (auto node = find_by_id(dump, step["id"].get<std::string>())) {
                    const auto& r = (*node)["rect"];
                    x = r[0].get<float>() + r[2].get<float>() / 2;
                    y = r[1].get<float>() + r[3].get<float>() / 2 + m_engine->nav_height()
                        - m_engine->scroll().offset;
                    found = true;
                }
            }
            if (found)
                line("tap: " + std::to_string(m_engine->page_tap(x, y)) + " called");
            else
                line("tap: no element #" + step["id"].get<std::string>());
        } else if (what == "pointer") {
            // One finger going down, moving or up at the centre of the element with that id
            // (or a surface point), between frames, as a host's input arrives.
            float x = step.value("x", 0.0f), y = step.value("y", 0.0f);
            const std::string phase = step.value("phase", "");
            if (step.contains("id") && !element_centre(step["id"].get<std::string>(), x, y)) {
                line("pointer: no element #" + step["id"].get<std::string>());
            } else if (phase == "up") {
                m_engine->pointer_up(x, y);
            } else if (phase == "move") {
                m_engine->pointer_move(x, y);
            } else {
                m_engine->pointer_down(x, y);
            }
        } else if (what == "pixel") {
            // The colour of the last frame at a surface point (logical px), as #rrggbb.
            const auto& frame = m_engine->frame_buffer();
            const float ratio = m_spec.value("ratio", 2.0f);
            const auto px = std::uint32_t(step.value("x", 0.0f) * ratio);
            const auto py = std::uint32_t(step.value("y", 0.0f) * ratio);
            const std::uint32_t w = m_engine->frame_width();
            if (px < w && py < m_engine->frame_height() && size_t(py) * w + px < frame.size()) {
                char text[16];
                std::snprintf(text, sizeof text, "#%06x", frame[size_t(py) * w + px] & 0xFFFFFFu);
                line("pixel: " + std::string(text));
            } else {
                line("pixel: outside the frame");
            }
        } else if (what == "frames") {
            // Ticks through the frame pipeline `n` times, doing what "at" lists for a tick
            // first (scroll to a y, run js), and prints a hash of every frame: two runs that
            // must show the same pixels print the same lines, whatever each tick redrew.
            const JsonValue at = step.value("at", JsonValue::object());
            for (int i = 0, n = step.value("n", 1); i < n; ++i) {
                if (auto it = at.find(std::to_string(i)); it != at.end()) {
                    if (it->contains("scroll")) m_engine->scroll_to((*it)["scroll"].get<float>());
                    if (it->contains("js")) (void)eval_text((*it)["js"].get<std::string>());
                }
                m_now += 16;
                (void)m_engine->pump_ex(m_now);
                std::uint64_t h = 1469598103934665603ull;
                for (std::uint32_t v : m_engine->frame_buffer())
                    h = (h ^ v) * 1099511628211ull;
                char text[48];
                std::snprintf(text, sizeof text, "frame %d: %016llx", i, (unsigned long long)h);
                line(text);
            }
            ticked = true;
        } else if (what == "animTime") {
            // Pins the animation clock at `s` seconds after each animation's start (no `s`
            // lets it run again).
            if (step.contains("s"))
                m_engine->pin_animation_time(step["s"].get<float>());
            else
                m_engine->pin_animation_time(std::nullopt);
        } else if (what == "match") {
            line("match " + step.value("png", "") + ": "
                + match_png(m_fixture / step.value("png", ""), step.value("tolerance", 8),
                    step.value("share", 0.01)));
        } else if (what == "style") {
            const std::string id = step.value("id", "");
            const page_dump::Ordered* node = nullptr;
            page_dump::Ordered dump;
            if (m_engine->renderer()) {
                dump = page_dump::dump_layout(*m_engine->renderer(), true);
                node = find_by_id(dump, id);
            }
            // Only the members the step names ("color" unless it names some): node style
            // members by name, layout style members as "layout.<name>", the box as "rect" and
            // its width and height alone as "size".
            std::string text;
            if (node) {
                for (const JsonValue& key : step.value("keys", JsonValue::array({ "color" }))) {
                    std::string name = key.get<std::string>();
                    const page_dump::Ordered* style = &(*node)["node_style"];
                    if (name.starts_with("layout.")) {
                        style = &(*node)["layout_style"];
                        name = name.substr(7);
                    } else if (name == "rect") {
                        style = node;
                    } else if (name == "size") {
                        const auto& r = (*node)["rect"];
                        text += (text.empty() ? "" : " ") + name + "=["
                            + json::float_text(r[2].get<float>()) + ","
                            + json::float_text(r[3].get<float>()) + "]";
                        continue;
                    }
                    text += (text.empty() ? "" : " ") + key.get<std::string>() + "="
                        + (style->contains(name) ? (*style)[name].dump() : "?");
                }
            }
            line("style: " + (node ? text : "no element #" + id));
        } else if (what == "reply") {
            const bool ok = m_engine->host_reply(step.value("id", 0u), step.value("ok", true),
                json::write(step.value("result", JsonValue::object())));
            line(std::string("reply: ") + (ok ? "true" : "false"));
        } else if (what == "scroll") {
            if (step.contains("y")) m_engine->scroll_to(step["y"].get<float>());
            line("scroll: " + json::float_text(m_engine->scroll().offset) + " of "
                + json::float_text(m_engine->scroll().max_offset));
        } else if (what == "shots") {
            line("shots: " + std::to_string(m_engine->page_shots().size()));
        } else if (what == "viewport") {
            line("viewport: " + json::float_text(m_engine->viewport_height()));
        }
        report(ticked, capture.finish());
    }

    // The last frame against a picture of the fixture: "ok" when at most `share` of the pixels
    // differ by more than `tolerance` in some channel, else how many do and the first of them.
    std::string match_png(const fs::path& path, int tolerance, double share) const
    {
        const std::string bytes = read_file(path);
        auto picture = codec::decode(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (picture.is_error()) return "unreadable";
        const codec::Picture& p = picture.value();
        const auto& frame = m_engine->frame_buffer();
        const std::uint32_t w = m_engine->frame_width(), h = m_engine->frame_height();
        if (p.width != w || p.height != h || frame.size() != size_t(w) * h)
            return "size " + std::to_string(p.width) + "x" + std::to_string(p.height)
                + ", the frame is " + std::to_string(w) + "x" + std::to_string(h);
        size_t differ = 0;
        std::optional<size_t> first;
        for (size_t i = 0; i < frame.size(); ++i) {
            bool off = false;
            for (int c = 0; c < 3; ++c) {
                const int ours = int(frame[i] >> (16 - 8 * c) & 0xFF);
                const int theirs = int(p.rgba[4 * i + size_t(c)]);
                off = off || std::abs(ours - theirs) > tolerance;
            }
            if (!off) continue;
            ++differ;
            if (!first) first = i;
        }
        // ZRV_DRIVER_SHOTS names a folder that receives our frame of each match, for review.
        if (const char* dir = std::getenv("ZRV_DRIVER_SHOTS"))
            if (auto shot = Canvas::create(w, h); shot.is_ok()) {
                for (size_t i = 0; i < frame.size(); ++i)
                    shot.value().pixels()[i] = Color::rgba(std::uint8_t(frame[i] >> 16),
                        std::uint8_t(frame[i] >> 8), std::uint8_t(frame[i]))
                                                   .word();
                (void)shot.value().save_png((fs::path(dir)
                    / (m_fixture.filename().string() + "-" + path.filename().string()))
                                                .string());
            }
        if (double(differ) <= share * double(frame.size())) return "ok";
        char text[160];
        std::snprintf(text, sizeof text,
            "%.2f%% of pixels differ by more than %d (limit %.2f%%), first at (%zu, %zu): ours "
            "#%06x, theirs #%02x%02x%02x",
            100.0 * double(differ) / double(frame.size()), tolerance, 100.0 * share, *first % w,
            *first / w, frame[*first] & 0xFFFFFFu, p.rgba[4 * *first], p.rgba[4 * *first + 1],
            p.rgba[4 * *first + 2]);
        return text;
    }

    void report(bool ticked, const std::vector<std::string>& warnings)
    {
        std::string engine_routes;
        for (const auto& page : m_engine->pages())
            engine_routes += (engine_routes.empty() ? "" : ",") + page.route;
        const std::string js_routes
            = eval_text("__pageStack.map(function (p) { return p.route; }).join(',')");
        line("engine: " + engine_routes);
        if (js_routes != engine_routes) {
            line("script: " + js_routes);
            if (ticked) m_differed = true;
        }
        const std::string log = eval_text(
            "JSON.stringify(Array.isArray(globalThis.__log) ? globalThis.__log.splice(0) : [])");
        if (log != "[]") line("log: " + log);
        for (const auto& w : warnings)
            line("warn: " + relative(w));
        while (auto event = m_engine->poll_event())
            line("event: " + relative(*event));
    }

    fs::path m_fixture;
    fs::path m_data_dir;
    JsonValue m_spec;
    std::unique_ptr<host::MiniEngine> m_engine;
    std::string m_out;
    uint64_t m_now { 0 };
    bool m_differed { false };
};

} // namespace

Outcome run(const fs::path& fixture, const fs::path& data_dir)
{
    return Driver(fixture, data_dir).run();
}

} // namespace zrv::engine_driver
