#include "engine/canvas/codec/detail.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace zrv::codec::detail {

namespace {

struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

int read_bytes(GifFileType* file, GifByteType* out, int length)
{
    auto* reader = static_cast<Reader*>(file->UserData);
    const size_t n
        = std::min<size_t>(size_t(std::max(length, 0)), reader->bytes.size() - reader->at);
    std::memcpy(out, reader->bytes.data() + reader->at, n);
    reader->at += n;
    return int(n);
}

struct GifHandle {
    GifFileType* file = nullptr;
    ~GifHandle()
    {
        int error = 0;
        if (file) DGifCloseFile(file, &error);
    }
};

Error gif_error(int code, std::string_view fallback)
{
    const char* text = GifErrorString(code);
    return fail(Format::Gif, ErrorKind::Parse, text ? std::string_view(text) : fallback);
}

// What the graphics control block before an image says about it.
struct Control {
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
    uint32_t delay_ms = 0;
};

// Rows of an interlaced image arrive in four passes.
std::vector<uint32_t> row_order(uint32_t height, bool interlaced)
{
    std::vector<uint32_t> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (uint32_t y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    constexpr uint32_t kStart[] = { 0, 4, 2, 1 };
    constexpr uint32_t kStep[] = { 8, 8, 4, 2 };
    for (int pass = 0; pass < 4; ++pass) {
        for (uint32_t y = kStart[pass]; y < height; y += kStep[pass])
            rows.push_back(y);
    }
    return rows;
}

// The image data of one frame: giflib hands over the raw sub-blocks, decompressed here in one
// pass into `out` (width x height palette indices, in the order the rows are stored). False
// when the data is defective or ends before every pixel has its index, as giflib's own line
// reader would say.
bool read_indices(GifFileType* file, std::vector<uint8_t>& packed, std::vector<uint8_t>& out)
{
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(file, &code_size, &block) == GIF_ERROR) return false;
    packed.clear();
    while (block) {
        packed.insert(packed.end(), block + 1, block + 1 + block[0]);
        if (DGifGetCodeNext(file, &block) == GIF_ERROR) return false;
    }
    if (code_size < 2 || code_size > 8) return false;

    constexpr uint32_t kMaxCodes = 4096;
    // Per code: the code it extends, its last index, its first index and its length.
    std::array<uint16_t, kMaxCodes> prefix;
    std::array<uint8_t, kMaxCodes> suffix;
    std::array<uint8_t, kMaxCodes> first;
    std::array<uint16_t, kMaxCodes> length;
    const uint32_t clear = 1u << code_size;
    const uint32_t end = clear + 1;
    for (uint32_t c = 0; c < clear; ++c) {
        prefix[c] = 0;
        suffix[c] = uint8_t(c);
        first[c] = uint8_t(c);
        length[c] = 1;
    }

    uint32_t width = uint32_t(code_size) + 1;
    uint32_t next = clear + 2;
    int64_t previous = -1;
    uint64_t bits = 0;
    uint32_t held = 0;
    size_t at = 0;
    size_t written = 0;
    const size_t total = out.size();
    uint8_t* dst = out.data();
    while (written < total) {
        while (held < width) {
            if (at == packed.size()) return false;
            bits |= uint64_t(packed[at++]) << held;
            held += 8;
        }
        const uint32_t code = uint32_t(bits) & ((1u << width) - 1);
        bits >>= width;
        held -= width;
        if (code == clear) {
            width = uint32_t(code_size) + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) return false;
        if (previous < 0) {
            if (code >= clear) return false;
            dst[written++] = uint8_t(code);
            previous = code;
            continue;
        }
        uint32_t string; // the code whose indices are written now
        uint8_t tail = 0; // and, for the code not yet in the table, its extra last index
        bool extra = false;
        if (code < next) {
            string = code;
        } else if (code == next && next < kMaxCodes) {
            string = uint32_t(previous);
            tail = first[previous];
            extra = true;
        } else {
            return false;
        }
        const size_t len = length[string];
        // Written back to front along the prefixes; what would pass the frame is cut off.
        const size_t room = total - written;
        size_t pos = std::min(len, room);
        uint32_t c = string;
        for (size_t skip = len; skip > pos; --skip)
            c = prefix[c];
        while (pos > 0) {
            dst[written + --pos] = suffix[c];
            c = prefix[c];
        }
        written += std::min(len, room);
        if (extra && written < total) dst[written++] = tail;
        if (next < kMaxCodes) {
            prefix[next] = uint16_t(previous);
            suffix[next] = extra ? tail : first[code];
            first[next] = first[previous];
            length[next] = uint16_t(length[previous] + 1);
            ++next;
            if (next == (1u << width) && width < 12) ++width;
        }
        previous = code;
    }
    return true;
}

} // namespace

Result<Size> gif_size(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 10) return fail(Format::Gif, ErrorKind::Parse, "头信息截断");
    const Size size { uint32_t(bytes[6] | bytes[7] << 8), uint32_t(bytes[8] | bytes[9] << 8) };
    if (size.width == 0 || size.height == 0)
        return fail(Format::Gif, ErrorKind::Parse, "图片宽或高为 0");
    return size;
}

Result<Animation> decode_gif(std::span<const uint8_t> bytes, const Limits& limits, bool first_only)
{
    Reader reader { bytes };
    int error = 0;
    GifHandle gif { DGifOpen(&reader, read_bytes, &error) };
    if (!gif.file) return gif_error(error, "头信息无效");
    GifFileType* file = gif.file;

    const uint32_t width = uint32_t(std::max(file->SWidth, 0));
    const uint32_t height = uint32_t(std::max(file->SHeight, 0));
    const uint64_t frame_limit = std::min(limits.max_frame_bytes, limits.max_bytes);
    ZRV_TRY(check_size(Format::Gif, width, height, 1, frame_limit));
    const uint64_t frame_bytes = uint64_t(width) * height * 4;

    Animation animation { width, height, {} };
    // Fully transparent to start: browsers do not paint the logical background colour.
    std::vector<uint8_t> canvas(frame_bytes, 0);
    std::vector<uint8_t> packed;
    std::vector<uint8_t> indices;
    Control control;
    // The last decoded frame is still only in the canvas, with the disposal that prepares
    // the canvas for the next one: a picture of one frame then moves out without a copy.
    struct Pending {
        Control control;
        uint64_t left = 0, top = 0, width = 0, height = 0;
        std::vector<uint8_t> previous;
    };
    std::optional<Pending> pending;
    const auto settle = [&] {
        animation.frames.push_back(Frame { canvas, pending->control.delay_ms });
        if (pending->control.disposal == DISPOSE_BACKGROUND) {
            const uint64_t x0 = std::min<uint64_t>(pending->left, width);
            const uint64_t x1 = std::min<uint64_t>(pending->left + pending->width, width);
            for (uint64_t y = pending->top;
                 y < std::min<uint64_t>(pending->top + pending->height, height); ++y)
                std::memset(canvas.data() + (y * width + x0) * 4, 0, (x1 - x0) * 4);
        } else if (pending->control.disposal == DISPOSE_PREVIOUS) {
            canvas = std::move(pending->previous);
        }
        pending.reset();
    };
    bool truncated = false;
    for (bool done = false; !done;) {
        GifRecordType record;
        if (DGifGetRecordType(file, &record) == GIF_ERROR) {
            truncated = true;
            break;
        }
        switch (record) {
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(file, &code, &block) == GIF_ERROR) {
                truncated = true;
                done = true;
                break;
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb;
                DGifExtensionToGCB(block[0], block + 1, &gcb);
                control.disposal = gcb.DisposalMode;
                control.transparent = gcb.TransparentColor;
                control.delay_ms = uint32_t(std::max(gcb.DelayTime, 0)) * 10;
            }
            while (block) {
                if (DGifGetExtensionNext(file, &block) == GIF_ERROR) {
                    truncated = true;
                    done = true;
                    break;
                }
            }
            break;
        }
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(file) == GIF_ERROR) {
                truncated = true;
                done = true;
                break;
            }
            const GifImageDesc& desc = file->Image;
            const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : file->SColorMap;
            if (!colours) return fail(Format::Gif, ErrorKind::Parse, "缺少调色板");
            const uint32_t fw = uint32_t(std::max(desc.Width, 0));
            const uint32_t fh = uint32_t(std::max(desc.Height, 0));
            // Each frame is decoded whole even where it lies off the canvas, so its own area
            // is held to the same limit as the canvas.
            ZRV_TRY(check_size(Format::Gif, fw, fh, 1, frame_limit));
            // Frames must fit together within the budget; past it only the first is kept.
            const size_t held = animation.frames.size() + (pending ? 1 : 0);
            if (held > 0 && held + 1 > limits.max_animation_bytes / frame_bytes) {
                if (animation.frames.empty())
                    animation.frames.push_back(
                        Frame { std::move(canvas), pending->control.delay_ms });
                animation.frames.resize(1);
                pending.reset();
                done = true;
                break;
            }
            if (pending) settle();

            // Palette entries as the canvas stores them; 0 marks an index that paints nothing
            // (the transparent one, or one past the palette), as every drawn colour is opaque.
            std::array<uint32_t, 256> lut {};
            const int count = std::min(colours->ColorCount, 256);
            for (int i = 0; i < count; ++i) {
                if (i == control.transparent) continue;
                const GifColorType& c = colours->Colors[i];
                const uint8_t rgba[4] = { c.Red, c.Green, c.Blue, 255 };
                std::memcpy(&lut[size_t(i)], rgba, 4);
            }
            const bool has_transparent = control.transparent >= 0 && control.transparent < count;
            const uint64_t left = uint64_t(std::max(desc.Left, 0));
            const uint64_t top = uint64_t(std::max(desc.Top, 0));
            const uint32_t visible
                = left >= width ? 0 : uint32_t(std::min<uint64_t>(fw, width - left));

            Pending next { control, left, top, fw, fh, {} };
            if (control.disposal == DISPOSE_PREVIOUS) next.previous = canvas;
            indices.resize(size_t(fw) * fh);
            if (!read_indices(file, packed, indices)) {
                truncated = true;
                done = true;
                break;
            }
            const std::vector<uint32_t> rows = row_order(fh, desc.Interlace);
            for (uint32_t r = 0; r < fh; ++r) {
                const uint32_t y = rows[r];
                const uint8_t* line = indices.data() + size_t(r) * fw;
                const uint64_t cy = top + y;
                if (cy >= height) continue;
                uint8_t* row = canvas.data() + (cy * width + left) * 4;
                // Without a transparent index, a row whose indices all lie in the palette
                // paints every pixel: no test per pixel.
                uint8_t highest = 0;
                if (!has_transparent)
                    for (uint32_t x = 0; x < visible; ++x)
                        highest = std::max(highest, line[x]);
                if (!has_transparent && highest < count) {
                    for (uint32_t x = 0; x < visible; ++x)
                        std::memcpy(row + size_t(x) * 4, &lut[line[x]], 4);
                    continue;
                }
                for (uint32_t x = 0; x < visible; ++x) {
                    const uint32_t colour = lut[line[x]];
                    if (colour) std::memcpy(row + size_t(x) * 4, &colour, 4);
                }
            }
            pending = std::move(next);
            if (first_only) done = true;
            control = Control {};
            break;
        }
        case TERMINATE_RECORD_TYPE:
            done = true;
            break;
        default:
            break;
        }
    }
    if (pending) animation.frames.push_back(Frame { std::move(canvas), pending->control.delay_ms });
    if (animation.frames.empty())
        return fail(Format::Gif, ErrorKind::Parse, truncated ? "数据截断" : "没有帧");
    return animation;
}

} // namespace zrv::codec::detail
