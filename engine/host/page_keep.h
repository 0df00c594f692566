#pragma once

#include <string_view>
#include <vector>

#include <string>

namespace zrv::runtime {
class MiniApp;
}

// The script side of kept tab pages: the calls that keep the script's page instances in step
// with the engine's kept views. Engine thread.
namespace zrv::host::page_keep {

// True exactly when the script put back a kept instance of the route.
[[nodiscard]] bool switch_tab_js(
    runtime::MiniApp& app, std::string_view route, const std::vector<std::string>& tab_routes);
void drop_tab_js(runtime::MiniApp& app, std::string_view route);
void relaunch_js(runtime::MiniApp& app);

} // namespace zrv::host::page_keep
