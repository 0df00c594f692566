#pragma once

#include <QSize>
#include <QSizeF>

namespace zrv::ui::preview {

// The scale of the phone in the docked pane: as large as fits beside the frame's margins,
// never above 1 and never below 0.2 (a narrower pane lets the frame overflow).
[[nodiscard]] double phone_scale(QSizeF available, QSize phone);

// Whether the pane's toolbar offers "收起预览": only in a window wide enough to show the
// editor without the pane.
[[nodiscard]] inline bool shows_collapse(double window_width)
{
    return window_width >= 720;
}

// Whether the console starts open: in a tall, narrow first window.
[[nodiscard]] inline bool console_starts_open(QSizeF window)
{
    return window.height() > 700 && window.width() < 720;
}

} // namespace zrv::ui::preview
