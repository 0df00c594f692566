#include "engine/base/sdl_library.h"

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

} // namespace zrv
