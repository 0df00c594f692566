#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QWidget>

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

} // namespace
