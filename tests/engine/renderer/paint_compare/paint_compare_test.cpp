#include "engine/json/json.h"
#include "tests/support/box_gallery/box_gallery.h"
#include "tests/support/page_paint/page_paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zrv {
namespace {

namespace fs = std::filesystem;

constexpr int kTolerance = 8;
constexpr double kBoxShare = 0.005;
constexpr double kTextShare = 0.04;

struct Shot {
    std::string fixture;
    float offset = 0;
    bool text = false;
    [[nodiscard]] std::string name() const
    {
        return fixture + "_" + std::to_string(static_cast<int>(offset)) + (text ? "_text" : "_box");
    }
    [[nodiscard]] fs::path png() const
    {
        const fs::path dir = fs::path(ZRV_FIXTURES_DIR) / "paint" / fixture;
        const std::string at = std::to_string(static_cast<int>(offset));
        const fs::path chromium = dir / ("chromium-" + at + (text ? "" : "-box") + ".png");
        // Painting CSS has no peer for (sticky-header stacking) is held to our own golden.
        return fs::exists(chromium) || !text ? chromium : dir / ("golden-" + at + ".png");
    }
};

std::vector<Shot> shots()
{
    std::vector<Shot> out;
    for (const auto& e : fs::directory_iterator(fs::path(ZRV_FIXTURES_DIR) / "paint")) {
        if (!e.is_directory()) continue;
        std::ifstream in(e.path() / "offsets.json");
        std::stringstream text;
        text << in.rdbuf();
        auto offsets = json::parse(text.str());
        if (!offsets || !offsets->is_array()) continue;
        for (const auto& o : *offsets)
            for (bool with_text : { false, true }) {
                Shot shot { e.path().filename().string(), o.get<float>(), with_text };
                if (fs::exists(shot.png())) out.push_back(shot);
            }
    }
    std::sort(out.begin(), out.end(), [](const Shot& a, const Shot& b) { return a.name() < b.name(); });
    return out;
}

class PaintCompare : public testing::TestWithParam<Shot> { };

// The viewport our painter shows against Chromium's screenshot of the same page: the box
// variant (text transparent) within 0.5 % of pixels, the page with its text within 4 %.
TEST_P(PaintCompare, MatchesChromium)
{
    const Shot& shot = GetParam();
    page_paint::Options options;
    options.folder = fs::path(ZRV_FIXTURES_DIR) / "paint" / shot.fixture;
    options.offsets = { shot.offset };
    options.text = shot.text;
    auto frames = page_paint::paint_folder(options);
    ASSERT_FALSE(frames.is_error()) << frames.error().message;
    const Canvas& ours = frames.value().front();
    auto theirs = box_gallery::load_png(shot.png().string());
    ASSERT_TRUE(theirs.is_ok()) << theirs.error().message;
    Canvas diff;
    const auto d = box_gallery::compare(ours, theirs.value(), kTolerance, &diff);
    const double share = d.total ? double(d.differing) / double(d.total) : 1.0;
    const double limit = shot.text ? kTextShare : kBoxShare;
    if (share > limit) {
        const fs::path out = fs::path(testing::TempDir()) / (shot.name() + ".diff.png");
        const fs::path mine = fs::path(testing::TempDir()) / (shot.name() + ".ours.png");
        (void)diff.save_png(out.string());
        (void)ours.save_png(mine.string());
        ADD_FAILURE() << shot.name() << ": " << d.differing << " of " << d.total << " pixels differ ("
                      << share * 100 << " %), diff in " << out << ", ours in " << mine;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PaintCompare, testing::ValuesIn(shots()),
    [](const auto& info) { return info.param.name(); });

} // namespace
} // namespace zrv
