#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/js/bridge_bin.h"

namespace zrv::fuzz {

// One fuzz input for the base64 decoder of the text natives, read as code units (each byte one
// unit, so white space, "=" and non-alphabet characters all occur): a text that decodes must
// be the canonical encoding of its bytes once white space and the "=" fill are set aside.
// Shared by the libFuzzer target and the corpus replay test.
inline bool base64_decode_input_holds(const std::uint8_t* data, std::size_t size)
{
    std::u16string text(data, data + size);
    auto decoded = js::bridge_bin::base64_decode(text);
    if (decoded.is_error()) return !decoded.error().message.empty();
    std::u16string kept;
    for (char16_t u : text)
        if (u > 0x20 && u != 0x85 && u != 0xA0) kept.push_back(u);
    while (!kept.empty() && kept.back() == u'=')
        kept.pop_back();
    std::string canonical = js::bridge_bin::base64_encode(decoded.value());
    while (!canonical.empty() && canonical.back() == '=')
        canonical.pop_back();
    return std::u16string(canonical.begin(), canonical.end()) == kept;
}

} // namespace zrv::fuzz
