/*
 * Turns a scene file into a PNG and a JSON footprint, through either the CPU compositor or an
 * offscreen GPU one. The entry point reads the scene text, picks the compose call, then writes
 * both outputs; a failed read, compose or PNG write ends the run with a message on stderr. On the
 * GPU path the compose call gets a callback that leaves its compositor in a pointer owned by main,
 * so the pointer has to outlive the callback.
 */
#include "tests/support/frame_dump/frame_dump.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/compositor/backend/host_env.h"
#include "engine/compositor/gpu/compositor.h"

namespace {

// The GPU compositor on a surfaceless device, composing offscreen and reading back; the fault
// of ZORV_GPU_FAULT applies (tint shows every red one higher).
zrv::frame_dump::Composer gpu_composer(std::unique_ptr<zrv::compositor::gpu::Compositor>& keep)
{
    return [&keep](const zrv::compositor::FrameLayers& l) -> zrv::Result<std::vector<uint32_t>> {
        using zrv::Error;
        using zrv::ErrorKind;
        namespace gpu = zrv::compositor::gpu;
        // The device is opened on the first call because its needs come from the output size,
        // which is known only once the layers arrive. A later call reuses the same compositor.
        if (!keep) {
            auto device = gpu::open(
                zrv::backend::GpuNeeds::for_output(l.width, l.height, l.width, l.height, 0));
            if (device.is_error()) return device.error();
            const auto env = zrv::backend::HostEnv::from_process();
            std::optional<zrv::backend::fault::FaultSpec> fault;
            if (const auto* spec = env.gpu_fault.valid()) fault = *spec;
            auto made = gpu::Compositor::from_gpu(device.release_value(), 0, fault, false);
            if (made.is_error()) return made.error();
            keep = made.release_value();
        }
        auto composed = keep->compose_offscreen(l, true);
        if (composed.is_error())
            return Error::make(ErrorKind::Unsupported, composed.error().display());
        auto read = keep->read_back();
        if (read.is_error()) return Error::make(ErrorKind::Unsupported, read.error().display());
        const std::vector<uint8_t>& rgba = read.value();
        std::vector<uint32_t> words(rgba.size() / 4);
        // The read-back holds four bytes per pixel, red first, and the fourth is dropped: 0x12,
        // 0x34, 0x56, 0xFF becomes 0x00123456.
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = uint32_t { rgba[4 * i] } << 16 | uint32_t { rgba[4 * i + 1] } << 8
                | rgba[4 * i + 2];
        return words;
    };
}

} // namespace

// frame_dump [--gpu] scene.json out.png: composes the scene and writes the frame and its
// footprint (out.png.footprint.json).
int main(int argc, char** argv)
{
    const bool on_gpu = argc == 4 && std::strcmp(argv[1], "--gpu") == 0;
    // Bad usage exits with 2, so a caller can tell it from the 1 of a failed run.
    if (argc != 3 && !on_gpu) {
        std::fprintf(stderr, "usage: frame_dump [--gpu] scene.json out.png\n");
        return 2;
    }
    const std::string scene_path = argv[on_gpu ? 2 : 1];
    const std::string out_path = argv[on_gpu ? 3 : 2];
    std::ifstream in(scene_path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", scene_path.c_str());
        return 1;
    }
    const std::string text { std::istreambuf_iterator<char>(in), {} };
    const size_t slash = scene_path.rfind('/');
    // Rasters are looked up beside the scene: "a/b.json" gives "a", and a bare "b.json" gives ".".
    const std::string base = slash == std::string::npos ? "." : scene_path.substr(0, slash);
    std::unique_ptr<zrv::compositor::gpu::Compositor> gpu;
    auto frame = on_gpu ? zrv::frame_dump::compose_scene_with(text, base, gpu_composer(gpu))
                        : zrv::frame_dump::compose_scene(text, base);
    if (frame.is_error()) {
        std::fprintf(stderr, "%s\n", frame.error().message.c_str());
        return 1;
    }
    if (auto r = zrv::frame_dump::write_png(*frame, out_path); r.is_error()) {
        std::fprintf(stderr, "%s\n", r.error().message.c_str());
        return 1;
    }
    std::ofstream(out_path + ".footprint.json")
        << zrv::frame_dump::footprint_json(frame->footprint) << "\n";
    return 0;
}
