/*
 * Checks the preview's controls without a running engine: the start page picker, the zoom limits,
 * the floating window's placement and header, the device link's labels and a few buttons. Many
 * tests are tables of inputs and expected results, with a trace that names the failing case. Those
 * about the floating frame use preferences in a temporary folder, and some build a second object
 * on the same preferences to see what a restart would find. Sizes are in pixels, and scales are
 * factors of a phone of 375 × 812.
 */
#include "app/ui/workbench/preview/preview_controls.h"

#include "app/ui/workbench/preview/floating_preview.h"

#include "app/core/app/prefs.h"
#include "tests/app/ui/workbench/preview/fake_debug_hub.h"
#include "tests/support/qt_app.h"

#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace zrv::ui::preview {
namespace {

using zrv::testing::qt_app;

TEST(PreviewControls, CompileModeLabels)
{
    // The label is the last segment of the path. A question mark adds "?…" even when nothing
    // follows it, and an empty route gets a fixed text.
    const std::pair<const char*, const char*> cases[] = {
        { "pages/detail/detail?id=3", "detail?…" },
        { "pages/index/index", "index" },
        { "pages/a/b?", "b?…" },
        { "", "普通编译" },
    };
    for (const auto& [route, label] : cases) {
        SCOPED_TRACE(route);
        EXPECT_EQ(compile_mode_label(route), label);
    }
    EXPECT_EQ(compile_mode_tooltip("pages/a/a"), "编译模式：每次从 pages/a/a 启动");
    EXPECT_EQ(
        compile_mode_tooltip(""), "编译模式：从首页启动（点开可以选从哪一页、带什么参数启动）");
}

TEST(PreviewControls, AppPagesTakeBothSubpackageSpellings)
{
    // The main pages come first, then those of the subpackages. Slashes at the end of a root are
    // reduced to one, so "pkgB//" and "z/z" give "pkgB/z/z"; an empty or absent root leaves the
    // page as it is. Entries of the wrong type, such as 3 and "junk", are skipped without losing
    // the rest, while text that does not parse gives an empty list.
    const struct {
        const char* name;
        const char* json;
        QStringList pages;
    } cases[] = {
        { "MainOnly", R"({"pages":["pages/index/index","pages/logs/logs"]})",
            { "pages/index/index", "pages/logs/logs" } },
        { "RootsWithAndWithoutSlash",
            R"({"pages":["p/a"],"subpackages":[{"root":"pkgA/","pages":["x/x"]},{"root":"","pages":["y"]}],
                "subPackages":[{"root":"pkgB//","pages":["z/z",3]},"junk",{"pages":["w"]}]})",
            { "p/a", "pkgA/x/x", "y", "pkgB/z/z", "w" } },
        { "Broken", R"({"pages":)", {} },
        { "NotAnObject", "[1]", {} },
        { "PagesNotAList", R"({"pages":"pages/a"})", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app_pages(c.json), c.pages);
    }
}

TEST(PreviewControls, PickerOffersThirtyPagesAndMarksTheCurrent)
{
    QStringList pages;
    for (int i = 0; i < 45; ++i)
        pages << QStringLiteral("pages/p%1/p%1").arg(i);
    const auto entries = compile_mode_entries(pages, "/pages/p2/p2?x=1");
    // The default start is entry 0, a divider is entry 1, and page i sits at 2 + i: entry 4 is
    // page 2 and entry 31 is page 29. Pages 30 to 44 are left out, and the custom entry comes
    // last. The current page is found although its route has a leading slash and a query.
    ASSERT_EQ(entries.size(), 1 + 1 + 30 + 1 + 1);
    EXPECT_FALSE(entries[0].current);
    EXPECT_TRUE(entries[1].divider);
    EXPECT_EQ(entries[2].value, "p:pages/p0/p0");
    EXPECT_TRUE(entries[4].current);
    EXPECT_EQ(entries[31].value, "p:pages/p29/p29");
    EXPECT_EQ(entries.last().value, "custom");
    EXPECT_TRUE(compile_mode_entries(pages, "")[0].current);

    // Without a route the input starts with the first page and a question mark, ready for
    // parameters; with no pages either, it starts empty.
    EXPECT_EQ(custom_route_initial("", pages), "pages/p0/p0?");
    EXPECT_EQ(custom_route_initial("", {}), "");
    EXPECT_EQ(custom_route_initial("pages/a/a?k=1", pages), "pages/a/a?k=1");
    // Both trim the spaces and the leading slash, but only route_page drops the query.
    EXPECT_EQ(route_page("  /pages/a/a?id=3 "), "pages/a/a");
    EXPECT_EQ(route_of_input("  /pages/a/a?id=3 "), "pages/a/a?id=3");
}

TEST(PreviewControls, ZoomRules)
{
    const QSizeF phone(375, 812);
    const QSizeF big(2000, 2000);
    // The fit leaves 40 pixels of width and 76 of height around the phone. An area 812 + 76 high
    // therefore allows exactly 1.0, which cuts a request of 1.5. At 100 × 100 the height would
    // allow only (100 − 76) / 812, about 0.03, so the minimum of 0.4 wins over the fit. Requests
    // snap to steps of 0.05, and one that is not a number counts as 1.
    const struct {
        const char* name;
        double requested;
        QSizeF area;
        double scale;
    } cases[] = {
        { "RoundsToTheStep", 0.93, big, 0.95 },
        { "BelowTheMinimum", 0.2, big, 0.4 },
        { "CappedAtOnePointSix", 3.0, big, 1.6 },
        { "CappedByTheArea", 1.5, QSizeF(2000, 812 + 76), 1.0 },
        { "SmallAreaStillAllowsTheMinimum", 1.0, QSizeF(100, 100), 0.4 },
        { "NotANumber", std::nan(""), big, 1.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(zoom_clamp(c.requested, zoom_fit_max(c.area, phone)), c.scale);
    }
    EXPECT_DOUBLE_EQ(zoom_fit_max(QSizeF(100, 100), phone), 0.4);
    EXPECT_DOUBLE_EQ(zoom_fit_max(QSizeF(375 + 40, 5000), phone), 1.0);
}

TEST(PreviewControls, FloatingZoomSavesItsFrame)
{
    qt_app();
    QTemporaryDir dir;
    app::Prefs prefs;
    prefs.init(dir.filePath("prefs.ini"));
    // The calls below must leave this key alone; the last check expects the same value back.
    prefs.put("pv:y", 0.25);
    FloatingZoom zoom(prefs);
    // These are the values for a frame that was not stored: fx 1 is the right edge, while −1 for
    // the top and 0 for the scale lie outside their valid ranges and so mean unset.
    EXPECT_DOUBLE_EQ(zoom.fx(), 1);
    EXPECT_DOUBLE_EQ(zoom.top(), -1);
    EXPECT_DOUBLE_EQ(zoom.scale(), 0);
    zoom.set_place(0.3, 120);
    // The call returns the snapped scale and stores it as well, which the second object on the
    // same preferences confirms.
    EXPECT_DOUBLE_EQ(zoom.zoom(0.93, QSizeF(2000, 2000), QSizeF(375, 812)), 0.95);
    FloatingZoom again(prefs);
    EXPECT_DOUBLE_EQ(again.fx(), 0.3);
    EXPECT_DOUBLE_EQ(again.top(), 120);
    EXPECT_DOUBLE_EQ(again.scale(), 0.95);
    EXPECT_DOUBLE_EQ(prefs.get_real("pv:y", 0), 0.25);
}

TEST(PreviewControls, StoredFloatingFrameOutOfRangeReadsAsAbsent)
{
    qt_app();
    // Each case stores a single key. The last four fields are the expected readings: 1, −1, 0 and
    // 0 unless a valid value comes through.
    struct Case {
        const char* name;
        const char* key;
        QVariant stored;
        double fx, top, scale, y;
    };
    // A bad value has to read like an absent key, not be clamped: a fraction of −0.5 gives the
    // default 1, not 0. The text "1e400" is beyond the range of a double, whose largest value is
    // about 1.8e308.
    const Case cases[] = {
        { "FractionAboveOne", "pv:x", 2.0, 1, -1, 0, 0 },
        { "NegativeFraction", "pv:x", -0.5, 1, -1, 0, 0 },
        { "FractionNotANumber", "pv:x", QStringLiteral("nan"), 1, -1, 0, 0 },
        { "ZeroScale", "pv:scale", 0.0, 1, -1, 0, 0 },
        { "NegativeScale", "pv:scale", -1.0, 1, -1, 0, 0 },
        { "InfiniteScale", "pv:scale", QStringLiteral("inf"), 1, -1, 0, 0 },
        { "NegativeTop", "pv:top", -5.0, 1, -1, 0, 0 },
        { "HugeTop", "pv:top", QStringLiteral("1e400"), 1, -1, 0, 0 },
        { "OldFractionAboveOne", "pv:y", 1.5, 1, -1, 0, 0 },
        { "GoodFraction", "pv:x", 0.25, 0.25, -1, 0, 0 },
        { "GoodScale", "pv:scale", 1.2, 1, -1, 1.2, 0 },
        { "GoodTop", "pv:top", 30.0, 1, 30, 0, 0 },
        { "GoodOldFraction", "pv:y", 0.5, 1, -1, 0, 0.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        app::Prefs prefs;
        prefs.init(dir.filePath("prefs.ini"));
        prefs.put(QLatin1String(c.key), c.stored);
        const FloatingZoom zoom(prefs);
        EXPECT_DOUBLE_EQ(zoom.fx(), c.fx);
        EXPECT_DOUBLE_EQ(zoom.top(), c.top);
        EXPECT_DOUBLE_EQ(zoom.scale(), c.scale);
        EXPECT_DOUBLE_EQ(zoom.y(), c.y);
    }
}

// The floating window in an area of 1200 × 900 (20 pixels less than the space it may use).
struct FloatingFixture {
    // Members are destroyed in reverse order, so the frame goes before the preferences it was
    // built on, and the folder goes last.
    QTemporaryDir dir;
    app::Prefs prefs;
    std::unique_ptr<FloatingFrame> frame;
    FloatingFixture(QSizeF available = QSizeF(1220, 920))
    {
        prefs.init(dir.filePath("prefs.ini"));
        frame = std::make_unique<FloatingFrame>(prefs);
        // Placement depends on the space and on the phone's size, so both are set before a test
        // asks for place().
        frame->set_available(available);
        frame->set_phone(QSizeF(375, 812));
    }
};

TEST(FloatingFrame, FirstStartSitsAtTheRightEdgeAtTheFitScale)
{
    qt_app();
    FloatingFixture f;
    const QRect at = f.frame->place();
    // The height decides: 900 − 76 leaves 824 for the phone's 812, a factor of about 1.015, while
    // the width would allow about three. The first scale, 0.9, stays below that limit.
    EXPECT_NEAR(f.frame->fit_max(), 824.0 / 812, 1e-9);
    EXPECT_DOUBLE_EQ(f.frame->shown_scale(), 0.9);
    // 375 × 0.9 + 2 × 8 + 28 wide: the right edge 10 pixels inside the space.
    EXPECT_NEAR(at.x() + at.width(), 1220 - 10, 1);
    EXPECT_EQ(at.y(), 10);
    EXPECT_NEAR(at.width(), 381.5, 1);
    // Nothing is stored until the user moves or zooms the window.
    EXPECT_DOUBLE_EQ(f.prefs.get_real("pv:scale", -7), -7);

    // The area here is 180 × 180, where the height would allow only (180 − 76) / 812, about 0.13,
    // so the minimum takes over.
    FloatingFixture small(QSizeF(200, 200));
    small.frame->place();
    EXPECT_DOUBLE_EQ(small.frame->shown_scale(), kMinZoom);
}

TEST(FloatingFrame, DraggingKeepsTheHeaderInsideAndSaves)
{
    qt_app();
    FloatingFixture f;
    f.frame->place();
    // Far beyond the left and the bottom limit at once, so that both clamps show in one drag.
    f.frame->drag(QPointF(-5000, 5000));
    f.frame->end_drag();
    const QRect at = f.frame->place();
    EXPECT_EQ(at.x(), 10);
    // The header (40 pixels) still inside: its bottom is the area's bottom.
    EXPECT_EQ(at.y() + 40, 900 + 10);
    // The horizontal place is stored as a fraction, 0 at the left limit. The top is stored in
    // pixels inside the area: 900 − 40 = 860, which place() reports as 870 because of the 10 pixel
    // margin.
    EXPECT_DOUBLE_EQ(f.prefs.get_real("pv:x", -1), 0);
    EXPECT_DOUBLE_EQ(f.prefs.get_real("pv:top", -1), 860);
    // A restart places it where it was left.
    FloatingFrame again(f.prefs);
    again.set_available(QSizeF(1220, 920));
    again.set_phone(QSizeF(375, 812));
    EXPECT_EQ(again.place(), at);
}

TEST(FloatingFrame, ResizingKeepsTheOppositeEdgeAndStoresTheSnappedScale)
{
    qt_app();
    FloatingFixture f;
    f.frame->zoom(0.6);
    // Moves the window away from the right limit, so that a right edge that stays put below is due
    // to the resize and not to the clamp.
    f.frame->drag(QPointF(-300, 0));
    const QRect before = f.frame->place();
    // From the left edge: the right edge stays put; the engine keeps its density meanwhile.
    f.frame->begin_resize(FloatingFrame::Edge::Left);
    f.frame->update_resize(QPointF(-100, 0));
    EXPECT_TRUE(f.frame->resizing());
    EXPECT_DOUBLE_EQ(f.frame->render_scale(), 0.6);
    const QRect live = f.frame->place();
    EXPECT_NEAR(live.x() + live.width(), before.x() + before.width(), 1);
    EXPECT_GT(live.width(), before.width());
    // The live scale is not snapped. Pulling the left edge out by 100 pixels widens the phone from
    // 0.6 × 375 = 225 to 325, and 325 / 375 is about 0.8667; snapping waits for end_resize().
    EXPECT_NEAR(f.frame->shown_scale(), (0.6 * 375 + 100) / 375, 1e-9);
    f.frame->end_resize();
    EXPECT_FALSE(f.frame->resizing());
    // 0.8667 snaps to 0.85.
    EXPECT_DOUBLE_EQ(f.prefs.get_real("pv:scale", 0), 0.85);
    EXPECT_DOUBLE_EQ(f.frame->render_scale(), 0.85);

    // From the corner: the left edge stays put, width and height pull together.
    const QRect corner_before = f.frame->place();
    f.frame->begin_resize(FloatingFrame::Edge::Corner);
    // Negative offsets pull the bottom right corner inwards, so the window shrinks towards its top
    // left.
    f.frame->update_resize(QPointF(-40, -40));
    const QRect smaller = f.frame->place();
    EXPECT_EQ(smaller.x(), corner_before.x());
    EXPECT_LT(smaller.height(), corner_before.height());
    f.frame->end_resize();
}

TEST(FloatingFrame, HeaderShowsItemsByPriorityAsWidthAllows)
{
    struct Case {
        const char* name;
        double width;
        FloatingHeader items;
    };
    // Of the width, 76 pixels are taken before any item. Zoom needs 56, the next three items 34
    // each, and the last three 40, 64 and 72. With 55 left zoom misses by one pixel, the next item
    // takes 34, and the remaining 21 are too few for the others. With 33 left not even a 34 pixel
    // item fits.
    const Case cases[] = {
        // Items are walked in order: one that does not fit leaves its place to the next.
        { "TooNarrowForZoom", 76 + 55, { false, true } },
        { "NothingFits", 76 + 33, {} },
        { "ZoomOnly", 76 + 56, { true } },
        { "UpToRotate", 76 + 56 + 34 * 3, { true, true, true, true } },
        { "AllButTitle", 76 + 56 + 34 * 3 + 40 + 64, { true, true, true, true, true, true } },
        { "Everything", 76 + 56 + 34 * 3 + 40 + 64 + 72,
            { true, true, true, true, true, true, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(floating_header(c.width), c.items);
    }
}

TEST(PreviewControls, ZoomButtonsFollowTheLimits)
{
    qt_app();
    QList<double> asked;
    ZoomControl control([&](double s) { asked << s; }, true);
    // A button is off once the scale has reached its limit. In the last case the maximum is only
    // 0.0005 above the scale, too little to count as room, so zooming in is off.
    const struct {
        double scale, max;
        bool out, in;
        const char* percent;
    } cases[] = {
        { 0.4, 1.6, false, true, "40%" },
        { 0.45, 1.6, true, true, "45%" },
        { 1.6, 1.6, true, false, "160%" },
        { 1.0, 1.0005, true, false, "100%" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        control.set_scale(c.scale, c.max);
        EXPECT_EQ(control.can_zoom_out(), c.out);
        EXPECT_EQ(control.can_zoom_in(), c.in);
        EXPECT_EQ(control.percent_text(), c.percent);
    }
}

TEST(PreviewControls, DeviceLinkAndChip)
{
    // The clock is passed in, so the ages are exact: a LAN contact 39 seconds old still counts and
    // one 41 seconds old does not. Without a recent contact the cloud connection decides, and with
    // neither the link is empty.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000);
    EXPECT_EQ(device_link(now.addSecs(-39), false, now), "lan");
    EXPECT_EQ(device_link(now.addSecs(-41), false, now), "");
    EXPECT_EQ(device_link(now.addSecs(-41), true, now), "cloud");
    EXPECT_EQ(device_link(std::nullopt, true, now), "cloud");

    // The link picks the text first. The address matters in the cases without a link, where it is
    // cut down to host and port and the path after them is dropped.
    const struct {
        const char* link;
        std::optional<QString> address;
        LinkChipLook look;
    } cases[] = {
        { "lan", QString("http://10.0.0.2:47400"), { "局域网直连", LinkTone::Green } },
        { "cloud", std::nullopt, { "经服务器", LinkTone::Amber } },
        { "", std::nullopt, { "没有局域网：只走服务器", LinkTone::Grey } },
        { "", QString("http://10.0.0.2:47401/api/debug/t/abc"),
            { "局域网：10.0.0.2:47401", LinkTone::Grey } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look.text.toStdString());
        EXPECT_EQ(link_chip_look(c.link, c.address), c.look);
    }
}

// Device state whose fields a test can change while a button already holds a pointer to it.
class FakeDevice final : public DeviceDebugState {
public:
    std::optional<QDateTime> lan;
    bool cloud = false;
    bool is_paired = false;
    std::optional<QDateTime> last_lan_contact() const override { return lan; }
    bool cloud_connected() const override { return cloud; }
    bool paired() const override { return is_paired; }
};

TEST(PreviewControls, DeviceButtonDotAndHiddenWithoutAction)
{
    qt_app();
    FakeDevice device;
    // An empty action hides the button, even though a device is given.
    DeviceButton hidden(&device, {});
    EXPECT_TRUE(hidden.isHidden());
    DeviceButton button(&device, [] {});
    EXPECT_FALSE(button.isHidden());
    // The button is not rebuilt between these checks: dot() follows the device's present state.
    // There is no dot before pairing, a grey one when paired without contact, and a green one
    // after a recent LAN contact.
    EXPECT_FALSE(button.dot().has_value());
    device.is_paired = true;
    EXPECT_EQ(button.dot(), QColor(0xFF8B8B8Bu));
    // dot() takes no clock, so the contact is set to the present moment, well inside the limit.
    device.lan = QDateTime::currentDateTime();
    EXPECT_EQ(button.dot(), QColor(0xFF2EA043u));
    EXPECT_TRUE(AiTestButton({}).isHidden());
}

TEST(PreviewControls, StatusBarColour)
{
    // With the flag off and no style given the answer is false. With it on, a missing style counts
    // as white and "black" turns it off.
    EXPECT_FALSE(status_bar_white(false, std::nullopt));
    EXPECT_TRUE(status_bar_white(true, std::nullopt));
    EXPECT_TRUE(status_bar_white(true, QString("white")));
    EXPECT_FALSE(status_bar_white(true, QString("black")));
}

} // namespace
} // namespace zrv::ui::preview
