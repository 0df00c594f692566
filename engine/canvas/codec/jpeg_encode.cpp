#include "engine/canvas/codec/jpeg_encode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace zrv::codec {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Kept out of the function that calls setjmp, so no C++ object with a destructor lives
// across the jump.
bool run(jpeg_compress_struct& cinfo, ErrorManager& errors, const uint8_t* pixels, uint32_t width,
    uint32_t height, int quality, uint8_t* row, unsigned char** out, unsigned long* out_size)
{
    if (setjmp(errors.jump)) return false;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = pixels + size_t(cinfo.next_scanline) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            row[x * 3] = src[x * 4];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        JSAMPROW rows[] = { row };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

} // namespace

Result<std::vector<uint8_t>> encode_jpeg_rgba(
    const uint8_t* pixels, uint32_t width, uint32_t height, int quality)
{
    if (width == 0 || height == 0 || width > 65500 || height > 65500)
        return Error::make(ErrorKind::InvalidArgument, "bad image");
    jpeg_compress_struct cinfo {};
    ErrorManager errors {};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr c) {
        auto* e = reinterpret_cast<ErrorManager*>(c->err);
        (*c->err->format_message)(c, e->message);
        std::longjmp(e->jump, 1);
    };
    std::vector<uint8_t> row(size_t(width) * 3);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    const bool ok = run(cinfo, errors, pixels, width, height, std::clamp(quality, 1, 100),
        row.data(), &out, &out_size);
    std::vector<uint8_t> bytes;
    if (ok) bytes.assign(out, out + out_size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    if (!ok) return Error::make(ErrorKind::Internal, errors.message);
    return bytes;
}

} // namespace zrv::codec
