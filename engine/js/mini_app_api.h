#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/forward.h"

namespace zrv::js {

// One embedded framework module: a name and its JavaScript text, both constant data of the
// library. A module with no text reads as empty.
struct Prelude {
    const char* name;
    const char* text;

    [[nodiscard]] std::string_view source() const
    {
        return text ? std::string_view(text) : std::string_view();
    }
};

// The common table (45 modules) followed by the mini-game table (25), in load order.
[[nodiscard]] std::span<const Prelude> all_sources();
[[nodiscard]] std::span<const Prelude> common_modules();
[[nodiscard]] std::span<const Prelude> game_extra_modules();
[[nodiscard]] std::vector<const Prelude*> sequence(int profile);
[[nodiscard]] bool in_profile(std::string_view name, int profile);
// For the start-up line: how many of `modules` are empty and their names; "" when none is.
[[nodiscard]] std::string empty_modules_note(std::span<const Prelude* const> modules);
[[nodiscard]] std::optional<std::string_view> prelude_source(std::string_view name);
[[nodiscard]] std::string_view game_prelude_source(std::string_view name);

// A JsRuntime shared by the logic runtime and the framework loader, behind a mutex.
struct SharedRuntime {
    std::mutex lock;
    std::unique_ptr<JsRuntime> runtime;
    // The thread holding `lock` through RuntimeLock (engine/js/bridge.h), so that a caller can
    // tell "held by this very thread" without try_lock on a mutex it owns.
    std::atomic<std::thread::id> owner {};
    // Counts every taking of `lock` through RuntimeLock: while it stands still no script has
    // run, so what was read from the runtime is still what it would answer.
    std::atomic<uint64_t> entries { 0 };
};

// Loads the framework into a program's runtime in the order its kind needs: the mini-program
// profile (0) or the mini-game profile (1), or a mini game under another platform's API
// namespace. Owned by the logic runtime; the program's thread only.
class MiniAppApi {
public:
    explicit MiniAppApi(std::shared_ptr<SharedRuntime> runtime, std::string ns = "wx");

    Result<void> init_profile(int profile);
    Result<void> init() { return init_profile(0); }
    Result<void> init_platform(std::string_view ns);

    [[nodiscard]] static std::vector<std::string_view> prelude_names();
    [[nodiscard]] static std::vector<std::string_view> prelude_names_for(int profile);

    void set_namespace(std::string ns) { m_namespace = std::move(ns); }
    [[nodiscard]] const std::string& ns() const { return m_namespace; }

private:
    Result<void> eval_module(std::string_view name, std::string_view source);

    std::shared_ptr<SharedRuntime> m_runtime;
    std::string m_namespace;
};

// Registers `__NativeFunction`: the real Function constructor, still able to compile after
// the program's own string compilation is banned. Framework modules take it into their
// closures while they load; the eval ban removes the global.
Result<void> register_framework_compiler(JsRuntime& runtime);

} // namespace zrv::js
