/*
 * Reads ZIP archives through a ReadAt callback, in two stages. index() finds the end record, walks
 * the central directory and checks each file's local header, giving entries that hold the position
 * and packed size of their data. extract() then streams one such entry into a sink in pieces of at
 * most 64 KiB. measure() runs extract() over the compressed entries to learn their real sizes and
 * hold the archive to its budget, and entries() chains all three for an archive in memory. Nothing
 * is shared between calls, so the same reader has to serve the entries that index() made from it.
 */
#include "engine/wxfs/zip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

#include "engine/base/utf8.h"

namespace zrv::wxfs::zip {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
// Length of the end record without its comment. The comment's length is a 16-bit field, hence the
// limit below.
constexpr uint64_t kEndRecord = 22;
constexpr uint64_t kMaxComment = 65535;
// The central directory is read in one piece when it is no larger than this.
constexpr uint64_t kDirectoryBlock = 64ull << 20;
constexpr size_t kChunk = 65536;

uint16_t u16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// ZIP fields are little-endian; joining bytes gives the same value on any host and needs no
// alignment.
uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string decode_name(std::span<const uint8_t> raw)
{
    std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    std::string out;
    for (size_t i = 0; i < text.size();) {
        auto d = utf8::decode(text, i);
        // Length 1 marks a byte that could not be decoded; a U+FFFD really present in the name is
        // longer and is copied as it stands.
        if (d.cp == 0xFFFD && d.length == 1)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, d.length));
        i += d.length;
    }
    // Replacing bytes is fine after decoding, because in UTF-8 the backslash byte never occurs
    // inside a longer character.
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The central directory, read once when it is small enough, else record by record.
class Directory {
public:
    // Keeps a reference to the reader, which must outlive this object. If the block cannot be read
    // it stays empty, and get() turns to the reader for each record.
    Directory(const ReadAt& read, uint64_t start, uint64_t end)
        : m_read(read)
        , m_start(start)
    {
        if (end > start && end - start <= kDirectoryBlock) {
            m_block.resize(end - start);
            if (!read(start, m_block)) m_block.clear();
        }
    }

    bool get(uint64_t offset, std::span<uint8_t> out) const
    {
        // A range that leaves the block, even in part, goes to the reader, which decides whether
        // the bytes exist.
        if (offset >= m_start && offset - m_start + out.size() <= m_block.size()) {
            // An empty name has no buffer to copy into (its data pointer may be null).
            if (!out.empty())
                std::memcpy(out.data(), m_block.data() + (offset - m_start), out.size());
            return true;
        }
        return m_read(offset, out);
    }

private:
    const ReadAt& m_read;
    uint64_t m_start;
    std::vector<uint8_t> m_block;
};

} // namespace

Outcome<std::vector<Entry>> index(const ReadAt& read, uint64_t length)
{
    // Find the end record, searching back over the longest comment there can be.
    if (length < kEndRecord) return fail("not a zip file");
    // For a length of 100000 the search goes back to 100000 - 22 - 65535 = 34443; a shorter file
    // is searched from its start.
    const uint64_t lowest
        = length > kEndRecord + kMaxComment ? length - kEndRecord - kMaxComment : 0;
    std::vector<uint8_t> tail(length - lowest);
    if (!read(lowest, tail)) return fail("not a zip file");
    std::optional<uint64_t> end_at;
    // Starts at length - 22, the last place a whole record fits, and includes lowest itself.
    // Decrementing inside the test keeps the unsigned position from wrapping when lowest is 0.
    for (uint64_t pos = length - kEndRecord + 1; pos-- > lowest;) {
        if (u32(tail.data() + (pos - lowest)) == kEndSignature) {
            end_at = pos;
            break;
        }
    }
    if (!end_at) return fail("not a zip file");
    const uint8_t* end = tail.data() + (*end_at - lowest);
    const uint16_t count = u16(end + 10);
    uint64_t offset = u32(end + 16);
    std::vector<Entry> out;
    // An archive without entries is valid, and its directory offset is not looked at.
    if (count == 0) return out;
    if (offset >= length) return fail("bad zip");

    Directory dir(read, offset, *end_at);
    struct Span {
        uint64_t begin;
        uint64_t end;
    };
    std::vector<Span> spans;
    for (uint16_t i = 0; i < count; ++i) {
        // The record's fixed part.
        uint8_t rec[46];
        // The signature is read on its own first, so a wrong one is reported as such even where a
        // whole record would not fit.
        if (offset + 4 > length || !dir.get(offset, std::span(rec, 4))
            || u32(rec) != kCentralSignature)
            return fail("bad central directory");
        if (offset + 46 > length || !dir.get(offset, rec)) return fail("bad zip");
        const uint16_t flags = u16(rec + 8);
        const uint16_t method = u16(rec + 10);
        const uint64_t compressed = u32(rec + 20);
        const uint64_t hint = u32(rec + 24);
        const uint16_t name_len = u16(rec + 28);
        // Name, extra field and comment follow the fixed 46 bytes; with lengths 5, 0 and 0 the
        // next record starts 51 bytes on.
        const uint64_t skip = uint64_t(name_len) + u16(rec + 30) + u16(rec + 32);
        const uint64_t local = u32(rec + 42);
        std::vector<uint8_t> raw(name_len);
        if (offset + 46 + name_len > length || !dir.get(offset + 46, raw)) return fail("bad zip");
        // A NUL would cut the name short wherever it became a host path.
        if (std::find(raw.begin(), raw.end(), 0) != raw.end()) return fail("bad zip");
        Entry entry;
        entry.name = decode_name(raw);
        // Must happen before the folder branch, whose continue would otherwise read the same
        // record again.
        offset += 46 + skip;
        // Tested on the decoded name, so a stored "dir\" counts as a folder too. Folders skip the
        // checks below and take no part in the overlap test.
        if (entry.name.ends_with('/')) {
            entry.folder = true;
            out.push_back(std::move(entry));
            continue;
        }
        if (flags & 1) return fail("encrypted entry not supported: " + entry.name);
        uint8_t head[30];
        if (local + 4 > length || !read(local, std::span(head, 4)) || u32(head) != kLocalSignature)
            return fail("bad local header");
        if (local + 30 > length || !read(local, head)) return fail("bad zip");
        // The local header has its own name and extra lengths, which may differ from the
        // directory's, so the data position has to come from here. With the header at 0, a 5-byte
        // name and no extra field, data start at 35.
        const uint64_t data = local + 30 + u16(head + 26) + u16(head + 28);
        // The first test keeps the subtraction in the second from wrapping.
        if (data > length || compressed > length - data) return fail("truncated zip");
        if (method != 0 && method != 8)
            return fail(
                "compression method " + std::to_string(method) + " not supported: " + entry.name);
        entry.method = method;
        // The sizes are the directory's; a local header may leave them zero when the archive was
        // written as a stream.
        entry.data_offset = data;
        entry.compressed = compressed;
        entry.size_hint = hint;
        spans.push_back(Span { local, data + compressed });
        out.push_back(std::move(entry));
    }
    // Entries sharing their data are how small archives inflate to huge totals; no archive a
    // tool writes has them.
    std::sort(
        spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // Comparing neighbours is enough: once sorted, each span that passes also ends no earlier than
    // those before it. Spans may touch, and each includes its local header.
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end) return fail("bad zip");
    return out;
}

// Answers the number of bytes given to the sink. Pieces point into a buffer that is reused, so a
// sink must copy what it wants to keep. After a failure the sink may already have received part of
// the content.
Outcome<uint64_t> extract(const ReadAt& read, const Entry& entry, const Sink& sink, uint64_t cap)
{
    if (entry.folder) return uint64_t(0);
    const auto too_large = [&] { return fail("unzip entry too large: " + entry.name); };
    // Buffers sized to the entry: most entries of an archive are small, and a fresh 64 KiB
    // pair for each of thousands of entries costs more than inflating them.
    std::vector<uint8_t> in(size_t(std::clamp<uint64_t>(entry.compressed, 1, kChunk)));
    uint64_t consumed = 0;
    uint64_t produced = 0;
    if (entry.method == 0) {
        // The size of stored data is known beforehand, so an entry over the cap fails before the
        // sink sees anything. A size equal to the cap passes.
        if (entry.compressed > cap) return too_large();
        while (consumed < entry.compressed) {
            size_t n = size_t(std::min<uint64_t>(in.size(), entry.compressed - consumed));
            if (!read(entry.data_offset + consumed, std::span(in.data(), n)))
                return fail("truncated zip");
            ZRV_TRY(sink(std::span<const uint8_t>(in.data(), n)));
            consumed += n;
        }
        return entry.compressed;
    }

    z_stream z {};
    // Negative window bits select raw DEFLATE, since ZIP data carry no zlib header or checksum; 15
    // is the largest window.
    if (inflateInit2(&z, -15) != Z_OK) return fail("inflate init failed");
    // Releases the zlib state on every way out, including the returns hidden in ZRV_TRY. It is
    // made only after a successful init.
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end_guard { z };
    // The archive's stated size only picks the buffer, between 4 KiB and 64 KiB: a hint of 10000
    // gives 10001 bytes. A wrong hint costs speed, since the loop counts the real output.
    std::vector<uint8_t> out(size_t(std::clamp<uint64_t>(entry.size_hint + 1, 4096, kChunk)));
    int ret = Z_OK;
    while (ret != Z_STREAM_END) {
        if (z.avail_in == 0) {
            if (consumed == entry.compressed) return fail("unexpected end of deflate data");
            size_t n = size_t(std::min<uint64_t>(in.size(), entry.compressed - consumed));
            if (!read(entry.data_offset + consumed, std::span(in.data(), n)))
                return fail("truncated zip");
            consumed += n;
            z.next_in = in.data();
            z.avail_in = uInt(n);
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        ret = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible this time, so it is sorted out further
        // down.
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            return fail(z.msg ? z.msg : zError(ret));
        const size_t got = out.size() - z.avail_out;
        // Stop one piece past the cap instead of producing a bomb's whole output.
        if (produced + got > cap) return too_large();
        produced += got;
        if (got) ZRV_TRY(sink(std::span<const uint8_t>(out.data(), got)));
        // Input is left, the output buffer was empty, and still nothing came out: another round
        // would do the same forever.
        if (ret == Z_BUF_ERROR && z.avail_in != 0 && got == 0) return fail("invalid deflate data");
    }
    return produced;
}

Outcome<void> measure(const ReadAt& read, std::vector<Entry>& entries, uint64_t keep_budget)
{
    uint64_t total = 0;
    uint64_t kept = 0;
    const Sink drop = [](std::span<const uint8_t>) -> Outcome<void> { return {}; };
    for (Entry& e : entries) {
        if (e.folder) continue;
        // Cannot wrap, because every size added to the total was first held to what was left.
        const uint64_t left = kArchiveBudget - total;
        if (e.method == 0) {
            // Stored data is its own size; index() already saw it lies within the file.
            if (e.compressed > std::min(kEntryCap, left))
                return fail("unzip entry too large: " + e.name);
            e.size = e.compressed;
            total += e.size;
            continue;
        }
        std::vector<uint8_t> bytes;
        // With a budget of 0 nothing is kept and the plain counting sink is used.
        bool keeping = kept < keep_budget;
        // An entry that outgrows the budget loses its collected bytes but is still inflated to the
        // end for its size. With a budget of 100 and 80 kept, an entry of 30 is dropped, and a
        // later one of 15 still fits.
        const Sink keep = [&](std::span<const uint8_t> piece) -> Outcome<void> {
            if (keeping && kept + bytes.size() + piece.size() <= keep_budget) {
                bytes.insert(bytes.end(), piece.begin(), piece.end());
            } else if (keeping) {
                keeping = false;
                bytes = {};
            }
            return {};
        };
        auto size = extract(read, e, keeping ? keep : drop, std::min(kEntryCap, left));
        if (size.is_error()) return size.release_error();
        e.size = size.value();
        total += e.size;
        if (keeping) {
            kept += bytes.size();
            e.kept = std::move(bytes);
        }
    }
    return {};
}

Outcome<std::vector<Item>> entries(std::span<const uint8_t> bytes)
{
    ReadAt read = memory_reader(bytes);
    std::vector<Entry> list = ZRV_TRY(index(read, bytes.size()));
    // Measuring first inflates compressed entries twice, but the total is checked before any
    // content is stored, and each buffer can be reserved at its exact size.
    ZRV_TRY(measure(read, list));
    std::vector<Item> out;
    out.reserve(list.size());
    for (const Entry& e : list) {
        Item item { e.name, std::nullopt };
        if (!e.folder) {
            std::vector<uint8_t> content;
            content.reserve(size_t(e.size));
            ZRV_TRY(extract(read, e, [&](std::span<const uint8_t> piece) -> Outcome<void> {
                content.insert(content.end(), piece.begin(), piece.end());
                return {};
            }));
            item.content = std::move(content);
        }
        out.push_back(std::move(item));
    }
    return out;
}

// Empty segments and later "." segments pass, as in "a//b" and "a/./b". index() does not apply
// this test to the names it gives out.
bool safe_rel(std::string_view name)
{
    if (name.empty() || name.starts_with('/')) return false;
    size_t index = 0;
    for (size_t start = 0; start <= name.size(); ++index) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view seg = name.substr(start, end - start);
        if (seg == ".." || (seg == "." && index == 0)) return false;
        start = end + 1;
    }
    return true;
}

// The reader holds only a view, so the bytes must outlive it.
ReadAt memory_reader(std::span<const uint8_t> bytes)
{
    return [bytes](uint64_t offset, std::span<uint8_t> out) {
        // Subtracting instead of adding avoids overflow for a huge offset.
        if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
        if (!out.empty()) std::memcpy(out.data(), bytes.data() + offset, out.size());
        return true;
    };
}

// The descriptor is borrowed: it must stay open while the reader is used and is not closed here.
// pread leaves the file position alone.
ReadAt file_reader(int fd)
{
    return [fd](uint64_t offset, std::span<uint8_t> out) {
        size_t done = 0;
        while (done < out.size()) {
            // pread may give fewer bytes than asked, so the rest is requested until the buffer is
            // full; 0 means the file ended too early.
            ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    };
}

} // namespace zrv::wxfs::zip
