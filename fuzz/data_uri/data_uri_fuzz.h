#pragma once

#include "engine/renderer/components/canvas/image_src.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zrv::fuzz {

// One fuzz input for "data:" URIs, which pages write freely: reading never crashes, never
// gives more than the 20 MiB cap, fails with a message, and a payload without escapes or
// base64 comes back byte for byte. Shared by the libFuzzer target and the corpus replay test.
inline bool data_uri_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& uri : { std::string(text), "data:," + std::string(text),
             "data:image/png;base64," + std::string(text) }) {
        auto bytes = components::image_src::data_uri(uri);
        if (bytes.is_error()) {
            if (!bytes.error().message.starts_with("data URI: ")) return false;
            continue;
        }
        if (bytes->size() > components::image_src::kMaxDataUriBytes) return false;
    }
    if (text.find('%') == std::string_view::npos) {
        auto plain = components::image_src::data_uri("data:," + std::string(text));
        if (plain.is_error() || std::string(plain->begin(), plain->end()) != text) return false;
    }
    return true;
}

} // namespace zrv::fuzz
