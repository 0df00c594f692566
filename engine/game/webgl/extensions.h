#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The WebGL extension table: which extensions a context offers and what enabling one does.
// Engine thread only.

namespace zrv::game::webgl {

class GlCtx;

// The extensions the context offers, in table order (getSupportedExtensions).
[[nodiscard]] std::vector<std::string_view> supported_extensions(const GlCtx& ctx);
// getExtension's native half: true when the extension (any case) is now enabled.
bool enable_extension(GlCtx& ctx, std::string_view name);
// The GLSL #extension names the game's enabled extensions allow in its shaders.
[[nodiscard]] std::vector<std::string_view> glsl_extensions(const GlCtx& ctx);
// The compressed texture formats of the game's enabled extensions: the only ones its uploads
// may name, and what COMPRESSED_TEXTURE_FORMATS lists.
[[nodiscard]] std::vector<uint32_t> compressed_formats(const GlCtx& ctx);

} // namespace zrv::game::webgl
