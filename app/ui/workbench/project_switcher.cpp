/*
 * Draws the title bar's project button and carries out what is chosen in its menu. open_menu()
 * builds the entries from the recent list, and every choice ends in pick(), which sends a project
 * to on_switch and an action word to the dialogs or to on_back. Dialogs answer through callbacks
 * that first check that the switcher still exists and is visible. The dependencies are plain
 * pointers that the switcher does not delete.
 */
#include "app/ui/workbench/project_switcher.h"

#include "app/core/project/project_lists.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/bench_dialogs.h"

#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace zrv::ui::workbench {

using app::t;

// The limit counts kept projects, not visited ones: with 14 recent projects and the open one in
// third place, the result is 1, 2 and 4 to 13.
std::vector<project::Project> switcher_listed(
    const std::vector<project::Project>& recent, const QString& open_id)
{
    std::vector<project::Project> out;
    for (const project::Project& p : recent) {
        if (p.id() == open_id) continue;
        out.push_back(p);
        if (out.size() == 12) break;
    }
    return out;
}

std::optional<ExportToast> export_toast(
    const std::optional<QString>& path, const std::optional<QString>& error)
{
    // An error wins over a path; only when both are missing does the export count as cancelled.
    if (error) return ExportToast { t("没导出来：{e}", { { "e", *error } }), true, std::nullopt };
    if (!path) return std::nullopt;
    // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and keeps the whole text;
    // /a/b.zip gives b.zip.
    const QString name = path->mid(path->lastIndexOf(u'/') + 1);
    return ExportToast { t("已导出：{p}", { { "p", name } }), false, *path };
}

void add_project_entries(QMenu& menu, const QString& open_name,
    const std::vector<project::Project>& listed,
    const std::function<void(const project::Project&)>& pick, const QColor& icon_color)
{
    menu.addAction(icon_image(Icon::Check, icon_color), open_name)->setEnabled(false);
    for (const project::Project& p : listed) {
        const Icon kind
            = p.template_id().startsWith(QLatin1String("game")) ? Icon::Play : Icon::Smartphone;
        QAction* entry = menu.addAction(icon_image(kind, icon_color),
            p.name() + QStringLiteral("  ·  ") + project::fmt_size(p.size()));
        // pick and p are copied, so the entry does not depend on the caller's vector; the
        // connection ends with the menu.
        QObject::connect(entry, &QAction::triggered, &menu, [pick, p] { pick(p); });
    }
}

ProjectSwitcher::ProjectSwitcher(Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("project-switcher"));
    setToolTip(t("切换项目"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (m_deps.recent) m_deps.recent->refresh();
}

std::vector<project::Project> ProjectSwitcher::listed() const
{
    if (!m_deps.recent || !m_deps.workspace) return {};
    return switcher_listed(m_deps.recent->list(), m_deps.workspace->project().id());
}

void ProjectSwitcher::pick(const std::optional<project::Project>& chosen, const QString& action)
{
    QPointer<ProjectSwitcher> self(this);
    // Shared by a direct pick and by the create and import dialogs. An answer without a project
    // switches nothing.
    auto result = [self](const std::optional<project::Project>& project) {
        // A project made after the switcher left the screen is not switched to.
        if (project && self && self->isVisible() && self->m_deps.on_switch)
            self->m_deps.on_switch(*project);
    };
    if (chosen) {
        // Picking the project that is already open does nothing, so it is not opened again.
        if (m_deps.workspace && chosen->id() == m_deps.workspace->project().id()) return;
        return result(chosen);
    }
    if (!m_deps.dialogs) return;
    if (action == u"new" || action == u"game")
        return m_deps.dialogs->new_project(action == u"game", result);
    if (action == u"folder" || action == u"zip")
        return m_deps.dialogs->import_project(action == u"zip", result);
    if (action == u"home") {
        if (m_deps.on_back) m_deps.on_back();
        return;
    }
    if (action == u"export" && m_deps.workspace) {
        m_deps.dialogs->export_zip(
            *m_deps.workspace, [self](std::optional<QString> path, std::optional<QString> error) {
                if (!self || !self->isVisible()) return;
                const auto toast_text = export_toast(path, error);
                if (!toast_text) return;
                std::optional<ToastAction> reveal;
                if (toast_text->path) {
                    // The toast's action holds the dialogs pointer and not the switcher, so it can
                    // still reveal the file once the switcher is gone; the dialogs must outlive
                    // the toast.
                    BenchDialogs* dialogs = self->m_deps.dialogs;
                    const QString file = *toast_text->path;
                    reveal = ToastAction { t("在文件管理器中显示"),
                        [dialogs, file] { dialogs->reveal_file(file); } };
                }
                toast(self, toast_text->message, reveal, toast_text->error);
            });
    }
}

void ProjectSwitcher::open_menu()
{
    // Refreshed before listed() reads it a few lines below.
    if (m_deps.recent) m_deps.recent->refresh();
    // The menu can live on the stack because exec() at the end returns only after it has closed.
    QMenu menu(this);
    menu.setMinimumWidth(280);
    menu.setMaximumWidth(360);
    const QString open_name = m_deps.workspace ? m_deps.workspace->project().name() : QString();
    QPointer<ProjectSwitcher> self(this);
    add_project_entries(
        menu, open_name, listed(),
        [self](const project::Project& p) {
            if (self) self->pick(p);
        },
        IdeTheme::ide(this).text_muted);
    menu.addSeparator();
    const std::pair<const char*, QString> actions[] = {
        { "new", t("新建小程序…") },
        { "game", t("新建小游戏…") },
        { "folder", t("导入本地文件夹…") },
        { "zip", t("导入 ZIP 压缩包…") },
    };
    for (const auto& [value, label] : actions) {
        const QString action = QString::fromLatin1(value);
        connect(menu.addAction(label), &QAction::triggered, this,
            [this, action] { pick(std::nullopt, action); });
    }
    menu.addSeparator();
    connect(menu.addAction(t("把这个项目导出为 ZIP…")), &QAction::triggered, this,
        [this] { pick(std::nullopt, QStringLiteral("export")); });
    menu.addSeparator();
    connect(menu.addAction(t("全部项目")), &QAction::triggered, this,
        [this] { pick(std::nullopt, QStringLiteral("home")); });
    menu.exec(mapToGlobal(QPoint(0, height())));
}

// The 28 pixels added to the name are the same 28 that paintEvent() takes off: a name 100 wide
// asks for 128 and gets a text area of 100. From 320 on the name is elided instead.
QSize ProjectSwitcher::sizeHint() const
{
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    const QString name = m_deps.workspace ? m_deps.workspace->project().name() : QString();
    return { std::min(320, QFontMetrics(font).horizontalAdvance(name) + 28), 28 };
}

void ProjectSwitcher::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const IdeColors& colors = IdeTheme::ide(this);
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(colors.text);
    const QString name = m_deps.workspace ? m_deps.workspace->project().name() : QString();
    // The text ends 22 pixels before the right edge and the arrow's box starts 20 before it, so
    // they do not overlap. In a very narrow button the width stops at 0 instead of going negative.
    const QRect text_rect(6, 0, std::max(0, width() - 28), height());
    p.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font).elidedText(name, Qt::ElideRight, text_rect.width()));
    p.setFont(icon_font(12));
    p.setPen(colors.text_muted);
    p.drawText(QRect(width() - 20, 0, 16, height()), Qt::AlignCenter, icon_text(Icon::ChevronDown));
}

void ProjectSwitcher::mouseReleaseEvent(QMouseEvent* event)
{
    // Opens on release and only inside the button, so a press can be taken back by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open_menu();
}

} // namespace zrv::ui::workbench
