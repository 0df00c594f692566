#include "tests/support/frame_dump/frame_dump.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// frame_dump scene.json out.png: composes the scene and writes the frame and its footprint
// (out.png.footprint.json).
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: frame_dump scene.json out.png\n");
        return 2;
    }
    const std::string scene_path = argv[1];
    std::ifstream in(scene_path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text { std::istreambuf_iterator<char>(in), {} };
    const size_t slash = scene_path.rfind('/');
    const std::string base = slash == std::string::npos ? "." : scene_path.substr(0, slash);
    auto frame = zrv::frame_dump::compose_scene(text, base);
    if (frame.is_error()) {
        std::fprintf(stderr, "%s\n", frame.error().message.c_str());
        return 1;
    }
    if (auto r = zrv::frame_dump::write_png(*frame, argv[2]); r.is_error()) {
        std::fprintf(stderr, "%s\n", r.error().message.c_str());
        return 1;
    }
    std::ofstream(std::string(argv[2]) + ".footprint.json")
        << zrv::frame_dump::footprint_json(frame->footprint) << "\n";
    return 0;
}
