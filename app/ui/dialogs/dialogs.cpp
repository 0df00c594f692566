/*
 * Shows prompts, confirmations and popup menus without blocking: each helper returns at once and
 * the answer arrives later through a callback. Prompt and confirm dialogs are child widgets that
 * cover the parent's window with a scrim and hold a centred card. Their answer goes out once,
 * guarded by m_finished, and before close_overlay(), which gives the focus back only if the answer
 * left it in the dialog. Menus collect the choice in shared state and report it from the event
 * loop after the menu hides. Overlays and menus delete themselves on closing, so callers must not
 * keep plain pointers to them.
 */
#include "app/ui/dialogs/dialogs.h"

#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include "app/l10n/l10n.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace zrv::ui {

using app::t;

// Finds the name without folder and extension: from after the last slash to the last dot, end
// exclusive. For src/main.cpp that is 4 to 8, the word main. A dot counts only past the start of
// the name, so .bashrc is taken whole (0 to 7), and so is the c in a.b/c (4 to 5).
std::pair<int, int> name_part_selection(const QString& text)
{
    const int slash = static_cast<int>(text.lastIndexOf(QLatin1Char('/')));
    const int start = slash < 0 ? 0 : slash + 1;
    const int dot = static_cast<int>(text.lastIndexOf(QLatin1Char('.')));
    const int end = dot > start ? dot : static_cast<int>(text.size());
    return { start, end };
}

namespace {

// The card of a dialog: raised, radius 12, a 1-px border outline.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (const BoxShadow& s : pop_shadow(c)) {
            p.setBrush(s.color);
            p.drawRoundedRect(QRectF(rect()).translated(s.offset).adjusted(1, 1, -1, -1), 12, 12);
        }
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.raised);
        // The half-pixel inset puts the 1-px pen on whole pixels; on the bare rect the outline
        // would be smeared and half cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

QLabel* title_label(const QString& text, const IdeColors& c)
{
    auto* label = new QLabel(text);
    label->setFont(ui_font(15, 600));
    set_text_color(*label, c.text);
    label->setWordWrap(true);
    return label;
}

QLabel* body_label(const IdeColors& c, QColor color = {})
{
    auto* label = new QLabel;
    label->setFont(ui_font(13));
    label->setWordWrap(true);
    // Texts from callers are shown literally, not read as rich text.
    label->setTextFormat(Qt::PlainText);
    set_text_color(*label, color.isValid() ? color : c.text_muted);
    return label;
}

QHBoxLayout* action_row(Btn* secondary, Btn* primary)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(secondary);
    row->addWidget(primary);
    return row;
}

} // namespace

ModalOverlay::ModalOverlay(QWidget* parent)
    : QWidget(parent ? parent->window() : nullptr)
    , m_card(new Card(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // Noted before the dialog takes the focus, so close_overlay() knows where to return it. The
    // parent here is the window itself, not the widget passed in.
    if (parentWidget()) m_return_focus = parentWidget()->focusWidget();
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
        parentWidget()->installEventFilter(this);
    }
}

void ModalOverlay::dismiss()
{
    on_dismiss();
}

void ModalOverlay::close_overlay()
{
    if (m_closed) return;
    m_closed = true;
    // The keyboard goes back where it was (the editor a command ran from), unless what the
    // dialog's answer did already put it somewhere else.
    QWidget* now = window()->focusWidget();
    // Decided before close(), which hides the overlay and moves the focus. The members stay
    // readable after it, because WA_DeleteOnClose deletes later, from the event loop.
    const bool ours = !now || now == this || isAncestorOf(now);
    close();
    if (ours && m_return_focus && m_return_focus->isVisible() && m_return_focus->isEnabled())
        m_return_focus->setFocus(Qt::OtherFocusReason);
}

void ModalOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void ModalOverlay::mousePressEvent(QMouseEvent*)
{
    // Clicks on the card land on its children; what reaches here is outside it.
    dismiss();
}

void ModalOverlay::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool ModalOverlay::focusNextPrevChild(bool next)
{
    // Tab and Backtab go round the dialog's own controls: the window under the scrim takes no
    // input while the dialog is open, and a key press there would act behind it. The walk also
    // runs when a focused control of the dialog is hidden or deleted; the dialog itself going
    // away hands the focus on as any widget does.
    if (!isVisible()) return QWidget::focusNextPrevChild(next);
    QWidget* from = window()->focusWidget();
    if (!from || (from != this && !isAncestorOf(from))) from = this;
    // Walks the window's focus chain, which also holds widgets outside the dialog, and stops when
    // it comes back to its start. Only visible, enabled descendants that accept Tab qualify; one
    // with a focus proxy is passed over.
    for (QWidget* w = next ? from->nextInFocusChain() : from->previousInFocusChain();
         w && w != from; w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w == this || !isAncestorOf(w) || w->focusProxy()) continue;
        if (!w->isVisible() || !w->isEnabled()) continue;
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    // Nothing to take it: the overlay keeps the focus, so Escape still closes it.
    if (from != this || !hasFocus()) setFocus(Qt::OtherFocusReason);
    // True in this case too, so the Tab press counts as handled and goes no further.
    return true;
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == parentWidget() && e->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // Centred again by hand, as no layout places the card: 460 wide in a window of 1000 gives
        // x = 270.
        m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
    }
    return QWidget::eventFilter(watched, e);
}

PromptDialog::PromptDialog(QWidget* parent, const QString& title, PromptOptions options)
    : ModalOverlay(parent)
    , m_options(std::move(options))
    , m_field(new QLineEdit)
{
    const IdeColors& c = IdeTheme::ide(parent);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 20, 20, 18);
    column->setSpacing(12);
    column->addWidget(title_label(title, c));

    m_field->setFixedWidth(420);
    m_field->setText(m_options.initial);
    m_field->setPlaceholderText(m_options.hint);
    if (m_options.obscure) {
        m_field->setEchoMode(QLineEdit::Password);
        m_field->setInputMethodHints(
            Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    } else {
        m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    const auto [start, end] = name_part_selection(m_options.initial);
    // setSelection takes a start and a length: src/main.cpp gives 4 and 4, so typing replaces the
    // name and keeps folder and extension.
    m_field->setSelection(start, end - start);
    column->addWidget(m_field);

    m_preview = body_label(c);
    m_preview->setMaximumWidth(420);
    m_preview->setVisible(false);
    column->addWidget(m_preview);
    m_error = body_label(c, c.danger);
    m_error->setFont(ui_font(12));
    m_error->setVisible(false);
    column->addWidget(m_error);

    auto* cancel = new Btn(t("取消"));
    cancel->set_kind(BtnKind::Secondary);
    cancel->set_tap([this] { this->cancel(); });
    auto* ok = new Btn(m_options.ok.isEmpty() ? t("确定") : m_options.ok);
    ok->set_kind(BtnKind::Primary);
    ok->set_tap([this] { submit(); });
    column->addLayout(action_row(cancel, ok));

    connect(m_field, &QLineEdit::returnPressed, this, &PromptDialog::submit);
    if (m_options.preview) {
        // Only with a preview does an edit clear the error and recompute the help text.
        connect(m_field, &QLineEdit::textEdited, this, [this] {
            m_error->clear();
            m_error->setVisible(false);
            refresh_preview();
        });
        refresh_preview();
    }
    card()->adjustSize();
    card()->move((width() - card()->width()) / 2, (height() - card()->height()) / 2);
    show();
    raise();
    m_field->setFocus();
}

QString PromptDialog::error_text() const
{
    // isVisible() also needs every ancestor visible, so this is empty once the dialog has closed,
    // whatever the label still holds.
    return m_error->isVisible() ? m_error->text() : QString();
}

QString PromptDialog::preview_text() const
{
    return m_preview->isVisible() ? m_preview->text() : QString();
}

void PromptDialog::refresh_preview()
{
    // Needs a preview function, as calling an empty std::function throws; the constructor calls
    // this only behind that test. No value hides the label; an empty string shows it blank.
    const auto help = m_options.preview(m_field->text().trimmed());
    // At most 8 lines of help.
    QString text = help.value_or(QString());
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 8) text = lines.mid(0, 8).join(QLatin1Char('\n'));
    m_preview->setText(text);
    m_preview->setVisible(help.has_value());
    // Resizes from the top left corner, so the card grows or shrinks downwards and is not centred
    // again until the window is resized.
    card()->adjustSize();
}

void PromptDialog::submit()
{
    if (m_finished) return;
    const QString text = m_field->text().trimmed();
    if (m_options.check) {
        // The check sees the trimmed text, the same that done() would carry. An error keeps the
        // dialog open and m_finished false, so the user can try again.
        if (const auto error = m_options.check(text)) {
            m_error->setText(*error);
            m_error->setVisible(true);
            card()->adjustSize();
            return;
        }
    }
    // Set before the signal: a slot that leads back here, or a second Enter, must not send another
    // answer. The signal precedes the close so that close_overlay() sees where the answer put the
    // focus.
    m_finished = true;
    emit done(text);
    close_overlay();
}

void PromptDialog::cancel()
{
    if (m_finished) return;
    m_finished = true;
    // No value means cancelled; an empty text is still an answer that submit() can send.
    emit done(std::nullopt);
    close_overlay();
}

PromptDialog* prompt(QWidget* parent, const QString& title, PromptOptions options,
    std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new PromptDialog(parent, title, std::move(options));
    // The constructor has already shown the dialog, but input comes only through the event loop,
    // so connecting now misses no answer. With the dialog as context the callback goes away with
    // it.
    QObject::connect(
        dialog, &PromptDialog::done, dialog, [done = std::move(done)](std::optional<QString> text) {
            if (done) done(std::move(text));
        });
    return dialog;
}

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& body,
    const QString& confirm_label, bool danger)
    : ModalOverlay(parent)
{
    const IdeColors& c = IdeTheme::ide(parent);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 20, 20, 18);
    column->setSpacing(12);
    column->addWidget(title_label(title, c));
    auto* text = body_label(c);
    text->setText(body);
    text->setMaximumWidth(400);
    column->addWidget(text);
    auto* cancel = new Btn(t("取消"));
    cancel->set_kind(BtnKind::Secondary);
    cancel->set_tap([this] { answer(false); });
    auto* yes = new Btn(confirm_label);
    yes->set_kind(danger ? BtnKind::Danger : BtnKind::Primary);
    yes->set_tap([this] { answer(true); });
    column->addLayout(action_row(cancel, yes));
    card()->adjustSize();
    card()->move((width() - card()->width()) / 2, (height() - card()->height()) / 2);
    show();
    raise();
    // The overlay takes the focus, not a button, so Escape reaches keyPressEvent() and no answer
    // is preselected.
    setFocus();
}

void ConfirmDialog::answer(bool yes)
{
    if (m_finished) return;
    // Set before the signal, as in PromptDialog::submit(), so the first answer is the only one
    // sent.
    m_finished = true;
    emit done(yes);
    close_overlay();
}

ConfirmDialog* confirm(QWidget* parent, const QString& title, const QString& body,
    const QString& confirm_label, bool danger, std::function<void(bool)> done)
{
    auto* dialog = new ConfirmDialog(parent, title, body, confirm_label, danger);
    QObject::connect(dialog, &ConfirmDialog::done, dialog, [done = std::move(done)](bool yes) {
        if (done) done(yes);
    });
    return dialog;
}

namespace {

// One painted row of pop_menu: icon, gap 10, label; danger rows in the danger colour. A row
// without an icon keeps its place empty, so the labels of one menu line up.
class MenuRow : public QWidget {
public:
    MenuRow(const MenuEntry& entry, QAction* action, QMenu* menu)
        : m_entry(entry)
        , m_action(action)
        , m_menu(menu)
    {
        setFixedHeight(32);
        setMinimumWidth(176);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(entry.label);
        // One entry is current, whether the pointer or the arrow keys moved there last: the
        // pointer makes its row the menu's current entry, and every row repaints when that
        // changes.
        QObject::connect(menu, &QMenu::hovered, this, [this] { update(); });
    }

    QSize sizeHint() const override
    {
        // Wide enough for the whole label after the icon's place.
        const int label = QFontMetrics(ui_font(13)).horizontalAdvance(m_entry.label);
        // Margin 14, icon 14, gap 10, label, margin 14 and 2 spare: a 200-pixel label asks for
        // 254, a 100-pixel one for 154 and so gets the minimum of 176.
        return QSize(std::max(176, 14 + 14 + 10 + label + 14 + 2), 32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(m_menu->parentWidget());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_menu->activeAction() == m_action) {
            p.setPen(Qt::NoPen);
            p.setBrush(with_alpha(c.text, 0.06));
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 4, 4);
        }
        int x = 14;
        if (m_entry.icon) {
            p.setFont(icon_font(14));
            p.setPen(m_entry.danger ? c.danger : c.text_muted);
            p.drawText(QRect(x, 0, 14, height()), Qt::AlignCenter, icon_text(*m_entry.icon));
        }
        // The label starts at x = 38 whether or not an icon was drawn.
        x += 14 + 10;
        p.setFont(ui_font(13));
        p.setPen(m_entry.danger ? c.danger : c.text);
        p.drawText(QRect(x, 0, width() - x - 14, height()), Qt::AlignVCenter | Qt::AlignLeft,
            m_entry.label);
    }
    void enterEvent(QEnterEvent*) override { m_menu->setActiveAction(m_action); }
    void mouseMoveEvent(QMouseEvent*) override
    {
        // Takes the highlight back when the arrow keys moved it while the pointer rested on this
        // row; the test avoids setting it again on every movement.
        if (m_menu->activeAction() != m_action) m_menu->setActiveAction(m_action);
    }
    void leaveEvent(QEvent*) override
    {
        // Clears the highlight only if it is still this row's: one that the arrow keys moved
        // elsewhere stays.
        if (m_menu->activeAction() == m_action) m_menu->setActiveAction(nullptr);
        update();
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        // trigger() runs its slots at once, so pop_menu has the choice before close() hides the
        // menu.
        m_action->trigger();
        m_menu->close();
    }

private:
    MenuEntry m_entry;
    QAction* m_action;
    QMenu* m_menu;
};

class MenuDivider : public QWidget {
public:
    explicit MenuDivider(QWidget* theme_source)
        : m_theme_source(theme_source)
    {
        setFixedHeight(9);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 4, width(), 1), IdeTheme::ide(m_theme_source).border);
    }

private:
    QWidget* m_theme_source;
};

} // namespace

QWidget* pop_menu(QWidget* parent, QPoint global, const QList<std::optional<MenuEntry>>& entries,
    std::function<void(std::optional<QString>)> done)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(176);
    // Shared by the actions' slots and the queued callback, which can run after the menu is gone.
    // It stays without a value when the menu is dismissed.
    auto chosen = std::make_shared<std::optional<QString>>();
    for (const auto& entry : entries) {
        auto* action = new QWidgetAction(menu);
        if (entry) {
            action->setDefaultWidget(new MenuRow(*entry, action, menu));
            QObject::connect(action, &QAction::triggered, menu,
                [chosen, value = entry->value] { *chosen = value; });
        } else {
            action->setDefaultWidget(new MenuDivider(parent));
            action->setEnabled(false);
        }
        menu->addAction(action);
    }
    // The menu hides before a chosen action fires; decide once the event loop is back.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen, done = std::move(done), menu] {
        // Queued on the parent, since the menu is about to be deleted and would take a call queued
        // on it along. If the parent dies first, done is not called.
        QMetaObject::invokeMethod(
            menu->parent() ? menu->parent() : QCoreApplication::instance(),
            [chosen, done] {
                if (done) done(*chosen);
            },
            Qt::QueuedConnection);
    });
    // Keep the whole menu inside the window, moving it only as far as needed.
    QPoint at = global;
    if (QWidget* window = parent ? parent->window() : nullptr) {
        const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QSize size = menu->sizeHint().expandedTo(QSize(176, 0));
        // right() is the last pixel inside, hence the + 1: a window from x = 100, 800 wide, lets a
        // 200-wide menu start at 700 at most. max comes last, so a menu wider than the window
        // keeps its left edge visible.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
    }
    menu->popup(at);
    return menu;
}

} // namespace zrv::ui
