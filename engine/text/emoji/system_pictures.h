#pragma once

#include "engine/text/emoji_pictures.h"

#include <memory>
#include <string>

// The colour emoji pictures of this system: the font named by ZORV_EMOJI_FONT, else
// fontconfig's colour emoji family, read by the reader its tables fit. Thread-safe.
namespace zrv::text::emoji {

class BitmapFont;

// Pictures from a bitmap font (sbix or CBDT/CBLC): single characters through its cmap, sequences
// through its substitutions.
[[nodiscard]] std::shared_ptr<const EmojiPictures> pictures_over(
    std::shared_ptr<const BitmapFont> font);
// Pictures from a bitmap font (may be null) with the COLR font at `colr_path` (may be empty)
// standing in for what it lacks; none when neither is there.
[[nodiscard]] std::shared_ptr<const EmojiPictures> pictures_over(
    std::shared_ptr<const BitmapFont> bitmaps, const std::string& colr_path);

// Finds and opens the colour emoji font, printing one line per outcome; none when no
// candidate opens.
[[nodiscard]] std::shared_ptr<const EmojiPictures> load_system();

// Installs load_system()'s pictures as the process's picture source (once; later calls do
// nothing). Returns whether a source is installed.
bool install_system_pictures();

} // namespace zrv::text::emoji
