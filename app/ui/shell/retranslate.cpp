/*
 * Switches the texts of a live widget tree between Chinese and English by looking up what each
 * widget currently shows. retranslate_tree() picks the table for the target language and wraps it
 * in a lookup function, which is then applied to the root and to every widget below it. Per
 * widget, the common texts and actions come first, then the one or more texts particular to its
 * class. A text that is not a complete table key is left alone, so the current text itself serves
 * as the translation key.
 */
#include "app/ui/shell/retranslate.h"

#include "app/ui/kit/buttons.h"

#include "app/l10n/l10n.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>

#include <functional>
#include <optional>

namespace zrv::ui {

namespace {

// English back to the Chinese source. Where two sources share an English text the first in
// key order is taken: either reads the same to the user.
const QHash<QString, QString>& chinese_table()
{
    // Built on the first call and kept for the life of the process, so later changes of the
    // English table would not show up here.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> out;
        const QHash<QString, QString>& english = app::L10n::english_table();
        QStringList sources = english.keys();
        // QHash has no stable key order, so sorting makes the choice repeatable: if sources A and
        // B both map to X, A is inserted first and X always leads back to A.
        sources.sort();
        for (const QString& source : sources) {
            const QString& text = english.value(source);
            if (!out.contains(text)) out.insert(text, source);
        }
        return out;
    }();
    return table;
}

using Swap = std::function<std::optional<QString>(const QString&)>;

// The setter runs only for a real change. Empty, unknown and identical texts are skipped, which
// avoids needless change signals and layout work.
void swap_text(const QString& text, const Swap& swap, const std::function<void(QString)>& set)
{
    if (text.isEmpty()) return;
    if (std::optional<QString> other = swap(text); other && *other != text) set(*other);
}

void retranslate_actions(QWidget& widget, const Swap& swap)
{
    for (QAction* action : widget.actions()) {
        // The text goes first because QAction derives an unset tooltip and icon text from it. They
        // then already read in the new language, and the lookups below normally miss instead of
        // pinning them to explicit values.
        swap_text(action->text(), swap, [action](QString s) { action->setText(s); });
        swap_text(action->toolTip(), swap, [action](QString s) { action->setToolTip(s); });
        swap_text(action->iconText(), swap, [action](QString s) { action->setIconText(s); });
    }
}

void retranslate_widget(QWidget& w, const Swap& swap)
{
    swap_text(w.toolTip(), swap, [&w](QString s) { w.setToolTip(s); });
    swap_text(w.accessibleName(), swap, [&w](QString s) { w.setAccessibleName(s); });
    if (w.isWindow()) swap_text(w.windowTitle(), swap, [&w](QString s) { w.setWindowTitle(s); });
    retranslate_actions(w, swap);
    // The first matching class ends the chain, so a class must stand before its bases. Btn is
    // asked first because its caption goes through label() and set_label().
    if (auto* label = qobject_cast<QLabel*>(&w)) {
        swap_text(label->text(), swap, [label](QString s) { label->setText(s); });
    } else if (auto* kit_button = qobject_cast<Btn*>(&w)) {
        swap_text(kit_button->label(), swap, [kit_button](QString s) { kit_button->set_label(s); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(&w)) {
        swap_text(button->text(), swap, [button](QString s) { button->setText(s); });
    } else if (auto* line = qobject_cast<QLineEdit*>(&w)) {
        // For the editors only the placeholder is swapped; the content belongs to the user and
        // must not change even if it happens to equal a table entry.
        swap_text(
            line->placeholderText(), swap, [line](QString s) { line->setPlaceholderText(s); });
    } else if (auto* text = qobject_cast<QTextEdit*>(&w)) {
        swap_text(
            text->placeholderText(), swap, [text](QString s) { text->setPlaceholderText(s); });
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(&w)) {
        swap_text(
            plain->placeholderText(), swap, [plain](QString s) { plain->setPlaceholderText(s); });
    } else if (auto* tabs = qobject_cast<QTabBar*>(&w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            swap_text(tabs->tabText(i), swap, [tabs, i](QString s) { tabs->setTabText(i, s); });
            swap_text(
                tabs->tabToolTip(i), swap, [tabs, i](QString s) { tabs->setTabToolTip(i, s); });
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(&w)) {
        for (int i = 0; i < combo->count(); ++i) {
            swap_text(
                combo->itemText(i), swap, [combo, i](QString s) { combo->setItemText(i, s); });
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(&w)) {
        swap_text(group->title(), swap, [group](QString s) { group->setTitle(s); });
    } else if (auto* menu = qobject_cast<QMenu*>(&w)) {
        swap_text(menu->title(), swap, [menu](QString s) { menu->setTitle(s); });
    }
}

} // namespace

void retranslate_tree(QWidget& root, const QString& from, const QString& to)
{
    if (from == to) return;
    // Any target other than "en" is treated as Chinese.
    const bool to_english = to == QLatin1String("en");
    const QHash<QString, QString>& table
        = to_english ? app::L10n::english_table() : chinese_table();
    const Swap swap = [&table](const QString& text) -> std::optional<QString> {
        // The match is exact and covers the whole string: a label with a number filled into it is
        // no key of the table, so it gives nullopt and keeps its old text.
        const auto it = table.constFind(text);
        if (it == table.cend()) return std::nullopt;
        return *it;
    };
    // findChildren() searches all levels below the root but leaves out the root itself, hence the
    // separate call.
    retranslate_widget(root, swap);
    for (QWidget* child : root.findChildren<QWidget*>())
        retranslate_widget(*child, swap);
}

} // namespace zrv::ui
