#include "app/ui/workbench/symbol_bar.h"

#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/code_editor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QPainter>
#include <QScrollArea>

namespace zrv::ui::workbench {

using app::t;

const QStringList& SymbolBar::symbols()
{
    static const QStringList list
        = QString::fromUtf8("< > / = \" ' { } ( ) [ ] : ; . , {{ }} + - ! & | ?").split(u' ');
    return list;
}

SymbolBar::SymbolBar(EditorDoc& doc, QWidget* parent)
    : QWidget(parent)
    , m_doc(&doc)
{
    setFixedHeight(46);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(0);
    auto key = [](const QString& label, std::function<void()> run, int width = 44) {
        auto* b = new Btn(label);
        b->set_kind(BtnKind::Secondary);
        b->set_small(true);
        b->setFixedWidth(width);
        b->set_tap(std::move(run));
        return b;
    };
    row->addWidget(key(
        QStringLiteral("Tab"),
        [this] {
            if (m_doc) m_doc->editor()->SendScintilla(QsciScintillaBase::SCI_TAB);
        },
        52));
    auto* strip = new QWidget;
    auto* keys = new QHBoxLayout(strip);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(0);
    for (const QString& symbol : symbols())
        keys->addWidget(key(symbol, [this, symbol] { put(symbol); }));
    auto* scroll = new QScrollArea;
    scroll->setWidget(strip);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row->addWidget(scroll, 1);
    auto* undo = new IconBtn(Icon::Back, t("撤销"));
    undo->set_tap([this] {
        if (m_doc) m_doc->undo();
    });
    auto* redo = new IconBtn(Icon::ChevronRight, t("重做"));
    redo->set_tap([this] {
        if (m_doc) m_doc->redo();
    });
    auto* hide = new IconBtn(Icon::ChevronDown, t("收起键盘"));
    hide->set_tap([] {
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        QGuiApplication::inputMethod()->hide();
    });
    row->addWidget(undo);
    row->addWidget(redo);
    row->addWidget(hide);
    row->addSpacing(4);
}

void SymbolBar::put(const QString& symbol)
{
    if (!m_doc) return;
    static const QHash<QString, QString> kPairs = {
        { QStringLiteral("("), QStringLiteral(")") },
        { QStringLiteral("["), QStringLiteral("]") },
        { QStringLiteral("{"), QStringLiteral("}") },
        { QStringLiteral("\""), QStringLiteral("\"") },
        { QStringLiteral("'"), QStringLiteral("'") },
    };
    const TextSel sel = m_doc->selection();
    auto it = kPairs.constFind(symbol);
    if (it != kPairs.constEnd() && sel.collapsed()) {
        m_doc->replace_selection(symbol + *it);
        TextPos caret = m_doc->selection().caret;
        caret.column -= int(it->size());
        m_doc->set_selection({ caret, caret });
        return;
    }
    m_doc->replace_selection(symbol);
}

void SymbolBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const IdeColors& c = IdeTheme::ide(this);
    p.fillRect(rect(), c.panel);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
}

}
