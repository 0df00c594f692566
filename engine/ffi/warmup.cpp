#include "engine/ffi/warmup.h"

#include "engine/sys/spawn.h"
#include "engine/text/text_renderer.h"

#include <atomic>

namespace zrv::ffi {

bool warmup(const WarmupRequest&)
{
    static std::atomic<bool> s_fonts_started { false };
    if (!s_fonts_started.exchange(true))
        sys::spawn_named("zorv-font-warm", [] { (void)text::shared_fonts(); });
    // TODO: open a GPU compositor in the background once one is built in; until then the
    // backend gate ends every preference in the CPU verdict, so nothing is started.
    return false;
}

} // namespace zrv::ffi
