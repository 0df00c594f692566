/*
 * Checks the plain records parsed from the engine's JSON, the scroll prediction built on them and
 * the text helpers for errors and values, with no engine or widget involved. json_map() decodes a
 * literal, a record's parse() turns the map into a result, and the tests read either its fields or
 * its error. Motion and view geometry are tested on records filled by hand.
 */
#include "app/engine_client/mini_records.h"

#include <gtest/gtest.h>

using namespace zrv::client;

namespace {

// EXPECT is used because ASSERT works only in functions that return void. Broken JSON therefore
// marks the test as failed and goes on with an empty map, without touching the value of a failed
// result.
QVariantMap json_map(const char* text)
{
    auto decoded = decode_json(QString::fromUtf8(text));
    EXPECT_TRUE(decoded.is_ok());
    return decoded.is_ok() ? decoded.value().toMap() : QVariantMap {};
}

// Without a given cursor the caret goes to the end of the value, counted in code points. The
// confirm type depends on the tag: "done" by default, "return" for a textarea.
TEST(MiniInputFocus, DefaultsFollowTheValueAndTheTag)
{
    struct Case {
        const char* name;
        const char* json;
        int cursor;
        const char* confirm;
        bool adjust;
    };
    // In the last three rows just a literal false turns adjustPosition off; null and 0 both leave
    // it on.
    const Case cases[] = {
        // Letter, astral emoji, letter: three code points, four UTF-16 units.
        { "AstralEmojiCountsOnce", "{\"value\":\"a\xF0\x9F\x98\x80z\"}", 3, "done", true },
        { "Textarea", R"({"tag":"textarea","value":"x"})", 1, "return", true },
        { "GivenCursor", R"({"value":"abc","cursor":1,"confirmType":"send"})", 1, "send", true },
        { "AdjustNull", R"({"adjustPosition":null})", 0, "done", true },
        { "AdjustFalse", R"({"adjustPosition":false})", 0, "done", false },
        { "AdjustZero", R"({"adjustPosition":0})", 0, "done", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = MiniInputFocus::parse(json_map(c.json));
        ASSERT_TRUE(f.is_ok());
        EXPECT_EQ(f->cursor, c.cursor);
        EXPECT_EQ(f->confirm_type, QString::fromUtf8(c.confirm));
        EXPECT_EQ(f->adjust_position, c.adjust);
        // No row gives a maxlength or an input type, so these two checks pin the defaults for the
        // whole table.
        EXPECT_EQ(f->maxlength, 140);
        EXPECT_EQ(f->input_type, "text");
    }
    auto rect = MiniInputFocus::parse(json_map(R"({"rect":{"x":1,"y":2,"width":3}})"));
    ASSERT_TRUE(rect.is_ok());
    // A missing height counts as 0 and does not invalidate the rest of the rectangle.
    EXPECT_EQ(rect->rect, QRectF(1, 2, 3, 0));
}

TEST(EventRecords, FieldsOfTheWrongTypeFail)
{
    // Each map holds a single field of the wrong type; for MiniPage a valid route stands beside
    // the later ones, so that the failure comes from the field under test.
    EXPECT_TRUE(MiniPage::parse(json_map(R"({"route":1})")).is_error());
    EXPECT_TRUE(MiniPage::parse(json_map(R"({"route":"a","tabBarBackgroundColor":3})")).is_error());
    EXPECT_TRUE(MiniPage::parse(json_map(R"({"route":"a","depth":"2"})")).is_error());
    EXPECT_TRUE(MiniInputFocus::parse(json_map(R"({"cursor":"1"})")).is_error());
    EXPECT_TRUE(MiniHostCall::parse(json_map(R"({"args":[1]})")).is_error());
    EXPECT_TRUE(MiniNativeView::parse(json_map(R"({"x":"1"})")).is_error());
    // Null counts as absent.
    auto page = MiniPage::parse(json_map(R"({"route":null,"depth":2.7,"isTabBar":1})"));
    ASSERT_TRUE(page.is_ok());
    // The fraction is cut off, not rounded: 2.7 gives 2.
    EXPECT_EQ(page->depth, 2);
    // This flag is lenient: the number 1 neither fails the parse nor counts as true.
    EXPECT_FALSE(page->is_tab_bar);
}

TEST(EventRecords, TextPairsAndDefaults)
{
    auto call = MiniHostCall::parse(json_map(R"({"id":9,"api":"x","files":{"a":3,"b":"/p"}})"));
    ASSERT_TRUE(call.is_ok());
    EXPECT_EQ(call->id, 9);
    // File values are kept as text, so the number 3 arrives as "3" and no parse error results.
    EXPECT_EQ(call->files.value("a"), "3");
    EXPECT_EQ(call->files.value("b"), "/p");

    auto view = MiniNativeView::parse(json_map(
        R"({"key":"k","x":1,"y":2,"width":10,"height":20,"attrs":{"n":1,"f":1.5,"b":true},
            "holes":[{"x":2,"y":3,"width":1,"height":1},5],"fixed":true,"mask":0.5})"));
    ASSERT_TRUE(view.is_ok());
    // No clip was sent, so the whole rectangle counts as visible.
    EXPECT_EQ(view->clip, view->rect);
    EXPECT_EQ(view->attrs.value("n"), "1");
    EXPECT_EQ(view->attrs.value("f"), "1.5");
    EXPECT_EQ(view->attrs.value("b"), "true");
    // The second entry, a bare 5, is not a rectangle. It is dropped, and the view itself is still
    // accepted.
    EXPECT_EQ(view->holes.size(), 1);
    EXPECT_TRUE(view->fixed);
    EXPECT_TRUE(view->url.isEmpty());
    auto web = MiniNativeView::parse(json_map(
        R"({"key":"wv","tag":"web-view","x":0,"y":0,"width":1,"height":1,"url":"https://e.com/?a"})"));
    ASSERT_TRUE(web.is_ok());
    EXPECT_EQ(web->url, "https://e.com/?a");
    // The geometry is valid here, so the failure can only come from the numeric url. An absent
    // url, as above, is accepted and leaves the field empty.
    EXPECT_TRUE(MiniNativeView::parse(json_map(R"({"x":0,"y":0,"width":1,"height":1,"url":5})"))
                    .is_error());

    auto about = MiniAbout::parse(json_map(R"({"name":"demo","appId":"wx1","pageCount":3})"));
    ASSERT_TRUE(about.is_ok());
    EXPECT_EQ(about->page_count, 3);
}

// Motion needs frameTime, scroll, velocity and a period above zero. When one is missing or
// unusable, parse() still succeeds but holds no motion, so even the text "0" for scroll is no
// error here, unlike a wrong type in a view's geometry.
TEST(MiniNativeMotion, ExistsOnlyWhenComplete)
{
    struct Case {
        const char* name;
        const char* json;
        bool exists;
    };
    const Case cases[] = {
        { "Complete", R"({"frameTime":1,"scroll":0,"velocity":1,"period":16})", true },
        { "ZeroPeriod", R"({"frameTime":1,"scroll":0,"velocity":1,"period":0})", false },
        { "NoVelocity", R"({"frameTime":1,"scroll":0,"period":16})", false },
        { "TextScroll", R"({"frameTime":1,"scroll":"0","velocity":1,"period":16})", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MiniNativeMotion::parse(json_map(c.json));
        ASSERT_TRUE(m.is_ok());
        EXPECT_EQ(m->has_value(), c.exists);
    }
}

// The shift is the distance scrolled since the reported frame, negated because the page moves up.
// Velocity 2 and period 16 give 32 per frame, so time 1032, two frames on, gives -64.
TEST(MiniNativeMotion, PredictsTheShiftOnThePixelGrid)
{
    MiniNativeMotion m;
    m.frame_time = 1000;
    m.scroll = 100;
    m.velocity = 2;
    m.period = 16;
    m.dpr = 2;
    struct Case {
        const char* name;
        double now;
        double lag;
        double shift;
    };
    // Time is counted in whole frames: half a frame at 1008 rounds up to one, and a lag of 1 adds
    // one. Five frames ahead is held at four, 4 * 32 = 128. Seven ahead or three behind is too far
    // from the frame to predict from, and the shift drops to 0.
    const Case cases[] = {
        { "TwoFrames", 1032, 0, -64 },
        { "HalfFrameRoundsAway", 1008, 0, -32 },
        { "LagAddsFrames", 1000, 1, -32 },
        { "ClampedToLagPlusFour", 1000 + 16 * 5, 0, -128 },
        { "TooFarAhead", 1000 + 16 * 7, 0, 0 },
        { "TooFarBehind", 1000 - 16 * 3, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(m.shift_at(c.now, c.lag), c.shift);
    }
    // A decaying velocity travels less than a constant one.
    m.decay = 0.01;
    // At constant speed three frames cover 2 * 3 * 16 = 96. With decay the distance must stay
    // below that but above zero.
    EXPECT_LT(m.distance(3), 2 * 3 * 16.0);
    EXPECT_GT(m.distance(3), 0);
    m.decay = 0;
    EXPECT_DOUBLE_EQ(m.distance(3), 96);
    m.velocity = 0;
    EXPECT_EQ(m.shift_at(1032, 0), 0);
}

TEST(MiniNativeView, ShiftMovesTheClipEdgesThatFollowTheView)
{
    MiniNativeView v;
    v.rect = QRectF(0, 100, 100, 100);
    v.clip = QRectF(0, 120, 100, 80); // top edge cut by a scroller, bottom on the view's edge
    // The view moves from 100..200 to 70..170. The clip's top at 120 belongs to the scroller and
    // stays; its bottom at 200 coincides with the view's edge and moves along to 170, which leaves
    // a height of 50.
    const MiniNativeView moved = v.shifted(-30, QRectF(0, 50, 100, 500));
    EXPECT_EQ(moved.rect, QRectF(0, 70, 100, 100));
    EXPECT_EQ(moved.clip, QRectF(0, 120, 100, 50));

    // Nothing left: an empty clip at the moved corner.
    const MiniNativeView gone = v.shifted(-30, QRectF(0, 400, 100, 10));
    EXPECT_EQ(gone.clip, QRectF(0, 70, 0, 0));

    v.fixed = true;
    // A fixed view does not scroll with the page, so shifting returns it unchanged, clip included.
    EXPECT_EQ(v.shifted(-30, std::nullopt), v);
}

TEST(ClientRecords, TextForms)
{
    EXPECT_EQ((MiniBackendStatus { false, "桌面纹理（共享像素缓冲）只走 CPU" }.text()),
        "CPU（桌面纹理（共享像素缓冲）只走 CPU）");
    EXPECT_EQ((MiniHostApiError { "a:fail b", {} }.text()), "MiniHostApiError(a:fail b)");
    EXPECT_EQ(to_string(MiniMenuButtonAction::Menu), "MiniMenuButtonAction.menu");
    // The list takes no part in equality, so the hash below must ignore it too; equal keys with
    // different hashes would break lookups in a QHash.
    EXPECT_EQ((MiniCapsuleButton { "menu", QList<int> { 1 } }), (MiniCapsuleButton { "menu", {} }));
    EXPECT_EQ(qHash(MiniCapsuleButton { "menu", QList<int> { 1 } }),
        qHash(MiniCapsuleButton { "menu", {} }));
    EXPECT_NE((MiniBackendStatus { true, "a" }), (MiniBackendStatus { false, "a" }));
    // Whole doubles lose their fraction, an invalid variant reads "null", and a list is written as
    // compact JSON.
    EXPECT_EQ(text_form(QVariant(3.0)), "3");
    EXPECT_EQ(text_form(QVariant()), "null");
    EXPECT_EQ(text_form(QVariantList { 1, "a" }), R"([1,"a"])");
}

TEST(CleanEngineError, TakesOffWrapperPathsAndLead)
{
    struct Case {
        const char* name;
        QString in;
        QString out;
    };
    // The wrapper with its code comes off first, then the lead text and the preview path; the
    // first row keeps just the part about app.json. The lead is recognised with a full-width colon
    // or a plain one, and a message may span lines. If cleaning would leave nothing, the input is
    // returned as it was, so the user still sees a message. A local error has no wrapper and
    // passes through.
    const Case cases[] = {
        { "Wrapper",
            EngineError {
                "CREATE_FAILED", "小程序打不开：/home/u/.cache/preview/p1 app.json 坏了", {} }
                .text(),
            "app.json 坏了" },
        { "WrapperAcrossLines", "ChannelFailure(EVAL, line1\nline2)", "line1\nline2" },
        { "PlainText", "小程序打不开: 没有页面", "没有页面" },
        { "PathOnly", "at /x/preview/abc-1/ pages", "at pages" },
        { "NothingLeft", "小程序打不开：", "小程序打不开：" },
        { "LocalErrorUntouched",
            EngineError::local("同一进程同时只能有一个小程序（先 dispose 上一个）").text(),
            "同一进程同时只能有一个小程序（先 dispose 上一个）" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_engine_error(c.in), c.out);
    }
}

} // namespace
