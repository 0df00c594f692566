#include "engine/canvas/codec/detail.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace zrv::codec::detail {

namespace {

// libjpeg's own error exit ends the process. Ours jumps back to decode_rows(), which turns
// the message into an Error; the decompressor holds no C++ objects between the jump and its
// target, and everything C++ lives in the caller's frame.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

[[noreturn]] void error_exit(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings are not printed; the one that matters, data ending early (which libjpeg fills
// with grey), is noted so the file counts as truncated.
void emit_message(j_common_ptr cinfo, int level)
{
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) manager->truncated = true;
}

struct Decoded {
    uint32_t width = 0;
    uint32_t height = 0;
    bool cmyk = false;
    bool inverted = false; // Adobe's CMYK stores ink as 255 - value
    std::vector<uint8_t> samples; // RGBA (alpha 255) or CMYK, 4 bytes per pixel
    std::vector<uint8_t> profile;
    std::string error;
    ErrorKind kind = ErrorKind::Parse;
};

// Plain data in, plain data out: the only function that may be jumped through.
bool decode_rows(std::span<const uint8_t> bytes, const Limits& limits, Decoded& out)
{
    jpeg_decompress_struct cinfo;
    ErrorManager manager;
    cinfo.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = error_exit;
    manager.base.emit_message = emit_message;
    manager.truncated = false;
    if (setjmp(manager.jump)) {
        out.error = manager.message;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(limits.max_bytes, LONG_MAX));
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    if (auto checked
        = check_size(Format::Jpeg, cinfo.image_width, cinfo.image_height, 1, limits.max_bytes);
        checked.is_error()) {
        out.error = checked.error().message;
        out.kind = checked.error().kind;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    JOCTET* icc = nullptr;
    unsigned int icc_length = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &icc_length) && icc) {
        out.profile.assign(icc, icc + icc_length);
        std::free(icc);
    }
    out.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    out.inverted = out.cmyk && cinfo.saw_Adobe_marker;
    // RGBA, not RGBX: libjpeg-turbo leaves the X byte undefined but sets alpha to 255 in the
    // same colour conversion, so no second pass over the picture is needed for it.
    cinfo.out_color_space = out.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // Reducing in the transform is much cheaper than decoding whole and resampling: take the
    // smallest eighth whose longer side still reaches the side asked for, so the caller's exact
    // reduction to that side starts from as few pixels as possible without losing detail.
    const uint32_t longer = std::max(cinfo.image_width, cinfo.image_height);
    if (limits.reduce_to_side > 0 && longer > limits.reduce_to_side) {
        unsigned int eighths = 1;
        while (eighths < 8 && (uint64_t(longer) * eighths + 7) / 8 < limits.reduce_to_side)
            ++eighths;
        cinfo.scale_num = eighths;
        cinfo.scale_denom = 8;
    }
    jpeg_start_decompress(&cinfo);
    out.width = cinfo.output_width;
    out.height = cinfo.output_height;
    size_pixels(out.samples, uint64_t(out.width) * out.height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.samples.data() + uint64_t(cinfo.output_scanline) * out.width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (manager.truncated) break;
    }
    if (manager.truncated) {
        out.error = "数据截断";
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

uint16_t read_be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

} // namespace

Result<Size> jpeg_size(std::span<const uint8_t> bytes)
{
    // Walk the marker segments to the first start-of-frame, which holds the size.
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return fail(Format::Jpeg, ErrorKind::Parse, "标记错位");
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const uint16_t length = read_be16(bytes.data() + at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC;
        if (frame) {
            if (at + 9 > bytes.size()) break;
            const Size size { read_be16(bytes.data() + at + 7), read_be16(bytes.data() + at + 5) };
            if (size.width == 0 || size.height == 0)
                return fail(Format::Jpeg, ErrorKind::Parse, "图片宽或高为 0");
            return size;
        }
        if (marker == 0xD9 || marker == 0xDA || length < 2) break;
        at += 2 + size_t(length);
    }
    return fail(Format::Jpeg, ErrorKind::Parse, "缺少帧头");
}

Result<Picture> decode_jpeg(std::span<const uint8_t> bytes, const Limits& limits)
{
    Decoded decoded;
    if (!decode_rows(bytes, limits, decoded)) {
        if (decoded.error.starts_with("JPEG: ")) return Error::make(decoded.kind, decoded.error);
        return fail(Format::Jpeg, decoded.kind, decoded.error);
    }
    Picture picture { decoded.width, decoded.height, {} };
    if (decoded.cmyk) {
        if (decoded.inverted) {
            for (uint8_t& v : decoded.samples)
                v = uint8_t(255 - v);
        }
        cmyk_to_srgb(decoded.profile, decoded.samples, picture);
        return picture;
    }
    picture.rgba = std::move(decoded.samples);
    if (!decoded.profile.empty()) rgb_profile_to_srgb(decoded.profile, picture);
    return picture;
}

} // namespace zrv::codec::detail
