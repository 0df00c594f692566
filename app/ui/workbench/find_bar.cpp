#include "app/ui/workbench/find_bar.h"

#include "app/l10n/l10n.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/code_editor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace zrv::ui::workbench {

using app::t;

namespace {

QLineEdit* field(const QString& hint)
{
    auto* f = new QLineEdit;
    f->setPlaceholderText(hint);
    f->setFixedHeight(36);
    f->setFont(ui_font(13));
    f->setTextMargins(10, 0, 10, 0);
    return f;
}

IconBtn* icon_button(Icon icon, const QString& tip)
{
    auto* b = new IconBtn(icon, tip);
    b->set_size(18);
    return b;
}

}

FindBar::FindBar(FindController& find, bool read_only, QWidget* parent)
    : QWidget(parent)
    , m_find_controller(&find)
    , m_read_only(read_only)
    , m_find(field(t("查找")))
    , m_replace(field(t("替换为")))
    , m_counter(new QLabel)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 6, 6);
    column->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(0);
    first->addWidget(m_find, 1);
    first->addSpacing(8);
    m_counter->setFixedWidth(56);
    m_counter->setAlignment(Qt::AlignCenter);
    m_counter->setFont(ui_font(12));
    first->addWidget(m_counter);
    m_case = icon_button(Icon::Language, t("区分大小写"));
    m_case->set_tap([&find] { find.toggle_case(); });
    m_regex = icon_button(Icon::Code, t("正则"));
    m_regex->set_tap([&find] { find.toggle_regex(); });
    auto* previous = icon_button(Icon::ChevronDown, t("上一个"));
    previous->set_tap([&find] { find.previous(); });
    auto* next = icon_button(Icon::ChevronRight, t("下一个"));
    next->set_tap([&find] { find.next(); });
    m_toggle_replace = icon_button(Icon::Edit, t("替换"));
    m_toggle_replace->set_tap([&find] { find.toggle_replace(); });
    auto* close = icon_button(Icon::Close, t("关闭"));
    close->set_tap([&find] { find.close(); });
    for (IconBtn* b : { m_case, m_regex, previous, next, m_toggle_replace, close })
        first->addWidget(b);
    m_toggle_replace->setVisible(!read_only);
    column->addLayout(first);

    m_replace_row = new QWidget;
    auto* second = new QHBoxLayout(m_replace_row);
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(0);
    second->addWidget(m_replace, 1);
    second->addSpacing(8);
    auto* one = new Btn(t("替换"));
    one->set_kind(BtnKind::Ghost);
    one->set_small(true);
    one->set_tap([&find] { find.replace_current(); });
    auto* all = new Btn(t("全部替换"));
    all->set_kind(BtnKind::Ghost);
    all->set_small(true);
    all->set_tap([&find] { find.replace_all(); });
    second->addWidget(one);
    second->addWidget(all);
    column->addWidget(m_replace_row);

    connect(m_find, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_find_controller) m_find_controller->set_query(text);
    });
    connect(m_find, &QLineEdit::returnPressed, this, [this] {
        if (m_find_controller) m_find_controller->next();
    });
    connect(m_replace, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_find_controller) m_find_controller->set_replacement(text);
    });
    connect(&find, &FindController::state_changed, this, [this] { refresh(); });
    refresh();
}

void FindBar::keyPressEvent(QKeyEvent* e)
{
    if (e->key() != Qt::Key_Escape || e->modifiers() != Qt::NoModifier || !m_find_controller) {
        QWidget::keyPressEvent(e);
        return;
    }
    m_find_controller->close();
    if (QWidget* view = parentWidget()) view->setFocus(Qt::OtherFocusReason);
    e->accept();
}

bool FindBar::replace_row_shown() const
{
    return m_find_controller && m_find_controller->is_open() && m_find_controller->replace_mode()
        && !m_read_only;
}

int FindBar::preferred_height() const
{
    if (!m_find_controller || !m_find_controller->is_open()) return 0;
    return replace_row_shown() ? 88 : 48;
}

QSize FindBar::sizeHint() const
{
    return { 0, preferred_height() };
}

QString FindBar::counter_text() const
{
    if (!m_find_controller) return {};
    const auto& matches = m_find_controller->matches();
    if (matches.empty()) return t("无结果");
    return QStringLiteral("%1/%2")
        .arg(std::max(m_find_controller->selected(), 0) + 1)
        .arg(matches.size());
}

void FindBar::refresh()
{
    if (!m_find_controller) return;
    FindController& find = *m_find_controller;
    const bool open = find.is_open();
    setVisible(open);
    setFixedHeight(preferred_height());
    if (!open) {
        m_was_open = false;
        return;
    }
    const IdeColors& c = IdeTheme::ide(this);
    if (m_find->text() != find.query()) m_find->setText(find.query());
    if (m_replace->text() != find.replacement()) m_replace->setText(find.replacement());
    m_counter->setText(counter_text());
    set_text_color(*m_counter, c.text_muted);
    m_case->set_color(find.case_sensitive() ? c.accent : c.text_muted);
    m_regex->set_color(find.regex() ? c.accent : c.text_muted);
    m_toggle_replace->set_color(find.replace_mode() ? c.accent : c.text_muted);
    m_replace_row->setVisible(replace_row_shown());
    // A pattern that does not compile marks the field.
    m_find->setStyleSheet(find.bad_pattern()
            ? QStringLiteral("QLineEdit{border:1px solid %1;}").arg(c.danger.name())
            : QString());
    if (!m_was_open) {
        m_was_open = true;
        m_find->setFocus();
        m_find->selectAll();
    }
}

void FindBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), IdeTheme::ide(this).panel);
}

}
