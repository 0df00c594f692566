#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/js/bridge_bin.h"

namespace zrv::fuzz {

// One fuzz input for the text natives' codecs. As bytes, it is decoded in every encoding; the
// text must hold no lone surrogate, and for utf8, utf16le and latin1 encoding it again and
// decoding that gives the same text. As code units (pairs of bytes, lone surrogates
// included), it is encoded in every encoding, and the length predicted before encoding must
// be the length produced. Shared by the libFuzzer target and the corpus replay test.
inline bool text_codecs_input_holds(const std::uint8_t* data, std::size_t size)
{
    using js::bridge_bin::Encoding;
    const std::span<const std::uint8_t> bytes(data, size);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    for (Encoding e : { Encoding::Utf8, Encoding::Utf16le, Encoding::Latin1, Encoding::Gbk }) {
        std::u16string text = js::bridge_bin::decode(bytes, e);
        for (std::size_t i = 0; i < text.size(); ++i) {
            char16_t u = text[i];
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                    return false;
                ++i;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                return false;
            }
        }
        if (e != Encoding::Gbk
            && js::bridge_bin::decode(js::bridge_bin::encode(text, e), e) != text)
            return false;
        if (js::bridge_bin::encoded_length(units, e) != js::bridge_bin::encode(units, e).size())
            return false;
    }
    return true;
}

} // namespace zrv::fuzz
