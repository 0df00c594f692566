/*
 * Measures image files and recompresses them to JPEG. Both entry points open the source through
 * the confined resolver, guess its kind from the first bytes and read it whole under a byte cap;
 * compression then decodes to RGBA, resamples when the size changes, encodes and writes a new
 * temporary file. Icon files take a detour in which their largest embedded image is picked and, if
 * it is a bare bitmap, given a file header for the shared decoder. Failures travel as Result
 * values or ready error JSON and leave as an "err" answer.
 */
#include "engine/wxfs/image.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <jpeglib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/numeric.h"
#include "engine/canvas/codec/codec.h"
#include "engine/wxfs/confine.h"
#include "engine/wxfs/ops.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::wxfs::image {

namespace {

using Json = nlohmann::json;
using confine::Fd;

// File names and system messages may hold bytes that are not UTF-8. The replace handler
// substitutes them, where the default handler of dump would throw.
std::string err(std::string text)
{
    return Json { { "err", std::move(text) } }.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reads errno, so it has to be called before anything else that may change it.
std::string system_error()
{
    return std::strerror(errno);
}

enum class Kind { Unknown, Png, Jpeg, Gif, WebP, Tiff, Bmp, Ico };

const char* type_name(Kind kind)
{
    switch (kind) {
    case Kind::Png:
        return "png";
    case Kind::Jpeg:
        return "jpeg";
    case Kind::Gif:
        return "gif";
    case Kind::WebP:
        return "webp";
    case Kind::Tiff:
        return "tiff";
    case Kind::Bmp:
        return "bmp";
    default:
        return "unknown";
    }
}

Kind from_codec(zrv::codec::Format f)
{
    switch (f) {
    case zrv::codec::Format::Png:
        return Kind::Png;
    case zrv::codec::Format::Jpeg:
        return Kind::Jpeg;
    case zrv::codec::Format::Gif:
        return Kind::Gif;
    case zrv::codec::Format::WebP:
        return Kind::WebP;
    case zrv::codec::Format::Tiff:
        return Kind::Tiff;
    case zrv::codec::Format::Bmp:
        return Kind::Bmp;
    case zrv::codec::Format::Ico:
        return Kind::Ico;
    case zrv::codec::Format::Unknown:
        break;
    }
    return Kind::Unknown;
}

// The header is two zero bytes, the type 1 and the entry count, both little-endian. A count of
// zero is refused, so ico_largest starts with at least one entry to look at.
bool is_ico(std::span<const uint8_t> b)
{
    return b.size() >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0
        && (b[4] | b[5] << 8) > 0;
}

// Content wins over the name: a PNG called "photo.jpg" is reported as png. The extension, compared
// in lower case, is only consulted when the bytes are not recognised.
Kind sniff(std::span<const uint8_t> head, std::string_view name)
{
    if (Kind k = from_codec(zrv::codec::sniff(head)); k != Kind::Unknown) return k;
    if (is_ico(head)) return Kind::Ico;
    std::string ext(std::filesystem::path(std::string(name)).extension().string());
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png") return Kind::Png;
    if (ext == ".jpg" || ext == ".jpeg") return Kind::Jpeg;
    if (ext == ".gif") return Kind::Gif;
    if (ext == ".webp") return Kind::WebP;
    if (ext == ".tif" || ext == ".tiff") return Kind::Tiff;
    if (ext == ".bmp") return Kind::Bmp;
    if (ext == ".ico") return Kind::Ico;
    return Kind::Unknown;
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The largest image of an icon file: its data, and the size the directory gives (0 = 256).
struct IcoImage {
    std::span<const uint8_t> data;
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// Walks the 16-byte directory entries behind the 6-byte header and keeps the one with the most
// pixels; between equal sizes the first stays. With two entries the directory needs 6 + 2 * 16 =
// 38 bytes. The returned span points into the caller's bytes, which have to outlive it.
Result<IcoImage> ico_largest(std::span<const uint8_t> b)
{
    if (!is_ico(b)) return Error::make(ErrorKind::Parse, "ico: not an icon file");
    const uint32_t count = b[4] | b[5] << 8;
    if (6 + uint64_t(count) * 16 > b.size())
        return Error::make(ErrorKind::Parse, "ico: directory cut short");
    std::optional<IcoImage> best;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = b.data() + 6 + i * 16;
        const uint32_t w = e[0] ? e[0] : 256;
        const uint32_t h = e[1] ? e[1] : 256;
        const uint64_t size = le32(e + 8);
        const uint64_t offset = le32(e + 12);
        // The offset is tested first, so the subtraction cannot wrap below zero. A damaged entry
        // is skipped, and the icon still works if another entry is usable.
        if (offset > b.size() || size > b.size() - offset || size == 0) continue;
        if (!best || uint64_t(w) * h > uint64_t(best->width) * best->height)
            best = IcoImage { b.subspan(size_t(offset), size_t(size)), w, h };
    }
    if (!best) return Error::make(ErrorKind::Parse, "ico: no image inside");
    return *best;
}

// An icon's bitmap entry is a BMP without its file header and with the mask's rows counted in
// its height: give it both back as the BMP reader expects.
std::vector<uint8_t> ico_dib_as_bmp(std::span<const uint8_t> dib)
{
    // The 14 zero bytes are room for the file header, filled in below. Data too short for a
    // 40-byte info header is returned without the "BM" mark.
    std::vector<uint8_t> bmp(14, 0);
    bmp.insert(bmp.end(), dib.begin(), dib.end());
    if (dib.size() < 40) return bmp;
    const uint32_t header = le32(dib.data());
    const int32_t height = int32_t(le32(dib.data() + 8));
    const uint16_t bits = uint16_t(dib[14] | dib[15] << 8);
    uint32_t colours = le32(dib.data() + 32);
    // A palette count of zero means the full palette for the bit depth. With a 40-byte header, 8
    // bits give 256 colours and pixels at 14 + 40 + 1024 = 1078; 32 bits without a palette give
    // 54.
    if (colours == 0 && bits <= 8) colours = 1u << bits;
    const uint32_t pixels = 14 + header + colours * 4;
    const int32_t half = height / 2;
    // Writes the halved height back in little-endian order: an icon of 32 rows stores 64, counting
    // the mask, and the decoder must see 32 or it would read mask rows as picture.
    uint8_t* h = bmp.data() + 14 + 8;
    for (int k = 0; k < 4; ++k)
        h[k] = uint8_t(uint32_t(half) >> (8 * k));
    bmp[0] = 'B';
    bmp[1] = 'M';
    const uint32_t total = uint32_t(bmp.size());
    for (int k = 0; k < 4; ++k) {
        bmp[2 + k] = uint8_t(total >> (8 * k));
        bmp[10 + k] = uint8_t(pixels >> (8 * k));
    }
    return bmp;
}

// The size from fstat only serves to reserve memory. The cap is enforced on the bytes really read,
// so a file that grows meanwhile is still stopped.
Result<std::vector<uint8_t>> read_all(int fd, uint64_t cap)
{
    std::vector<uint8_t> bytes;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && uint64_t(st.st_size) <= cap) bytes.reserve(size_t(st.st_size));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Error::make(ErrorKind::Io, system_error());
        if (got == 0) return bytes;
        if (bytes.size() + size_t(got) > cap)
            return Error::make(ErrorKind::Limit, "image file too large");
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

struct Source {
    Fd fd;
    Kind kind { Kind::Unknown };
};

// Returns the error answer, or nothing on success with `out` filled. Opening without blocking
// keeps a FIFO from hanging the call before the regular-file test turns it down.
std::optional<std::string> open_source(std::string_view source, const Roots& roots, Source& out)
{
    auto r = resolve(source, roots);
    struct stat st { };
    Fd fd = r ? confine::open(*r, O_RDONLY | O_NONBLOCK) : Fd();
    if (!r || !fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return err("file not found: " + std::string(source));
    out.fd = std::move(fd);
    uint8_t head[32] {};
    // Reading at an explicit offset leaves the descriptor's position at 0, where read_all starts.
    // A short file gives a shorter head, and sniff sees only the bytes that were read.
    ssize_t got = ::pread(out.fd.get(), head, sizeof head, 0);
    if (got < 0) return err(system_error());
    out.kind = sniff(std::span<const uint8_t>(head, size_t(got)), r->host.filename().string());
    return std::nullopt;
}

// An icon answers with the size its directory states for the largest image; the embedded image
// itself is not opened.
Result<zrv::codec::Size> size_of(Kind kind, std::span<const uint8_t> bytes)
{
    if (kind == Kind::Ico) {
        IcoImage image = ZRV_TRY(ico_largest(bytes));
        return zrv::codec::Size { image.width, image.height };
    }
    return zrv::codec::read_size(bytes);
}

Result<zrv::codec::Picture> decode(
    Kind kind, std::span<const uint8_t> bytes, const zrv::codec::Limits& limits)
{
    // Only compression refuses TIFF here; info takes another path, through size_of, and does not
    // meet this test.
    if (kind == Kind::Tiff)
        return Error::make(ErrorKind::Unsupported, "tiff: cannot be compressed");
    if (kind != Kind::Ico) return zrv::codec::decode(bytes, limits);
    IcoImage image = ZRV_TRY(ico_largest(bytes));
    // An icon entry holds either a complete PNG or a bare bitmap. The PNG goes to the decoder as
    // it is, the bitmap first gets its file header.
    if (zrv::codec::sniff(image.data) == zrv::codec::Format::Png)
        return zrv::codec::decode(image.data, limits);
    const std::vector<uint8_t> bmp = ico_dib_as_bmp(image.data);
    return zrv::codec::decode(bmp, limits);
}

// Width and height after the asked scaling; both within the decode limits.
Result<zrv::codec::Size> target_size(uint32_t w0, uint32_t h0, uint32_t width, uint32_t height)
{
    w0 = std::max(w0, 1u);
    h0 = std::max(h0, 1u);
    uint64_t w = w0;
    uint64_t h = h0;
    if (width == 0 && height != 0) {
        h = height;
        // The missing side follows the source's ratio: 4000x3000 with a width of 1000 gives 1000 *
        // 3000 / 4000 = 750 rows. At least one pixel remains, so a very flat picture does not
        // round to nothing.
        w = std::max<uint64_t>(1, saturate_round<uint64_t>(double(height) * w0 / h0));
    } else if (width != 0 && height == 0) {
        w = width;
        h = std::max<uint64_t>(1, saturate_round<uint64_t>(double(width) * h0 / w0));
    } else if (width != 0) {
        w = width;
        h = height;
    }
    // The sides are tested first, which keeps the product from overflowing. Both limits matter:
    // 16384x8192 uses exactly the 536870912 bytes allowed, while 16384x16384 passes the side limit
    // and fails the byte limit.
    if (w > kMaxSide || h > kMaxSide || w * h * 4 > kMaxBytes)
        return Error::make(ErrorKind::Limit,
            "image too large: " + std::to_string(w) + "x" + std::to_string(h)
                + " exceeds the decoding limits");
    return zrv::codec::Size { uint32_t(w), uint32_t(h) };
}

// `base` has to stay the first member: libjpeg only knows the jpeg_error_mgr, and the error
// callback casts that pointer back to the whole struct.
struct JpegError {
    jpeg_error_mgr base;
    char message[JMSG_LENGTH_MAX];
    bool failed { false };
};

Result<std::vector<uint8_t>> encode_jpeg(const Rgba& image, int quality)
{
    jpeg_compress_struct cinfo {};
    JpegError error {};
    cinfo.err = jpeg_std_error(&error.base);
    // libjpeg requires that error_exit does not return to it, so the callback has to end in a jump
    // or, as here, in the end of the process.
    error.base.error_exit = [](j_common_ptr c) {
        auto* e = reinterpret_cast<JpegError*>(c->err);
        (*c->err->format_message)(c, e->message);
        e->failed = true;
        // No longjmp: the encoder is only ever handed well-formed input, so the one error
        // left is running out of memory, which we treat as fatal like any other allocation.
        std::fprintf(stderr, "🖼️ JPEG 编码失败：%s\n", e->message);
        std::abort();
    };
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before them. The quality comes
    // after them because the defaults would overwrite its tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(image.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = image.pixels.data() + size_t(cinfo.next_scanline) * image.width * 4;
        // The alpha channel is dropped, not blended: transparent pixels keep their colour.
        for (uint32_t x = 0; x < image.width; ++x) {
            row[x * 3] = src[x * 4];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // `out` and `out_size` are final only after jpeg_finish_compress. libjpeg allocated the buffer
    // with malloc and leaves it to the caller, hence the copy and the free.
    std::vector<uint8_t> bytes(out, out + out_size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

// One axis of the triangle filter: for each output position, the first source index and
// the normalised weights.
struct Taps {
    std::vector<uint32_t> first;
    std::vector<uint32_t> count;
    std::vector<float> weights;
    // Slots reserved per output position in `weights`; the weights of position i start at i *
    // stride and `count` says how many are used.
    uint32_t stride { 0 };
};

// When shrinking, the filter widens to the ratio so that every source pixel contributes; when
// enlarging it stays one pixel to each side. From 400 to 100 the ratio and support are 4 and the
// stride is 9.
Taps triangle_taps(uint32_t from, uint32_t to)
{
    Taps taps;
    const double ratio = double(from) / double(to);
    const double support = std::max(1.0, ratio);
    taps.stride = uint32_t(std::ceil(support)) * 2 + 1;
    taps.first.resize(to);
    taps.count.resize(to);
    taps.weights.assign(size_t(to) * taps.stride, 0.0f);
    for (uint32_t i = 0; i < to; ++i) {
        // Pixel centres lie at half positions. From 2 to 4, output 1 has its centre at 0.75 and
        // takes source pixels 0 and 1 with weights 0.75 and 0.25.
        const double center = (i + 0.5) * ratio;
        int64_t left = int64_t(std::floor(center - support));
        int64_t right = int64_t(std::ceil(center + support));
        left = std::max<int64_t>(left, 0);
        right = std::min<int64_t>(right, from);
        double sum = 0;
        uint32_t n = 0;
        float* w = taps.weights.data() + size_t(i) * taps.stride;
        for (int64_t j = left; j < right && n < taps.stride; ++j) {
            const double t = std::abs((double(j) + 0.5 - center) / support);
            const double weight = t < 1 ? 1 - t : 0;
            w[n++] = float(weight);
            sum += weight;
        }
        // At the borders part of the triangle falls outside the image. Dividing by the sum brings
        // the weights back to 1; from 2 to 4, output 0 has only 0.75 in total and would come out
        // darker.
        if (sum > 0)
            for (uint32_t k = 0; k < n; ++k)
                w[k] = float(w[k] / sum);
        taps.first[i] = uint32_t(left);
        taps.count[i] = n;
    }
    return taps;
}

} // namespace

Rgba resize(const Rgba& source, uint32_t width, uint32_t height)
{
    // Horizontal pass into floats, then vertical pass into bytes.
    const Taps tx = triangle_taps(source.width, width);
    const Taps ty = triangle_taps(source.height, height);
    // Holds the new width but still the old height. Floats avoid rounding between the passes;
    // rounding and clamping to a byte happen once, at the end of the second.
    std::vector<float> mid(size_t(width) * source.height * 4);
    for (uint32_t y = 0; y < source.height; ++y) {
        const uint8_t* row = source.pixels.data() + size_t(y) * source.width * 4;
        float* out = mid.data() + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            const float* w = tx.weights.data() + size_t(x) * tx.stride;
            float acc[4] = {};
            for (uint32_t k = 0; k < tx.count[x]; ++k) {
                const uint8_t* p = row + size_t(tx.first[x] + k) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[k] * p[c];
            }
            std::copy(acc, acc + 4, out + size_t(x) * 4);
        }
    }
    Rgba result { width, height, std::vector<uint8_t>(size_t(width) * height * 4) };
    for (uint32_t y = 0; y < height; ++y) {
        const float* w = ty.weights.data() + size_t(y) * ty.stride;
        uint8_t* out = result.pixels.data() + size_t(y) * width * 4;
        // The rows are interleaved RGBA, so a column step of one walks through the channels too
        // and each is blended with the same position in other rows.
        for (uint32_t x = 0; x < width * 4; ++x) {
            float acc = 0;
            for (uint32_t k = 0; k < ty.count[y]; ++k)
                acc += w[k] * mid[size_t(ty.first[y] + k) * width * 4 + x];
            out[x] = uint8_t(std::clamp(std::lround(acc), 0l, 255l));
        }
    }
    return result;
}

std::string info(std::string_view source, const Roots& roots)
{
    Source src;
    if (auto e = open_source(source, roots, src)) return *e;
    auto bytes = read_all(src.fd.get(), kMaxBytes);
    if (bytes.is_error()) return err(bytes.error().message);
    auto size = size_of(src.kind, bytes.value());
    if (size.is_error()) return err(size.error().message);
    return Json {
        { "height", size->height }, { "type", type_name(src.kind) }, { "width", size->width }
    }.dump();
}

std::string compress(
    std::string_view source, uint8_t quality, uint32_t width, uint32_t height, const Roots& roots)
{
    Source src;
    if (auto e = open_source(source, roots, src)) return *e;
    auto bytes = read_all(src.fd.get(), kMaxBytes);
    if (bytes.is_error()) return err(bytes.error().message);
    // The header first: a picture past the limits is refused before anything is allocated.
    auto size = size_of(src.kind, bytes.value());
    // A header that cannot be read is not reported here; decoding gives the message in that case,
    // and the side limit is tested again on the decoded picture.
    if (size.is_ok() && (size->width > kMaxSide || size->height > kMaxSide))
        return err("image too large: " + std::to_string(size->width) + "x"
            + std::to_string(size->height) + " exceeds 16384 pixels per side");
    zrv::codec::Limits limits;
    limits.max_bytes = kMaxBytes;
    auto picture = decode(src.kind, bytes.value(), limits);
    if (picture.is_error()) return err(picture.error().message);
    if (picture->width > kMaxSide || picture->height > kMaxSide)
        return err("image too large: exceeds 16384 pixels per side");
    auto target = target_size(picture->width, picture->height, width, height);
    if (target.is_error()) return err(target.error().message);
    Rgba image { picture->width, picture->height, std::move(picture->rgba) };
    if (target->width != std::max(image.width, 1u) || target->height != std::max(image.height, 1u))
        image = resize(image, target->width, target->height);
    // The range here is 1 to 100: 0 becomes 1 and 255 becomes 100.
    const int q = quality == 0 ? 1 : quality > 100 ? 100 : quality;
    auto jpeg = encode_jpeg(image, q);
    if (jpeg.is_error()) return err(jpeg.error().message);

    const TempFile temp = wxfile::new_temp("jpg", roots.files);
    std::error_code ec;
    std::filesystem::create_directories(temp.host_path.parent_path(), ec);
    if (ec) return err(ec.message());
    Fd out(::open(
        temp.host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return err(system_error());
    size_t done = 0;
    // A write may take only part of the data, so the loop goes on from `done` and repeats after an
    // interruption.
    while (done < jpeg->size()) {
        ssize_t w = ::write(out.get(), jpeg->data() + done, jpeg->size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return err(system_error());
        done += size_t(w);
    }
    return Json { { "tempFilePath", temp.virtual_path } }.dump();
}

} // namespace zrv::wxfs::image
