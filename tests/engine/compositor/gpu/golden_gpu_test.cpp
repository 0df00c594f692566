// Compositor scenes of the fixtures composed by the GPU compositor offscreen equal the CPU's
// reviewed golden pictures, byte for byte (transform layers within their threshold), and the
// tint fault shows every red one higher. One scene of each kind: a frame costs about half a
// second on llvmpipe (`frame_dump --gpu` takes any scene by hand).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/compositor/gpu/compositor.h"
#include "tests/support/frame_dump/frame_dump.h"

namespace zrv::compositor::gpu {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p)
{
    std::ifstream in(p);
    return { std::istreambuf_iterator<char>(in), {} };
}

frame_dump::Composer composer(
    std::unique_ptr<Compositor>& keep, std::optional<backend::fault::FaultSpec> fault)
{
    return [&keep, fault](const FrameLayers& l) -> Result<std::vector<uint32_t>> {
        if (!keep) {
            auto device = open({ 2048, 4 });
            if (device.is_error()) return device.error();
            auto made = Compositor::from_gpu(device.release_value(), 0, fault, false);
            if (made.is_error()) return made.error();
            keep = made.release_value();
        }
        auto composed = keep->compose_offscreen(l, false);
        if (composed.is_error())
            return Error::make(ErrorKind::Unsupported, composed.error().display());
        auto read = keep->read_back();
        if (read.is_error()) return Error::make(ErrorKind::Unsupported, read.error().display());
        std::vector<uint32_t> words(read.value().size() / 4);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = uint32_t { read.value()[4 * i] } << 16
                | uint32_t { read.value()[4 * i + 1] } << 8 | read.value()[4 * i + 2];
        return words;
    };
}

TEST(GpuGolden, ScenesOfEachKind)
{
    const fs::path scenes = fs::path(ZRV_FIXTURES_DIR) / "compositor";
    std::unique_ptr<Compositor> gpu;
    std::unique_ptr<Compositor> tinted;
    const auto plain = composer(gpu, std::nullopt);
    const auto tint
        = composer(tinted, backend::fault::FaultSpec { backend::fault::FaultKind::Tint, 0 });
    // Page, tab bar, fixed layer, navigation band, pull indicator, keyboard shift, both edge
    // slides, transform layers, overlays as passthrough frames (band and whole frame), the
    // action sheet's panel from its cached raster, the image preview covering the page while
    // it opens and at rest, and the picker sheet.
    const char* const names[] = { "page_scrolled_past_end", "tabbar", "fixed", "band",
        "pull_refreshing", "shift", "edge_back", "edge_back_shot_on_top", "xforms", "toast_success",
        "modal_two_buttons", "action_sheet_mid_slide", "preview_opening", "preview_open",
        "picker_open", "picker_column_drag", "picker_three_columns" };
    int count = 0;
    for (const char* name : names) {
        ++count;
        SCOPED_TRACE(name);
        const std::string text = read_text(scenes / (std::string(name) + ".json"));
        ASSERT_FALSE(text.empty());
        auto frame = frame_dump::compose_scene_with(text, scenes.string(), plain);
        ASSERT_TRUE(frame.is_ok()) << frame.error().message;
        auto golden = frame_dump::read_png((scenes / (std::string(name) + ".png")).string());
        ASSERT_TRUE(golden.is_ok());
        ASSERT_EQ(golden->pixels.size(), frame->pixels.size());
        std::vector<uint32_t> want(golden->pixels.size());
        for (size_t i = 0; i < want.size(); ++i)
            want[i] = golden->pixels[i] & 0xFFFFFF;
        const auto cpu = cpu_rgba(want);
        const auto got = cpu_rgba(frame->pixels);
        if (text.find("\"xforms\"") != std::string::npos) {
            // Float sampling: at most 10 differing pixels per 1000 of the frame, none off by 3.
            EXPECT_TRUE(xform_within(rgb_diff(cpu, got), want.size()));
        } else {
            const auto m = first_mismatch(cpu, got, frame->width);
            EXPECT_FALSE(m) << m->x << "," << m->y << " cpu " << std::hex << m->cpu << " gpu "
                            << m->gpu;
        }
        if (count != 2) continue;
        // The tint fault: red one higher (at most 255), nothing else.
        auto red = frame_dump::compose_scene_with(text, scenes.string(), tint);
        ASSERT_TRUE(red.is_ok());
        for (size_t i = 0; i < red->pixels.size(); ++i) {
            const uint32_t g = frame->pixels[i], t = red->pixels[i];
            ASSERT_EQ(t >> 16, std::min<uint32_t>((g >> 16) + 1, 255)) << i;
            ASSERT_EQ(t & 0xFFFF, g & 0xFFFF) << i;
        }
    }
}

} // namespace
} // namespace zrv::compositor::gpu
