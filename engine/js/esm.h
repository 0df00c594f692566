#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::js::esm {

enum class TokenKind : uint8_t {
    Word = 0,
    Number = 1,
    String = 2,
    Template = 3,
    Regex = 4,
    Punct = 5,
    None = 255
};

struct Token {
    uint32_t start { 0 };
    uint32_t end { 0 };
    TokenKind kind { TokenKind::None };
    bool newline_before { false };
};

// Cuts a source into tokens, enough to find top-level import and export statements; nothing
// when a string, template, comment or regular expression is left open.
[[nodiscard]] std::optional<std::vector<Token>> tokenize(std::string_view source);

// The body of a CommonJS factory (module, exports, require) for an ES module, or nothing when
// the source is not one or has a statement shape this rewriter does not know. Every line of
// the body keeps its number.
[[nodiscard]] std::optional<std::string> to_cjs(std::string_view source);

// to_cjs, or the source unchanged.
[[nodiscard]] std::string prepare(std::string_view source);

} // namespace zrv::js::esm
