#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A shader's code as the preprocessor leaves it, worked out before glslang sees the shader:
// macros expanded (object-like and function-like, with their arguments, "##" pasting and the
// usual rule that a macro is not expanded inside itself) and conditional blocks decided. Only
// the shape of the result is kept, for the checks on names, nesting and statement length; an
// expansion beyond kMaxExpandedTokens or nested deeper than kMaxMacroDepth stops the pass.
// Pure; any thread.
namespace zrv::game::webgl::shader_macros {

// Tokens the expansion of a whole shader may make: far above any real shader (a large one
// expands to some ten thousand), far below what a doubling macro chain asks for.
constexpr std::size_t kMaxExpandedTokens = 1u << 20;
// Macros expanding inside one another, arguments included.
constexpr int kMaxMacroDepth = 256;

struct Token {
    std::string_view text;
    int line { 0 };
};

struct Expanded {
    // The code tokens after expansion, each with the line of the source it came from.
    std::vector<Token> tokens;
    // Empty when the pass went through; else the first refusal, "<line>: <what>".
    int error_line { 0 };
    std::string error;
    // Backs the tokens "##" made.
    std::vector<std::unique_ptr<std::string>> pasted;
};

// Whether glslang itself defines a name (extension and language macros), asked for names the
// shader tests in #ifdef, #ifndef, #if and #elif but never defines.
using IsPredefined = std::function<bool(std::string_view name)>;

// `text` is the source with comments already blanked (newlines kept); `language` 100 or 300.
[[nodiscard]] Expanded expand(std::string_view text, int language, const IsPredefined& predefined);

} // namespace zrv::game::webgl::shader_macros
