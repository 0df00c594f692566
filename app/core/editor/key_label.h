#pragma once

#include <QString>

namespace zrv::editor {

enum class KeyStyle { Mac, Other };

// The style of the host: Mac symbols only on macOS.
[[nodiscard]] KeyStyle host_key_style();

// Prints a shortcut text ("Mod-Shift-P": modifiers and key joined by "-") for menus:
// "⇧⌘P" on macOS, "Ctrl+Shift+P" elsewhere. "Mod" is Command on macOS, Control elsewhere.
[[nodiscard]] QString key_label(const QString& keys, KeyStyle style = host_key_style());

}
