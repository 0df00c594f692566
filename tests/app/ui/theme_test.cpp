#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace zrv::ui;

namespace {

TEST(IdeColors, CodeThemeRootCarriesTheSetsTextOnBg)
{
    struct Case {
        const char* name;
        const IdeColors& set;
        const char* text;
        const char* bg;
        int entries;
    };
    const Case cases[] = {
        { "Dark", IdeColors::dark(), "#cccccc", "#1f1f1f", 40 },
        { "Light", IdeColors::light(), "#3b3b3b", "#ffffff", 36 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto theme = c.set.code_theme();
        EXPECT_EQ(theme.size(), c.entries);
        ASSERT_EQ(theme.first().first, QStringLiteral("root"));
        EXPECT_EQ(theme.first().second.color.name(), QString::fromLatin1(c.text));
        EXPECT_EQ(theme.first().second.background.name(), QString::fromLatin1(c.bg));
        // A changed copy does not leak into the next call.
        theme.first().second.color = Qt::red;
        theme.removeLast();
        EXPECT_EQ(c.set.code_theme().first().second.color.name(), QString::fromLatin1(c.text));
        EXPECT_EQ(c.set.code_theme().size(), c.entries);
    }
    // Addition and deletion: background in the dark table, text colour in the light one.
    for (const auto& [name, style] : IdeColors::dark().code_theme()) {
        if (name == QLatin1String("addition")) {
            EXPECT_FALSE(style.color.isValid());
        }
    }
    for (const auto& [name, style] : IdeColors::light().code_theme()) {
        if (name == QLatin1String("addition")) {
            EXPECT_EQ(style.color.name(), QStringLiteral("#50a14f"));
        }
    }
}

TEST(IdeColors, SetsShareTheColoursTheyShouldShare)
{
    const IdeColors& d = IdeColors::dark();
    const IdeColors& l = IdeColors::light();
    EXPECT_EQ(l.bg, l.input_bg);
    EXPECT_EQ(l.bg, l.raised);
    EXPECT_EQ(d.panel, d.bar);
    EXPECT_EQ(d.success, l.success);
    EXPECT_TRUE(d.is_dark);
    EXPECT_FALSE(l.is_dark);
}

TEST(IdeTheme, WidgetsOutsideAThemeGetTheDarkSetAndMonoFollowsTheContext)
{
    zrv::testing::qt_app();
    QWidget light_root;
    IdeTheme::install(light_root, IdeColors::light());
    QWidget* child = new QWidget(&light_root);
    QWidget orphan;
    EXPECT_FALSE(IdeTheme::ide(child).is_dark);
    EXPECT_TRUE(IdeTheme::ide(&orphan).is_dark);
    EXPECT_TRUE(IdeTheme::ide(nullptr).is_dark);

    EXPECT_EQ(mono_style(child, 12).color.name(), QStringLiteral("#3b3b3b"));
    EXPECT_EQ(mono_style(&orphan, 12).color.name(), QStringLiteral("#cccccc"));
    EXPECT_EQ(mono_style(&orphan, 12, Qt::red).color, QColor(Qt::red));
    EXPECT_EQ(mono_style(&orphan, 12).font.families().first(), QStringLiteral("Menlo"));
}

// The running window themes its central root; overlays and dialogs hang from the window
// itself, beside the root, and are drawn under the root's set too.
TEST(IdeTheme, OverlaysBesideTheRootTakeItsWindowsSet)
{
    zrv::testing::qt_app();
    QWidget window;
    auto* root = new QWidget(&window);
    IdeTheme::install(*root, IdeColors::light());
    auto* overlay = new QWidget(&window);
    auto* card = new QWidget(overlay);
    auto* dialog = new QWidget(&window, Qt::Dialog);
    EXPECT_FALSE(IdeTheme::ide(card).is_dark);
    EXPECT_FALSE(IdeTheme::ide(dialog).is_dark);
    EXPECT_FALSE(IdeTheme::ide(&window).is_dark);
    // Another window's widgets keep the default.
    QWidget other;
    EXPECT_TRUE(IdeTheme::ide(new QWidget(&other)).is_dark);
}

TEST(IdeTheme, ReinstallingSwitchesTheSetAndADestroyedRootLeavesNoTrace)
{
    zrv::testing::qt_app();
    QWidget root;
    QWidget* child = new QWidget(&root);
    IdeTheme::install(root, IdeColors::light());
    EXPECT_FALSE(IdeTheme::ide(child).is_dark);
    IdeTheme::install(root, IdeColors::dark());
    EXPECT_TRUE(IdeTheme::ide(child).is_dark);
    IdeTheme::install(root, IdeColors::light());
    EXPECT_FALSE(IdeTheme::ide(child).is_dark);

    // Widgets made after a light root is gone, often at its very address, are dark.
    for (int i = 0; i < 4; ++i) {
        auto* gone = new QWidget;
        IdeTheme::install(*gone, IdeColors::light());
        delete gone;
        const auto fresh = std::make_unique<QWidget>();
        EXPECT_TRUE(IdeTheme::ide(fresh.get()).is_dark);
    }
}

TEST(IdeColors, BlendAndAlphaMatchHandWorkedValues)
{
    // 8 % black over the dark accent #0078D4.
    const QColor c = blend(QColor("#0078D4"), QColor(0, 0, 0, 20));
    EXPECT_NEAR(c.red(), 0, 1);
    EXPECT_NEAR(c.green(), 111, 1);
    EXPECT_NEAR(c.blue(), 195, 1);
    EXPECT_EQ(c.alpha(), 255);
    EXPECT_NEAR(with_alpha(Qt::white, 0.45).alphaF(), 0.45, 0.01);
    const auto shadows = pop_shadow(IdeColors::light());
    ASSERT_EQ(shadows.size(), 2);
    EXPECT_NEAR(shadows[0].color.alphaF(), 0.12, 0.01);
    EXPECT_EQ(shadows[0].offset, QPointF(0, 8));
}

// Every role of every colour group is ours: light and dark differ wherever the sets do, so
// nothing falls back on the platform's palette.
TEST(AppTheme, PaletteCoversEveryRoleInEveryGroup)
{
    zrv::testing::qt_app();
    const QPalette light = build_theme(IdeColors::light()).palette;
    const QPalette dark = build_theme(IdeColors::dark()).palette;
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = static_cast<QPalette::ColorRole>(r);
            if (role == QPalette::NoRole) continue;
            SCOPED_TRACE(::testing::Message() << "group " << group << " role " << r);
            EXPECT_NE(light.color(group, role), dark.color(group, role));
        }
    }
}

double mean_lightness(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).lightnessF();
    }
    return sum / (image.width() * image.height());
}

// Each stock widget the IDE may show follows the theme: drawn under the dark set it comes
// out clearly darker than under the light one.
TEST(AppTheme, EveryStockWidgetFollowsLightAndDark)
{
    zrv::testing::qt_app();
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
    } cases[] = {
        { "PushButton", [] { return new QPushButton(QStringLiteral("OK")); } },
        { "ToolButton", [] { return new QToolButton; } },
        { "CheckBox", [] { return new QCheckBox(QStringLiteral("on")); } },
        { "ComboBox",
            [] {
                auto* box = new QComboBox;
                box->addItem(QStringLiteral("one"));
                return box;
            } },
        { "SpinBox", [] { return new QSpinBox; } },
        { "List",
            [] {
                auto* list = new QListWidget;
                list->addItem(QStringLiteral("row"));
                return list;
            } },
        { "Tree", [] { return new QTreeWidget; } },
        { "Table", [] { return new QTableWidget(3, 3); } },
        { "Tabs",
            [] {
                auto* tabs = new QTabWidget;
                tabs->addTab(new QWidget, QStringLiteral("a"));
                return tabs;
            } },
        { "GroupBox", [] { return new QGroupBox(QStringLiteral("card")); } },
        { "MenuBar",
            [] {
                auto* bar = new QMenuBar;
                bar->addMenu(QStringLiteral("File"));
                return bar;
            } },
        { "ToolBar", [] { return new QToolBar; } },
        { "StatusBar", [] { return new QStatusBar; } },
        { "TextBrowser", [] { return new QTextBrowser; } },
    };
    auto render = [](const IdeColors& colors, const Case& c) {
        QWidget root;
        apply_theme(root, colors);
        QWidget* w = c.make();
        w->setParent(&root);
        w->resize(160, 60);
        root.resize(160, 60);
        root.show();
        QApplication::processEvents();
        return w->grab().toImage();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double light = mean_lightness(render(IdeColors::light(), c));
        const double dark = mean_lightness(render(IdeColors::dark(), c));
        EXPECT_GT(light - dark, 0.25) << "light " << light << " dark " << dark;
    }
}

// A choice's arrow sits inside its rounded field: the field's right corners are drawn as its
// left ones are (no square button over the right edge), and the arrow shows in the right end.
TEST(AppTheme, AChoicesArrowStaysInsideItsRoundedField)
{
    zrv::testing::qt_app();
    for (const IdeColors* colors : { &IdeColors::light(), &IdeColors::dark() }) {
        SCOPED_TRACE(colors->is_dark ? "dark" : "light");
        QWidget root;
        apply_theme(root, *colors);
        auto* box = new QComboBox(&root);
        box->addItem(QStringLiteral("one"));
        box->setFocusPolicy(Qt::NoFocus); // the focus ring is 1.2 px, drawn unevenly
        box->resize(160, 36);
        root.resize(200, 60);
        root.show();
        QApplication::processEvents();
        const QImage shot = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int w = shot.width();
        const int h = shot.height();
        int unlike = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 8; ++x)
                if (std::abs(shot.pixelColor(x, y).lightness()
                        - shot.pixelColor(w - 1 - x, y).lightness())
                    > 40)
                    ++unlike;
        EXPECT_EQ(unlike, 0) << "the right edge differs from the left in " << unlike << " pixels";
        const QColor field = shot.pixelColor(w / 2, 3);
        int arrow = 0;
        for (int y = 4; y < h - 4; ++y)
            for (int x = w - 26; x < w - 8; ++x) {
                const QColor p = shot.pixelColor(x, y);
                if (std::abs(p.lightness() - field.lightness()) > 40) ++arrow;
            }
        EXPECT_GT(arrow, 4) << "no arrow at the right end";
    }
}

// Every tooltip of the IDE, the preview's zoom and AI-test buttons among them, shows after
// half a second of hovering, also under the application's style sheet.
TEST(AppTheme, TooltipsWaitHalfASecond)
{
    zrv::testing::qt_app();
    QWidget root;
    apply_theme(root, IdeColors::light());
    QToolButton button(&root);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    EXPECT_EQ(button.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &button), 500);
}

// The theme applied again (each language or theme change does, and the start applies it
// twice) keeps the style the widgets already have: a new one would have every widget
// polished anew.
TEST(AppTheme, ApplyingTheThemeAgainKeepsTheStyle)
{
    zrv::testing::qt_app();
    QWidget root;
    QToolButton button(&root);
    prepare_theme(IdeColors::dark());
    const QStyle* style = QApplication::style();
    apply_theme(root, IdeColors::dark());
    EXPECT_EQ(QApplication::style(), style);
    apply_theme(root, IdeColors::light());
    apply_theme(root, IdeColors::light());
    EXPECT_EQ(QApplication::style(), style);
    EXPECT_EQ(button.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &button), 500);
}

// A widget that reads its colours again when the palette or the style changes reads the set
// being switched to: the root has it before those changes go out.
TEST(AppTheme, WidgetsRedrawingForTheSwitchReadTheNewSet)
{
    zrv::testing::qt_app();
    class Reader final : public QWidget {
    public:
        using QWidget::QWidget;
        std::vector<bool> seen;

    protected:
        void changeEvent(QEvent* event) override
        {
            QWidget::changeEvent(event);
            if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
                seen.push_back(IdeTheme::ide(this).is_dark);
        }
    };
    QWidget root;
    auto* reader = new Reader(&root);
    apply_theme(root, IdeColors::dark());
    root.show();
    for (const IdeColors* colors : { &IdeColors::light(), &IdeColors::dark() }) {
        reader->seen.clear();
        apply_theme(root, *colors);
        ASSERT_FALSE(reader->seen.empty());
        for (const bool dark : reader->seen)
            EXPECT_EQ(dark, colors->is_dark);
    }
}

// The UI font's first family is the one Qt itself would take as its default, found without
// Qt's font database.
TEST(AppTheme, TheUiFontStartsWithQtsDefaultFamily)
{
    zrv::testing::qt_app();
    prepare_default_family();
    ASSERT_FALSE(ui_font(13).families().isEmpty());
    EXPECT_EQ(ui_font(13).families().first(), QFont().defaultFamily());
}

// A medium UI font may be asked for as regular (one font engine fewer) only where that draws
// the same pixels as the medium font Qt would resolve itself, Latin and CJK alike.
TEST(AppTheme, AMediumUiFontDrawsAsTheMediumFontWould)
{
    zrv::testing::qt_app();
    const auto draw = [](const QFont& font) {
        QImage image(320, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Sign up \u6ce8\u518c Tobrin 123"));
        return image;
    };
    for (const double size : { 12.0, 13.0 }) {
        SCOPED_TRACE(size);
        QFont medium = ui_font(size);
        medium.setWeight(QFont::Medium);
        EXPECT_TRUE(draw(ui_font(size, 500)) == draw(medium));
    }
}

} // namespace

namespace zrv::ui {
namespace {

// Long plain tooltips are broken into lines that fit the screen, at spaces and after the
// separators of addresses and paths where they can be; short ones and rich text stay whole.
TEST(AppTheme, LongTooltipsWrapInsideTheScreen)
{
    zrv::testing::qt_app();
    QWidget root;
    apply_theme(root, IdeColors::light());
    root.resize(400, 300);
    root.show();
    QApplication::processEvents();

    QString url = QStringLiteral("https://api.example.com/v1/items?");
    for (int i = 0; i < 30; ++i)
        url += QStringLiteral("key%1=value%1&").arg(i);
    const QString token = QString(300, u'x');
    const QString words = QStringLiteral("pages/index/index.wxml 第 12 行 ").repeated(12);
    const struct {
        const char* name;
        QString tip;
        bool wrapped;
    } cases[] = {
        { "address", url, true },
        { "one long token", token, true },
        { "words", words, true },
        { "short", QStringLiteral("重新编译并运行（存好再跑）"), false },
        { "short lines", QStringLiteral("a\nb\nc"), false },
        { "rich text", QStringLiteral("<b>") + token + QStringLiteral("</b>"), false },
    };
    const int screen_width = root.screen()->availableGeometry().width();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLabel target(QStringLiteral("t"), &root);
        target.setToolTip(c.tip);
        target.show();
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), target.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&target, &help);
        QApplication::processEvents();
        QLabel* tip = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) tip = qobject_cast<QLabel*>(w);
        ASSERT_NE(tip, nullptr);
        const QString shown = tip->text();
        EXPECT_EQ(shown.contains(u'\n') && !c.tip.contains(u'\n'), c.wrapped);
        if (c.wrapped) {
            EXPECT_LE(tip->width(), screen_width);
            // Nothing lost: only line breaks were added (and a space a line ended at).
            QString joined = shown;
            joined.remove(u'\n');
            QString expected = c.tip;
            expected.remove(u' ');
            joined.remove(u' ');
            EXPECT_EQ(joined, expected);
        } else {
            EXPECT_EQ(shown, c.tip);
        }
        QToolTip::hideText();
        QApplication::processEvents();
    }
}

TEST(AppTheme, TipWrappingKeepsSurrogatePairsAndBreaksAfterSeparators)
{
    zrv::testing::qt_app();
    const QFontMetrics metrics(ui_font(12));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(200);
    for (const QString& line : wrap_tip_text(emoji, metrics, 200).split(u'\n')) {
        EXPECT_FALSE(line.isEmpty());
        EXPECT_FALSE(line.back().isHighSurrogate());
        EXPECT_LE(metrics.horizontalAdvance(line), 200 + metrics.maxWidth());
    }
    const QString path = QStringLiteral("/home/user/projects/").repeated(20);
    for (const QString& line : wrap_tip_text(path, metrics, 300).split(u'\n'))
        EXPECT_TRUE(line.endsWith(u'/') || path.endsWith(line)) << line.toStdString();
}

} // namespace
} // namespace zrv::ui
