/*
 * Turns a cmap table into a map from code point to glyph. It scans the encoding records for the
 * subtable with the best format, then hands that single subtable to the matching reader. The
 * readers fill the map as far as the bytes reach and keep what they have read when the data ends
 * early.
 */
#include "engine/text/emoji/cmap.h"

#include "engine/text/emoji/font_file.h"

namespace zrv::text::emoji {

namespace {

// Zero marks a format that cannot be read here, which parse_cmap() relies on to detect that
// nothing was found.
int rank(uint16_t format)
{
    return format == 12 ? 3 : format == 4 ? 2 : format == 6 ? 1 : 0;
}

void read_format4(
    std::span<const uint8_t> d, uint64_t at, std::unordered_map<uint32_t, uint16_t>& map)
{
    const uint32_t segments = be_u16(d, at + 6).value_or(0) / 2;
    // Four parallel arrays, with two padding bytes after the first. Three segments put them at 14,
    // 22, 28 and 34 from the subtable start.
    const uint64_t ends = at + 14, starts = at + 16 + 2 * uint64_t(segments);
    const uint64_t deltas = at + 16 + 4 * uint64_t(segments);
    const uint64_t ranges = at + 16 + 6 * uint64_t(segments);
    // Overlapping segments could name the same 65,536 codes again and again: stop after a
    // few passes' worth.
    uint64_t budget = 4 * 65536;
    for (uint32_t s = 0; s < segments; ++s) {
        if (!be_u16(d, ends + 2 * s)) break;
        const uint16_t end = be_u16(d, ends + 2 * s).value_or(0);
        const uint16_t start = be_u16(d, starts + 2 * s).value_or(0);
        const uint16_t delta = be_u16(d, deltas + 2 * s).value_or(0);
        const uint64_t range_at = ranges + 2 * s;
        const auto range = be_u16(d, range_at);
        // The closing 0xFFFF segment maps no character.
        if ((start == 0xFFFF && end == 0xFFFF) || end < start) continue;
        if (uint64_t(end - start) + 1 > budget) break;
        budget -= uint64_t(end - start) + 1;
        for (uint32_t c = start; c <= end; ++c) {
            if (!range || *range == 0) {
                // Arithmetic is modulo 65536: delta 65500 and code 65 give glyph 29.
                const uint16_t g = uint16_t(delta + c);
                if (g) map[c] = g;
                continue;
            }
            // The range offset counts from the position of its own entry, not from the table
            // start.
            const auto v = be_u16(d, range_at + *range + 2 * uint64_t(c - start));
            // Zero means no glyph and must be tested before delta is added, or it would turn into
            // a real glyph number.
            if (!v || *v == 0) continue;
            const uint16_t g = uint16_t(delta + *v);
            if (g) map[c] = g;
        }
    }
}

void read_format6(
    std::span<const uint8_t> d, uint64_t at, std::unordered_map<uint32_t, uint16_t>& map)
{
    // Makes the two unchecked header reads below valid.
    if (at > d.size() || d.size() - at < 10) return;
    const uint16_t first = *be_u16(d, at + 6), count = *be_u16(d, at + 8);
    for (uint32_t k = 0; k < count; ++k) {
        const auto g = be_u16(d, at + 10 + 2 * uint64_t(k));
        if (!g) break;
        if (*g) map[first + k] = *g;
    }
}

void read_format12(
    std::span<const uint8_t> d, uint64_t at, std::unordered_map<uint32_t, uint16_t>& map)
{
    const uint32_t groups = be_u32(d, at + 12).value_or(0);
    // Code points end at U+10FFFF: past a few times that many, groups only repeat codes.
    uint64_t budget = 4 * 0x110000;
    for (uint32_t i = 0; i < groups; ++i) {
        const uint64_t g = at + 16 + 12 * uint64_t(i);
        const auto start = be_u32(d, g), end = be_u32(d, g + 4), glyph = be_u32(d, g + 8);
        if (!start || !end || !glyph) break;
        // Skips reversed groups and bounds the work one group can cause.
        if (*end < *start || *end - *start > 65536) continue;
        if (uint64_t(*end - *start) + 1 > budget) break;
        budget -= uint64_t(*end - *start) + 1;
        // A group 0x1F600 to 0x1F602 with glyph 900 maps to 900, 901 and 902.
        for (uint64_t c = *start; c <= *end; ++c)
            map[uint32_t(c)] = uint16_t(*glyph + (c - *start));
    }
}

} // namespace

std::optional<std::unordered_map<uint32_t, uint16_t>> parse_cmap(std::span<const uint8_t> d)
{
    if (d.size() < 4) return std::nullopt;
    const uint16_t records = *be_u16(d, 2);
    if (records == 0) return std::nullopt;
    int best_rank = 0;
    uint64_t best = 0;
    for (uint32_t i = 0; i < records; ++i) {
        const auto offset = be_u32(d, 4 + 8 * uint64_t(i) + 4);
        if (!offset || *offset >= d.size()) break;
        const auto format = be_u16(d, *offset);
        if (!format) continue;
        // Strictly greater, so the first of several subtables with the same format wins.
        if (rank(*format) > best_rank) {
            best_rank = rank(*format);
            best = *offset;
        }
    }
    if (best_rank == 0) return std::nullopt;
    std::unordered_map<uint32_t, uint16_t> map;
    // Readable without a check, since the scan already read the format at this offset.
    switch (*be_u16(d, best)) {
    case 12:
        read_format12(d, best, map);
        break;
    case 4:
        read_format4(d, best, map);
        break;
    case 6:
        read_format6(d, best, map);
        break;
    }
    if (map.empty()) return std::nullopt;
    return map;
}

} // namespace zrv::text::emoji
