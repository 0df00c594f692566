#include "app/ui/login/qr_matrix.h"
#include "app/ui/login/qr_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

namespace zrv::ui {
namespace {

void ensure_app()
{
    zrv::testing::qt_app();
}

TEST(QrView, SpinsOnlyWithoutModulesAndCover)
{
    ensure_app();
    QrView view(188);
    EXPECT_TRUE(view.spinning());
    view.set_modules(QrMatrix::encode(QStringLiteral("abc")));
    EXPECT_FALSE(view.spinning());
    view.set_modules({});
    EXPECT_TRUE(view.spinning());
    // Shown, but behind a cover (an error before the first code): no arc at all, not a
    // frozen one.
    view.set_dim(true);
    EXPECT_FALSE(view.spinning());
    view.show();
    EXPECT_FALSE(view.spinner_turning());
    view.set_dim(false);
    EXPECT_TRUE(view.spinning());
    EXPECT_TRUE(view.spinner_turning());
    view.hide();
    EXPECT_FALSE(view.spinner_turning());
}

TEST(QrView, RepaintsOnlyForAnotherListObject)
{
    ensure_app();
    QrView view(188);
    const QStringList a = QrMatrix::encode(QStringLiteral("abc"));
    view.set_modules(a);
    EXPECT_EQ(view.code_renders(), 1);
    const QStringList shared = a; // the same list object
    view.set_modules(shared);
    EXPECT_EQ(view.code_renders(), 1);
    QStringList equal;
    for (const QString& row : a)
        equal.append(QString(row.constData(), row.size())); // equal but built apart
    view.set_modules(equal);
    EXPECT_EQ(view.code_renders(), 2);
}

// A row shorter than the matrix is drawn up to its own length; the finders are drawn whole.
TEST(QrView, PaintsFindersAndShortRows)
{
    ensure_app();
    QStringList modules(21, QString(21, u'0'));
    modules[10] = QStringLiteral("1111111111"); // ten modules, then nothing
    QImage image(210, 210, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QrView::paint_code(p, modules, 210);
    p.end();
    auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    EXPECT_TRUE(dark(5 + 0 * 10, 10 * 10 + 5)); // first module of the short row
    EXPECT_TRUE(dark(9 * 10 + 5, 10 * 10 + 5)); // its tenth
    EXPECT_FALSE(dark(15 * 10 + 5, 10 * 10 + 5)); // nothing past its end
    EXPECT_TRUE(dark(35, 35)); // centre of the top-left finder
    EXPECT_FALSE(dark(15, 35)); // the finder's light ring
    EXPECT_TRUE(dark(210 - 35, 35)); // top-right finder
    EXPECT_TRUE(dark(35, 210 - 35)); // bottom-left finder
    EXPECT_FALSE(dark(210 - 35, 210 - 35)); // no finder bottom-right
}

} // namespace
} // namespace zrv::ui
