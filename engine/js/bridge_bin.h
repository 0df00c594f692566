#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/forward.h"

namespace zrv::js::bridge_bin {

// Text to bytes and back in a named encoding, and bytes to base64 and back, done natively so
// that large payloads convert in one step. Pure functions plus the natives that expose them;
// the natives run on the engine thread inside JavaScript calls.

enum class Encoding { Utf8, Utf16le, Latin1, Gbk };

// ASCII letters lower-cased, then: "", "utf8", "utf-8" → utf8; "ucs2", "ucs-2", "utf16le",
// "utf-16le" → utf16le; "latin1"; "gbk". Anything else is unsupported.
[[nodiscard]] std::optional<Encoding> norm(std::string_view name);

// Texts are UTF-16 code units, as JavaScript strings hold them. Lone surrogates encode as
// U+FFFD in utf8 and gbk. gbk writes what it cannot represent as "&#<decimal>;".
[[nodiscard]] std::vector<uint8_t> encode(std::u16string_view text, Encoding encoding);
// The exact length encode() would produce, without producing it.
[[nodiscard]] size_t encoded_length(std::u16string_view text, Encoding encoding);
// Malformed input becomes U+FFFD (an odd last byte of utf16le is ignored).
[[nodiscard]] std::u16string decode(std::span<const uint8_t> bytes, Encoding encoding);

// Standard alphabet with "=" padding.
[[nodiscard]] std::string base64_encode(std::span<const uint8_t> bytes);
// Unicode white space anywhere is removed, then the "=" run at the end; the rest must be the
// standard alphabet with zero spare bits. The error text describes the fault.
[[nodiscard]] Result<std::vector<uint8_t>> base64_decode(std::u16string_view text);

// Registers __native_text_encode, __native_text_decode, __native_b64_encode and
// __native_b64_decode, stopping at the first failure.
Result<void> register_natives(JsRuntime& runtime);

} // namespace zrv::js::bridge_bin
