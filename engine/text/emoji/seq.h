#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Emoji sequences: skin tones, keycaps, flags, tag sequences and joined emoji, recognised in
// text and mapped to one glyph by shaping them with the colour font's own substitutions.
namespace zrv::text::emoji {
class FontFile;
}

namespace zrv::text::emoji::seq {

// Longest sequence (in code points) looked up as one picture.
inline constexpr size_t kMaxCodePoints = 16;
// Sequences whose answers are remembered.
inline constexpr size_t kCacheEntries = 4096;

// Byte length of the emoji sequence of at least two code points that starts the text, or 0
// (also for one longer than kMaxCodePoints).
[[nodiscard]] size_t cluster_len(std::string_view text);
// True for a joiner, an extender (keycap, variation selector 16, skin tone, tag) or a regional
// indicator: every sequence cluster_len finds holds one of them after its first code point,
// so a text holding none of them holds no sequence.
[[nodiscard]] bool may_continue(char32_t c);

// Shapes sequence texts with one font's substitution tables (HarfBuzz over the tables read
// from the file), remembering the answers of the most recent kCacheEntries sequences.
// Thread-safe.
class Shaper {
public:
    ~Shaper();
    // Over the tables of a font file opened elsewhere (which must outlive the shaper).
    [[nodiscard]] static std::unique_ptr<Shaper> over(const FontFile* font_file);
    // The one glyph (1..65535) a sequence shapes into, or none.
    [[nodiscard]] std::optional<uint16_t> lookup(std::string_view sequence) const;
    [[nodiscard]] size_t cached() const;

private:
    Shaper() = default;
    struct Face;
    std::unique_ptr<Face> m_face;
    mutable std::mutex m_lock;
    mutable std::list<std::pair<std::string, std::optional<uint16_t>>> m_order; // most recent first
    mutable std::unordered_map<std::string_view,
        std::list<std::pair<std::string, std::optional<uint16_t>>>::iterator>
        m_index;
};

} // namespace zrv::text::emoji::seq
