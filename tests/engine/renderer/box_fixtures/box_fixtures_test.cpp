// The box painter against Chromium's pictures of the same galleries (tests/fixtures/box, made
// by tests/paint_recorder/record.py). A pixel differs when a channel is more than 8 apart; a
// gallery may differ in 0.5 % of its pixels, 2 % when it holds shadows (Chromium's blur is a
// true Gaussian, ours three box blurs).
#include "tests/support/box_gallery/box_gallery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zrv {
namespace {

namespace fs = std::filesystem;

constexpr int kTolerance = 8;

std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class BoxFixture : public testing::TestWithParam<std::string> { };

TEST_P(BoxFixture, MatchesChromium)
{
    const fs::path dir = fs::path(ZRV_FIXTURES_DIR) / "box";
    const fs::path json = dir / (GetParam() + ".json");
    const std::string text = read_text(json);
    auto ours = box_gallery::render(text);
    ASSERT_TRUE(ours.is_ok()) << ours.error().message;
    auto theirs = box_gallery::load_png((dir / (GetParam() + ".png")).string());
    ASSERT_TRUE(theirs.is_ok()) << theirs.error().message;
    Canvas diff;
    const auto d = box_gallery::compare(ours.value(), theirs.value(), kTolerance, &diff);
    const bool shadows = text.find("box-shadow") != std::string::npos;
    const double limit = shadows ? 0.02 : 0.005;
    const double share = d.total ? double(d.differing) / double(d.total) : 1.0;
    if (share > limit) {
        const fs::path out = fs::path(testing::TempDir()) / (GetParam() + ".diff.png");
        const fs::path mine = fs::path(testing::TempDir()) / (GetParam() + ".ours.png");
        (void)diff.save_png(out.string());
        (void)ours.value().save_png(mine.string());
        ADD_FAILURE() << GetParam() << ": " << d.differing << " of " << d.total
                      << " pixels differ (" << share * 100 << " %), diff in " << out << ", ours in "
                      << mine;
    }
}

std::vector<std::string> fixtures()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(ZRV_FIXTURES_DIR) / "box"))
        if (e.path().extension() == ".json"
            && fs::exists(fs::path(e.path()).replace_extension(".png")))
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Galleries, BoxFixture, testing::ValuesIn(fixtures()),
    [](const auto& info) { return info.param; });

} // namespace
} // namespace zrv
