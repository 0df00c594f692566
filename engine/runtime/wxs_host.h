#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/js/mini_app_api.h"
#include "engine/json/json.h"
#include "engine/parser/expr/wxs.h"

namespace zrv::runtime {

// Runs the WXS modules of templates in a mini program's JavaScript runtime through the
// framework module "wxs": each module is defined once, then called into. Holds the runtime
// weakly, so it never keeps a dropped program alive (it then answers null). Never waits for
// the runtime lock: a render started from inside a JavaScript callback gets null and a
// warning instead of a deadlock. Installed per thread by MiniApp; that thread only.
class AppWxsHost final : public expr::WxsHost {
public:
    explicit AppWxsHost(const std::shared_ptr<js::SharedRuntime>& runtime);

    std::optional<JsonValue> call(std::string_view id, std::string_view code,
        const std::vector<std::string>& path, const std::vector<JsonValue>& args) override;
    std::optional<JsonValue> exports(std::string_view id, std::string_view code) override;

    // Defines the module when new, then calls the framework function `fn` with `args` (texts);
    // its answer, or none (runtime gone or busy, definition or call threw).
    std::optional<std::string> eval(std::string_view id, std::string_view code, std::string_view fn,
        std::span<const std::string> args);

private:
    std::weak_ptr<js::SharedRuntime> m_runtime;
    std::unordered_set<std::string> m_defined;
    std::unordered_map<std::string, JsonValue> m_exports_cache;
};

// Installs `host` as this thread's WXS host until uninstall(host); uninstalling puts back the
// host installed before it (of those installed here), so dropping the newer of two programs
// leaves the older one answering.
void install_wxs_host(std::shared_ptr<expr::WxsHost> host);
void uninstall_wxs_host(const expr::WxsHost* host);

} // namespace zrv::runtime
