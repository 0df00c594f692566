/*
 * Draws a chip with the open project's name and local folder, and turns a click on it into a menu
 * whose entries carry string values. open_menu may first wait for the recent list; entries() then
 * gathers the state, picker_entries makes the rows, fill_picker_menu shows them, and the chosen
 * value comes back to choose, which switches project or opens a dialog. A picked folder must pass
 * check_folder before use_folder stores it and re-reads m_path, the value that size and painting
 * rely on.
 */
#include "app/ui/workbench/workspace_picker.h"

#include "app/core/app/prefs.h"
#include "app/core/project/project_lists.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/bench_dialogs.h"

#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace zrv::ui::workbench {

using app::t;

QString short_path(const QString& path, const QString& home)
{
    // Trailing slashes go first, so "/home/u/" and "/home/u" act alike; stopping at one character
    // keeps "/" from becoming empty.
    QString base = home;
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    // An empty home is tested apart because every path starts with an empty string.
    if (base.isEmpty() || !path.startsWith(base)) return path;
    // "/home/u" is not the start of "/home/ux".
    if (path.size() > base.size() && path.at(base.size()) != u'/' && base != u"/") return path;
    // With home "/home/u", "/home/u/app" becomes "~/app" and the home folder itself becomes "~".
    return u'~' + path.mid(base.size());
}

QString display_home()
{
    QString home = qEnvironmentVariable("HOME");
    // An empty HOME counts as unset. If both variables are empty, short_path returns its path
    // unchanged.
    if (home.isEmpty()) home = qEnvironmentVariable("USERPROFILE");
    return home;
}

std::vector<PickerEntry> picker_entries(const PickerInput& input)
{
    std::vector<PickerEntry> out;
    const QString open_id = input.open.id();
    // Rows keep the order of the recent list and stop at eight: ten recent projects give eight
    // rows, followed by the actions.
    for (size_t i = 0; i < input.recent.size() && i < 8; ++i) {
        const project::Project& p = input.recent[i];
        PickerEntry entry;
        // The prefix keeps ids apart from the action words: a project with the id "new" gets
        // "p:new".
        entry.value = QStringLiteral("p:") + p.id();
        entry.current = p.id() == open_id;
        entry.game = p.template_id().startsWith(QLatin1String("game"));
        // The open project's name is taken from the workspace's copy, which can differ from the
        // one in the recent list.
        entry.label = entry.current ? input.open.name() : p.name();
        if (!entry.current && input.ai_busy && input.ai_busy(p.id()))
            entry.label += t("（AI 在做）");
        out.push_back(entry);
    }
    out.push_back({ QStringLiteral("new"), t("新建项目…") });
    if (input.local_tools) {
        // Opening the folder needs a known path; picking another one does not.
        if (input.path_known) out.push_back({ QStringLiteral("reveal"), t("打开本机文件夹") });
        out.push_back({ QStringLiteral("pick"), t("换一个本机文件夹…") });
    }
    return out;
}

FolderCheck check_folder(const QString& folder, const QString& home, const QStringList& tops)
{
    // Cleaning makes spellings comparable: "/home/u/" and "/home/u/x/.." both become "/home/u" and
    // are refused as the home folder.
    const QString clean = QDir::cleanPath(folder);
    if (clean == u"/" || clean.isEmpty()) return FolderCheck::Refuse;
    if (!home.isEmpty() && clean == QDir::cleanPath(home)) return FolderCheck::Refuse;
    // Hidden names count as content too. A folder that does not exist lists no names and so passes
    // as empty.
    const QStringList names
        = QDir(clean).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (names.isEmpty()) return FolderCheck::Use;
    // One foreign name is enough to ask. If the project's tops are "src" and "app.json", a folder
    // with just "src" is used at once, while "src" plus "notes.txt" needs confirming. Names alone
    // are compared, not contents.
    for (const QString& name : names)
        if (!tops.contains(name)) return FolderCheck::Confirm;
    return FolderCheck::Use;
}

WorkspacePicker::WorkspacePicker(Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(deps))
{
    setCursor(Qt::PointingHandCursor);
    refresh_folder();
}

void WorkspacePicker::refresh_folder()
{
    m_path = m_deps.mirror_path ? m_deps.mirror_path() : std::nullopt;
    // sizeHint depends on m_path, so the layout has to ask again; update() alone would repaint at
    // the old width.
    updateGeometry();
    update();
}

std::vector<PickerEntry> WorkspacePicker::entries() const
{
    PickerInput input;
    if (m_deps.recent) input.recent = m_deps.recent->list();
    if (m_deps.workspace) input.open = m_deps.workspace->project();
    project::ProjectPool* pool = m_deps.pool;
    // Without a pool no project counts as busy.
    input.ai_busy = [pool](const QString& id) { return pool && pool->is_busy(id); };
    input.local_tools = app::Prefs::instance().local_tools();
    input.path_known = m_path.has_value();
    return picker_entries(input);
}

void WorkspacePicker::choose(const QString& value)
{
    QPointer<WorkspacePicker> self(this);
    if (value.startsWith(QLatin1String("p:"))) {
        const QString id = value.mid(2);
        if (!m_deps.recent || !m_deps.workspace || id == m_deps.workspace->project().id()) return;
        // The menu carried only the id, so the project is looked up again; one that has left the
        // list since is ignored.
        for (const project::Project& p : m_deps.recent->list())
            if (p.id() == id && m_deps.on_switch) return m_deps.on_switch(p);
        return;
    }
    if (!m_deps.dialogs) return;
    if (value == u"new") {
        // The dialog is told the kind of the open project: a game has game.json and no app.json,
        // so a project with both counts as an app.
        const bool game = m_deps.workspace
            && m_deps.workspace->has_file(QStringLiteral("game.json"))
            && !m_deps.workspace->has_file(QStringLiteral("app.json"));
        m_deps.dialogs->new_project(game, [self](std::optional<project::Project> made) {
            // An empty result means no project was made, and the open one stays.
            if (made && self && self->m_deps.on_switch) self->m_deps.on_switch(*made);
        });
    } else if (value == u"reveal" && m_path) {
        m_deps.dialogs->open_folder(*m_path);
    } else if (value == u"pick") {
        m_deps.dialogs->choose_folder(t("用这个文件夹"), [self](std::optional<QString> folder) {
            if (folder && self) self->use_folder(*folder);
        });
    }
}

void WorkspacePicker::use_folder(const QString& folder)
{
    if (!m_deps.workspace) return;
    QStringList tops;
    // Collects the first path segments: "src/a", "src/b" and "app.json" give "src" and "app.json".
    // Only neighbours are compared, but a repeated name would not matter, as check_folder just
    // asks whether a name is contained.
    for (const auto& entry : m_deps.workspace->files()) {
        const QString top = entry.first.section(u'/', 0, 0);
        if (tops.isEmpty() || tops.back() != top) tops << top;
    }
    const QString home = QDir::homePath();
    QPointer<WorkspacePicker> self(this);
    // Runs at once or after the confirm dialog, by which time the picker may be gone, hence the
    // check inside.
    auto take = [self, folder] {
        if (!self || !self->m_deps.workspace) return;
        app::Prefs::instance().set_mirror_name(self->m_deps.workspace->project().id(), folder);
        toast(self,
            t("本机工具改在 {p} 里跑，下一轮生效",
                { { "p", short_path(folder, display_home()) } }));
        self->refresh_folder();
    };
    switch (check_folder(folder, home, tops)) {
    case FolderCheck::Refuse:
        toast(this, t("这个文件夹不能用来放项目：请选一个专门的文件夹"), std::nullopt, true);
        return;
    case FolderCheck::Confirm:
        // dialogs is set by now, since choose returns early without it and is the way into this
        // method.
        m_deps.dialogs->confirm(t("用这个文件夹？"),
            t("这个文件夹里已经有别的东西，本机工具会在里面读写项目文件"), [take](bool ok) {
                if (ok) take();
            });
        return;
    case FolderCheck::Use:
        take();
        return;
    }
}

void fill_picker_menu(QMenu& menu, const std::vector<PickerEntry>& entries,
    const std::function<void(const QString&)>& choose, const QColor& icon_color)
{
    bool divided = false;
    for (const PickerEntry& entry : entries) {
        // With the order made by picker_entries this draws one line, before "new"; divided is then
        // set and holds back a second one before "pick".
        if (!entry.value.startsWith(QLatin1String("p:")) && entry.value != u"reveal" && !divided) {
            menu.addSeparator();
            divided = entry.value == u"pick" || entry.value == u"new";
        }
        // The check takes precedence over the kind, so an open game shows the check and not its
        // play icon.
        const Icon icon = entry.current ? Icon::Check : entry.game ? Icon::Play : Icon::Smartphone;
        // Copied into the connection because the entries may be gone when the action fires.
        const QString value = entry.value;
        QAction* action = menu.addAction(icon_image(icon, icon_color), entry.label);
        QObject::connect(action, &QAction::triggered, &menu, [choose, value] { choose(value); });
    }
}

void WorkspacePicker::open_menu(QPoint global)
{
    QPointer<WorkspacePicker> self(this);
    auto show = [self, global] {
        if (!self) return;
        // The menu lives only for this exec, so its rows are built afresh for each opening.
        QMenu menu(self);
        fill_picker_menu(
            menu, self->entries(),
            [self](const QString& value) {
                if (self) self->choose(value);
            },
            IdeTheme::ide(self).text_muted);
        menu.exec(global);
    };
    // Without a recent list the menu can still offer the actions.
    if (!m_deps.recent) return show();
    // The first menu after sign-in waits for the list; later ones refresh behind it.
    if (m_deps.recent->list().empty()) return m_deps.recent->refresh(show);
    m_deps.recent->refresh();
    show();
}

QSize WorkspacePicker::sizeHint() const
{
    // The sum is 326, or 586 with a folder. The 220 is the width the name is cut to in paintEvent,
    // and 260 covers the 18 for the folder icon plus 240 for the path.
    int w = 16 + 6 + 60 + 220 + 24;
    if (m_path) w += 260;
    return { w, 28 };
}

void WorkspacePicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const IdeColors& colors = IdeTheme::ide(this);
    if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(colors.hover);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const bool game = m_deps.workspace && m_deps.workspace->has_file(QStringLiteral("game.json"))
        && !m_deps.workspace->has_file(QStringLiteral("app.json"));
    // x is the left edge of the next piece: the icon at 6, the label at 28, and from there on the
    // measured text widths, so a short name draws the folder closer.
    int x = 6;
    p.setFont(icon_font(14));
    p.setPen(game ? QColor(0x1F9D55) : QColor(0x2F7DEB));
    p.drawText(QRect(x, 0, 16, height()), Qt::AlignCenter,
        icon_text(game ? Icon::Play : Icon::Smartphone));
    x += 22;
    QFont small = font();
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(colors.text_muted);
    const QString label = t("工作空间");
    p.drawText(QRect(x, 0, 200, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    x += QFontMetrics(small).horizontalAdvance(label) + 6;
    QFont name_font = font();
    name_font.setPixelSize(13);
    name_font.setWeight(QFont::DemiBold);
    p.setFont(name_font);
    p.setPen(colors.text);
    const QString name = m_deps.workspace ? m_deps.workspace->project().name() : QString();
    const QString shown = QFontMetrics(name_font).elidedText(name, Qt::ElideRight, 220);
    p.drawText(QRect(x, 0, 220, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    x += QFontMetrics(name_font).horizontalAdvance(shown) + 8;
    if (m_path) {
        p.setFont(icon_font(12));
        p.setPen(colors.text_muted);
        p.drawText(QRect(x, 0, 14, height()), Qt::AlignCenter, icon_text(Icon::Folder));
        x += 18;
        QFont path_font = font();
        path_font.setPixelSize(11);
        p.setFont(path_font);
        // The home part is shortened before the cut to 240 pixels, which leaves more of the path
        // visible.
        const QString path = QFontMetrics(path_font).elidedText(
            short_path(*m_path, display_home()), Qt::ElideRight, 240);
        p.drawText(QRect(x, 0, 240, height()), Qt::AlignVCenter | Qt::AlignLeft, path);
    }
}

void WorkspacePicker::mouseReleaseEvent(QMouseEvent* event)
{
    // A left click opens the menu 4 pixels below the chip's lower left corner, a right click at
    // the pointer; other buttons do nothing.
    if (event->button() == Qt::LeftButton)
        open_menu(mapToGlobal(QPoint(0, height() + 4)));
    else if (event->button() == Qt::RightButton)
        open_menu(event->globalPosition().toPoint());
}

} // namespace zrv::ui::workbench
