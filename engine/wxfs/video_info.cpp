/*
 * Extracts a video's size, duration, codec, frame rate and orientation from its MP4 boxes and
 * reports them as JSON. info_json resolves and opens the source, then hands the descriptor to
 * parse_file, which steps through the top-level boxes with positioned reads and loads "moov" into
 * memory. From there boxes() and child() descend through spans that point into that one buffer, so
 * none may outlive it. The integer readers answer 0 for bytes outside their span, so a truncated
 * field looks like a zero one.
 */
#include "engine/wxfs/video_info.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/utf8.h"
#include "engine/wxfs/confine.h"

namespace zrv::wxfs::video_info {

namespace {

using Json = nlohmann::json;

// Packs the characters big-endian, the order be32 reads a box type in, so the two compare
// directly. The array length of 5 counts the terminator and admits only four-character literals.
constexpr uint32_t fourcc(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16
        | uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[3]));
}

uint32_t be32(std::span<const uint8_t> d, size_t at)
{
    // Subtracting after the first test keeps the check from overflowing, which `at + 4` could do.
    if (at > d.size() || d.size() - at < 4) return 0;
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

uint64_t be64(std::span<const uint8_t> d, size_t at)
{
    // Each half is checked on its own, so if only the upper four bytes are present the lower half
    // reads as 0.
    return uint64_t(be32(d, at)) << 32 | be32(d, at + 4);
}

uint16_t be16(std::span<const uint8_t> d, size_t at)
{
    if (at > d.size() || d.size() - at < 2) return 0;
    return uint16_t(d[at] << 8 | d[at + 1]);
}

double round_to(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

bool read_at(int fd, uint64_t offset, std::span<uint8_t> out)
{
    size_t done = 0;
    // pread may return fewer bytes than asked for, so it is repeated until the span is full; a
    // signal only causes a retry.
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // End of file does not set errno, yet callers build their message from it.
            errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

std::string system_error()
{
    // Call it straight after the failure, before another call can change errno.
    return std::strerror(errno);
}

// (time scale, duration) of an "mvhd" or "mdhd" payload.
std::pair<uint32_t, uint64_t> header_times(std::span<const uint8_t> p)
{
    if (p.empty()) return { 0, 0 };
    // Version 1 has 64-bit creation and modification times, which puts the time scale at 4 + 8 + 8
    // = 20 and a 64-bit duration at 24. Otherwise both times take 4 bytes, giving 12 and 16. A
    // field that is cut off reads as 0, which parse_file treats as unknown.
    if (p[0] == 1) return { p.size() >= 24 ? be32(p, 20) : 0, p.size() >= 32 ? be64(p, 24) : 0 };
    return { p.size() >= 16 ? be32(p, 12) : 0, p.size() >= 20 ? be32(p, 16) : 0 };
}

} // namespace

std::vector<Box> boxes(std::span<const uint8_t> data)
{
    std::vector<Box> out;
    const uint64_t length = data.size();
    uint64_t pos = 0;
    while (pos + 8 <= length) {
        const uint32_t small = be32(data, size_t(pos));
        uint64_t size;
        uint64_t header = 8;
        // A 32-bit size of 1 announces a 64-bit size after the type. With fewer than 16 bytes left
        // the other branch runs, where a size of 1 is below 8 and ends the list.
        if (small == 1 && pos + 16 <= length) {
            size = be64(data, size_t(pos + 8));
            header = 16;
            if (size < 16) break;
        } else {
            // Size 0 means the box reaches to the end of the data. Requiring at least the header's
            // 8 bytes also guarantees that the loop advances.
            size = small == 0 ? length - pos : small;
            if (size < 8) break;
        }
        // A size past the bytes left ends the list (and can never wrap the position).
        if (size > length - pos) break;
        // The payload is a view into `data`, not a copy.
        out.push_back(Box { be32(data, size_t(pos + 4)),
            data.subspan(size_t(pos + header), size_t(size - header)) });
        pos += size;
    }
    return out;
}

std::optional<std::span<const uint8_t>> child(std::span<const uint8_t> data, std::string_view type)
{
    if (type.size() != 4) return std::nullopt;
    const uint32_t want = uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16
        | uint32_t(uint8_t(type[2])) << 8 | uint32_t(uint8_t(type[3]));
    // Searches direct children only and returns the first match, so a nested box is reached by one
    // call per level.
    for (const Box& b : boxes(data))
        if (b.type == want) return b.payload;
    return std::nullopt;
}

// The descriptor stays the caller's, and its file position is neither used nor moved.
Outcome<Info> parse_file(int fd)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0) return fail(system_error());
    const uint64_t length = uint64_t(st.st_size);

    // The top level: headers only, "mdat" and the rest skipped by seeking.
    std::optional<std::string> container;
    std::vector<uint8_t> moov;
    bool have_moov = false;
    for (uint64_t offset = 0; length >= offset + 8;) {
        uint8_t head[16];
        if (!read_at(fd, offset, std::span(head, 8))) return fail(system_error());
        // The view covers all 16 bytes, but the last 8 are filled only when the 64-bit size is
        // read below.
        const std::span<const uint8_t> h(head, 16);
        uint64_t size = be32(h, 0);
        uint64_t header = 8;
        if (size == 1) {
            if (!read_at(fd, offset + 8, std::span(head + 8, 8))) return fail(system_error());
            size = be64(h, 8);
            header = 16;
        } else if (size == 0) {
            size = length - offset;
        }
        // Unlike boxes(), which just ends its list, a top-level size smaller than its own header
        // fails the whole parse.
        if (size < header) return fail("视频文件结构损坏");
        const uint32_t type = be32(h, 4);
        if (type == fourcc("ftyp")) {
            // The major brand is the first four payload bytes. Brands not listed here count as
            // "mp4"; a file with no "ftyp" at all is refused after the loop.
            uint8_t brand[4];
            if (!read_at(fd, offset + header, brand)) return fail(system_error());
            const std::string b(reinterpret_cast<char*>(brand), 4);
            container = (b == "3gp4" || b == "3gp5" || b == "3gp6" || b == "3g2a") ? "3gp"
                : b == "qt  "                                                      ? "mov"
                : (b == "M4V " || b == "M4VH" || b == "M4VP")                      ? "m4v"
                                                                                   : "mp4";
        } else if (type == fourcc("moov")) {
            // A payload of 100,000,000 bytes is read only up to kMaxMoov. A box crossing the cut
            // then claims more bytes than are left, so boxes() leaves it out.
            moov.assign(size_t(std::min(size - header, kMaxMoov)), 0);
            if (!read_at(fd, offset + header, moov)) return fail(system_error());
            have_moov = true;
        }
        if (size > UINT64_MAX - offset) break;
        offset += size;
    }
    if (!container) return fail("不支持的视频格式（只认 mp4 / mov）");
    if (!have_moov) return fail("视频里没有 moov（文件不完整？）");

    const std::span<const uint8_t> m(moov);
    Info info;
    info.type = *container;
    info.orientation = "up";
    double movie_duration = 0;
    if (auto mvhd = child(m, "mvhd"); mvhd && !mvhd->empty()) {
        auto [scale, duration] = header_times(*mvhd);
        // With scale 600 and duration 6000 this is 10 seconds. A zero scale leaves 0, and the
        // track's own times are tried at the end.
        if (scale) movie_duration = double(duration) / scale;
    }

    // The first video track.
    std::optional<std::span<const uint8_t>> trak;
    std::optional<std::span<const uint8_t>> mdia;
    for (const Box& b : boxes(m)) {
        if (b.type != fourcc("trak")) continue;
        auto md = child(b.payload, "mdia");
        if (!md) continue;
        auto hdlr = child(*md, "hdlr");
        // The handler type follows 4 bytes of version and flags and 4 more, so it occupies bytes 8
        // to 11 and the payload must be longer than 11.
        if (hdlr && hdlr->size() > 11 && std::memcmp(hdlr->data() + 8, "vide", 4) == 0) {
            trak = b.payload;
            mdia = md;
            break;
        }
    }
    uint32_t media_scale = 0;
    uint64_t media_duration = 0;
    if (trak) {
        if (auto tkhd = child(*trak, "tkhd")) {
            const std::span<const uint8_t> t = *tkhd;
            // In version 1 the two times and the duration are 64-bit, which moves all later fields
            // by 3 * 4 = 12 bytes.
            const size_t e = !t.empty() && t[0] == 1 ? 12 : 0;
            auto fixed = [&](size_t at) { return int32_t(be32(t, e + at)); };
            const int32_t a = fixed(40), b = fixed(44), c = fixed(52);
            const bool have_d = t.size() >= e + 60;
            const int32_t d = have_d ? fixed(56) : 0;
            // Width and height are 16.16 fixed point, and the shift drops the fraction: 0x07800000
            // gives 1920. They are not swapped for a rotated picture.
            info.width = be32(t, e + 76) >> 16;
            info.height = be32(t, e + 80) >> 16;
            constexpr int32_t one = 65536;
            // The matrix entries are 16.16 too, so 65536 is 1.0. A quarter turn has a and d at 0
            // and b and c at opposite ones; a half turn has a and d at -1.0. Other matrices, such
            // as mirrored or scaled ones, report "up".
            const bool left = b == -one && c == one;
            const bool right = b == one && c == -one;
            if (have_d) {
                if (a != 0)
                    info.orientation = (a == -one && b == 0 && c == 0 && d == -one) ? "down" : "up";
                else if (d != 0)
                    info.orientation = "up";
                else
                    info.orientation = left ? "left" : right ? "right" : "up";
            } else {
                // Without d a half turn cannot be confirmed, so "down" is not reported here.
                info.orientation = a != 0 ? "up" : left ? "left" : right ? "right" : "up";
            }
        }
        if (auto mdhd = child(*mdia, "mdhd"); mdhd && !mdhd->empty())
            std::tie(media_scale, media_duration) = header_times(*mdhd);
        auto minf = child(*mdia, "minf");
        auto stbl = minf ? child(*minf, "stbl") : std::nullopt;
        if (stbl) {
            if (auto stsd = child(*stbl, "stsd")) {
                const std::span<const uint8_t> s = *stsd;
                // Version and flags, the entry count and the first entry's size take 12 bytes; the
                // entry's four-character code follows.
                if (s.size() >= 16) {
                    std::string code;
                    const std::string_view raw(reinterpret_cast<const char*>(s.data() + 12), 4);
                    for (size_t i = 0; i < raw.size();) {
                        auto dd = utf8::decode(raw, i);
                        if (dd.cp == 0xFFFD && dd.length == 1)
                            code += "\xEF\xBF\xBD";
                        else
                            code.append(raw.substr(i, dd.length));
                        i += dd.length;
                    }
                    // Short codes are padded with spaces, so "raw " is reported as "raw".
                    while (!code.empty() && std::isspace(static_cast<unsigned char>(code.back())))
                        code.pop_back();
                    while (!code.empty() && std::isspace(static_cast<unsigned char>(code.front())))
                        code.erase(code.begin());
                    info.codec = code;
                }
                // When the track header gives no width, both dimensions come from the first sample
                // entry, which starts at byte 8 and holds them 32 and 34 bytes in.
                if (info.width == 0) {
                    info.width = s.size() >= 42 ? be16(s, 40) : 0;
                    info.height = s.size() >= 44 ? be16(s, 42) : 0;
                }
            }
            if (auto stts = child(*stbl, "stts"); stts && stts->size() > 7) {
                const uint32_t count = be32(*stts, 4);
                uint64_t samples = 0;
                // Entries are 8 bytes, a sample count and a duration, of which only the count is
                // summed. The limit bounds the loop whatever count the file claims, and entries
                // past the payload add nothing.
                for (uint32_t i = 0; i < std::min(count, kMaxSttsEntries); ++i)
                    if (12 + 8 * uint64_t(i) <= stts->size())
                        samples += be32(*stts, 8 + 8 * size_t(i));
                // 300 samples at scale 30000 over 300300 units give 29.97. If any of the three is
                // zero, fps stays 0.
                if (count && media_scale && media_duration)
                    info.fps = round_to(double(samples) * media_scale / double(media_duration), 2);
            }
        }
    }
    double duration = movie_duration;
    if (!(duration > 0) && media_scale) duration = double(media_duration) / media_scale;
    if (!trak || (info.width == 0 && info.height == 0)) return fail("视频里没有画面轨");
    info.duration = round_to(duration, 3);
    // Kilobits per second over the whole file, audio and headers included: 1,000,000 bytes in 10
    // seconds give 800. It divides by the rounded duration, so one that rounds to 0 gives 0.
    info.bitrate = info.duration > 0 ? round_to(double(length) * 8 / 1000 / info.duration, 2) : 0;
    // In units of 1024 bytes: 1,000,000 bytes give 976.56.
    info.size = round_to(double(length) / 1024, 2);
    return info;
}

std::string info_json(std::string_view source, const Roots& roots)
{
    // The source is echoed in the error and may hold invalid UTF-8; the replace handler
    // substitutes it where the default one would throw.
    auto dump
        = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
    auto r = resolve(source, roots);
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, which the
    // regular-file test then rejects.
    confine::Fd fd = r ? confine::open(*r, O_RDONLY | O_NONBLOCK) : confine::Fd();
    struct stat st { };
    if (!r || !fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return dump(Json { { "err", "file not found: " + std::string(source) } });
    auto info = parse_file(fd.get());
    if (info.is_error()) return dump(Json { { "err", info.error().text } });
    const Info& i = info.value();
    return dump(Json { { "bitrate", i.bitrate }, { "codec", i.codec }, { "duration", i.duration },
        { "fps", i.fps }, { "height", i.height }, { "orientation", i.orientation },
        { "size", i.size }, { "type", i.type }, { "width", i.width } });
}

} // namespace zrv::wxfs::video_info
