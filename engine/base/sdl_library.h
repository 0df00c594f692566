#pragma once

#include "engine/base/lazy_library.h"
#include "engine/base/result.h"

#include <SDL2/SDL.h>

#include <string>

// SDL, opened the first time a sound is played rather than at every engine start: it brings
// the sound servers' client libraries with it. Fields are named after the functions.
#define ZRV_SDL_FUNCTIONS(X)                                                                       \
    X(SDL_CloseAudioDevice)                                                                        \
    X(SDL_free)                                                                                    \
    X(SDL_GetAudioDeviceStatus)                                                                    \
    X(SDL_GetCurrentAudioDriver)                                                                   \
    X(SDL_GetDefaultAudioInfo)                                                                     \
    X(SDL_GetError)                                                                                \
    X(SDL_GetNumAudioDevices)                                                                      \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_LockAudioDevice)                                                                         \
    X(SDL_OpenAudioDevice)                                                                         \
    X(SDL_PauseAudioDevice)                                                                        \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_UnlockAudioDevice)

namespace zrv {

struct SdlLibrary {
    ZRV_SDL_FUNCTIONS(ZRV_LIBRARY_FIELD)
};

inline constexpr const char* kSdlSoname = "libSDL2-2.0.so.0";

// The library, loaded once for the process (thread-safe); an error that says so when it
// cannot be loaded.
[[nodiscard]] Result<const SdlLibrary*> sdl_library();

// The table itself, for code that holds a device opened after a successful sdl_library call
// (destructors, callbacks).
[[nodiscard]] const SdlLibrary& sdl();

// Empty when SDL's audio is there (its audio subsystem started once for the process);
// otherwise what is wrong. A library that cannot be loaded is asked again next time (it keeps
// its answer, unless a test makes it fail for a while).
[[nodiscard]] std::string sdl_audio_error();

} // namespace zrv
