// Decoding a picture and drawing it as a 200 x 200 aspectFill thumbnail through the engine's
// path (load_image: file read, decode, caches; draw_image_cached: mip level and scaled copy),
// beside a plain decode of the same bytes with the same libraries called directly. Inputs are
// made once per run with ImageMagick in a temporary folder. Prints the time of each side and
// their ratio; run by hand: build/bench/image/bench_image
#include "bench/support/side_by_side.h"
#include "engine/app/assets.h"
#include "engine/base/file.h"
#include "engine/base/thread.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/images.h"
#include "engine/renderer/components/image/load.h"

#include <cstddef>
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zrv;
using namespace zrv::components;

std::vector<uint8_t> plain_jpeg(const std::vector<uint8_t>& bytes)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    std::vector<uint8_t> out(size_t(cinfo.output_width) * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

std::vector<uint8_t> plain_png(const std::vector<uint8_t>& bytes)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    return out;
}

std::vector<uint8_t> plain_webp(const std::vector<uint8_t>& bytes)
{
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    std::vector<uint8_t> out(rgba, rgba + size_t(w) * h * 4);
    WebPFree(rgba);
    return out;
}

int read_gif(GifFileType* file, GifByteType* out, int length)
{
    auto* source = static_cast<std::pair<const std::vector<uint8_t>*, size_t>*>(file->UserData);
    const size_t n = std::min(size_t(length), source->first->size() - source->second);
    std::memcpy(out, source->first->data() + source->second, n);
    source->second += n;
    return int(n);
}

std::vector<uint8_t> plain_gif(const std::vector<uint8_t>& bytes)
{
    std::pair<const std::vector<uint8_t>*, size_t> source { &bytes, 0 };
    int error = 0;
    GifFileType* file = DGifOpen(&source, read_gif, &error);
    DGifSlurp(file);
    const SavedImage& frame = file->SavedImages[0];
    const ColorMapObject* map
        = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : file->SColorMap;
    std::vector<uint8_t> out(size_t(file->SWidth) * file->SHeight * 4);
    const size_t n = size_t(frame.ImageDesc.Width) * frame.ImageDesc.Height;
    for (size_t i = 0; i < n && i * 4 < out.size(); ++i) {
        const GifColorType& c = map->Colors[frame.RasterBits[i]];
        out[i * 4] = c.Red, out[i * 4 + 1] = c.Green, out[i * 4 + 2] = c.Blue, out[i * 4 + 3] = 255;
    }
    DGifCloseFile(file, &error);
    return out;
}

struct Input {
    const char* name;
    const char* file;
    const char* convert; // ImageMagick arguments after the size
    std::vector<uint8_t> (*plain)(const std::vector<uint8_t>&);
};

} // namespace

int main()
{
    const fs::path dir
        = fs::temp_directory_path() / ("zrv-image-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Input inputs[] = {
        { "JPEG 12 MP", "photo.jpg",
            "-size 4000x3000 gradient:red-blue -seed 1 -attenuate 0.3 +noise Gaussian -quality 90",
            plain_jpeg },
        { "JPEG 12 MP progressive", "progressive.jpg",
            "-size 4000x3000 gradient:red-blue -seed 1 -attenuate 0.3 +noise Gaussian -quality 90 "
            "-interlace Plane",
            plain_jpeg },
        { "PNG 2048²", "square.png",
            "-size 2048x2048 gradient:yellow-navy -seed 1 -attenuate 0.2 +noise Gaussian",
            plain_png },
        { "WebP 2048²", "square.webp",
            "-size 2048x2048 gradient:yellow-navy -seed 1 -attenuate 0.2 +noise Gaussian -quality "
            "85",
            plain_webp },
        { "GIF 1024²", "still.gif", "-size 1024x1024 gradient:green-white -colors 128", plain_gif },
    };
    for (const Input& input : inputs) {
        const std::string command
            = std::string("convert ") + input.convert + " " + (dir / input.file).string();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "convert failed: %s\n", command.c_str());
            return 1;
        }
    }
    app::assets::set_app_root(dir);
    Canvas canvas = ZRV_MUST(Canvas::create(400, 400));

    std::printf("nproc %zu\n%-26s %10s %10s %8s\n", available_processors(), "input", "ours ms",
        "plain ms", "ratio");
    for (const Input& input : inputs) {
        const auto bytes = ZRV_MUST(read_file_bytes(dir / input.file, 1ull << 30));
        auto [ours, plain] = bench::best_pair(
            5,
            [&] {
                image::reset_image_state();
                images::clear_scaled_image_caches();
                // Files above the size threshold decode on a worker: poll every half millisecond,
                // more often than a frame loop, without stealing the worker's processor.
                auto image = load::load_image(input.file);
                for (int i = 0; !image && i < 20000; ++i) {
                    ::usleep(500);
                    image = load::load_image(input.file);
                }
                if (!image) std::abort();
                canvas.draw_image_cached(
                    input.file, image->view(), ImageFit::AspectFill, { 100, 100, 200, 200 }, 0);
            },
            [&] {
                auto pixels = input.plain(bytes);
                if (pixels.empty()) std::abort();
            });
        std::printf(
            "%-26s %10.1f %10.1f %8.2f\n", input.name, ours * 1e3, plain * 1e3, ours / plain);
    }
    fs::remove_all(dir);
    return 0;
}
