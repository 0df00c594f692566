#include "engine/base/sdl_library.h"

#include <mutex>

namespace zrv {

namespace {

SdlLibrary s_sdl;
ZRV_LIBRARY_RESOLVER(resolve_sdl, s_sdl, ZRV_SDL_FUNCTIONS)
LazyLibrary s_sdl_library { kSdlSoname, resolve_sdl };

} // namespace

Result<const SdlLibrary*> sdl_library()
{
    ZRV_TRY(s_sdl_library.load());
    return &s_sdl;
}

const SdlLibrary& sdl()
{
    return s_sdl;
}

std::string sdl_audio_error()
{
    auto lib = sdl_library();
    if (!lib) return lib.error().message;
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [&] { ready = (*lib)->SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
    if (ready) return {};
    const char* why = (*lib)->SDL_GetError();
    return why && *why ? why : "SDL_InitSubSystem";
}

} // namespace zrv
