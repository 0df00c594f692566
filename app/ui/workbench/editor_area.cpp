/*
 * Builds the editor column: a strip of tabs, a conflict banner and a stacked body that holds one
 * page for the current file. The workspace is the single source of state, and its changed signal
 * runs rebuild, which syncs the controllers, refreshes the tabs, points the banner at the current
 * path and picks the page. Tabs and their menu act by calling open or close on the workspace
 * instead of touching the body. Text files get a view from a small least-recently-used set, while
 * pictures are decoded on a worker thread and checked against path and revision before they are
 * shown.
 */
#include "app/ui/workbench/editor_area.h"

#include "app/core/editor/key_label.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/conflict_banner.h"
#include "app/ui/workbench/file_tree.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace zrv::ui::workbench {

using app::t;

namespace {

// In megabytes, the unit QImageReader::setAllocationLimit takes. A picture that needs more reads
// as a null image, which show_image reports as undecodable.
constexpr int kImageAllocationMb = 256;

// False both for a path the workspace doesn't have and for a file without text. An empty text file
// still counts as text, since the optional is tested and not its length.
bool is_text(const project::ProjectWorkspace& workspace, const QString& path)
{
    auto it = workspace.files().find(path);
    return it != workspace.files().end() && it->second.text.has_value();
}

}

// ---------------------------------------------------------------------------------------
// Tab menu

QList<TabMenuEntry> tab_menu_entries(
    const project::ProjectWorkspace& workspace, const QString& path)
{
    const QStringList tabs = workspace.tabs();
    // -1 when the path has no tab. The entry for closing to the right therefore tests index >= 0
    // itself, because -1 would pass the upper bound. With tabs a, b, c and path b the index is 1,
    // so both sides can be closed; for c, 2 < 2 fails and the right side is disabled.
    const int index = int(tabs.indexOf(path));
    const bool any_saved = std::any_of(tabs.begin(), tabs.end(),
        [&workspace](const QString& p) { return !workspace.is_dirty(p); });
    // The numbers are the contract with the switch in run_tab_menu_entry and with the divider test
    // in open_tab_menu, so a change here has to be made there too.
    return {
        { 0, t("关闭"), editor::key_label(QStringLiteral("Mod-W")), true },
        { 1, t("关闭其他"), {}, tabs.size() >= 2 },
        { 2, t("关闭右侧"), {}, index >= 0 && index < tabs.size() - 1 },
        { 3, t("关闭左侧"), {}, index >= 1 },
        { 4, t("关闭已保存的"), {}, any_saved },
        { 5, t("全部关闭"), {}, true },
        { 6, {}, {}, false },
        { 7, t("复制路径"), {}, true },
        { 8, t("复制文件名"), {}, true },
        { 9, t("在文件树中显示"), {}, true },
    };
}

// Positions are taken from the list passed in, not from the live workspace, so closing one tab
// doesn't shift the indexes of those still to be visited.
void run_tab_menu_entry(project::ProjectWorkspace& workspace, const QStringList& tabs,
    const QString& path, int value, const std::function<void(const QString&)>& reveal)
{
    const int index = int(tabs.indexOf(path));
    // The predicate names the tabs to keep; whatever it rejects is closed, from left to right.
    auto close_if = [&](auto keep) {
        for (int i = 0; i < tabs.size(); ++i) {
            if (!keep(i, tabs[i])) workspace.close(tabs[i]);
        }
    };
    switch (value) {
    case 0:
        workspace.close(path);
        break;
    case 1:
        close_if([&](int, const QString& p) { return p == path; });
        break;
    case 2:
        // With tabs a, b, c, d and path b, index is 1: a and b stay, c and d close. The menu
        // disables this entry for a path outside the list, so index is at least 0 when the call
        // comes from there.
        close_if([&](int i, const QString&) { return i <= index; });
        break;
    case 3:
        close_if([&](int i, const QString&) { return i >= index; });
        break;
    case 4:
        // Asked when the entry runs, so a file edited while the menu was open counts as dirty and
        // stays.
        close_if([&](int, const QString& p) { return workspace.is_dirty(p); });
        break;
    case 5:
        close_if([](int, const QString&) { return false; });
        break;
    case 7:
        QApplication::clipboard()->setText(path);
        break;
    case 8:
        QApplication::clipboard()->setText(project::base_name(path));
        break;
    case 9:
        if (reveal) reveal(path);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// EditorTab

EditorTab::EditorTab(project::ProjectWorkspace& workspace, const QString& path,
    std::function<void(const QString&, QPoint)> menu, QWidget* parent)
    : QWidget(parent)
    , m_workspace(&workspace)
    , m_path(path)
    , m_menu(std::move(menu))
{
    // Without tracking, move events arrive only while a button is down, and hovering over the
    // close button would go unnoticed.
    setMouseTracking(true);
    setFixedHeight(35);
    setToolTip(path);
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    // m_held is set before the menu callback runs, so the release that follows a long press is
    // already marked as spent.
    connect(m_hold, &QTimer::timeout, this, [this] {
        m_held = true;
        if (m_menu) m_menu(m_path, m_press_global);
    });
    m_close_tip = new QTimer(this);
    m_close_tip->setSingleShot(true);
    m_close_tip->setInterval(kCloseTipMs);
    // The rectangle handed to showText makes Qt hide the tip as soon as the pointer leaves the
    // close button.
    connect(m_close_tip, &QTimer::timeout, this, [this] {
        if (m_hover_close)
            QToolTip::showText(
                mapToGlobal(close_rect().bottomLeft()), t("关闭"), this, close_rect());
    });
}

bool EditorTab::event(QEvent* e)
{
    // Over the close button the tip comes from our own timer, on its own delay.
    if (e->type() == QEvent::ToolTip && m_hover_close) return true;
    return QWidget::event(e);
}

QSize EditorTab::sizeHint() const
{
    // Measured at weight 500, the weight of the current tab, so a tab keeps its width when it
    // becomes current. A name 70 wide gives 11 + 14 + 6 + 70 + 4 + 20 + 5 = 130.
    const QFontMetrics metrics(ui_font(12.5, 500));
    return { 11 + 14 + 6 + metrics.horizontalAdvance(project::base_name(m_path)) + 4 + 20 + 5, 35 };
}

QRect EditorTab::close_rect() const
{
    // Shared by painting, hovering and clicking, so the three agree. In a tab 130 by 35 the box
    // starts at x 105, y 7.
    return { width() - 5 - 20, (height() - 20) / 2, 20, 20 };
}

void EditorTab::paintEvent(QPaintEvent*)
{
    if (!m_workspace) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const IdeColors& c = IdeTheme::ide(this);
    const bool current = m_workspace->current() == m_path;
    QColor background = c.panel;
    if (current)
        background = c.bg;
    else if (m_hover)
        background = blend(c.panel, with_alpha(c.text, 0.03));
    p.fillRect(rect(), background);
    if (current) p.fillRect(QRectF(0, 0, width(), 1.5), c.accent);
    p.fillRect(QRect(width() - 1, 0, 1, height()), c.border);

    paint_file_icon(p, QPointF(11, (height() - 14) / 2.0), file_icon(m_path, false, c), 14);
    p.setFont(ui_font(12.5, current ? 500 : 400));
    p.setPen(current ? c.text : c.text_muted);
    // Uses the same parts as sizeHint: a tab 130 wide leaves 130 - 31 - 29 = 70 for the name. A
    // change to one sum needs the same change in the other.
    const QRect name(11 + 14 + 6, 0, width() - (11 + 14 + 6) - 4 - 20 - 5, height());
    p.drawText(name, Qt::AlignVCenter | Qt::AlignLeft, project::base_name(m_path));

    const QRect box = close_rect();
    if (m_hover_close) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box), 4, 4);
        p.fillPath(path, with_alpha(c.text, 0.10));
    }
    // An unsaved file shows a dot where the cross would be, until the pointer is on the button
    // itself. Other tabs show the cross only when current or hovered.
    if (m_workspace->is_dirty(m_path) && !m_hover_close) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.text_muted);
        p.drawEllipse(QRectF(box.center().x() - 3.5 + 0.5, box.center().y() - 3.5 + 0.5, 7, 7));
    } else if (current || m_hover || m_hover_close) {
        p.setPen(c.text_muted);
        p.setFont(icon_font(13));
        p.drawText(box, Qt::AlignCenter, icon_text(Icon::Close));
    }
}

void EditorTab::mousePressEvent(QMouseEvent* e)
{
    if (!m_workspace) return;
    // buttons() is the whole set held down, so this matches only when the middle button is pressed
    // alone.
    if (e->buttons() == Qt::MiddleButton) {
        m_workspace->close(m_path);
        return;
    }
    if (e->button() == Qt::RightButton && m_menu) m_menu(m_path, e->globalPosition().toPoint());
    if (e->button() == Qt::LeftButton) {
        m_held = false;
        // The global point is where a long press opens its menu; the local one is what
        // mouseMoveEvent measures movement from.
        m_press_global = e->globalPosition().toPoint();
        m_press_local = e->position().toPoint();
        m_hold->start();
    }
}

void EditorTab::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) m_hold->stop();
    // Read and cleared before the early return, so a long press swallows one release and no later
    // one.
    const bool held = std::exchange(m_held, false);
    // A release outside the tab cancels the click, which lets the user back out after pressing.
    if (!m_workspace || e->button() != Qt::LeftButton || held
        || !rect().contains(e->position().toPoint()))
        return;
    if (close_rect().contains(e->position().toPoint()))
        m_workspace->close(m_path);
    else
        m_workspace->open(m_path);
}

void EditorTab::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void EditorTab::leaveEvent(QEvent*)
{
    m_hover = false;
    m_hover_close = false;
    m_close_tip->stop();
    update();
}

void EditorTab::mouseMoveEvent(QMouseEvent* e)
{
    // Moving past the drag distance ends the long press. At a distance of 10, going 6 right and 4
    // down is enough, as the two are added.
    if (m_hold->isActive()
        && (e->position().toPoint() - m_press_local).manhattanLength()
            >= QApplication::startDragDistance())
        m_hold->stop();
    const bool over = close_rect().contains(e->position().toPoint());
    // Acts only when the pointer crosses the button's edge; restarting the timer on each move
    // inside it would keep putting the tip off.
    if (over != m_hover_close) {
        m_hover_close = over;
        if (over) {
            m_close_tip->start();
        } else {
            m_close_tip->stop();
            QToolTip::hideText();
        }
        update();
    }
}

// ---------------------------------------------------------------------------------------
// EditorArea

EditorArea::EditorArea(project::ProjectWorkspace& workspace, EditorControllers& controllers,
    std::function<void(const QString&)> reveal, QWidget* parent)
    : QWidget(parent)
    , m_workspace(&workspace)
    , m_controllers(&controllers)
    , m_reveal(std::move(reveal))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_tab_bar = new QWidget;
    m_tab_bar->setFixedHeight(36);
    auto* bar = new QVBoxLayout(m_tab_bar);
    // The bar's 36 less this one pixel leaves 35, the fixed height of a tab. The free row at the
    // bottom is where paintEvent draws the border.
    bar->setContentsMargins(0, 0, 0, 1);
    m_tab_scroll = new QScrollArea;
    m_tab_scroll->setFrameShape(QFrame::NoFrame);
    m_tab_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tab_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tab_scroll->setWidgetResizable(true);
    auto* strip = new QWidget;
    m_tab_row = new QHBoxLayout(strip);
    m_tab_row->setContentsMargins(0, 0, 0, 0);
    m_tab_row->setSpacing(0);
    // The stretch stays the last item for good: tabs are inserted before it, which keeps them
    // packed to the left.
    m_tab_row->addStretch(1);
    m_tab_scroll->setWidget(strip);
    // The bar's panel colour, painted by the area, shows beside the tabs: the scroll area
    // and the strip (which setWidget makes opaque) paint nothing of their own.
    m_tab_scroll->setAutoFillBackground(false);
    m_tab_scroll->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    bar->addWidget(m_tab_scroll);
    column->addWidget(m_tab_bar);

    m_banner = new ConflictBanner(workspace);
    column->addWidget(m_banner);

    m_body = new QStackedWidget;
    m_placeholder
        = new EmptyState(Icon::Code, t("没有打开的文件"), t("在左边的文件树里点一个文件"));
    m_binary = new QLabel(t("二进制文件，不能在这里编辑"));
    m_binary->setAlignment(Qt::AlignCenter);
    m_image_page = new QWidget;
    auto* image_column = new QVBoxLayout(m_image_page);
    auto* image_scroll = new QScrollArea;
    image_scroll->setFrameShape(QFrame::NoFrame);
    image_scroll->setAlignment(Qt::AlignCenter);
    m_image = new QLabel;
    m_image->setAlignment(Qt::AlignCenter);
    image_scroll->setWidget(m_image);
    image_scroll->setWidgetResizable(true);
    m_caption = new QLabel;
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setFont(ui_font(12));
    image_column->addWidget(image_scroll, 1);
    image_column->addSpacing(10);
    image_column->addWidget(m_caption);
    m_editors = new QStackedWidget;
    m_nothing = new QWidget;
    // A stacked widget shows the first page added to it, so the placeholder comes first. The casts
    // give the list one pointer type.
    for (QWidget* page : { m_placeholder, static_cast<QWidget*>(m_binary), m_image_page,
             static_cast<QWidget*>(m_editors), m_nothing })
        m_body->addWidget(page);
    column->addWidget(m_body, 1);
    // Resizes of the body are watched here because they can switch it between an editor and the
    // empty page.
    m_body->installEventFilter(this);
    // The body may shrink below what its pages would like; under the editing size it shows
    // nothing.
    m_body->setMinimumSize(1, 1);

    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    // The shortcut fires only while the focus is in this area or one of its children.
    close->setContext(Qt::WidgetWithChildrenShortcut);
    connect(close, &QShortcut::activated, this, [this] {
        if (m_workspace && m_workspace->current()) m_workspace->close(*m_workspace->current());
    });

    connect(&workspace, &project::ProjectWorkspace::changed, this, [this] { rebuild(); });
    // The signal reports later changes only, so the files already open are picked up by hand.
    rebuild();
}

// Done here and not left to QWidget's own child cleanup, which runs only after this class's
// members are gone.
EditorArea::~EditorArea()
{
    // The views give their editors back to the controllers as they go.
    for (CodeEditorView* view : std::as_const(m_views))
        delete view;
    m_views.clear();
}

void EditorArea::rebuild()
{
    if (!m_workspace || !m_controllers) return;
    // Comes before the rest because show_body asks the controllers for the documents behind its
    // views.
    m_controllers->sync();
    rebuild_tabs();
    m_banner->set_path(m_workspace->current().value_or(QString()));
    show_body();
}

void EditorArea::rebuild_tabs()
{
    const QStringList tabs = m_workspace->tabs();
    // The widgets are remade only when the list or its order differs. Otherwise they are just
    // repainted, which keeps their hover and press state and still updates the dirty dots and the
    // current mark.
    if (tabs != m_tab_paths) {
        m_tab_paths = tabs;
        // Stops at one to spare the trailing stretch. takeAt hands over the layout item but
        // doesn't delete its widget, so both are deleted.
        while (m_tab_row->count() > 1) {
            QLayoutItem* item = m_tab_row->takeAt(0);
            delete item->widget();
            delete item;
        }
        int i = 0;
        for (const QString& path : tabs) {
            auto* tab = new EditorTab(*m_workspace, path,
                [this](const QString& p, QPoint global) { open_tab_menu(p, global); });
            m_tab_row->insertWidget(i++, tab);
        }
    }
    for (EditorTab* tab : this->tabs())
        tab->update();
}

QList<EditorTab*> EditorArea::tabs() const
{
    return m_tab_scroll->widget()->findChildren<EditorTab*>();
}

bool EditorArea::body_too_small() const
{
    return m_body->width() < 120 || m_body->height() < 40;
}

void EditorArea::show_body()
{
    const std::optional<QString> current = m_workspace->current();
    // The end iterator stands both for no current file and for a current path the workspace
    // doesn't hold, so one test covers the two.
    auto it = current ? m_workspace->files().find(*current) : m_workspace->files().end();
    if (it == m_workspace->files().end()) {
        m_body->setCurrentWidget(m_placeholder);
        return;
    }
    const QString& path = *current;
    if (!it->second.text) {
        // An .svg without text gets the binary note and isn't passed to the image decoder.
        if (!project::is_image_path(path) || path.endsWith(QLatin1String(".svg"))) {
            set_text_color(*m_binary, IdeTheme::ide(this).text_muted);
            m_body->setCurrentWidget(m_binary);
        } else {
            show_image(path);
        }
        return;
    }
    // Runs before the size test, so the order of use stays right even while the body is too small
    // for an editor. m_kept survives that state, and the views are rebuilt from it later.
    activate(path);
    if (body_too_small()) {
        // Too small to edit in: no editor exists until the body grows.
        for (CodeEditorView* view : std::as_const(m_views))
            delete view;
        m_views.clear();
        m_body->setCurrentWidget(m_nothing);
        return;
    }
    CodeEditorView* shown = nullptr;
    // Makes a view for every kept path, not just the current one. shown stays null if activate
    // dropped the path because it isn't among the tabs, and then the body keeps its page.
    for (const QString& kept : std::as_const(m_kept)) {
        CodeEditorView* v = view(kept);
        if (kept == path) shown = v;
    }
    if (shown) {
        m_editors->setCurrentWidget(shown);
        m_body->setCurrentWidget(m_editors);
    }
}

void EditorArea::activate(const QString& path)
{
    const QString previous = m_last_path;
    m_last_path = path;
    // A counter instead of a time: each activation gets a higher number, so two files can't tie.
    // The current path has the highest and is never the one evicted below.
    m_last_use[path] = ++m_use_clock;
    if (!m_kept.contains(path)) m_kept.append(path);
    m_kept.removeIf([this](const QString& p) {
        return !m_workspace->tabs().contains(p) || !is_text(*m_workspace, p);
    });
    // With a, b, c, d, e last used at 1 to 5, opening f at 6 makes six entries, and a is dropped.
    while (m_kept.size() > kKeptViews) {
        // The least recently used goes; ties go to the one nearest the front.
        qsizetype oldest = 0;
        for (qsizetype i = 1; i < m_kept.size(); ++i) {
            if (m_last_use.value(m_kept[i]) < m_last_use.value(m_kept[oldest])) oldest = i;
        }
        m_kept.removeAt(oldest);
    }
    bool had_focus = false;
    // Focus is read before any view is hidden below, since hiding the editor would take it away.
    if (!previous.isEmpty() && previous != path) {
        if (CodeEditorView* v = m_views.value(previous))
            had_focus = v->editor() && v->editor()->hasFocus();
    }
    // keys() returns a copy, so entries can be removed while looping. The same holds for the loop
    // over m_views.
    for (const QString& p : m_last_use.keys()) {
        if (!m_kept.contains(p)) m_last_use.remove(p);
    }
    for (const QString& p : m_views.keys()) {
        if (!m_kept.contains(p)) {
            // A dropped view goes after this frame; until then it merely stays hidden.
            CodeEditorView* gone = m_views.take(p);
            gone->hide();
            gone->deleteLater();
        }
    }
    // The keyboard follows a switch made while typing in the editor.
    if (had_focus) {
        // Put off to the next turn of the event loop because show_body makes and shows the new
        // view only after this method returns. The view is looked up by path then, as it may have
        // been replaced or removed.
        QPointer<EditorArea> self(this);
        QTimer::singleShot(0, this, [self, path] {
            if (!self) return;
            if (CodeEditorView* v = self->m_views.value(path); v && v->editor())
                v->editor()->setFocus(Qt::OtherFocusReason);
        });
    }
}

CodeEditorView* EditorArea::view(const QString& path)
{
    EditorDoc& doc = m_controllers->of(path);
    // A view is reused only while the controllers still give the same document object for its
    // path. Otherwise it is bound to an old one, and is deleted before its successor is made.
    if (CodeEditorView* existing = m_views.value(path); existing && existing->doc() == &doc)
        return existing;
    if (CodeEditorView* stale = m_views.take(path)) delete stale;
    auto* made = new CodeEditorView(path, *m_controllers);
    m_editors->addWidget(made);
    m_views.insert(path, made);
    return made;
}

CodeEditorView* EditorArea::view_of(const QString& path) const
{
    return m_views.value(path);
}

CodeEditorView* EditorArea::current_view() const
{
    // m_editors keeps a current widget even while another page is shown, so the page is tested
    // first.
    if (m_body->currentWidget() != m_editors) return nullptr;
    return qobject_cast<CodeEditorView*>(m_editors->currentWidget());
}

QString EditorArea::body_kind() const
{
    QWidget* page = m_body->currentWidget();
    if (page == m_placeholder) return QStringLiteral("placeholder");
    if (page == m_binary) return QStringLiteral("binary");
    // The label has no pixmap while a decode is still running either, so "broken-image" is also
    // the answer during that time.
    if (page == m_image_page)
        return m_image->pixmap().isNull() ? QStringLiteral("broken-image")
                                          : QStringLiteral("image");
    if (page == m_editors) return QStringLiteral("editor");
    return QStringLiteral("none");
}

QString EditorArea::image_caption() const
{
    return m_caption->text();
}

void EditorArea::show_image(const QString& path)
{
    m_body->setCurrentWidget(m_image_page);
    // at() throws on a missing path; show_body has already found the file when it calls this.
    const project::FileData& file = m_workspace->files().at(path);
    m_caption->setText(project::base_name(path) + QStringLiteral(" · ")
        + QString::number(double(file.size()) / 1024.0, 'f', 1) + QStringLiteral(" KB"));
    set_text_color(*m_caption, IdeTheme::ide(this).text_muted);
    const qint64 rev = m_workspace->revision(path);
    // Same file at the same revision: the picture shown or being decoded still holds, so rebuilds
    // don't decode it again.
    if (path == m_image_path && rev == m_image_rev) return;
    m_image_path = path;
    m_image_rev = rev;
    m_image->clear();
    m_image->setText(QString());
    // Decoded off the UI thread, with a cap on what a picture may allocate.
    const QByteArray bytes = file.bytes.value_or(QByteArray());
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so a decode that ends at once isn't missed.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, path, rev] {
        watcher->deleteLater();
        // Drops late results. If the user moves from picture a to b before a is decoded, a no
        // longer matches and can't replace b.
        if (path != m_image_path || rev != m_image_rev) return;
        QImage const image = watcher->result();
        if (image.isNull()) {
            m_image->setText(t("图片解不开"));
            set_text_color(*m_image, IdeTheme::ide(this).text_muted);
        } else {
            m_image->setPixmap(QPixmap::fromImage(image));
        }
    });
    // The worker captures the bytes alone and touches no widget. Turning the image into a pixmap
    // is left to the finished handler on the UI thread.
    watcher->setFuture(QtConcurrent::run([bytes] {
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(kImageAllocationMb);
        return reader.read();
    }));
}

QMenu* EditorArea::open_tab_menu(const QString& path, QPoint global)
{
    if (!m_workspace) return nullptr;
    // Taken once and captured by the handler, so the chosen entry works on the same list its
    // enabled state was based on.
    const QStringList tabs = m_workspace->tabs();
    auto* menu = new QMenu(this);
    // The menu deletes itself when it closes, so the returned pointer is good only until then.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(200);
    menu->setFont(ui_font(13));
    for (const TabMenuEntry& entry : tab_menu_entries(*m_workspace, path)) {
        if (entry.value == 6) {
            menu->addSeparator();
            continue;
        }
        // Text after a tab character is drawn in the menu's shortcut column. It is a label and
        // binds no key.
        QAction* action
            = menu->addAction(entry.keys.isEmpty() ? entry.text : entry.text + u'\t' + entry.keys);
        action->setData(entry.value);
        action->setEnabled(entry.enabled);
    }
    connect(menu, &QMenu::triggered, this, [this, tabs, path](QAction* action) {
        if (m_workspace)
            run_tab_menu_entry(*m_workspace, tabs, path, action->data().toInt(), m_reveal);
    });
    menu->popup(global);
    return menu;
}

bool EditorArea::eventFilter(QObject* watched, QEvent* e)
{
    // Crossing the smallest editing size either way changes what the body holds.
    if (watched == m_body && e->type() == QEvent::Resize && m_workspace) {
        const bool small = body_too_small();
        const bool text = m_workspace->current() && is_text(*m_workspace, *m_workspace->current());
        // True only when the size and the page disagree, such as a width going from 130 to 110
        // with an editor shown. Other resizes leave the views alone.
        if (text && small != (m_body->currentWidget() == m_nothing)) show_body();
    }
    return QWidget::eventFilter(watched, e);
}

void EditorArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const IdeColors& c = IdeTheme::ide(this);
    p.fillRect(rect(), c.bg);
    p.fillRect(m_tab_bar->geometry(), c.panel);
    const QRect line = m_tab_bar->geometry();
    // Falls on the one-pixel bottom margin of the bar, which the tabs don't cover.
    p.fillRect(QRect(line.left(), line.bottom(), line.width(), 1), c.border);
}

} // namespace zrv::ui::workbench
