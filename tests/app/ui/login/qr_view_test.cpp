#include "app/ui/login/qr_matrix.h"
#include "app/ui/login/qr_view.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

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

// The regions of the paint events one widget receives.
class PaintSpy : public QObject {
public:
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
};

// Each turn of the spinner repaints the arc's own small area in the middle of the card, not
// the card, and what the window then shows is what a full paint of it gives.
TEST(QrView, ASpinnerTurnRepaintsOnlyTheArcsArea)
{
    ensure_app();
    QWidget window;
    window.resize(240, 240);
    auto* view = new QrView(188, &window);
    view->move(26, 26);
    PaintSpy spy;
    view->installEventFilter(&spy);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.regions.empty(); }));
    EXPECT_EQ(spy.regions.front().boundingRect(), view->rect());
    ASSERT_TRUE(view->spinner_turning());

    spy.regions.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.regions.size() >= 4; }));
    // The arc turns on a circle of radius 9 around the card's centre with a 2 px pen.
    const QRect arc(94 - 10, 94 - 10, 20, 20);
    for (const QRegion& region : spy.regions) {
        const QRect box = region.boundingRect();
        EXPECT_TRUE(box.contains(arc)) << box.x() << "," << box.y() << " " << box.width();
        EXPECT_LE(box.width(), 26);
        EXPECT_LE(box.height(), 26);
    }

    // Stopped where it is: the turns painted so far, against the window painted anew.
    view->findChild<QTimer*>()->stop();
    QTest::qWait(50);
    const QImage shown = window.screen()
                             ->grabWindow(window.winId(), view->x(), view->y(), 188, 188)
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage full
        = window.grab(view->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), full.size());
    EXPECT_TRUE(shown == full);
}

} // namespace
} // namespace zrv::ui
