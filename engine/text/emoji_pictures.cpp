/*
 * Holds one shared picture source behind a mutex: installing replaces it, and readers get their
 * own reference, which outlives a later replacement.
 */
#include "engine/text/emoji_pictures.h"

#include <mutex>

namespace zrv::text {

namespace {
std::mutex s_lock;
std::shared_ptr<const EmojiPictures> s_pictures;
}

void install_emoji_pictures(std::shared_ptr<const EmojiPictures> pictures)
{
    std::lock_guard lock(s_lock);
    s_pictures = std::move(pictures);
}

std::shared_ptr<const EmojiPictures> emoji_pictures()
{
    std::lock_guard lock(s_lock);
    return s_pictures;
}

} // namespace zrv::text
