#include "engine/game/loader.h"

#include "engine/base/file.h"
#include "engine/base/utf8.h"
#include "engine/game/config.h"
#include "engine/js/api_alias.h"
#include "engine/js/bridge.h"
#include "engine/js/bytecode_cache.h"
#include "engine/js/esm.h"
#include "engine/js/js_runtime.h"
#include "engine/json/json.h"
#include "engine/runtime/app.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zrv::game::loader {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text(const fs::path& path, std::string& why)
{
    auto text = read_regular_file(path);
    if (!text) {
        why = "文件打不开或不是普通文件";
        return std::nullopt;
    }
    if (!utf8::is_valid(*text)) {
        why = "不是 UTF-8 文本";
        return std::nullopt;
    }
    return text;
}

} // namespace

std::string module_name(const fs::path& root, const fs::path& file)
{
    std::string name = file.lexically_relative(root).string();
    std::replace(name.begin(), name.end(), '\\', '/');
    while (name.ends_with(".js"))
        name.resize(name.size() - 3);
    return name;
}

void collect(const fs::path& root, const fs::path& folder, std::vector<Module>& out)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        // Only real folders are walked: a link to a folder could lead out of the package or
        // back into it.
        if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec)) {
            if (folder == root && entry.path().filename() == "__plugin__") continue;
            collect(root, entry.path(), out);
        } else if (entry.is_regular_file(type_ec) && entry.path().extension() == ".js") {
            out.push_back(Module { module_name(root, entry.path()), entry.path() });
        }
    }
}

std::vector<Module> modules_of(const fs::path& root)
{
    std::vector<Module> modules;
    collect(root, root, modules);
    std::stable_sort(modules.begin(), modules.end(), [](const Module& a, const Module& b) {
        return a.name != b.name ? a.name < b.name : a.path < b.path;
    });
    return modules;
}

void guess_alias(runtime::MiniApp& app, std::string_view source)
{
    const std::string_view sources[] = { source };
    auto script = js::api_alias::guess_script(sources);
    if (!script) return;
    if (auto r = app.eval(*script); r.is_error())
        std::fprintf(stderr, "⚠ [API 别名] 按函数名认别名失败：%s\n", r.error().message.c_str());
}

Report register_modules(runtime::MiniApp& app, const fs::path& root)
{
    // Each file is compiled on its own as a factory's body, so a file cannot close its function
    // early and run the rest at registration, outside any module.
    Report report;
    for (const Module& m : modules_of(root)) {
        std::string why;
        auto source = read_text(m.path, why);
        if (!source) {
            report.errors.push_back(ModuleError { m.name, fmt::format("读不出：{}", why) });
            continue;
        }
        bool from_cache = false;
        Result<void> defined = [&] {
            js::RuntimeLock lock(*app.shared_runtime());
            return lock.runtime().define_module(m.name, js::esm::prepare(*source), &from_cache);
        }();
        if (defined.is_error()) {
            report.errors.push_back(ModuleError { m.name, defined.error().message });
            continue;
        }
        ++report.registered;
        if (from_cache) ++report.cache_hits;
    }
    return report;
}

Result<void> run_module(runtime::MiniApp& app, std::string_view name, std::string_view source)
{
    const std::string body = js::esm::prepare(source);
    js::RuntimeLock lock(*app.shared_runtime());
    js::JsRuntime& runtime = lock.runtime();
    if (body.size() < js::bytecode_cache::kThreshold || !js::bytecode_cache::enabled()) {
        ZRV_TRY(runtime.run_as_module(name, body));
        return {};
    }
    // A large entry is defined as the module register_modules made of the same file, which the
    // bytecode cache holds, and that factory runs: it is not compiled again at each start.
    ZRV_TRY(runtime.define_module(name, body));
    ZRV_TRY(runtime.eval(fmt::format(
        "__runAsModule({0}, __modules[__stripJs(__normalizePath({0}))])", json::quoted(name))));
    return {};
}

PrecompileResult precompile_package(const fs::path& root, const fs::path& data_dir)
{
    // The texts register_modules reads from the cache: only bodies that compile on their own
    // are written, as the engine thread would write them itself.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> scripts;
    std::unique_ptr<js::JsRuntime> checker;
    for (const Module& m : modules_of(root)) {
        std::string why;
        auto source = read_text(m.path, why);
        if (!source) continue;
        const std::string body = js::esm::prepare(*source);
        if (body.size() < js::bytecode_cache::kThreshold) continue;
        if (!checker) {
            auto created = js::JsRuntime::create();
            if (created.is_error()) break;
            checker = created.release_value();
        }
        if (checker->check_module_body(m.name, body).is_ok())
            scripts.push_back(js::JsRuntime::module_script(m.name, body));
    }
    const auto counts = js::bytecode_cache::precompile(scripts, data_dir / "jscache", "module");
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return PrecompileResult { counts.candidates, counts.compiled,
        static_cast<std::uint64_t>(elapsed.count()) };
}

} // namespace zrv::game::loader
