#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

class QMenu;

namespace zrv::ui::workbench {

struct EditorCtx;

// The command ids of the editor's context menu, "" for a divider.
[[nodiscard]] const QStringList& editor_menu_layout();

// Opens the editor's context menu at a global position and runs the chosen command while
// its context lasts. Returns the menu (it deletes itself when closed). UI thread only.
QMenu* show_editor_menu(const EditorCtx& ctx, QPoint global);

}
