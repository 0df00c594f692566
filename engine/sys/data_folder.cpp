#include "engine/sys/data_folder.h"

#include "engine/base/data_dir.h"
#include "engine/js/app_scope.h"

namespace zrv::sys::data_folder {

Settings raw_settings()
{
    Settings settings;
    if (auto dir = host_data_dir(); !dir.empty()) settings.data_dir = std::move(dir);
    settings.app_scope = js::app_scope_name();
    return settings;
}

void restore_settings(const Settings& settings)
{
    set_data_dir(settings.data_dir.value_or(std::filesystem::path()));
    // A stored scope is made only of safe characters already, so setting it again keeps it.
    js::set_app_scope(
        settings.app_scope ? std::optional<std::string_view>(*settings.app_scope) : std::nullopt);
}

} // namespace zrv::sys::data_folder
