#include "engine/host/engine_debug.h"

#include <fstream>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/fnv1a.h"
#include "engine/base/utf8.h"
#include "engine/host/engine_options.h"
#include "engine/js/app_scope.h"
#include "engine/package/assets.h"

namespace zrv::host {

EngineDebug EngineDebug::make(const EngineOptions& options, const std::filesystem::path& app_path)
{
    EngineDebug debug;
    debug.marker = engine_debug::marker_path(app_path);
    debug.allowed = !options.debug_denied;
    if (options.debug_denied)
        debug.console.set_enabled(false);
    else if (options.debug)
        debug.console.set_enabled(*options.debug);
    else {
        std::error_code ec;
        debug.console.set_enabled(debug.marker && std::filesystem::exists(*debug.marker, ec));
    }
    return debug;
}

namespace engine_debug {

std::optional<std::filesystem::path> marker_path(const std::filesystem::path& app)
{
    const std::filesystem::path canonical = package::assets::canonical_root(app);
    const std::filesystem::path trimmed
        = canonical.has_filename() ? canonical : canonical.parent_path();
    std::string name = trimmed.filename().string();
    if (!utf8::is_valid(name)) return std::nullopt;
    if (name.empty() || name == "." || name == "..") name = "unknown";
    return js::subdir("zorv-debug") / fmt::format("{}-{:016x}", name, fnv1a(canonical.string()));
}

void persist(const std::optional<std::filesystem::path>& marker, bool on)
{
    if (!marker) return;
    std::error_code ec;
    if (!on) {
        std::filesystem::remove(*marker, ec);
        return;
    }
    js::make_private_dirs(marker->parent_path());
    const int fd = ::open(marker->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)::fchmod(fd, 0600);
    (void)!::write(fd, "1", 1);
    ::close(fd);
}

} // namespace engine_debug

} // namespace zrv::host
