#pragma once

#include <QString>

class QWidget;

namespace zrv::ui {

// Puts the texts that widgets were given once, from t(), into another language in place:
// every label, button, tab, list item, placeholder, tooltip, window title and action text of
// the tree that is a whole entry of the translation table. Pages that keep their state across
// a change of language (the project window) are retranslated this way rather than built
// again. Texts made of several entries or with values filled in stay as they are; widgets
// that draw their own text ask t() when they paint. `from` and `to` are "zh" or "en". UI
// thread only.
void retranslate_tree(QWidget& root, const QString& from, const QString& to);

} // namespace zrv::ui
