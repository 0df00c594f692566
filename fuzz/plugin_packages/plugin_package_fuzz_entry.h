#pragma once

#include "app/core/preview/game_plugins.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zrv::preview::fuzz {

// One input as a ".wxapkg" plugin package, read as the plugin import reads a picked file:
// unpacked whole or not at all, then normalised. Every path that comes out can be written
// below the plugin's folder; anything else aborts.
inline void run_input(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto files = unpack_wxapkg(bytes);
    if (!files) return;
    const PluginFiles normalised = normalize_plugin(*files);
    (void)plugin_has_main(normalised);
    for (const auto& [path, content] : normalised.entries())
        if (!plugin_relative_path_ok(path) || content.size() > bytes.size()) std::abort();
}

} // namespace zrv::preview::fuzz
