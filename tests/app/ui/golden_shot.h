#pragma once

// Pictures of IDE screens held against reviewed PNGs under tests/fixtures/: a pixel differs
// when one of its channels moves by more than 24, and at most 1% of the pixels may (font
// rasterisation). ZORV_UPDATE_GOLDENS=1, or a missing golden, writes the golden instead.
// Test thread only.

#include "app/ui/theme/ide_colors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdlib>

namespace zrv::testing {

// The two themes a screen is shot in, with the name each golden carries.
struct ShotTheme {
    const char* name;
    const ui::IdeColors& colors;
};
inline const ShotTheme kShotThemes[]
    = { { "light", ui::IdeColors::light() }, { "dark", ui::IdeColors::dark() } };

// The share of pixels whose channels differ by more than 24; 1 for different sizes.
inline double differing_share(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 off = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (std::abs(qRed(p[col]) - qRed(q[col])) > 24
                || std::abs(qGreen(p[col]) - qGreen(q[col])) > 24
                || std::abs(qBlue(p[col]) - qBlue(q[col])) > 24)
                ++off;
        }
    }
    return static_cast<double>(off) / (static_cast<double>(x.width()) * x.height());
}

// Holds a shot against `path` (under tests/fixtures); the shot that failed is kept beside the
// golden's name in the temporary folder.
inline void expect_golden(const QImage& shot, const QString& path)
{
    const QString golden = QStringLiteral(ZRV_FIXTURES_DIR "/") + path;
    if (qEnvironmentVariableIntValue("ZORV_UPDATE_GOLDENS") == 1 || !QFile::exists(golden)) {
        QDir().mkpath(QFileInfo(golden).path());
        EXPECT_TRUE(shot.save(golden)) << golden.toStdString();
        return;
    }
    const double share = differing_share(shot, QImage(golden));
    if (share < 0.01) return;
    const QString kept = QDir::temp().filePath(QFileInfo(golden).fileName());
    shot.save(kept);
    ADD_FAILURE() << path.toStdString() << ": " << share * 100
                  << "% of the pixels differ, shot kept in " << kept.toStdString();
}

// Runs what was queued (layouts, rebuilt lists, deferred deletes) for a short while: a screen
// is shot once it has settled. Widgets found before may be gone afterwards.
inline void settle()
{
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A widget drawn as it shows on screen, without the keyboard focus, whose caret blinks.
inline QImage shot_of(QWidget& widget)
{
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    return widget.grab().toImage();
}

} // namespace zrv::testing
