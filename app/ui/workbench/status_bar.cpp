#include "app/ui/workbench/status_bar.h"

#include "app/core/editor/language_tables.h"
#include "app/core/ext/extensions.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/code_editor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace zrv::ui::workbench {

using app::t;

CaretLabel::CaretLabel(EditorControllers& controllers, QWidget* parent)
    : QWidget(parent)
    , m_controllers(&controllers)
    , m_label(new QLabel)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_label);
    m_label->setFont(ui_font(11.5));
    connect(&controllers, &EditorControllers::dropped, this, [this](const QString& path) {
        if (path == m_path) {
            // The file's controller went; a new one is bound on the next look.
            m_path.clear();
        }
    });
}

void CaretLabel::set_path(const QString& path)
{
    if (path == m_path && m_doc) return;
    m_path = path;
    disconnect(m_listener);
    m_doc = m_controllers ? &m_controllers->of(path) : nullptr;
    if (m_doc) m_listener = connect(m_doc, &EditorDoc::changed, this, [this] { refresh(); });
    refresh();
}

QString CaretLabel::text() const
{
    return m_label->text();
}

void CaretLabel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) refresh();
}

void CaretLabel::refresh()
{
    if (!m_doc) return;
    const TextPos caret = m_doc->selection().caret;
    m_label->setText(t("行 {l}，列 {c}",
        { { "l", QString::number(caret.line + 1) }, { "c", QString::number(caret.column + 1) } }));
    set_text_color(*m_label, IdeTheme::ide(this).text_muted);
}

StatusBar::StatusBar(project::ProjectWorkspace& workspace, EditorControllers& controllers,
    PreviewErrors* errors, std::function<void()> on_errors, QWidget* parent)
    : QWidget(parent)
    , m_workspace(&workspace)
    , m_errors(errors)
    , m_error_target(new Hover)
    , m_error_icon(new QLabel(icon_text(Icon::Warning)))
    , m_error_count(new QLabel)
    , m_files(new QLabel)
    , m_caret(new CaretLabel(controllers))
    , m_language(new QLabel)
    , m_encoding(new QLabel(QStringLiteral("UTF-8")))
{
    setFixedHeight(24);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 1, 12, 0);
    row->setSpacing(0);
    auto* counter = new QHBoxLayout(m_error_target);
    counter->setContentsMargins(4, 0, 4, 0);
    counter->setSpacing(3);
    m_error_icon->setFont(icon_font(13));
    counter->addWidget(m_error_icon);
    counter->addWidget(m_error_count);
    m_error_target->setObjectName(QStringLiteral("status-errors"));
    m_error_target->set_on_tap([on_errors] {
        if (on_errors) on_errors();
    });
    row->addWidget(m_error_target);
    row->addSpacing(14);
    row->addWidget(m_files);
    row->addStretch(1);
    row->addWidget(m_caret);
    row->addSpacing(16);
    row->addWidget(m_language);
    row->addSpacing(16);
    row->addWidget(m_encoding);
    for (QLabel* label : { m_error_count, m_files, m_language, m_encoding })
        label->setFont(ui_font(11.5));
    connect(&workspace, &project::ProjectWorkspace::changed, this, [this] { refresh(); });
    // The language shown follows the installed plugins.
    if (ext::Extensions* extensions = ext::Extensions::instance())
        connect(extensions, &ext::Extensions::changed, this, [this] { refresh(); });
    if (errors) connect(errors, &PreviewErrors::console_changed, this, [this] { refresh(); });
    refresh();
}

QString StatusBar::errors_text() const
{
    return m_error_count->text();
}

QString StatusBar::files_text() const
{
    return m_files->text();
}

QString StatusBar::language_text() const
{
    return m_language->isVisibleTo(this) ? m_language->text() : QString();
}

bool StatusBar::caret_shown() const
{
    return m_caret->isVisibleTo(this);
}

void StatusBar::refresh()
{
    if (!m_workspace) return;
    const IdeColors& c = IdeTheme::ide(this);
    const int errors = m_errors ? m_errors->errors() : 0;
    m_error_count->setText(QString::number(errors));
    set_text_color(*m_error_icon, errors > 0 ? c.danger : c.text_muted);
    for (QLabel* label : { m_error_count, m_files, m_language, m_encoding })
        set_text_color(*label, c.text_muted);
    m_files->setText(t("{n} 个文件", { { "n", QString::number(m_workspace->files().size()) } }));
    const std::optional<QString>& current = m_workspace->current();
    auto it = current ? m_workspace->files().find(*current) : m_workspace->files().end();
    const bool text_file = it != m_workspace->files().end() && it->second.text.has_value();
    m_caret->setVisible(text_file);
    m_language->setVisible(text_file);
    m_encoding->setVisible(text_file);
    if (text_file) {
        m_caret->set_path(*current);
        m_language->setText(editor::language_name(*current));
    }
}

void StatusBar::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) refresh();
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const IdeColors& c = IdeTheme::ide(this);
    p.fillRect(rect(), c.panel);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
}

SaveBadge::SaveBadge(project::ProjectWorkspace& workspace, QWidget* parent)
    : Hover(parent)
    , m_workspace(&workspace)
{
    set_on_tap([this] { click(); });
    connect(&workspace, &project::ProjectWorkspace::changed, this, [this] { refresh(); });
    refresh();
}

QString SaveBadge::text() const
{
    if (!m_workspace) return {};
    switch (m_workspace->state()) {
    case project::SaveState::Saved:
        return t("已保存");
    case project::SaveState::Dirty:
        return t("未保存");
    case project::SaveState::Saving:
        return t("保存中…");
    case project::SaveState::Failed:
        return t("保存失败 · 重试");
    }
    return {};
}

QColor SaveBadge::color() const
{
    const IdeColors& c = IdeTheme::ide(this);
    return m_workspace && m_workspace->state() == project::SaveState::Failed ? c.danger
                                                                             : c.text_muted;
}

void SaveBadge::click()
{
    if (!m_workspace) return;
    project::SaveState const state = m_workspace->state();
    if (state == project::SaveState::Dirty || state == project::SaveState::Failed)
        m_workspace->flush({});
}

QSize SaveBadge::sizeHint() const
{
    const QFontMetrics metrics(ui_font(12));
    return { 4 + 15 + 5 + metrics.horizontalAdvance(text()) + 4, 2 + 18 + 2 };
}

void SaveBadge::refresh()
{
    if (!m_workspace) return;
    setToolTip(m_workspace->save_error().value_or(text()));
    setCursor(m_workspace->state() == project::SaveState::Dirty
                || m_workspace->state() == project::SaveState::Failed
            ? Qt::PointingHandCursor
            : Qt::ArrowCursor);
    updateGeometry();
    update();
}

void SaveBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered() && m_workspace
        && (m_workspace->state() == project::SaveState::Dirty
            || m_workspace->state() == project::SaveState::Failed)) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(path, with_alpha(IdeTheme::ide(this).text, 0.08));
    }
    Icon icon = Icon::Check;
    if (m_workspace) {
        switch (m_workspace->state()) {
        case project::SaveState::Saved:
            icon = Icon::Success;
            break;
        case project::SaveState::Dirty:
            icon = Icon::Edit;
            break;
        case project::SaveState::Saving:
            icon = Icon::Refresh;
            break;
        case project::SaveState::Failed:
            icon = Icon::Error;
            break;
        }
    }
    const QColor ink = color();
    p.setPen(ink);
    p.setFont(icon_font(15));
    p.drawText(QRect(4, 0, 15, height()), Qt::AlignCenter, icon_text(icon));
    p.setFont(ui_font(12));
    p.drawText(
        QRect(4 + 15 + 5, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}
