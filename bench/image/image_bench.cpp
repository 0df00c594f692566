// Decoding a picture and drawing it as a 200 x 200 aspectFill thumbnail through the engine's
// path (load_image: file read, decode, caches; draw_image_cached: mip level and scaled copy),
// beside a plain decode of the same bytes with the same libraries called directly, and beside
// headless Chromium's createImageBitmap of the same bytes, cropped to the centred square and
// resized to 200 x 200 (timed inside the page, around the decode only; the bytes are read into
// the page first). Inputs are made once per run with ImageMagick in a temporary folder. Prints
// the time of each side and the ratios; run by hand: build/bench/image/bench_image
// [--no-chromium]
#include "bench/support/devtools_peer.h"
#include "bench/support/side_by_side.h"
#include "engine/base/file.h"
#include "engine/base/thread.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/codec/codec.h"
#include "engine/canvas/images.h"
#include "engine/package/assets.h"
#include "engine/renderer/components/image/load.h"

#include <cstddef>
#include <cstdio>

#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zrv;
using namespace zrv::components;

// Decodes to tightly packed RGBA, one scanline per call. The error manager has to be in cinfo
// before jpeg_create_decompress, which may already report through it; its default handler ends the
// process on a fatal error, so no return codes are checked here.
std::vector<uint8_t> plain_jpeg(const std::vector<uint8_t>& bytes)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // Must sit between the header read, which resets the output colour space to its default, and
    // jpeg_start_decompress, which fixes it. Four-byte output makes the work comparable with the
    // other decoders.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    // output_width and output_height are final only after jpeg_start_decompress. For a 4000 x 3000
    // photo this is 48,000,000 bytes; size_t keeps the product out of 32-bit arithmetic.
    std::vector<uint8_t> out(size_t(cinfo.output_width) * cinfo.output_height * 4);
    // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out afresh
    // from it on each turn.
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
    // libpng's simplified API requires a zeroed struct with the version filled in before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    // The begin call stores the file's own format here. Overwriting it asks for conversion to
    // RGBA, and it has to happen before PNG_IMAGE_SIZE, which computes from this field: 2048 x
    // 2048 gives 16,777,216 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows. No background colour is needed because the alpha
    // channel is kept.
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    return out;
}

std::vector<uint8_t> plain_webp(const std::vector<uint8_t>& bytes)
{
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    // The library owns its buffer, so the pixels are copied out before WebPFree; that copy counts
    // in the plain WebP time.
    std::vector<uint8_t> out(rgba, rgba + size_t(w) * h * 4);
    WebPFree(rgba);
    return out;
}

// Input callback for giflib, which pulls bytes instead of taking a buffer. UserData holds the byte
// vector and the offset reached; with 10 bytes left and 16 asked for, it copies 10, returns 10,
// and returns 0 from then on.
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
    // giflib keeps only the pointer to this pair, so it has to outlive the file handle.
    std::pair<const std::vector<uint8_t>*, size_t> source { &bytes, 0 };
    int error = 0;
    GifFileType* file = DGifOpen(&source, read_gif, &error);
    DGifSlurp(file);
    const SavedImage& frame = file->SavedImages[0];
    // A frame's own palette takes precedence over the file-wide one.
    const ColorMapObject* map
        = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : file->SColorMap;
    std::vector<uint8_t> out(size_t(file->SWidth) * file->SHeight * 4);
    const size_t n = size_t(frame.ImageDesc.Width) * frame.ImageDesc.Height;
    // RasterBits holds one palette index per pixel. The same running index addresses frame and
    // output, so rows line up when the frame is as wide as the screen; the second condition stops
    // at the end of the output.
    for (size_t i = 0; i < n && i * 4 < out.size(); ++i) {
        const GifColorType& c = map->Colors[frame.RasterBits[i]];
        out[i * 4] = c.Red, out[i * 4 + 1] = c.Green, out[i * 4 + 2] = c.Blue, out[i * 4 + 3] = 255;
    }
    DGifCloseFile(file, &error);
    return out;
}

// One row of the benchmark. The file name serves three readers: convert writes it under the
// temporary folder, the engine loads it relative to the app root, and the page requests it
// relative to index.html.
struct Input {
    const char* name;
    const char* file;
    const char* mime;
    const char* convert; // ImageMagick arguments after the size
    std::vector<uint8_t> (*plain)(const std::vector<uint8_t>&);
};

// Reads the file into the page (a file: page may read its own folder with
// --allow-file-access-from-files), kept as `window.bytes`.
bool load_into_page(bench::DevToolsPeer& peer, const Input& input)
{
    // The promise resolves to the byte count, not the buffer, so only a number crosses the
    // DevTools pipe while the bytes stay in the page.
    const std::string script = std::string("new Promise((ok, no) => {"
                                           "  const x = new XMLHttpRequest();"
                                           "  x.open('GET', '")
        + input.file
        + "');"
          "  x.responseType = 'arraybuffer';"
          "  x.onload = () => { window.bytes = x.response; ok(x.response.byteLength); };"
          "  x.onerror = no;"
          "  x.send();"
          "})";
    auto answer = peer.call("Runtime.evaluate",
        { { "expression", script }, { "awaitPromise", true }, { "returnByValue", true } });
    return answer && (*answer)["result"]["value"].is_number()
        && (*answer)["result"]["value"].get<double>() > 0;
}

// One createImageBitmap of the page's bytes as a 200 x 200 aspectFill thumbnail, in seconds as
// the page measures it; nothing when it fails.
std::optional<double> chromium_thumbnail(
    bench::DevToolsPeer& peer, const Input& input, uint32_t width, uint32_t height)
{
    // The largest centred square: a 4000 x 3000 picture gives side 3000, cropped from x 500, y 0.
    const uint32_t side = std::min(width, height);
    const std::string script
        = fmt::format("(async () => {{"
                      "  const blob = new Blob([window.bytes], {{ type: '{}' }});"
                      "  const start = performance.now();"
                      "  const bitmap = await createImageBitmap(blob, {}, {}, {}, {},"
                      "      {{ resizeWidth: 200, resizeHeight: 200, resizeQuality: 'medium' }});"
                      "  const ms = performance.now() - start;"
                      "  const ok = bitmap.width === 200;"
                      "  bitmap.close();"
                      "  return ok ? ms : -1;"
                      "}})()",
            input.mime, (width - side) / 2, (height - side) / 2, side, side);
    auto answer = peer.call("Runtime.evaluate",
        { { "expression", script }, { "awaitPromise", true }, { "returnByValue", true } });
    // A missing answer or a non-number is a failure, as is the script's own -1 for a bitmap of the
    // wrong width. Callers get seconds, the unit they compare with the other two sides.
    if (!answer || !(*answer)["result"]["value"].is_number()) return std::nullopt;
    const double ms = (*answer)["result"]["value"].get<double>();
    if (ms < 0) return std::nullopt;
    return ms / 1000;
}

} // namespace

int main(int argc, char** argv)
{
    bool with_chromium = bench::have_chromium();
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-chromium") with_chromium = false;
    // The process id keeps concurrent runs out of each other's folders.
    const fs::path dir
        = fs::temp_directory_path() / ("zrv-image-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The fixed seed makes the noise repeatable, so runs decode comparable pictures.
    const Input inputs[] = {
        { "JPEG 12 MP", "photo.jpg", "image/jpeg",
            "-size 4000x3000 gradient:red-blue -seed 1 -attenuate 0.3 +noise Gaussian -quality 90",
            plain_jpeg },
        { "JPEG 12 MP progressive", "progressive.jpg", "image/jpeg",
            "-size 4000x3000 gradient:red-blue -seed 1 -attenuate 0.3 +noise Gaussian -quality 90 "
            "-interlace Plane",
            plain_jpeg },
        { "PNG 2048²", "square.png", "image/png",
            "-size 2048x2048 gradient:yellow-navy -seed 1 -attenuate 0.2 +noise Gaussian",
            plain_png },
        { "WebP 2048²", "square.webp", "image/webp",
            "-size 2048x2048 gradient:yellow-navy -seed 1 -attenuate 0.2 +noise Gaussian -quality "
            "85",
            plain_webp },
        { "GIF 1024²", "still.gif", "image/gif", "-size 1024x1024 gradient:green-white -colors 128",
            plain_gif },
    };
    for (const Input& input : inputs) {
        const std::string command
            = std::string("convert ") + input.convert + " " + (dir / input.file).string();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "convert failed: %s\n", command.c_str());
            return 1;
        }
    }
    package::assets::set_app_root(dir);
    Canvas canvas = ZRV_MUST(Canvas::create(400, 400));

    std::optional<bench::DevToolsPeer> peer;
    if (with_chromium) {
        // The temporary stream closes at the end of this statement, so the page is fully written
        // before the browser opens it.
        std::ofstream(dir / "index.html") << "<!DOCTYPE html><title>image bench</title>";
        peer.emplace();
        if (!peer->start(dir / "profile", { "--allow-file-access-from-files" })
            || !peer->open("file://" + (dir / "index.html").string(), 400, 400, 1)) {
            std::fprintf(stderr, "chromium did not start; measuring without it\n");
            peer.reset();
        }
    }

    constexpr int kRounds = 5;
    std::printf("nproc %zu, fastest of %d rounds\n%-26s %9s %9s %7s %12s %12s\n",
        available_processors(), kRounds, "input", "ours ms", "plain ms", "ratio", "chromium ms",
        "chromium/us");
    for (const Input& input : inputs) {
        const auto bytes = ZRV_MUST(read_file_bytes(dir / input.file, 1ull << 30));
        // Each load replaces window.bytes, so it has to come before this input's rounds. On
        // failure the Chromium columns show a dash.
        const bool in_page = peer && load_into_page(*peer, input);
        const codec::Size size = ZRV_MUST(codec::read_size(bytes));
        // Starting values far above any real time, so the first measurement replaces them; one
        // still near 1e30 later means nothing was measured.
        double ours = 1e30, plain = 1e30, chromium = 1e30;
        // The three run in turn within each round, so each sees the same machine load.
        for (int round = 0; round < kRounds; ++round) {
            ours = std::min(ours, bench::seconds([&] {
                // Clearing inside each round matters because the minimum is kept: a single round
                // served from a cache would win. The clearing itself counts in the engine's time.
                image::reset_image_state();
                images::clear_scaled_image_caches();
                // Files above the size threshold decode on a worker: poll every half millisecond,
                // more often than a frame loop, without stealing the worker's processor.
                auto image = load::load_image(input.file);
                // Gives up after 20000 sleeps of 500 µs, at least 10 seconds, and then aborts
                // rather than record a time without a picture.
                for (int i = 0; !image && i < 20000; ++i) {
                    ::usleep(500);
                    image = load::load_image(input.file);
                }
                if (!image) std::abort();
                canvas.draw_image_cached(
                    input.file, image->view(), ImageFit::AspectFill, { 100, 100, 200, 200 }, 0);
            }));
            plain = std::min(plain, bench::seconds([&] {
                auto pixels = input.plain(bytes);
                if (pixels.empty()) std::abort();
            }));
            if (in_page) {
                if (auto ms = chromium_thumbnail(*peer, input, size.width, size.height))
                    chromium = std::min(chromium, *ms);
            }
        }
        // The two ratios read in opposite directions: ours / plain above 1 means the engine took
        // longer than the bare decode, chromium / ours above 1 means Chromium took longer than the
        // engine.
        if (chromium < 1e29) {
            std::printf("%-26s %9.1f %9.1f %7.2f %12.1f %12.2f\n", input.name, ours * 1e3,
                plain * 1e3, ours / plain, chromium * 1e3, chromium / ours);
        } else {
            std::printf("%-26s %9.1f %9.1f %7.2f %12s %12s\n", input.name, ours * 1e3, plain * 1e3,
                ours / plain, "-", "-");
        }
    }
    // The peer goes first because its profile directory lies inside the folder removed next.
    peer.reset();
    fs::remove_all(dir);
    return 0;
}
