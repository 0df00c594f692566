#include "engine/renderer/components/image_state.h"

#include "engine/base/ascii.h"
#include "engine/renderer/components/image_cache.h"
#include "engine/renderer/components/image_net.h"

#include <string>

namespace zrv::components::image_state {

ProbeAnswer probe_load(std::string_view source)
{
    if (ascii::trim(source).empty()) return {};
    {
        auto& cache = image_cache::anim_cache();
        std::lock_guard lock(cache.mutex);
        if (const auto* found = cache.lru.get(source); found && *found)
            return { Probe::Loaded, (*found)->width, (*found)->height };
    }
    {
        auto& cache = image_cache::still_cache();
        std::lock_guard lock(cache.mutex);
        if (const auto* found = cache.lru.get(source)) {
            if (found->image) return { Probe::Loaded, found->image->width, found->image->height };
            return { Probe::Failed, 0, 0 };
        }
    }
    // Remote addresses and large package files load in the background under their own keys;
    // without the second, a large package picture would never report load or error.
    const bool remote = source.starts_with("http://") || source.starts_with("https://");
    const auto answer
        = image_net::peek(remote ? std::string(source) : std::string("local:").append(source));
    if (answer.state == image_net::Peek::Loaded)
        return { Probe::Loaded, answer.width, answer.height };
    if (answer.state == image_net::Peek::GivenUp) return { Probe::Failed, 0, 0 };
    return {};
}

} // namespace zrv::components::image_state
