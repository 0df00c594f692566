#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace zrv::ui::workbench {

// The state colours of the cloud dialogs (versions, share, publish): amber for waiting or
// pending, green for done.
inline const QColor kAmber { 0xD0, 0x8A, 0x0E };
inline const QColor kGreen { 0x2E, 0xA0, 0x43 };

// Sets a label's text colour and its font's pixel size (at least 1) and weight.
inline void paint_text(QLabel* label, const QColor& color, double size, int weight = QFont::Normal)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    QFont f = label->font();
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
}

} // namespace zrv::ui::workbench
