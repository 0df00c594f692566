#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/text/emoji/cbdt.h"
#include "engine/text/emoji/cmap.h"
#include "engine/text/emoji/colr.h"
#include "engine/text/emoji/sbix.h"
#include "engine/text/emoji/seq.h"
#include "engine/text/emoji/system_pictures.h"

namespace zrv::fuzz {

// One fuzz input for colour emoji fonts (the user may name any file with ZORV_EMOJI_FONT): the
// character map reader on the raw bytes, then the sbix, CBDT/CBLC and COLR readers on them as a
// file, with pictures and sequences at several sizes. Nothing crashes, hangs or reads outside the
// file, and every picture holds exactly width x height x 4 bytes. Shared by the libFuzzer target
// and the corpus replay test.
inline bool emoji_font_input_holds(const std::uint8_t* data, std::size_t size)
{
    (void)text::emoji::parse_cmap({ data, size });
    const int fd = memfd_create("emoji-fuzz", 0);
    if (fd < 0) return true;
    bool holds = true;
    if (::write(fd, data, size) == ssize_t(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const auto check = [&](const std::optional<text::EmojiBitmap>& p) {
            if (p && p->rgba->size() != std::size_t(p->width) * p->height * 4) holds = false;
        };
        if (auto font = text::emoji::CbdtFont::open(path); font.is_ok()) {
            const auto pictures = text::emoji::pictures_over(font.value());
            for (const char32_t ch : { U'\U0001F600', U'\u2764', U'#', U'a' })
                for (const float px : { 9.5f, 40.0f, 136.0f })
                    check(pictures->single(ch, px));
            for (const char* s :
                { "\U0001F44D\U0001F3FD", "1\uFE0F\u20E3", "\U0001F1E8\U0001F1F3" })
                check(pictures->sequence(s, 20));
            for (std::uint16_t g = 0; g < 24; ++g)
                check(font.value()->bitmap(g, 32));
        }
        if (auto sbix = text::emoji::SbixFont::open(path); sbix.is_ok())
            for (std::uint16_t g = 0; g < 24; ++g)
                for (const float px : { 12.0f, 64.0f })
                    check(sbix.value()->bitmap(g, px));
        if (auto colr = text::emoji::ColrFont::open(path); colr.is_ok())
            for (std::uint16_t g = 0; g < 64; ++g)
                if (colr.value()->is_color(g)) check(colr.value()->bitmap(g, 40));
    }
    close(fd);
    return holds;
}

} // namespace zrv::fuzz
