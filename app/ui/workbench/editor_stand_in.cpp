#include "app/ui/workbench/editor_stand_in.h"

#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zrv::ui::workbench {

using app::t;

ConflictBanner::ConflictBanner(project::ProjectWorkspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(&workspace)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 8, 8);
    row->setSpacing(10);
    auto* icon = new QLabel(icon_text(Icon::Warning));
    icon->setFont(icon_font(18));
    icon->setStyleSheet(QStringLiteral("color: %1").arg(IdeColors::dark().warning.name()));
    auto* text = new QLabel(t("AI 也改了这个文件，你这边还有没存的修改"));
    text->setWordWrap(true);
    auto* take = new Btn(t("用 AI 的版本"));
    take->set_kind(BtnKind::Ghost);
    take->set_small(true);
    take->set_tap([this] { take_remote(); });
    auto* keep = new Btn(t("保留我的"));
    keep->set_kind(BtnKind::Ghost);
    keep->set_small(true);
    keep->set_tap([this] { keep_mine(); });
    row->addWidget(icon);
    row->addWidget(text, 1);
    row->addWidget(take);
    row->addWidget(keep);
    connect(&workspace, &project::ProjectWorkspace::changed, this, [this] { refresh(); });
    refresh();
}

void ConflictBanner::set_path(const QString& path)
{
    m_path = path;
    refresh();
}

void ConflictBanner::keep_mine()
{
    if (m_workspace) m_workspace->keep_mine(m_path);
}

void ConflictBanner::take_remote()
{
    if (m_workspace) m_workspace->take_remote(m_path);
}

void ConflictBanner::refresh()
{
    setVisible(m_workspace && !m_path.isEmpty() && m_workspace->conflicts().count(m_path));
}

void ConflictBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), with_alpha(IdeTheme::ide(this).warning, 0.14));
}

EditorStandIn::EditorStandIn(project::ProjectWorkspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(&workspace)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banner = new ConflictBanner(workspace);
    m_text = new QPlainTextEdit;
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(mono_style(this, 13).font);
    m_note = new QLabel;
    m_note->setAlignment(Qt::AlignCenter);
    column->addWidget(m_banner);
    column->addWidget(m_text, 1);
    column->addWidget(m_note, 1);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading || !m_workspace || m_path.isEmpty()) return;
        m_workspace->edit(m_path, m_text->toPlainText());
    });
    connect(&workspace, &project::ProjectWorkspace::changed, this, [this] { follow_current(); });
    connect(&workspace, &project::ProjectWorkspace::external, this, [this](const QString& path) {
        if (path == m_path) reload();
    });
    m_path = workspace.current().value_or(QString());
    m_banner->set_path(m_path);
    reload();
}

void EditorStandIn::follow_current()
{
    const QString current = m_workspace ? m_workspace->current().value_or(QString()) : QString();
    if (current == m_path) return;
    m_path = current;
    m_banner->set_path(m_path);
    reload();
}

void EditorStandIn::reload()
{
    const std::optional<QString> text
        = m_workspace && !m_path.isEmpty() ? m_workspace->text(m_path) : std::nullopt;
    m_text->setVisible(text.has_value());
    m_note->setVisible(!text.has_value());
    m_note->setText(m_path.isEmpty() ? QString() : t("这个文件是二进制的，不能在这里改"));
    if (!text || m_text->toPlainText() == *text) return;
    m_loading = true;
    const int caret = m_text->textCursor().position();
    m_text->setPlainText(*text);
    QTextCursor cursor = m_text->textCursor();
    cursor.setPosition(std::min(caret, static_cast<int>(text->size())));
    m_text->setTextCursor(cursor);
    m_loading = false;
}

} // namespace zrv::ui::workbench
