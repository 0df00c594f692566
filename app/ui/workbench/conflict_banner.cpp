/*
 * Builds a one-row notice with two choice buttons and shows it only while the workspace lists the
 * current path among its conflicts. Visibility is worked out again in refresh() after each
 * workspace change and each path change. The buttons just pass the choice and the path to the
 * workspace and leave the row up until a later refresh finds the conflict gone.
 */
#include "app/ui/workbench/conflict_banner.h"

#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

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
    // The path is still empty here, so this hides the row until set_path() names a file in
    // conflict.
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
    // The workspace is held weakly, so the pointer test has to come before the conflicts are read.
    setVisible(m_workspace && !m_path.isEmpty() && m_workspace->conflicts().count(m_path));
}

void ConflictBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), with_alpha(IdeTheme::ide(this).warning, 0.14));
}

} // namespace zrv::ui::workbench
