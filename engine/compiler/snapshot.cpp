#include "engine/compiler/snapshot.h"

#include <mutex>

#include "engine/runtime/app.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::compiler {

std::optional<JsonValue> snapshot_component_data(
    std::string_view app_js, std::string_view component_js)
{
    // Files the scripts write stay in a folder of this run, gone with it; declared first so
    // the runtime's teardown still sees it.
    wxfs::wxfile::ScopedPrivateRoot files;
    auto created = runtime::MiniApp::create(375, 667);
    if (created.is_error()) return std::nullopt;
    auto app = created.release_value();
    if (app->init().is_error()) return std::nullopt;
    // Package scripts may write storage while they run: keep those writes in this runtime.
    if (const auto& storage = app->bridge().storage()) {
        std::lock_guard lock(storage->lock);
        storage->path.reset();
        storage->table.clear();
    }
    if (!app_js.empty() && app->load_module_script("app", app_js).is_error()) return std::nullopt;
    (void)app->eval("__setPendingComponentPath('custom-tab-bar')");
    auto loaded = app->load_module_script("custom-tab-bar/index", component_js);
    (void)app->eval("__setPendingComponentPath('')");
    if (loaded.is_error()) return std::nullopt;
    auto text = app->eval(
        "JSON.stringify((__createComponentInstance('custom-tab-bar', {}) || {}).data || {})");
    if (text.is_error()) return std::nullopt;
    auto parsed = json::parse(text.value());
    if (parsed.is_error()) return std::nullopt;
    return parsed.release_value();
}

} // namespace zrv::compiler
