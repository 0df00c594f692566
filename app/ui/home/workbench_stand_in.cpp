/*
 * Shows a project's name in an app bar above one centred status line while the project pool opens
 * the project, then turns that line into a file count or an error text. The constructor starts the
 * request and its callback finishes it. A session received there is kept until the destructor
 * hands it back to the pool.
 */
#include "app/ui/home/workbench_stand_in.h"

#include "app/ui/chrome/chrome.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "app/core/app/prefs.h"
#include "app/l10n/l10n.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace zrv::ui::home {

using app::t;

WorkbenchStandIn::WorkbenchStandIn(const project::Project& project, project::ProjectPool* pool, QWidget* parent)
    : QWidget(parent)
    , m_pool(pool)
{
    setObjectName(QStringLiteral("workbench"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new IdeAppBar(project.name()));
    m_status = new QLabel(t("正在打开项目…"));
    m_status->setObjectName(QStringLiteral("workbench-status"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setFont(ui_font(13));
    column->addWidget(m_status, 1);
    app::Prefs::instance().set_last_project(project.id());
    // Without a pool no request is made: the opening text stays and opened() is not emitted.
    if (!m_pool) return;
    QPointer<WorkbenchStandIn> self(this);
    m_pool->acquire(project, [self, pool = QPointer<project::ProjectPool>(m_pool)](project::ServiceResult<project::SessionPtr> result) {
        if (!self) {
            // Closed before the project opened: give the use back.
            if (result.is_ok() && pool) pool->release(result.value());
            return;
        }
        if (result.is_error()) {
            self->m_status->setText(t("项目没打开：{e}", { { "e", result.error().message } }));
            return;
        }
        self->m_session = result.value();
        self->m_status->setText(t("{n} 个文件", { { "n", QString::number(self->m_session->workspace->files().size()) } }));
        // Emitted last, so a slot already finds session() set and the status text updated.
        Q_EMIT self->opened();
    });
}

WorkbenchStandIn::~WorkbenchStandIn()
{
    // Empty after a failed or still pending open, so nothing is released twice.
    if (m_session && m_pool) m_pool->release(m_session);
}

void WorkbenchStandIn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), IdeTheme::ide(this).bg);
}

} // namespace zrv::ui::home
