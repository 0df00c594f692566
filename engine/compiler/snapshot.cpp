/*
 * Runs package scripts in a newly created MiniApp and hands back the data they leave behind as
 * parsed JSON. Both entry points follow one path: private file root, runtime creation and init,
 * emptied storage, scripts, then a final eval whose text goes through json::parse. The component
 * path gives up at the first script that fails to load. The page path drops ordinary script errors
 * and carries on, but stops running steps once the time shared by the whole page is spent.
 */
#include "engine/compiler/snapshot.h"

#include <mutex>

#include "engine/js/bridge.h"
#include "engine/js/guards.h"
#include "engine/js/js_runtime.h"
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
        // Path and table change under one lock. Emptying the table means the scripts start with no
        // stored entries.
        std::lock_guard lock(storage->lock);
        storage->path.reset();
        storage->table.clear();
    }
    // An empty app script counts as absent, not as a failure. One that fails to load ends the
    // snapshot before the component's script runs.
    if (!app_js.empty() && app->load_module_script("app", app_js).is_error()) return std::nullopt;
    (void)app->eval("__setPendingComponentPath('custom-tab-bar')");
    // The result is checked only after the pending path is set back to empty, so the reset happens
    // on failure too.
    auto loaded = app->load_module_script("custom-tab-bar/index", component_js);
    (void)app->eval("__setPendingComponentPath('')");
    if (loaded.is_error()) return std::nullopt;
    // A missing instance or missing data becomes {}, so a component without data yields an empty
    // object, while a script that throws here yields no value.
    auto text = app->eval(
        "JSON.stringify((__createComponentInstance('custom-tab-bar', {}) || {}).data || {})");
    if (text.is_error()) return std::nullopt;
    auto parsed = json::parse(text.value());
    if (parsed.is_error()) return std::nullopt;
    return parsed.release_value();
}

} // namespace zrv::compiler

namespace zrv::compiler {

namespace {

using Clock = std::chrono::steady_clock;

// Tells a watchdog stop from an ordinary script error by the message text. The match is a
// substring, so text before or after it does no harm, but a different wording would make a timeout
// count as an ordinary error.
bool interrupted(const Error& error)
{
    return error.message.find("InternalError: interrupted") != std::string::npos;
}

} // namespace

// The result starts as Failed with an empty object, so the early returns need not set anything.
PageSnapshot snapshot_page_data(const std::filesystem::path& package_root, std::string_view app_js,
    std::string_view page_path, std::string_view page_js)
{
    wxfs::wxfile::ScopedPrivateRoot files;
    PageSnapshot result;
    auto created = runtime::MiniApp::create(375, 667);
    if (created.is_error()) return result;
    auto app = created.release_value();
    if (app->init().is_error()) return result;
    if (const auto& storage = app->bridge().storage()) {
        std::lock_guard lock(storage->lock);
        storage->path.reset();
        storage->table.clear();
    }

    // Every step gets what is left of the page's budget; a step that finds none left, or is
    // interrupted, ends the snapshot.
    const auto deadline = Clock::now() + kPageSnapshotBudget;
    bool overran = false;
    auto arm = [&]() {
        // The cast drops fractions, so 0.6 ms left becomes 0 and counts as overrun. If the first
        // step takes 300 ms, the next is armed with at most 1700.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            overran = true;
            return false;
        }
        // The lock ends with this lambda, before the step itself runs.
        js::RuntimeLock lock(*app->shared_runtime());
        lock.runtime().install_mini_guards(uint64_t(left.count()), 0);
        return true;
    };
    // Once `overran` is set, the remaining steps do nothing.
    auto step = [&](auto&& run) {
        if (overran || !arm()) return;
        auto r = run();
        if (r.is_error() && interrupted(r.error())) overran = true;
    };

    size_t count = 0;
    step([&] { return app->register_modules_recursive(package_root, package_root, count); });
    if (!app_js.empty()) {
        step([&] { return app->load_module_script("app", app_js); });
        step([&] {
            return app->eval(
                "if (typeof __app!=='undefined' && __app && __app.onLaunch) __app.onLaunch({})");
        });
    }
    if (!page_js.empty()) {
        step([&] { return app->load_module_script(page_path, page_js); });
        // The hooks are separate evals, so one that throws does not keep the next from running.
        for (const char* hook :
            { "if (__currentPage && __currentPage.onLoad) __currentPage.onLoad({})",
                "if (__currentPage && __currentPage.onShow) __currentPage.onShow()",
                "if (__currentPage && __currentPage.onReady) __currentPage.onReady()" })
            step([&] { return app->eval(hook); });
    }
    if (overran || !arm()) {
        result.outcome = SnapshotOutcome::Overran;
        return result;
    }
    auto text = app->eval("__getPageData()");
    if (text.is_error()) {
        if (interrupted(text.error())) result.outcome = SnapshotOutcome::Overran;
        return result;
    }
    auto parsed = json::parse(text.value());
    if (parsed.is_error()) return result;
    // Set only after parsing succeeded, so Taken comes with parsed data.
    result.outcome = SnapshotOutcome::Taken;
    result.data = parsed.release_value();
    return result;
}

} // namespace zrv::compiler
