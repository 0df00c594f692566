#pragma once

#include "engine/json/json.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// When the picture-in-picture window opens and closes around page changes, and how it is
// reported to the host. The window itself is the media components' (components/pip). Engine
// thread.
namespace zrv::host::engine_pip {

// The navigations a "picture-in-picture-mode" attribute asks for: (push, pop).
[[nodiscard]] std::pair<bool, bool> pip_modes(std::string_view attribute);

// The open window's entry for the host's list of same-layer views, unless the window shows
// no same-layer view or its key is among `keys`.
[[nodiscard]] std::optional<JsonValue> pip_entry(std::span<const std::string> keys, float dpr);

// A leavepictureinpicture waiting for its page's render tree.
struct Leave {
    std::string tag;
    std::string key;
    std::string component; // where it goes when the tree is still not built
    unsigned tries = 0;
};

} // namespace zrv::host::engine_pip
