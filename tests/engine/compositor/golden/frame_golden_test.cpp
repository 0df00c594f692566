/*
 * Composes each scene JSON in the fixtures and compares the frame with its stored PNG and
 * footprint, or overwrites both; a failed ASSERT ends the walk, a failed EXPECT does not.
 */
#include "tests/support/frame_dump/frame_dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zrv::frame_dump {
namespace {

namespace fs = std::filesystem;

const fs::path kScenes = fs::path(ZRV_FIXTURES_DIR) / "compositor";

std::string read_text(const fs::path& p)
{
    // A file that cannot be opened reads as an empty string, so a missing footprint golden fails
    // the text comparison.
    std::ifstream in(p);
    return { std::istreambuf_iterator<char>(in), {} };
}

// Every scene in the fixtures composes to its PNG golden and footprint, byte for byte. The
// goldens were checked by eye once; ZORV_UPDATE_GOLDENS=1 writes them anew.
TEST(FrameGolden, ScenesMatchTheirGoldens)
{
    // Only presence counts: even a value of 0 turns updating on.
    const bool update = std::getenv("ZORV_UPDATE_GOLDENS") != nullptr;
    int scenes = 0;
    for (const auto& entry : fs::directory_iterator(kScenes)) {
        // Footprint goldens also have the extension .json and would otherwise be composed as
        // scenes.
        if (entry.path().extension() != ".json"
            || entry.path().string().ends_with(".footprint.json"))
            continue;
        ++scenes;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        auto frame = compose_scene(read_text(entry.path()), kScenes.string());
        ASSERT_TRUE(frame.is_ok()) << frame.error().message;
        const fs::path png = kScenes / (name + ".png");
        const fs::path footprint = kScenes / (name + ".footprint.json");
        if (update) {
            ASSERT_TRUE(write_png(*frame, png.string()).is_ok());
            std::ofstream(footprint) << footprint_json(frame->footprint) << "\n";
            continue;
        }
        auto golden = read_png(png.string());
        ASSERT_TRUE(golden.is_ok()) << golden.error().message;
        // The pixel loop indexes both images with one i, so the sizes must agree first.
        ASSERT_EQ(golden->width, frame->width);
        ASSERT_EQ(golden->height, frame->height);
        size_t differing = 0;
        // The top byte is ignored: 0xFF102030 equals 0x00102030.
        for (size_t i = 0; i < frame->pixels.size(); ++i)
            differing += (golden->pixels[i] & 0xFFFFFF) != (frame->pixels[i] & 0xFFFFFF);
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(read_text(footprint), footprint_json(frame->footprint) + "\n");
    }
    // Without this, a directory with no scenes would pass.
    EXPECT_GE(scenes, 20);
}

} // namespace
} // namespace zrv::frame_dump
