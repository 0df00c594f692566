#pragma once

#include <QString>

namespace zrv::bench {

// Prints the keystroke-to-painted-list figures on a real code editor view: a WXML page, the
// page script (with `wxml` as its sibling page) and its style sheet. Needs a QApplication.
void popup_figures(const QString& script, const QString& wxml);

} // namespace zrv::bench
