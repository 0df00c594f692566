#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zrv::text {

// One ready-to-draw colour emoji picture: straight RGBA rows, placed from the pen on the
// baseline like a glyph (left to the right, bottom upwards).
struct EmojiBitmap {
    std::shared_ptr<const std::vector<uint8_t>> rgba;
    uint32_t width { 0 };
    uint32_t height { 0 };
    float left { 0 };
    float bottom { 0 };
    float advance { 0 };
};

// Bytes a picture cache counts for a cached "no picture".
inline constexpr size_t kEmojiMissCost = 64;

// Where colour emoji pictures come from. Measuring and drawing ask the same questions, so a
// sequence is counted as one picture exactly when it is drawn as one. Implementations are
// shared between threads and must be thread-safe.
class EmojiPictures {
public:
    virtual ~EmojiPictures() = default;
    // Byte length of the emoji sequence that starts the text, or 0 when none does.
    [[nodiscard]] virtual size_t cluster_len(std::string_view text) const = 0;
    // A text in which no character is answered true holds no sequence, so cluster_len need
    // not be asked anywhere in it. A source that cannot tell answers true.
    [[nodiscard]] virtual bool may_continue_sequence(char32_t) const { return true; }
    [[nodiscard]] virtual std::optional<EmojiBitmap> sequence(
        std::string_view bytes, float size) const = 0;
    [[nodiscard]] virtual std::optional<EmojiBitmap> single(char32_t ch, float size) const = 0;
};

// The process-wide picture source; none until the colour emoji fonts are installed, and then
// every emoji falls back to the glyph path.
void install_emoji_pictures(std::shared_ptr<const EmojiPictures> pictures);
[[nodiscard]] std::shared_ptr<const EmojiPictures> emoji_pictures();

} // namespace zrv::text
