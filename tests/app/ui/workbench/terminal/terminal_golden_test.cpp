// Byte fixtures of what programs send a terminal, each checked twice against a reviewed file:
// the emulator's cells as text (exact) and the view's picture in the light and dark themes
// (with a stated tolerance, for font rasterisation). ZRV_UPDATE_GOLDENS=1 rewrites the files.
#include "app/core/terminal/term_screen.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/terminal/terminal_view.h"

#include "tests/app/ui/workbench/terminal/fed_session.h"
#include "tests/support/qt_app.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace zrv::terminal {
namespace {

using zrv::testing::qt_app;

constexpr int kColumns = 24;
constexpr int kRows = 6;

// A pixel differs when a channel moves by more than this; at most kMaxDifferent of them may.
constexpr int kChannelTolerance = 24;
constexpr double kMaxDifferent = 0.004;

QString screens_dir()
{
    return QStringLiteral(ZRV_FIXTURES_DIR "/terminal/screens/");
}

bool updating()
{
    return qEnvironmentVariableIsSet("ZRV_UPDATE_GOLDENS");
}

QString color_text(const TermColor& c)
{
    switch (c.kind) {
    case TermColor::Kind::Default:
        return {};
    case TermColor::Kind::Indexed:
        return QString::number(c.index);
    case TermColor::Kind::Rgb:
        return QColor(c.r, c.g, c.b).name();
    }
    return {};
}

// Everything a cell shows besides its character, as words; empty for a plain cell.
QString style_text(const TermCell& c)
{
    QStringList words;
    if (const QString fg = color_text(c.fg); !fg.isEmpty()) words << QStringLiteral("fg=") + fg;
    if (const QString bg = color_text(c.bg); !bg.isEmpty()) words << QStringLiteral("bg=") + bg;
    if (c.bold) words << QStringLiteral("bold");
    if (c.italic) words << QStringLiteral("italic");
    if (c.underline) words << QStringLiteral("underline=%1").arg(c.underline);
    if (c.strike) words << QStringLiteral("strike");
    if (c.reverse) words << QStringLiteral("reverse");
    if (c.blink) words << QStringLiteral("blink");
    if (c.concealed) words << QStringLiteral("concealed");
    if (c.width == 2) words << QStringLiteral("wide");
    return words.join(u' ');
}

// The screen as text: the rows between bars, then each run of equally styled cells that is
// not plain ("row:first-last style"), then the cursor and the screen in use.
QString cell_dump(const TermScreen& screen)
{
    QStringList out;
    for (int row = 0; row < screen.rows(); ++row) {
        QString text;
        for (int col = 0; col < screen.columns(); ++col) {
            const TermCell c = screen.cell(row, col);
            if (c.width == 0) continue;
            if (!c.chars[0]) {
                text += u' ';
                continue;
            }
            for (const char32_t ch : c.chars) {
                if (!ch) break;
                text += QString::fromUcs4(&ch, 1);
            }
        }
        out << u'|' + text + u'|';
    }
    for (int row = 0; row < screen.rows(); ++row) {
        int first = 0;
        QString style = style_text(screen.cell(row, 0));
        for (int col = 1; col <= screen.columns(); ++col) {
            const QString next
                = col < screen.columns() ? style_text(screen.cell(row, col)) : QStringLiteral("~");
            if (next == style) continue;
            if (!style.isEmpty())
                out << QStringLiteral("%1:%2-%3 %4").arg(row).arg(first).arg(col - 1).arg(style);
            first = col;
            style = next;
        }
    }
    out << QStringLiteral("cursor %1,%2 %3, %4 screen")
               .arg(screen.cursor_row())
               .arg(screen.cursor_column())
               .arg(screen.cursor_visible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
               .arg(screen.alternate_screen() ? QStringLiteral("alternate")
                                              : QStringLiteral("main"));
    return out.join(u'\n') + u'\n';
}

QByteArray read_fixture(const QString& name)
{
    QFile file(screens_dir() + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_fixture(const QString& name, const QByteArray& bytes)
{
    QFile file(screens_dir() + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The share of pixels whose channels differ by more than the tolerance; 1 when sizes differ.
double different_share(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return 1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 different = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max({ std::abs(qRed(p[col]) - qRed(q[col])),
                std::abs(qGreen(p[col]) - qGreen(q[col])), std::abs(qBlue(p[col]) - qBlue(q[col])),
                std::abs(qAlpha(p[col]) - qAlpha(q[col])) });
            if (d > kChannelTolerance) ++different;
        }
    }
    return static_cast<double>(different) / (static_cast<double>(x.width()) * x.height());
}

struct Shot {
    QImage image;
    QString dump;
};

// The fixture fed to a view of kColumns × kRows cells; `select` marks cells first.
Shot render(const QByteArray& bytes, const ui::IdeColors& colors, bool select)
{
    FedSession session;
    TerminalView view(session, terminal_theme(colors));
    view.resize(
        TerminalView::kMargin * 2 + static_cast<int>(view.cell_size().width() * kColumns) + 1,
        TerminalView::kMargin * 2 + static_cast<int>(view.cell_size().height() * kRows) + 1);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(session.screen().columns(), kColumns);
    EXPECT_EQ(session.screen().rows(), kRows);
    session.feed(bytes);
    if (select) view.select(QPoint(2, 0), QPoint(5, 1));
    // Focused, so the cursor is the filled block rather than the outline.
    view.setFocus();
    return { view.grab().toImage(), cell_dump(session.screen()) };
}

struct Case {
    const char* name;
    bool select;
};

class TerminalGolden : public ::testing::TestWithParam<Case> { };

TEST_P(TerminalGolden, MatchesItsCellsAndPictures)
{
    qt_app();
    const Case& c = GetParam();
    const QString fixture = QString::fromLatin1(c.name);
    const QByteArray bytes = read_fixture(fixture + QStringLiteral(".vt"));
    ASSERT_FALSE(bytes.isEmpty()) << "missing fixture " << c.name;
    const QString stem = fixture + (c.select ? QStringLiteral(".selected") : QString());

    const struct {
        const char* theme;
        const ui::IdeColors* colors;
    } themes[] = { { "light", &ui::IdeColors::light() }, { "dark", &ui::IdeColors::dark() } };
    for (const auto& theme : themes) {
        SCOPED_TRACE(theme.theme);
        const Shot shot = render(bytes, *theme.colors, c.select);
        const QString png = stem + u'.' + QLatin1String(theme.theme) + QStringLiteral(".png");
        if (updating()) {
            ASSERT_TRUE(shot.image.save(screens_dir() + png));
            if (!c.select) write_fixture(fixture + QStringLiteral(".cells"), shot.dump.toUtf8());
            continue;
        }
        if (!c.select) {
            EXPECT_EQ(
                shot.dump, QString::fromUtf8(read_fixture(fixture + QStringLiteral(".cells"))));
        }
        const QImage want(screens_dir() + png);
        ASSERT_FALSE(want.isNull()) << "missing " << png.toStdString();
        EXPECT_LE(different_share(shot.image, want), kMaxDifferent) << png.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, TerminalGolden,
    ::testing::Values(Case { "cursor_moves", false }, Case { "scroll_region", false },
        Case { "insert_delete", false }, Case { "alternate_screen", false },
        Case { "colors_256", false }, Case { "truecolor", false }, Case { "attributes", false },
        Case { "wide_right_edge", false }, Case { "cursor", false }, Case { "attributes", true },
        Case { "concealed", false }),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = info.param.name;
        if (info.param.select) name += "_selected";
        return name;
    });

} // namespace
} // namespace zrv::terminal
