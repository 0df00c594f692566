// page_paint <folder> <out-prefix> [--offsets 0,300,...] [--scale S] [--width W] [--height H]
//            [--no-text]
// Paints a fixture page at each scroll offset and writes <out-prefix>-<offset>.png.

#include "tests/support/page_paint/page_paint.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Exits with 2 for bad arguments, 1 when loading, painting or saving fails, and 0 otherwise.
int main(int argc, char** argv)
{
    zrv::page_paint::Options options;
    std::string prefix;
    bool have_folder = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that needs a value but stands last fails this test and ends up in the error
        // branch.
        if (arg == "--offsets" && i + 1 < argc) {
            // Drops the default offset 0, so only the listed ones are painted.
            options.offsets.clear();
            std::string list = argv[++i];
            size_t at = 0;
            while (at <= list.size()) {
                // Without a further comma the end of the list is used. For "0,300" the pieces
                // start at 0 and 2, then at becomes 6, past the size 5, and the loop ends. An
                // empty piece reads as 0.
                const size_t comma = std::min(list.find(',', at), list.size());
                options.offsets.push_back(std::strtof(list.substr(at, comma - at).c_str(), nullptr));
                at = comma + 1;
            }
        } else if (arg == "--scale" && i + 1 < argc) {
            options.scale = std::strtof(argv[++i], nullptr);
        } else if (arg == "--width" && i + 1 < argc) {
            options.width = std::strtof(argv[++i], nullptr);
        } else if (arg == "--height" && i + 1 < argc) {
            options.height = std::strtof(argv[++i], nullptr);
        } else if (arg == "--no-text") {
            options.text = false;
        } else if (!arg.starts_with("--") && !have_folder) {
            options.folder = std::string(arg);
            have_folder = true;
        } else if (!arg.starts_with("--") && prefix.empty()) {
            // The second plain word is the prefix; a third is rejected.
            prefix = std::string(arg);
        } else {
            std::fprintf(stderr, "page_paint: 参数有误：%s\n", argv[i]);
            return 2;
        }
    }
    if (!have_folder || prefix.empty()) {
        std::fprintf(stderr, "用法：page_paint <目录> <输出前缀> [--offsets 0,300] [--scale S] "
                             "[--width W] [--height H] [--no-text]\n");
        return 2;
    }
    // Every frame is painted before the first file is written, so a painting error leaves no
    // images.
    auto frames = zrv::page_paint::paint_folder(options);
    if (frames.is_error()) {
        std::fprintf(stderr, "page_paint: %s\n", frames.error().message.c_str());
        return 1;
    }
    for (size_t i = 0; i < frames.value().size(); ++i) {
        // The name uses the requested offset, not the clamped one, cut to a whole number: 300.5
        // gives "-300.png".
        const std::string path = prefix + "-" + std::to_string(static_cast<long>(options.offsets[i])) + ".png";
        if (auto saved = frames.value()[i].save_png(path); saved.is_error()) {
            std::fprintf(stderr, "page_paint: %s\n", saved.error().message.c_str());
            return 1;
        }
    }
    return 0;
}
