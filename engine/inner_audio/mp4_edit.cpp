/*
 * Finds the part of an MP4 file's sound that its edit list says to play, by walking the box tree
 * in memory. trim descends from moov to the first sound track using find, which scans one level at
 * a time, and reads numbers through be. Offsets count from the start of the whole file, and
 * malformed or truncated input gives no result.
 */
#include "engine/inner_audio/mp4_edit.h"

#include <cstring>

namespace zrv::inner_audio::mp4_edit {

namespace {

using Span = std::span<const std::uint8_t>;

// Reads n big-endian bytes, at most 8: 00 00 01 02 gives 258. The length is compared by
// subtraction because at + n could overflow.
std::optional<std::uint64_t> be(Span b, std::uint64_t at, unsigned n)
{
    if (at > b.size() || b.size() - at < n) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = (v << 8) | b[at + i];
    return v;
}

bool type_at(Span b, std::uint64_t at, std::string_view type)
{
    return at <= b.size() && b.size() - at >= 4 && std::memcmp(b.data() + at, type.data(), 4) == 0;
}

// The time scale of an mvhd or mdhd payload.
std::optional<std::uint64_t> time_scale(Span b, std::pair<std::uint64_t, std::uint64_t> box)
{
    auto version = be(b, box.first, 1);
    if (!version) return std::nullopt;
    // The scale follows four bytes of version and flags and two times: 4 + 2 * 4 = 12, or 4 + 2 *
    // 8 = 20 with the 64-bit times of version 1.
    const std::uint64_t at = box.first + (*version == 1 ? 20 : 12);
    if (at + 4 > box.second) return std::nullopt;
    return be(b, at, 4);
}

} // namespace

// Returns the payload's start and end for the first box of this type between first and end,
// without looking inside other boxes.
std::optional<std::pair<std::uint64_t, std::uint64_t>> find(
    Span bytes, std::uint64_t first, std::uint64_t end, std::string_view type)
{
    if (type.size() != 4) return std::nullopt;
    if (end > bytes.size()) end = bytes.size();
    std::uint64_t at = first;
    while (at <= end && end - at >= 8) {
        std::uint64_t size = *be(bytes, at, 4);
        std::uint64_t header = 8;
        // Size 1 means a 64-bit size follows the type; size 0 means the box runs to the end of the
        // range.
        if (size == 1) {
            if (end - at < 16) return std::nullopt;
            size = *be(bytes, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // Requiring at least the header's size also makes every step move forward, so the loop
        // ends.
        if (size < header || size > end - at) return std::nullopt;
        if (type_at(bytes, at + 4, type)) return std::pair { at + header, at + size };
        at += size;
    }
    return std::nullopt;
}

// Gives start and length in seconds. A media time of 1024 at scale 48000 with a duration of 5000
// at movie scale 1000 gives about 0.021 and 5.
std::optional<std::pair<double, double>> trim(Span b)
{
    if (!type_at(b, 4, "ftyp")) return std::nullopt;
    auto moov = find(b, 0, b.size(), "moov");
    if (!moov) return std::nullopt;
    auto mvhd = find(b, moov->first, moov->second, "mvhd");
    if (!mvhd) return std::nullopt;
    auto movie_scale = time_scale(b, *mvhd);
    if (!movie_scale) return std::nullopt;
    std::uint64_t at = moov->first;
    while (auto trak = find(b, at, moov->second, "trak")) {
        // Advanced before any continue, or the same track would be found again for ever.
        at = trak->second;
        auto mdia = find(b, trak->first, trak->second, "mdia");
        if (!mdia) continue;
        auto hdlr = find(b, mdia->first, mdia->second, "hdlr");
        if (!hdlr || hdlr->first + 12 > hdlr->second || !type_at(b, hdlr->first + 8, "soun"))
            continue;
        auto mdhd = find(b, mdia->first, mdia->second, "mdhd");
        if (!mdhd) return std::nullopt;
        auto media_scale = time_scale(b, *mdhd);
        auto edts = find(b, trak->first, trak->second, "edts");
        if (!media_scale || !edts) return std::nullopt;
        auto elst = find(b, edts->first, edts->second, "elst");
        if (!elst) return std::nullopt;
        auto version = be(b, elst->first, 1);
        auto count = be(b, elst->first + 4, 4);
        if (!version || !count) return std::nullopt;
        const std::uint64_t entry = *version == 1 ? 20 : 12;
        for (std::uint64_t i = 0; i < *count; ++i) {
            const std::uint64_t e = elst->first + 8 + i * entry;
            // The entry count comes from the file, so each entry is checked against the box before
            // its fields are read.
            if (e > elst->second || elst->second - e < entry) return std::nullopt;
            std::uint64_t duration = 0;
            std::int64_t media_time = 0;
            if (*version == 1) {
                duration = *be(b, e, 8);
                media_time = std::int64_t(*be(b, e + 8, 8));
            } else {
                duration = *be(b, e, 4);
                // Going through 32 bits keeps the sign: 0xFFFFFFFF becomes -1.
                media_time = std::int32_t(std::uint32_t(*be(b, e + 4, 4)));
            }
            // A negative media time marks an empty edit, a pause before the sound, so the next
            // entry is tried.
            if (media_time < 0) continue;
            if (*movie_scale == 0 || *media_scale == 0) return std::nullopt;
            return std::pair { double(media_time) / double(*media_scale),
                double(duration) / double(*movie_scale) };
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zrv::inner_audio::mp4_edit
