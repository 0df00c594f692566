#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/fade.h"
#include "app/ui/kit/focus_mark.h"
#include "app/ui/kit/ime_safe_shortcuts.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/seg.h"
#include "app/ui/kit/wrap_label.h"
#include "app/ui/theme/app_theme.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

using namespace zrv::ui;

namespace {

struct KitTest : ::testing::Test {
    QApplication& app = zrv::testing::qt_app();
    const IdeColors& dark = IdeColors::dark();
};

TEST_F(KitTest, BtnColoursFollowKindAndState)
{
    const QColor none(0, 0, 0, 0);
    struct Case {
        const char* name;
        BtnKind kind;
        bool enabled, hovered, pressed;
        QColor background, foreground;
    };
    const Case cases[] = {
        { "PrimaryIdle", BtnKind::Primary, true, false, false, dark.accent, Qt::white },
        { "PrimaryHovered", BtnKind::Primary, true, true, false,
            blend(dark.accent, QColor(0, 0, 0, 20)), Qt::white },
        { "PrimaryPressed", BtnKind::Primary, true, true, true,
            blend(dark.accent, QColor(0, 0, 0, 41)), Qt::white },
        { "PrimaryDisabled", BtnKind::Primary, false, true, true, with_alpha(dark.accent, 0.45),
            with_alpha(Qt::white, 0.75) },
        { "SecondaryHovered", BtnKind::Secondary, true, true, false,
            blend(dark.raised, with_alpha(dark.text, 0.06)), dark.text },
        { "SecondaryDisabled", BtnKind::Secondary, false, false, false, dark.raised,
            with_alpha(dark.text, 0.45) },
        { "GhostIdle", BtnKind::Ghost, true, false, false, none, dark.text },
        { "GhostHovered", BtnKind::Ghost, true, true, false, with_alpha(dark.text, 0.06),
            dark.text },
        { "DangerDisabled", BtnKind::Danger, false, false, false, with_alpha(dark.danger, 0.45),
            with_alpha(Qt::white, 0.75) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ControlColors got = btn_colors(dark, c.kind, c.enabled, c.hovered, c.pressed);
        EXPECT_EQ(got.background.rgba(), c.background.rgba());
        EXPECT_EQ(got.foreground.rgba(), c.foreground.rgba());
    }
    EXPECT_EQ(
        btn_colors(dark, BtnKind::Secondary, true, false, false).outline, dark.control_border);
}

// A primary button with the keyboard focus shows a ring that stands out from its fill.
TEST_F(KitTest, FocusedPrimaryBtnShowsItsRing)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* btn = new Btn(QString());
    btn->set_kind(BtnKind::Primary);
    btn->setFixedSize(120, 30);
    auto* other = new QLineEdit;
    layout->addWidget(btn);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    const QImage plain = btn->grab().toImage();
    btn->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(btn->focus_ring());
    const QImage ringed = btn->grab().toImage();
    ASSERT_EQ(plain.size(), ringed.size());
    // Along the middle of the top edge, a few pixels in.
    int most = 0;
    const int x = plain.width() / 2;
    for (int y = 0; y < 6 * plain.devicePixelRatio(); ++y) {
        const QColor a = plain.pixelColor(x, y);
        const QColor b = ringed.pixelColor(x, y);
        most = std::max({ most, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
            std::abs(a.blue() - b.blue()) });
    }
    EXPECT_GT(most, 60);
}

// The mark rings controls reached by Tab that show no focus of their own, follows them when a
// layout moves what holds them, and leaves text fields to their own outline.
TEST_F(KitTest, FocusMarkFollowsItsTargetAndLeavesTextFieldsAlone)
{
    FocusMark::install();
    QWidget window;
    window.resize(300, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* holder = new QWidget;
    auto* inner = new QVBoxLayout(holder);
    auto* push = new QPushButton(QStringLiteral("Go"));
    inner->addWidget(push);
    auto* field = new QLineEdit;
    layout->addWidget(holder);
    layout->addWidget(field);
    layout->addStretch(1);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus(Qt::MouseFocusReason);
    push->setFocus(Qt::TabFocusReason);
    FocusMark* mark = FocusMark::of(window, false);
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->target(), push);
    const auto rings_push = [&] {
        return mark->geometry().contains(QRect(push->mapTo(&window, QPoint(0, 0)), push->size()));
    };
    EXPECT_TRUE(rings_push());
    // A row comes above the holder: the button moves with it, not by itself.
    auto* row = new QLabel(QStringLiteral("an error"));
    row->setFixedHeight(40);
    layout->insertWidget(0, row);
    QApplication::processEvents();
    EXPECT_TRUE(rings_push());
    field->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(mark->isVisible() && mark->target() == field);
}

TEST_F(KitTest, BusyOrTaplessBtnIgnoresTapsAndShowsNoHover)
{
    int taps = 0;
    Btn busy(QStringLiteral("Save"));
    busy.set_kind(BtnKind::Primary);
    busy.set_tap([&] { ++taps; });
    busy.set_busy(true);
    busy.resize(busy.sizeHint());
    busy.show();
    QTest::mouseClick(&busy, Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(busy.hovered());
    EXPECT_EQ(busy.label(), QStringLiteral("Save")); // keeps its label
    EXPECT_EQ(busy.current_colors().background.rgba(), with_alpha(dark.accent, 0.45).rgba());

    busy.set_busy(false);
    QTest::mouseClick(&busy, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    Btn tapless(QStringLiteral("x"));
    EXPECT_FALSE(tapless.enabled_for_taps());
    EXPECT_FALSE(tapless.interactive());
    EXPECT_EQ(tapless.cursor().shape(), Qt::ArrowCursor);

    // An icon with an empty label has no gap; neither has a lone spinner.
    Btn icon_only;
    icon_only.set_icon(Icon::Copy);
    EXPECT_EQ(icon_only.sizeHint().width(), 12 + 14 + 12);
    icon_only.set_busy(true);
    EXPECT_EQ(icon_only.sizeHint().width(), 12 + 13 + 12);
}

TEST_F(KitTest, IconBtnWithoutTapIsFadedButKeepsItsTooltip)
{
    IconBtn inert(Icon::Copy, QStringLiteral("复制"));
    EXPECT_EQ(inert.toolTip(), QStringLiteral("复制"));
    EXPECT_EQ(inert.current_colors().foreground.rgba(), with_alpha(dark.text_muted, 0.4).rgba());
    EXPECT_EQ(icon_btn_colors(dark, false, {}, false, false, false).background.alpha(), 0);
    EXPECT_EQ(icon_btn_colors(dark, true, {}, false, true, false).foreground, dark.text);
    EXPECT_EQ(icon_btn_colors(dark, true, {}, false, false, false).foreground, dark.text_muted);
    EXPECT_EQ(icon_btn_colors(dark, true, Qt::red, false, true, false).foreground, QColor(Qt::red));
    EXPECT_EQ(icon_btn_colors(dark, true, {}, true, false, false).background.rgba(),
        with_alpha(dark.text, 0.09).rgba());
}

TEST_F(KitTest, SegReactsOnlyOnUnselectedSegmentsWithAHandler)
{
    Seg seg;
    seg.set_segments(
        { { 1, QStringLiteral("One"), std::nullopt }, { 2, QStringLiteral("Two"), Icon::Add } });
    seg.set_value(1);
    seg.resize(seg.sizeHint());
    seg.show();
    const QPoint first = seg.segment_rect(0).center();
    const QPoint second = seg.segment_rect(1).center();

    // Inert without a handler.
    QTest::mouseClick(&seg, Qt::LeftButton, {}, second);

    QList<int> changes;
    seg.set_on_changed([&](const QVariant& v) { changes << v.toInt(); });
    QTest::mouseClick(&seg, Qt::LeftButton, {}, first); // the selected one
    QTest::mouseClick(&seg, Qt::LeftButton, {}, second);
    EXPECT_EQ(changes, QList<int> { 2 });
    EXPECT_EQ(seg.value().toInt(), 1); // the owner decides the value
}

TEST_F(KitTest, PanelLooksAndMenuPosition)
{
    EXPECT_EQ(panel_look(dark, {}, false, false).background, dark.raised);
    EXPECT_EQ(panel_look(dark, {}, false, false).outline, dark.border);
    EXPECT_EQ(panel_look(dark, {}, false, true).outline, dark.control_border);
    // Selected stays selected while hovered.
    EXPECT_EQ(panel_look(dark, {}, true, true).outline, dark.accent);
    EXPECT_DOUBLE_EQ(panel_look(dark, {}, true, true).outline_width, 1.2);
    EXPECT_NEAR(panel_look(IdeColors::light(), {}, true, false).background.alphaF(), 0.07, 0.01);

    Panel plain;
    plain.resize(100, 60);
    plain.show();
    QTest::mouseMove(&plain, QPoint(50, 30));
    QEnterEvent enter(QPointF(50, 30), QPointF(50, 30), QPointF(50, 30));
    QApplication::sendEvent(&plain, &enter);
    EXPECT_FALSE(plain.hovered()); // no tap or menu: never the hovered look

    std::optional<QPoint> menu_at;
    plain.set_on_menu([&](QPoint global) { menu_at = global; });
    QApplication::sendEvent(&plain, &enter);
    EXPECT_TRUE(plain.hovered());
    QTest::mouseClick(&plain, Qt::RightButton, {}, QPoint(10, 20));
    ASSERT_TRUE(menu_at);
    EXPECT_EQ(*menu_at, plain.mapToGlobal(QPoint(10, 20)));

    // A long press reports the press position too, and clears the press.
    menu_at.reset();
    QTest::mousePress(&plain, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_TRUE(zrv::testing::spin_until([&] { return menu_at.has_value(); }, 2000));
    EXPECT_FALSE(plain.pressed());
    QTest::mouseRelease(&plain, Qt::LeftButton, {}, QPoint(30, 30));
}

TEST_F(KitTest, ImeSafeShortcutsStaySilentWhileComposing)
{
    QLineEdit field;
    field.show();
    int sends = 0;
    int newlines = 0;
    new ImeSafeShortcuts(field,
        {
            { QKeyCombination(Qt::Key_Return), [&] { ++sends; } },
            { QKeyCombination(Qt::ShiftModifier, Qt::Key_Return), [&] { ++newlines; } },
        });
    auto compose = [&](const QString& preedit, const QString& commit = {}) {
        QInputMethodEvent e(preedit, {});
        if (!commit.isEmpty()) e.setCommitString(commit);
        QApplication::sendEvent(&field, &e);
    };

    compose(QStringLiteral("ni"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(sends, 0);

    compose(QString(), QStringLiteral("你")); // committed: composing ends
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(sends, 1);
    QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(sends, 2);
    QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(newlines, 1);
    // Other modifiers do not match exactly; the field gets the key.
    QTest::keyClick(&field, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sends + newlines, 3);
    EXPECT_EQ(field.text(), QStringLiteral("你"));
}

TEST_F(KitTest, ToggleFlipsOnlyWithAHandler)
{
    Toggle toggle;
    toggle.show();
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.value());
    std::optional<bool> got;
    toggle.set_on_changed([&](bool v) { got = v; });
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(got, true);
}

TEST_F(KitTest, FadeStartsFromWhatIsShownAndEndsAtTheTarget)
{
    QWidget owner;
    Fade fade(owner, 60);
    EXPECT_EQ(fade.color(0, Qt::black), QColor(Qt::black)); // the first value at once
    EXPECT_DOUBLE_EQ(fade.number(1, 2), 2);
    // A new target starts from the old value, not from the new one.
    EXPECT_EQ(fade.color(0, Qt::white), QColor(Qt::black));
    EXPECT_TRUE(zrv::testing::spin_until(
        [&] { return fade.color(0, Qt::white) == QColor(Qt::white); }, 2000));
    EXPECT_DOUBLE_EQ(fade.number(1, 2), 2);
}

// The application's style sheet restyles stock labels; a colour given through the palette
// must still reach the text, in both themes.
TEST_F(KitTest, TextColourReachesTheLabelUnderTheAppStyleSheet)
{
    for (const IdeColors* colors : { &IdeColors::light(), &IdeColors::dark() }) {
        QWidget root;
        apply_theme(root, *colors);
        auto* label = new QLabel(QStringLiteral("██████"), &root);
        set_text_color(*label, QColor(255, 0, 0));
        label->resize(label->sizeHint());
        root.show();
        QApplication::processEvents();
        const QImage image = label->grab().toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
            }
        }
        EXPECT_GT(red, image.width() * image.height() / 10) << (colors->is_dark ? "dark" : "light");
    }
}

// The remembered heights and the size hints are QLabel's own, and a change of anything they
// depend on is seen at the next question, for plain and rich text alike.
TEST_F(KitTest, WrapLabelAnswersAsQLabelDoesAfterEveryChange)
{
    const QString words = QStringLiteral(
        "By continuing you agree to the terms of use and the privacy policy of this service");
    struct Case {
        const char* name;
        Qt::TextFormat format;
        QString text;
    };
    const Case cases[] = {
        { "Plain", Qt::PlainText, words },
        { "Rich", Qt::RichText, QStringLiteral("<a href=\"x\">") + words + QStringLiteral("</a>") },
        // Measured on the label's own document: styled runs, links and mixed scripts, as the
        // sign-in page's terms line has them.
        { "RichMixed", Qt::AutoText,
            QStringLiteral("<span style=\"color:#888\">继续即表示同意</span> <a href=\"terms\" "
                           "style=\"color:#07c; text-decoration:none\">用户协议</a> 与 <a "
                           "href=\"privacy\"><b>Privacy</b> policy</a> ")
                + words },
    };
    // Single widths, then down and up again through every width a line could break at: an
    // answer for one width is also given for the widths that break the lines the same way.
    QList<int> widths { 60, 120, 240, 480, 120, 60, 0, 1000 };
    for (int width = 620; width >= 20; width -= 3)
        widths << width;
    for (int width = 21; width <= 621; width += 4)
        widths << width;
    // The hints first, then every height, then the hints again: asked in either order, and
    // after any width was measured.
    const auto heights = [&widths](const QLabel& label) {
        QList<int> out;
        const auto hints = [&] {
            for (const QSize size : { label.sizeHint(), label.minimumSizeHint() })
                out << size.width() << size.height();
        };
        hints();
        for (int width : widths)
            out << label.heightForWidth(width);
        hints();
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WrapLabel wrap;
        QLabel plain;
        plain.setWordWrap(true);
        for (QLabel* label : { static_cast<QLabel*>(&wrap), &plain }) {
            label->setTextFormat(c.format);
            label->setText(c.text);
        }
        EXPECT_EQ(heights(wrap), heights(plain));
        // Asked again at the same widths after each change.
        const std::function<void(QLabel&)> changes[] = {
            [&](QLabel& l) { l.setText(c.text + QStringLiteral(" and a good deal more words")); },
            [](QLabel& l) { l.setFont(ui_font(20, 700)); },
            [](QLabel& l) {
                QFont italic = ui_font(15, 400);
                italic.setItalic(true);
                l.setFont(italic);
            },
            [](QLabel& l) { l.setMargin(12); },
            [](QLabel& l) { l.setIndent(30); },
            [](QLabel& l) { l.setContentsMargins(8, 0, 40, 0); },
            [](QLabel& l) { l.setAlignment(Qt::AlignCenter); },
            [](QLabel& l) {
                l.setTextInteractionFlags(
                    Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            },
            [](QLabel& l) { l.setMinimumSize(200, 90); },
            [](QLabel& l) {
                l.setFrameShape(QFrame::Box);
                l.setIndent(-1);
            },
            [](QLabel& l) { l.setWordWrap(false); },
        };
        for (const auto& change : changes) {
            change(wrap);
            change(plain);
            EXPECT_EQ(heights(wrap), heights(plain));
        }
    }
}

TEST_F(KitTest, BrandMarkCopiesTheMarkItWouldHaveDrawn)
{
    // The mark is drawn once per size and pixel ratio (on a pool thread at start-up) and then
    // copied: the copy must be the vector drawing at the ratio of what it is painted on.
    std::thread([] { BrandMark::prepare({ 40 }, 2.0); }).join();
    const QColor background(0x20, 0x24, 0x2c);
    struct Case {
        const char* name;
        double size;
        qreal ratio;
    } cases[] = { { "Prepared", 40, 2.0 }, { "DrawnWhenShown", 40, 1.0 },
        { "FractionalSize", 32.6, 1.5 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int side = static_cast<int>(std::ceil(c.size * c.ratio));
        QImage expected(side, side, QImage::Format_ARGB32_Premultiplied);
        expected.setDevicePixelRatio(c.ratio);
        expected.fill(background);
        {
            QPainter p(&expected);
            BrandMark::paint(p, c.size);
        }
        BrandMark mark(c.size);
        QImage shown(side, side, QImage::Format_ARGB32_Premultiplied);
        shown.setDevicePixelRatio(c.ratio);
        shown.fill(background);
        {
            QPainter p(&shown);
            mark.render(&p, {}, {}, QWidget::DrawChildren);
        }
        int worst = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor a = expected.pixelColor(x, y);
                const QColor b = shown.pixelColor(x, y);
                worst = std::max({ worst, std::abs(a.red() - b.red()),
                    std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()) });
            }
        }
        // Rounding of the antialiased edges in two steps instead of one.
        EXPECT_LE(worst, 2);
    }
}

} // namespace
