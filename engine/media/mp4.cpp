/*
 * Finds the first video track of an MP4 file and flattens its tables into one list of samples with
 * file offset, size, presentation time and sync flag. `parse_video_track` hops over top-level
 * boxes through the caller's read function and loads the movie box into memory. `parse_movie` then
 * picks the track and gathers its table boxes, `read_samples` joins them by sample index, and
 * `read_description` copies out the parameter sets. Box positions count from the start of the
 * loaded payload, sample offsets from the start of the file. `split_nal_units` stands apart and
 * cuts one sample's bytes into units.
 */
#include "engine/media/mp4.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace zrv::media::mp4 {

namespace {

Error failure(const char* message)
{
    return Error::make(ErrorKind::Parse, message);
}

constexpr const char* kNoTrack = "未找到视频轨道";

// Sticks at the largest value instead of wrapping, so an offset or time built from absurd table
// values stays huge and cannot come round to a plausible small number.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a
        ? std::numeric_limits<std::uint64_t>::max()
        : a + b;
}

// A byte range of the movie box, read with every access checked against its end.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> data)
        : m_data(data)
    {
    }
    [[nodiscard]] std::size_t size() const { return m_data.size(); }
    [[nodiscard]] bool has(std::size_t at, std::size_t n) const
    {
        // Subtracting only after `at` is known to be inside keeps this right for huge arguments,
        // where `at + n` could wrap and pass.
        return at <= m_data.size() && n <= m_data.size() - at;
    }
    // Big-endian words; 0 outside the range (callers check `has` where it matters).
    [[nodiscard]] std::uint64_t be(std::size_t at, int n) const
    {
        if (!has(at, std::size_t(n))) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | m_data[at + std::size_t(i)];
        return v;
    }
    [[nodiscard]] std::uint32_t u32(std::size_t at) const { return std::uint32_t(be(at, 4)); }
    [[nodiscard]] std::span<const std::uint8_t> sub(std::size_t at, std::size_t n) const
    {
        // Unlike `be`, this has no fallback: the range must already be known to lie inside the
        // data, as it is after the length checks in `child_boxes` and `read_sets`.
        return m_data.subspan(at, n);
    }

private:
    // Borrowed, so the buffer must outlive this view; `parse_video_track` holds it until
    // `parse_movie` has returned.
    std::span<const std::uint8_t> m_data;
};

// Positions are absolute within the `Bytes` they were read from: `payload` is the first byte after
// the header, `end` one past the last. A box of size 24 at 100 with a short header has payload 108
// and end 124.
struct Box {
    std::size_t payload = 0;
    std::size_t end = 0;
    char type[4] {};
    [[nodiscard]] bool is(std::string_view t) const { return std::string_view(type, 4) == t; }
    [[nodiscard]] std::size_t length() const { return end - payload; }
};

// The boxes laid end to end in [start, end): 32-bit sizes, 64-bit ones after a size of 1, a
// size of 0 running to the end. A size smaller than its header or running past the end stops
// the walk: nothing after a box that does not fit can be placed.
std::vector<Box> child_boxes(const Bytes& b, std::size_t start, std::size_t end)
{
    std::vector<Box> out;
    std::size_t pos = start;
    while (pos <= end && end - pos >= 8) {
        std::uint64_t size = b.u32(pos);
        std::size_t header = 8;
        if (size == 1) {
            // The 64-bit size takes eight more bytes after the type, so the header needs 16 in
            // all.
            if (end - pos < 16) break;
            size = b.be(pos + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - pos;
        }
        // This also guarantees progress, since an accepted size is at least 8, and keeps each
        // child inside its parent.
        if (size < header || size > end - pos) break;
        Box box;
        box.payload = pos + header;
        box.end = pos + std::size_t(size);
        std::memcpy(box.type, b.sub(pos + 4, 4).data(), 4);
        out.push_back(box);
        pos = box.end;
    }
    return out;
}

std::optional<Box> first(const std::vector<Box>& boxes, std::string_view type)
{
    for (const Box& box : boxes)
        if (box.is(type)) return box;
    return std::nullopt;
}

// A full box's entry count, held to the whole entries that fit in the box after `entries_at`.
std::size_t entry_count(
    const Bytes& b, const Box& box, std::size_t count_at, std::size_t entries_at, std::size_t entry)
{
    // Keeps the subtraction below from wrapping and the count field inside the box. With 24
    // payload bytes, entries at 8 and 8 bytes each, a stated count of 1000 is cut to (24 - 8) / 8
    // = 2.
    if (box.length() < entries_at) return 0;
    const std::uint64_t count = b.u32(box.payload + count_at);
    return std::size_t(std::min<std::uint64_t>(count, (box.length() - entries_at) / entry));
}

// Gives the four-character handler code as a big-endian word, or 0 when the boxes leading to it
// are missing or short, which matches neither of the codes `parse_movie` looks for.
std::uint32_t handler_of(const Bytes& b, const Box& trak)
{
    const std::vector<Box> kids = child_boxes(b, trak.payload, trak.end);
    const auto mdia = first(kids, "mdia");
    if (!mdia) return 0;
    const auto hdlr = first(child_boxes(b, mdia->payload, mdia->end), "hdlr");
    if (!hdlr || hdlr->length() < 12) return 0;
    return b.u32(hdlr->payload + 8);
}

constexpr std::uint32_t fourcc(const char (&t)[5])
{
    // Going through an unsigned byte avoids sign extension where `char` is signed. "vide" becomes
    // 0x76696465, the same order in which `u32` reads it from the file.
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16
        | std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

// Reads one list of parameter sets of the record: a 16-bit length and its bytes each, as many
// as fit.
std::size_t read_sets(const Bytes& b, std::size_t at, std::size_t end, unsigned count,
    std::vector<std::vector<std::uint8_t>>& out)
{
    for (unsigned i = 0; i < count; ++i) {
        // Returning `end` on a cut or empty set tells the caller that nothing after it can be
        // located, so `read_description` does not go on to look for a second list. Sets already
        // copied stay in `out`.
        if (end < at || end - at < 2) return end;
        const std::size_t n = std::size_t(b.be(at, 2));
        if (n == 0 || end - at - 2 < n) return end;
        const auto set = b.sub(at + 2, n);
        out.emplace_back(set.begin(), set.end());
        at += 2 + n;
    }
    return at;
}

// The first sample description: an avc1/avc3 entry and its decoder configuration record.
Result<void> read_description(const Bytes& b, const Box& stsd, VideoTrack& track)
{
    if (stsd.length() < 8) return failure("Cannot find avcC in file");
    // The first 8 bytes are version, flags and an entry count. The count is not used: the entries
    // are found by walking the boxes.
    const std::vector<Box> entries = child_boxes(b, stsd.payload + 8, stsd.end);
    if (entries.empty() || !(entries[0].is("avc1") || entries[0].is("avc3")))
        return failure("Cannot find avcC in file");
    const Box& entry = entries[0];
    // A visual sample entry: 78 bytes of fields (the picture size at 24), then its boxes.
    constexpr std::size_t kVisualEntry = 78;
    if (entry.length() < kVisualEntry) return failure("Cannot find avcC in file");
    // The track header's size, read earlier by `parse_movie`, has priority; the coded size fills
    // in only when either dimension there is zero.
    if (track.width == 0 || track.height == 0) {
        track.width = std::uint32_t(b.be(entry.payload + 24, 2));
        track.height = std::uint32_t(b.be(entry.payload + 26, 2));
    }
    const auto avcc = first(child_boxes(b, entry.payload + kVisualEntry, entry.end), "avcC");
    if (!avcc || avcc->length() < 7 || b.be(avcc->payload, 1) != 1)
        return failure("Cannot find avcC in file");
    track.profile = std::uint8_t(b.be(avcc->payload + 1, 1));
    // The low two bits hold the length-field size minus one, so 0xFF gives 4. A stored 2 would
    // mean three bytes, which is refused on the next line.
    const int length_size = int(b.be(avcc->payload + 4, 1) & 3) + 1;
    if (length_size == 3) return failure("Cannot find avcC in file");
    track.nal_length_size = std::uint8_t(length_size);
    // The low five bits of byte 5 count the SPS units, which start at byte 6. The position
    // returned is that of the PPS count byte, with the PPS units right after it.
    std::size_t at = read_sets(
        b, avcc->payload + 6, avcc->end, unsigned(b.be(avcc->payload + 5, 1) & 0x1F), track.sps);
    if (at < avcc->end) read_sets(b, at + 1, avcc->end, unsigned(b.be(at, 1)), track.pps);
    if (track.sps.empty() || track.pps.empty()) return failure("Cannot find avcC in file");
    return {};
}

// Borrowed pointers into the box list of `parse_movie`, null where the track has no such box. That
// list must stay alive and unchanged while they are used.
struct Tables {
    const Box* stts = nullptr;
    const Box* ctts = nullptr;
    const Box* stsc = nullptr;
    const Box* stsz = nullptr;
    const Box* stco = nullptr;
    const Box* co64 = nullptr;
    const Box* stss = nullptr;
    const Box* stsd = nullptr;
};

// Builds parallel arrays indexed by sample (sizes, offsets, times, sync flags), each as long as
// the size table, and merges them at the end. Sizes come first because their count bounds the
// other loops, whatever counts the other tables state.
Result<void> read_samples(
    const Bytes& b, const Tables& t, std::uint64_t file_size, VideoTrack& track)
{
    // Sizes: a common size for all, or one word each; a count no larger than what fits.
    std::vector<std::uint32_t> sizes;
    if (t.stsz && t.stsz->length() >= 12) {
        const std::uint32_t common = b.u32(t.stsz->payload + 4);
        if (common != 0) {
            // Samples of one size all lie in the file, so no more of them than it holds.
            const std::uint64_t n = std::min<std::uint64_t>(
                { b.u32(t.stsz->payload + 8), file_size / common, kMaxSamples });
            sizes.assign(std::size_t(n), common);
        } else {
            // The common size sits at 4 and the sample count at 8, so the per-sample words begin
            // at 12. The cap limits what a huge table can make this allocate.
            const std::size_t n = std::min(entry_count(b, *t.stsz, 8, 12, 4), kMaxSamples);
            sizes.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                sizes[i] = b.u32(t.stsz->payload + 12 + i * 4);
        }
    }
    if (sizes.empty()) return failure("No samples found");

    // Places, chunk by chunk.
    std::vector<std::uint64_t> offsets(sizes.size(), std::numeric_limits<std::uint64_t>::max());
    const Box* chunks = t.co64 ? t.co64 : t.stco;
    const std::size_t width = t.co64 ? 8 : 4;
    const std::size_t chunk_count = chunks ? entry_count(b, *chunks, 4, 8, width) : 0;
    const std::size_t runs = t.stsc ? entry_count(b, *t.stsc, 4, 8, 12) : 0;
    std::size_t next = 0;
    std::size_t run = 0;
    for (std::size_t c = 0; c < chunk_count && next < sizes.size(); ++c) {
        const std::uint64_t chunk = c + 1;
        std::uint64_t per_chunk = 1;
        // Each run names the first chunk it applies to, counted from 1, and lasts until the next
        // run starts. With runs (1, 5 samples) and (3, 2 samples), chunks 1 and 2 hold five
        // samples and chunk 3 onward two. `run` only moves forward, so the table is passed once.
        // Without a run covering the chunk, it is taken to hold one sample.
        if (runs > 0) {
            while (run + 1 < runs && b.u32(t.stsc->payload + 8 + (run + 1) * 12) <= chunk)
                ++run;
            if (b.u32(t.stsc->payload + 8 + run * 12) <= chunk)
                per_chunk = b.u32(t.stsc->payload + 8 + run * 12 + 4);
        }
        std::uint64_t at = b.be(chunks->payload + 8 + c * width, int(width));
        // Samples lie back to back within a chunk, so each offset is the previous one plus the
        // previous size.
        for (std::uint64_t k = 0; k < per_chunk && next < sizes.size(); ++k, ++next) {
            offsets[next] = at;
            at = saturating_add(at, sizes[next]);
        }
    }

    // Decode times from the time-to-sample runs, presentation times after the composition
    // offsets (signed: version 1 says so, and no real offset of version 0 reaches 2^31).
    std::vector<std::int64_t> times(sizes.size(), 0);
    // Without this table the times stay 0 and composition offsets are not applied.
    if (t.stts) {
        track.timed = true;
        const std::size_t n = entry_count(b, *t.stts, 4, 8, 8);
        std::uint64_t sum = 0;
        std::size_t i = 0;
        for (std::size_t e = 0; e < n; ++e) {
            const std::uint64_t count = b.u32(t.stts->payload + 8 + e * 8);
            const std::uint64_t delta = b.u32(t.stts->payload + 12 + e * 8);
            // Only the listed samples take time: a run counting past them adds nothing more.
            const std::uint64_t counted = std::min<std::uint64_t>(count, times.size() - i);
            // The product of two 32-bit values fits in 64 bits. With five samples and runs (3,
            // delta 1000) and (10, delta 500), the second run counts for two: the duration is 4000
            // and the times are 0, 1000, 2000, 3000, 3500.
            track.duration = saturating_add(track.duration, counted * delta);
            for (std::uint64_t k = 0; k < count && i < times.size(); ++k, ++i) {
                // The cap at 2^62 keeps the value representable as signed and leaves room for
                // adding a 32-bit composition offset without overflow.
                times[i] = std::int64_t(std::min<std::uint64_t>(sum, std::uint64_t(1) << 62));
                sum = saturating_add(sum, delta);
            }
        }
        // Samples past the table keep the time its runs reach.
        for (; i < times.size(); ++i)
            times[i] = std::int64_t(std::min<std::uint64_t>(sum, std::uint64_t(1) << 62));
        if (t.ctts) {
            const std::size_t m = entry_count(b, *t.ctts, 4, 8, 8);
            std::size_t j = 0;
            for (std::size_t e = 0; e < m && j < times.size(); ++e) {
                const std::uint64_t count = b.u32(t.ctts->payload + 8 + e * 8);
                // The step through a signed 32-bit type turns 0xFFFFFC18 into -1000 rather than a
                // number above four billion.
                const auto offset = std::int64_t(std::int32_t(b.u32(t.ctts->payload + 12 + e * 8)));
                for (std::uint64_t k = 0; k < count && j < times.size(); ++k, ++j)
                    times[j] += offset;
            }
        }
    }

    // No sync table means that every sample is a sync sample, whereas a table with no entries
    // leaves none marked.
    std::vector<bool> sync(sizes.size(), t.stss == nullptr);
    if (t.stss) {
        const std::size_t n = entry_count(b, *t.stss, 4, 8, 4);
        for (std::size_t e = 0; e < n; ++e) {
            const std::uint64_t number = b.u32(t.stss->payload + 8 + e * 4);
            // Sample numbers start at 1, so 0 and numbers past the list are ignored.
            if (number >= 1 && number <= sync.size()) sync[std::size_t(number - 1)] = true;
        }
    }

    // Counted before the filter below, so it can exceed the number of samples kept.
    track.listed = sizes.size();
    track.samples.reserve(sizes.size());
    bool first = true;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::uint64_t at = offsets[i];
        // Drops empty samples and those not wholly inside the file. `at` is compared first so that
        // the subtraction cannot wrap. Times were assigned beforehand, so a dropped sample does
        // not shift the ones after it.
        if (sizes[i] == 0 || at > file_size || sizes[i] > file_size - at) continue;
        track.samples.push_back(Sample { at, sizes[i], times[i], sync[i] });
        // Tracks the earliest presentation time among the kept samples, whose order is decode
        // order and so need not be sorted by time. Negative times count as 0.
        if (first || times[i] < std::int64_t(track.presentation_start))
            track.presentation_start = std::uint64_t(std::max<std::int64_t>(times[i], 0));
        first = false;
    }
    return {};
}

Result<VideoTrack> parse_movie(const Bytes& b, std::uint64_t file_size)
{
    const std::vector<Box> moov = child_boxes(b, 0, b.size());
    VideoTrack track;
    const Box* video = nullptr;
    for (const Box& box : moov) {
        if (!box.is("trak")) continue;
        const std::uint32_t handler = handler_of(b, box);
        if (handler == fourcc("soun")) track.has_sound = true;
        // The first video track wins, but the loop goes on because a sound track may come later.
        // The pointer refers into `moov`, which is not changed afterwards.
        if (handler == fourcc("vide") && !video) video = &box;
    }
    if (!video) return failure(kNoTrack);
    const std::vector<Box> trak = child_boxes(b, video->payload, video->end);
    const auto mdia_box = first(trak, "mdia");
    if (!mdia_box) return failure(kNoTrack);
    const std::vector<Box> mdia = child_boxes(b, mdia_box->payload, mdia_box->end);

    if (const auto mdhd = first(mdia, "mdhd")) {
        const bool v1 = b.be(mdhd->payload, 1) == 1;
        // Version 1 stores the creation and modification times in 64 bits, moving the time scale
        // from 12 to 20. A stored scale of 0 is raised to 1.
        const std::size_t at = mdhd->payload + (v1 ? 20 : 12);
        if (at + 4 <= mdhd->end) track.time_scale = std::max<std::uint32_t>(b.u32(at), 1);
    }
    if (const auto tkhd = first(trak, "tkhd")) {
        const bool v1 = b.be(tkhd->payload, 1) == 1;
        // The size follows the matrix, 12 bytes further on in version 1. Width and height are
        // 16.16 fixed point and only the whole part is read, so 0x07800000 gives 1920.
        const std::size_t at = tkhd->payload + (v1 ? 88 : 76);
        if (at + 8 <= tkhd->end) {
            track.width = std::uint32_t(b.be(at, 2));
            track.height = std::uint32_t(b.be(at + 4, 2));
        }
    }
    const auto minf = first(mdia, "minf");
    if (!minf) return failure(kNoTrack);
    const auto stbl_box = first(child_boxes(b, minf->payload, minf->end), "stbl");
    if (!stbl_box) return failure(kNoTrack);
    const std::vector<Box> stbl = child_boxes(b, stbl_box->payload, stbl_box->end);
    Tables t;
    for (const Box& box : stbl) {
        const Box** slot = box.is("stts") ? &t.stts
            : box.is("ctts")              ? &t.ctts
            : box.is("stsc")              ? &t.stsc
            : box.is("stsz")              ? &t.stsz
            : box.is("stco")              ? &t.stco
            : box.is("co64")              ? &t.co64
            : box.is("stss")              ? &t.stss
            : box.is("stsd")              ? &t.stsd
                                          : nullptr;
        // Of repeated boxes of one type, the first is kept.
        if (slot && !*slot) *slot = &box;
    }
    // The sample tables are read before the description, so a track lacking both reports that it
    // has no samples.
    ZRV_TRY(read_samples(b, t, file_size, track));
    if (!t.stsd) return failure("Cannot find avcC in file");
    ZRV_TRY(read_description(b, *t.stsd, track));
    return track;
}

} // namespace

Result<VideoTrack> parse_video_track(const ReadAt& read, std::uint64_t file_size)
{
    // The top level is walked by headers only: the media data is never read here.
    std::uint64_t pos = 0;
    while (pos <= file_size && file_size - pos >= 8) {
        std::uint8_t head[16];
        // A failed read ends the walk like a malformed box does, and the caller gets the error at
        // the bottom.
        if (!read(pos, 8, head)) break;
        std::uint64_t size = std::uint64_t(head[0]) << 24 | std::uint64_t(head[1]) << 16
            | std::uint64_t(head[2]) << 8 | head[3];
        std::uint64_t header = 8;
        if (size == 1) {
            // The wide size goes into the second half of `head`, leaving the type at bytes 4 to 7
            // intact for the comparison below.
            if (file_size - pos < 16 || !read(pos + 8, 8, head + 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | head[i];
            header = 16;
        } else if (size == 0) {
            size = file_size - pos;
        }
        if (size < header || size > file_size - pos) break;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            const std::uint64_t length = size - header;
            // Checked before the allocation, so the size stated in the file cannot ask for more
            // memory than the limit.
            if (length > kMaxMovieBox) break;
            std::vector<std::uint8_t> moov(static_cast<std::size_t>(length));
            if (!read(pos + header, moov.size(), moov.data())) break;
            // The buffer is local, which is fine because the track keeps copied parameter sets and
            // plain numbers, no views into it.
            return parse_movie(Bytes(moov), file_size);
        }
        pos += size;
    }
    return failure(kNoTrack);
}

// Each unit is preceded by its big-endian length in `length_size` bytes. With four, the bytes 00
// 00 00 02 65 88 give one unit, 65 88. The spans point into `sample` and are valid only as long as
// its bytes. An empty sample gives an empty list, not a failure.
std::optional<std::vector<std::span<const std::uint8_t>>> split_nal_units(
    std::span<const std::uint8_t> sample, int length_size)
{
    std::vector<std::span<const std::uint8_t>> out;
    const auto n = std::size_t(length_size);
    std::size_t pos = 0;
    while (pos < sample.size()) {
        if (sample.size() - pos < n) return std::nullopt;
        std::size_t length = 0;
        for (std::size_t i = 0; i < n; ++i)
            length = length << 8 | sample[pos + i];
        pos += n;
        // One zero or overlong length rejects the whole sample, including units already found,
        // since the start of the next one can no longer be relied on.
        if (length == 0 || length > sample.size() - pos) return std::nullopt;
        out.push_back(sample.subspan(pos, length));
        pos += length;
    }
    return out;
}

} // namespace zrv::media::mp4
