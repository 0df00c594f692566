#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/system.h"

namespace zrv::text {
class TextRenderer;
}

namespace zrv::text::family {

// Turns CSS font-family lists into renderers: families the mini program registered first,
// generic names select the caller's default (none), well-known names select Debian's fonts.
// Renderers built from files are cached per file under a small cap, resolved lists in a
// bounded LRU per engine. Process-wide, each cache behind its own lock; any thread.

struct FamilyFile {
    system::FaceSpec regular;
    std::optional<system::FaceSpec> bold;
};

[[nodiscard]] std::shared_ptr<TextRenderer> renderer_for_family(
    std::optional<std::string_view> list);
// A font file the program registered (package or download), read into memory.
[[nodiscard]] std::shared_ptr<TextRenderer> renderer_for_path(const std::string& path);
// A system font of the family table, mapped.
[[nodiscard]] std::shared_ptr<TextRenderer> renderer_for_file(const FamilyFile& file);
[[nodiscard]] std::vector<FamilyFile> candidates_for(std::string_view normalized_name);
[[nodiscard]] std::optional<std::string> family_font_path(std::string_view name);
[[nodiscard]] std::string normalize(std::string_view name);
[[nodiscard]] bool is_generic(std::string_view normalized_name);

// Forgets resolved lists of one engine (after it registers a family) or of all engines.
void forget_resolved_stacks(uint64_t engine);
void forget_all_resolved_stacks();
void clear_caches();
[[nodiscard]] std::vector<std::string> loaded_font_files();
[[nodiscard]] size_t resolved_stack_count();

[[nodiscard]] size_t max_cached_fonts();
[[nodiscard]] size_t parse_cache_max(std::string_view value);

// Bound of the resolved-list cache; a canvas that builds a new font string every frame
// must not grow it without end.
constexpr size_t kMaxResolvedStacks = 512;

} // namespace zrv::text::family
