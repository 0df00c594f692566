/*
 * Checks how a layout profile is chosen for an app directory and what the webview profile then
 * does to containers. The detection tests fill a temporary directory, run the configuration on it
 * and compare the whole text on stderr with the expected line, so an extra warning fails them as
 * much as a wrong choice. The host default, the environment variable and the active profile belong
 * to the process, which is why the fixture resets them around each detection test. The later tests
 * call the profiles directly on small layout trees and need none of that state.
 */
#include "engine/base/env.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/wxml_renderer/profile_detect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zrv::wxml_renderer::detect {
namespace {

namespace fs = std::filesystem;
using components::layout_profile::active;
using components::layout_profile::set_active;

// Gives each detection test an empty app directory and the same starting state: no variable, no
// host default, skyline active. A test that sets the variable must call env::reset_for_testing()
// after it and before the run, as SetUp does after unsetting it.
class ProfileDetection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes running side by side out of each
        // other's directories. The remove_all below clears what an earlier process with the same
        // id may have left.
        m_dir = fs::temp_directory_path()
            / ("zorv-profile-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        ::unsetenv("ZORV_LAYOUT_PROFILE");
        env::reset_for_testing();
        set_host_default(std::nullopt);
        set_active("skyline");
    }
    void TearDown() override
    {
        // The resets are repeated here because tests without this fixture run in the same process
        // and would otherwise inherit the last test's profile and variable.
        fs::remove_all(m_dir);
        ::unsetenv("ZORV_LAYOUT_PROFILE");
        env::reset_for_testing();
        set_host_default(std::nullopt);
        set_active("skyline");
    }
    // Parent directories come first, since ofstream creates none and "common/vendor.js" needs one.
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before detection reads it.
    void write(const fs::path& rel, const std::string& text)
    {
        fs::create_directories((m_dir / rel).parent_path());
        std::ofstream(m_dir / rel, std::ios::binary) << text;
    }
    // Returns what the run wrote to stderr and hands the outcome back through the parameter.
    // Stdout must stay empty; both captures are ended here, so the function can be called twice in
    // one test.
    std::string run_and_capture(Outcome& outcome)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        outcome = configure_for_app(m_dir);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        return said;
    }

    fs::path m_dir;
};

// Skyline is already active and nothing in the directory asks for another profile, so there is no
// change to report.
TEST_F(ProfileDetection, PlainProgramStaysQuietOnSkyline)
{
    Outcome o;
    EXPECT_EQ(run_and_capture(o), "");
    EXPECT_EQ(o.choice.profile, "skyline");
    EXPECT_EQ(o.choice.label, "缺省");
    EXPECT_EQ(active().name(), "skyline");
}

TEST_F(ProfileDetection, HostDefaultIsReported)
{
    // The mixed-case name is accepted and reported in lower case.
    set_host_default("WebView");
    Outcome o;
    EXPECT_EQ(run_and_capture(o),
        "📐 布局口径：webview（宿主缺省 defaultRenderer=\"webview\"，app.json 未声明 renderer）\n");
    EXPECT_EQ(active().name(), "webview");
}

TEST_F(ProfileDetection, EnvironmentWinsOverAppJson)
{
    ::setenv("ZORV_LAYOUT_PROFILE", " WebView ", 1);
    env::reset_for_testing();
    // A valid but contrary declaration, so the result shows precedence and not just a missing
    // file.
    write("app.json", R"({"renderer": "skyline"})");
    Outcome o;
    EXPECT_EQ(run_and_capture(o), "📐 布局口径：webview（ZORV_LAYOUT_PROFILE）\n");
}

// The unknown name is skipped without a message of its own. The app.json value is trimmed for the
// choice, " webview" giving webview, but quoted in the report as written.
TEST_F(ProfileDetection, UnknownEnvironmentNameFallsThrough)
{
    ::setenv("ZORV_LAYOUT_PROFILE", "chromium", 1);
    env::reset_for_testing();
    write("app.json", R"({"renderer": " webview"})");
    Outcome o;
    EXPECT_EQ(run_and_capture(o), "📐 布局口径：webview（app.json renderer=\" webview\"）\n");
}

TEST_F(ProfileDetection, MarkerFiles)
{
    write("common/vendor.js", "");
    write("taro.js", "");
    // A renderer that is not a string counts as undeclared, which lets the marker files decide.
    // With both markers present common/vendor.js wins; taro.js decides once that is removed.
    write("app.json", R"({"renderer": 1})");
    Outcome o;
    EXPECT_EQ(run_and_capture(o),
        "📐 布局口径：webview（uni-app 产物（common/vendor.js），未声明 renderer）\n");
    fs::remove_all(m_dir / "common");
    // The first run left webview active; going back to skyline makes the second run a change of
    // profile too.
    set_active("skyline");
    EXPECT_EQ(run_and_capture(o), "📐 布局口径：webview（Taro 产物（taro.js），未声明 renderer）\n");
}

TEST_F(ProfileDetection, ChangeBackToSkylineIsReported)
{
    // Starting from webview makes the default result a change, so it is reported here although the
    // plain program above stays quiet. The malformed app.json is treated as declaring nothing.
    set_active("webview");
    write("app.json", "{not json");
    Outcome o;
    EXPECT_EQ(run_and_capture(o), "📐 布局口径：skyline（缺省）\n");
}

TEST(LayoutProfiles, RegistryAndInitialStyles)
{
    using namespace components;
    EXPECT_FALSE(layout_profile::set_active("flutter"));
    // Profile names are trimmed and matched without regard to case, whereas display keywords are
    // case-sensitive: "Inline" is refused below.
    EXPECT_EQ(layout_profile::by_name(" SKYLINE ")->key(), 0);
    const auto& web = layout_profile::webview();
    EXPECT_EQ(web.initial_style("view").box_sizing, layout::BoxSizing::ContentBox);
    EXPECT_EQ(web.initial_style("view").display, layout::Display::Block);
    EXPECT_EQ(web.initial_style("my-card").box_sizing, layout::BoxSizing::ContentBox);
    EXPECT_EQ(web.initial_style("image").box_sizing, layout::BoxSizing::BorderBox);
    EXPECT_EQ(web.initial_style("swiper").display, layout::Display::Flex);
    EXPECT_EQ(web.initial_style("rt-p").flex_direction, layout::FlexDirection::Column);
    EXPECT_EQ(layout_profile::skyline().initial_style("view").display, layout::Display::Flex);
    EXPECT_TRUE(web.display_keyword("inline-flex")->flex_content);
    EXPECT_FALSE(web.display_keyword("Inline"));
    EXPECT_FALSE(layout_profile::skyline().display_keyword("inline"));
}

} // namespace
} // namespace zrv::wxml_renderer::detect

#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/types.h"

namespace zrv::components {
namespace {

TEST(WebViewArrange, InlineChildrenMakeABaselineRow)
{
    layout::LayoutTree tree;
    std::vector<RenderNode> children;
    for (const char* tag : { "text", "span", "image" }) {
        RenderNode n;
        n.tag = tag;
        n.layout = tree.new_leaf(layout::LayoutStyle {});
        children.push_back(std::move(n));
    }
    layout::LayoutStyle container = layout_profile::webview().initial_style("view");
    NodeStyle container_style;
    // Text alignment 1 becomes centred justify_content, because the row is laid out as a flex
    // container.
    container_style.text_align = 1;
    EXPECT_TRUE(
        layout_profile::webview().arrange_container(tree, container, container_style, children));
    EXPECT_EQ(container.display, layout::Display::Flex);
    EXPECT_EQ(container.flex_wrap, layout::FlexWrap::Wrap);
    EXPECT_EQ(container.align_items, layout::AlignItems::Baseline);
    EXPECT_EQ(container.justify_content, layout::AlignContent::Center);

    // One block child among inline ones is enough for the pass to refuse and leave the container a
    // block.
    RenderNode block;
    block.tag = "view";
    block.layout = tree.new_leaf(layout::LayoutStyle {});
    children.push_back(std::move(block));
    // A fresh style is needed, as the first call turned the other one into a flex container.
    layout::LayoutStyle other = layout_profile::webview().initial_style("view");
    EXPECT_FALSE(
        layout_profile::webview().arrange_container(tree, other, container_style, children));
    EXPECT_EQ(other.display, layout::Display::Block);
    EXPECT_FALSE(
        layout_profile::skyline().arrange_container(tree, other, container_style, children));
}

// Only a block box becomes an inline row: a hidden box (display: none, the hidden attribute)
// stays hidden and a grid keeps its tracks, whatever its children are.
TEST(WebViewArrange, HiddenAndGridContainersKeepTheirDisplay)
{
    layout::LayoutTree tree;
    std::vector<RenderNode> children;
    for (const char* tag : { "text", "#text" }) {
        RenderNode n;
        n.tag = tag;
        n.layout = tree.new_leaf(layout::LayoutStyle {});
        children.push_back(std::move(n));
    }
    for (const layout::Display display : { layout::Display::None, layout::Display::Grid }) {
        layout::LayoutStyle container = layout_profile::webview().initial_style("view");
        container.display = display;
        EXPECT_FALSE(
            layout_profile::webview().arrange_container(tree, container, NodeStyle {}, children));
        EXPECT_EQ(container.display, display);
    }
}

// Builders keep a container's style uncopied where a profile says its last pass cannot
// arrange it: for such a container the pass must change neither it nor its children.
TEST(WebViewArrange, ContainersRuledOutAreLeftAlone)
{
    // may_arrange sees only the container, while arrange_container also looks at the children, so
    // a true answer does not promise an arrangement in general. The children below are chosen so
    // that both agree.
    struct Case {
        const LayoutProfile* profile;
        layout::Display display;
        bool may_arrange;
    };
    const Case cases[] = {
        { &layout_profile::webview(), layout::Display::Block, true },
        { &layout_profile::webview(), layout::Display::Flex, false },
        { &layout_profile::webview(), layout::Display::Grid, false },
        { &layout_profile::webview(), layout::Display::None, false },
        { &layout_profile::skyline(), layout::Display::Block, false },
        { &layout_profile::skyline(), layout::Display::Flex, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile->name()) + " display "
            + std::to_string(static_cast<int>(c.display)));
        // Children a block box would line up and change: a right float and a full-width text.
        layout::LayoutTree tree;
        std::vector<RenderNode> children(2);
        children[0].tag = "text";
        children[0].style.float_side = 2;
        children[0].layout = tree.new_leaf(layout::LayoutStyle {});
        children[1].tag = "#text";
        layout::LayoutStyle text_style;
        text_style.size.width = layout::Dimension::percent(1);
        text_style.min_size.width = layout::Dimension::length(40);
        children[1].layout = tree.new_leaf(text_style);

        layout::LayoutStyle container = c.profile->initial_style("view");
        container.display = c.display;
        EXPECT_EQ(c.profile->may_arrange(container), c.may_arrange);
        // The pass edits the style in place, so the comparison needs a copy taken before it.
        const layout::LayoutStyle before = container;
        const bool arranged = c.profile->arrange_container(tree, container, NodeStyle {}, children);
        EXPECT_EQ(arranged, c.may_arrange);
        if (c.may_arrange) continue;
        EXPECT_TRUE(container == before);
        EXPECT_TRUE(tree.style(children[0].layout) == layout::LayoutStyle {});
        EXPECT_TRUE(tree.style(children[1].layout) == text_style);
    }
}

// Views are block children, yet floating them makes the pass arrange the container. Side 2 is the
// right float: in a flex row an auto left margin takes up the free space and pushes the box to the
// right edge. Side 1 keeps its margin.
TEST(WebViewArrange, RightFloatsGetAnAutoLeftMargin)
{
    layout::LayoutTree tree;
    std::vector<RenderNode> children(2);
    for (auto& c : children) {
        c.tag = "view";
        c.layout = tree.new_leaf(layout::LayoutStyle {});
    }
    children[0].style.float_side = 1;
    children[1].style.float_side = 2;
    layout::LayoutStyle container = layout_profile::webview().initial_style("view");
    EXPECT_TRUE(
        layout_profile::webview().arrange_container(tree, container, NodeStyle {}, children));
    EXPECT_EQ(container.align_items, layout::AlignItems::FlexStart);
    EXPECT_TRUE(tree.style(children[1].layout).margin.left.is_auto());
    EXPECT_FALSE(tree.style(children[0].layout).margin.left.is_auto());
}

} // namespace
} // namespace zrv::components
