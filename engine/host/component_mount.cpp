#include "engine/host/component_mount.h"

#include <cstdio>

#include "engine/parser/template/component.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/runtime/app.h"

namespace zrv::host::component_mount {

std::string js_str(std::string_view text)
{
    std::string out;
    json::write_string(text, out);
    return out;
}

JsonValue fetch(runtime::MiniApp& app)
{
    auto text = app.call_function("__getRenderData");
    if (text.is_error()) return JsonValue::object();
    auto parsed = json::parse(text.value());
    return parsed.is_ok() ? parsed.release_value() : JsonValue::object();
}

namespace {

bool answered_changed(std::string_view answer)
{
    auto strip = [](char c) { return c == '"' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!answer.empty() && strip(answer.front()))
        answer.remove_prefix(1);
    while (!answer.empty() && strip(answer.back()))
        answer.remove_suffix(1);
    return answer == "1";
}

} // namespace

JsonValue render_data(runtime::MiniApp& app, const std::vector<wxml::WxmlNode>& nodes,
    const tmpl::ComponentTable& templates, bool* settled)
{
    if (settled) *settled = false;
    JsonValue data = fetch(app);
    if (templates.empty()) {
        if (settled) *settled = true;
        return data;
    }
    int changed = 0;
    while (true) {
        const auto list = tmpl::TemplateEngine::collect_components(nodes, data, templates);
        // The occurrences go over as JSON text, which the framework parses: several times
        // cheaper than compiling the same object as a script.
        const std::string occurrences[] = { "{\"list\":" + tmpl::occurrences_json(list) + "}" };
        auto answer = app.call_function("__reconcileComponents", occurrences);
        if (answer.is_error()) break;
        if (!answered_changed(answer.value())) {
            if (settled) *settled = true;
            break;
        }
        app.pump_jobs();
        data = fetch(app);
        if (++changed == kMaxRounds) {
            std::fprintf(stderr,
                "⚠️  组件对账 %d "
                "轮仍未稳定（属性来回变化？），按最后一轮的数据渲染\n",
                kMaxRounds);
            return data;
        }
    }
    // The instances' own setData calls during the rounds are already in `data`.
    if (changed > 0) (void)app.bridge().take_page_dirty();
    return data;
}

std::optional<Mounted> mount_page_components(runtime::MiniApp& app,
    const std::vector<app::using_components::ComponentSource>& components,
    const std::vector<wxml::WxmlNode>& nodes)
{
    tmpl::ComponentTable templates;
    // The framework's functions are called directly: a script spelling the same call would be
    // compiled anew on every mount.
    for (const auto& source : components) {
        const std::string path[] = { source.path };
        (void)app.call_function("__setPendingComponentPath", path);
        auto loaded = app.load_module_script(source.path, source.js);
        const std::string none[] = { std::string() };
        (void)app.call_function("__setPendingComponentPath", none);
        if (loaded.is_error()) {
            std::fprintf(stderr, "⚠️  组件 %s 的 js 执行失败: %s\n", source.tag.c_str(),
                loaded.error().message.c_str());
            continue;
        }
        const std::string tag_and_path[] = { source.tag, source.path };
        (void)app.call_function("__registerPageComponent", tag_and_path);
        if (auto parsed = wxml::parse(source.wxml); parsed.is_ok())
            templates.insert_or_assign(source.tag, parsed.release_value());
    }
    bool settled = false;
    Mounted mounted { render_data(app, nodes, templates, &settled), {} };
    if (!settled) return std::nullopt;
    for (const auto& [tag, tree] : templates)
        mounted.tags.push_back(tag);
    return mounted;
}

} // namespace zrv::host::component_mount
