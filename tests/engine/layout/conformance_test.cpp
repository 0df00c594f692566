// Lays out every fixture of tests/fixtures/layout through the engine and compares each box
// with the one headless Chromium recorded for the same HTML (tests/layout_recorder/record.py).

#include "html_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zrv::layout;
using namespace zrv::layout::testing;

namespace {

struct RecordedBox {
    float x = 0, y = 0, width = 0, height = 0;
};

std::string read_file(const std::filesystem::path& p)
{
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

float field(const std::string& text, size_t from, const char* key)
{
    const size_t k = text.find(std::string("\"") + key + "\":", from);
    return std::strtof(text.c_str() + k + std::strlen(key) + 3, nullptr);
}

std::vector<RecordedBox> read_boxes(const std::string& json)
{
    std::vector<RecordedBox> out;
    size_t i = 0;
    while ((i = json.find('{', i)) != std::string::npos) {
        out.push_back({ field(json, i, "x"), field(json, i, "y"), field(json, i, "width"),
            field(json, i, "height") });
        ++i;
    }
    return out;
}

std::vector<std::string> fixture_names()
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ZRV_FIXTURES_DIR "/layout")) {
        if (e.path().extension() == ".html") names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Boxes where this engine lays out differently from Chromium by design. Each stays listed only
// while it still differs, so a change that closes the gap also removes its entry.
struct KnownDifference {
    const char* fixture;
    size_t div;
    const char* reason;
};

constexpr const char* kUnsnappedBorders
    = "border widths are used as given, in device px, and painted at that width; Chromium snaps "
      "them (a width under 1px becomes 1px, wider ones drop their fraction)";
constexpr const char* kFlexBasisContent
    = "flex-basis: content is read as auto, so an item's width is its basis; the layout style "
      "has no content keyword";

constexpr const char* kParentContainingBlock
    = "an absolute box is placed against its parent's padding box; the page renderer moves "
      "boxes whose parent is not positioned to the nearest positioned ancestor in a correction "
      "after layout";

constexpr const char* kRatioColumnIntrinsic
    = "a flex column sized to its content gives a ratio item of neither width nor height the "
      "width its content's height gives through the ratio; Chromium takes the item's content "
      "width, held by the width its max-height gives";

constexpr const char* kCalcWithoutBasis
    = "a calc() gap with a percentage counts as 0 as a whole while its container is sized to "
      "fit, as the engine resolves such values or zero without a basis; Chromium counts only "
      "the percentage as 0 and keeps the rest";

constexpr KnownDifference kKnownDifferences[] = {
    { "absolute_static_flow", 6, kParentContainingBlock },
    { "border_hairline", 2, kUnsnappedBorders },
    { "border_hairline", 3, kUnsnappedBorders },
    { "border_hairline", 4, kUnsnappedBorders },
    { "flex_basis_content_percent", 13, kFlexBasisContent },
    { "flex_basis_content_percent", 15, kFlexBasisContent },
    { "percent_gaps_shrink_fit", 20, kCalcWithoutBasis },
    { "ratio_intrinsic_contributions", 15, kRatioColumnIntrinsic },
    { "ratio_intrinsic_contributions", 16, kRatioColumnIntrinsic },
};

const KnownDifference* known_difference(const std::string& fixture, size_t div)
{
    for (const KnownDifference& k : kKnownDifferences) {
        if (fixture == k.fixture && div == k.div) return &k;
    }
    return nullptr;
}

class Conformance : public ::testing::TestWithParam<std::string> { };

TEST_P(Conformance, MatchesChromium)
{
    const std::filesystem::path dir = ZRV_FIXTURES_DIR "/layout";
    const auto roots = parse_fixture_html(read_file(dir / (GetParam() + ".html")));
    const auto expected = read_boxes(read_file(dir / (GetParam() + ".json")));
    ASSERT_EQ(roots.size(), 1u);

    LayoutTree tree;
    std::vector<NodeId> ids;
    const NodeId root = build_fixture(tree, roots[0], ids);
    ASSERT_EQ(ids.size(), expected.size());
    tree.compute_layout(root, { AvailableSpace::definite(800), AvailableSpace::definite(600) });

    int mismatches = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        const Layout& l = tree.unrounded_layout(ids[i]);
        const RecordedBox& e = expected[i];
        const bool ok = std::abs(l.location.x - e.x) <= 0.5f && std::abs(l.location.y - e.y) <= 0.5f
            && std::abs(l.size.width - e.width) <= 0.5f
            && std::abs(l.size.height - e.height) <= 0.5f;
        if (const KnownDifference* known = known_difference(GetParam(), i)) {
            EXPECT_FALSE(ok) << "div #" << i
                             << " now matches Chromium; drop it from the known differences ("
                             << known->reason << ")";
            continue;
        }
        if (!ok) {
            ++mismatches;
            ADD_FAILURE() << "div #" << i << ": got (" << l.location.x << ", " << l.location.y
                          << ", " << l.size.width << " x " << l.size.height << "), Chromium ("
                          << e.x << ", " << e.y << ", " << e.width << " x " << e.height << ")";
        }
    }
    std::printf("[conformance] %-28s %s (%zu boxes, %d off)\n", GetParam().c_str(),
        mismatches ? "FAIL" : "pass", ids.size(), mismatches);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Conformance, ::testing::ValuesIn(fixture_names()), [](const auto& info) {
        std::string n;
        bool up = true;
        for (char c : info.param) {
            if (c == '_') {
                up = true;
                continue;
            }
            n += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            up = false;
        }
        return n;
    });

} // namespace
