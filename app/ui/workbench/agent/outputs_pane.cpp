/*
 * Builds a pane that lists a project's files in groups and previews one of them, and draws the
 * zoomable image widget that the preview uses. Workspace and agent signals start a zero-delay
 * timer whose timeout calls rebuild(), while select() and showEvent() call it directly. rebuild()
 * discards the old content widget and makes a new one from lists() and previewed(), so what
 * outlives a redraw is the chosen path and not a row or a preview. Opening a file outside the
 * editor goes through local_path(), which pushes the project to its local folder before naming the
 * file there. ZoomImage keeps a zoom factor and an offset, and derives the drawn rectangle from
 * them and its current size.
 */
#include "app/ui/workbench/agent/outputs_pane.h"

#include "app/core/agent/agent.h"
#include "app/core/agent/local_mirror.h"
#include "app/core/agent/table_text.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/term_places.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dates.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/hover.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/agent/markdown_view.h"
#include "app/ui/workbench/preview/json_or_text.h"
#include "app/ui/workbench/terminal/project_terminals.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zrv::ui::workbench {

namespace {

using app::t;

const QColor kTeal(0x0E8F8F);

// Gives the lower-case text after the last dot of the file name, so "a/b.tar.GZ" yields "gz". A
// name without a dot yields the whole name, so "src/Makefile" gives "makefile", and a dot in a
// folder name has no effect.
QString ext_of(const QString& path)
{
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

// A dot at the start of any segment hides the file, so "a/.cache/b.txt" is left out because of its
// folder. The suffix test also catches names such as "x.gitkeep", which no segment test would.
bool left_out(const QString& path)
{
    if (path.endsWith(QLatin1String(".gitkeep"))) return true;
    for (const QString& segment : path.split(u'/'))
        if (segment.startsWith(u'.')) return true;
    return false;
}

// The sets hold lower-case extensions and rely on ext_of() for the case. Having an image icon here
// doesn't mean that preview_of() draws a picture: "svg" is in this set but not in the one used
// there.
Icon kind_icon(const QString& path)
{
    static const QSet<QString> docs { "md", "txt", "doc", "docx", "pdf" };
    static const QSet<QString> images { "png", "jpg", "jpeg", "gif", "webp", "svg" };
    static const QSet<QString> tables { "csv", "xlsx", "xls" };
    const QString ext = ext_of(path);
    if (docs.contains(ext)) return Icon::Edit;
    if (images.contains(ext)) return Icon::Light;
    if (tables.contains(ext)) return Icon::Menu;
    if (ext == QLatin1String("ppt") || ext == QLatin1String("pptx")) return Icon::Play;
    if (ext == QLatin1String("json")) return Icon::Code;
    return Icon::Inbox;
}

// The label has no parent yet; the layout it is added to gives it one. The colour is set through
// the palette, so a caller can still change the font, as the icon labels do by replacing it with
// the icon font.
QLabel* text(const QString& s, double size, QColor color, int weight = 400)
{
    auto* l = new QLabel(s);
    l->setFont(ui_font(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// One file of the list.
class FileRow final : public Hover {
public:
    // The row copies what it needs from the file, so it holds no reference into the workspace and
    // its size text stays as it was until the next rebuild().
    FileRow(const QString& path, qint64 size, bool selected)
        : m_selected(selected)
    {
        setObjectName(QStringLiteral("outputs-row"));
        setProperty("path", path);
        const IdeColors& c = IdeTheme::ide(this);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 3, 10, 3);
        row->setSpacing(8);
        auto* icon = text(icon_text(kind_icon(path)), 14, c.text_muted);
        icon->setFont(icon_font(14));
        row->addWidget(icon);
        auto* name = text(path.section(u'/', -1), 12.5, c.text);
        name->setObjectName(QStringLiteral("outputs-row-name"));
        // An ignored width hint keeps a long name from widening the list. Name and folder have the
        // same stretch, so they share what the icon and the size leave over.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name, 1);
        // A file at the project root gets no folder label. For "output/a/b.md" the name is "b.md"
        // and the folder is "output/a".
        if (path.contains(u'/')) {
            auto* folder = text(path.section(u'/', 0, -2), 11, c.text_muted);
            folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(folder, 1);
        }
        row->addWidget(text(OutputsPane::size_text(size), 11, c.text_muted));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        // Selection wins over hover, and a row with neither paints nothing, so the background
        // behind it shows through.
        if (!m_selected && !hovered()) return;
        QPainter p(this);
        p.fillRect(rect(), m_selected ? c.selection : c.hover);
    }

private:
    // Fixed for the row's life: a new choice reaches the list as new rows made by rebuild(), not
    // as a change to this flag.
    bool m_selected;
};

QWidget* group_title(const QString& title)
{
    auto* l = text(title, 11, IdeColors::dark().text_muted, 600);
    l->setObjectName(QStringLiteral("outputs-group"));
    l->setContentsMargins(10, 8, 10, 2);
    return l;
}

} // namespace

OutputsPane::OutputsPane(
    project::ProjectWorkspace& workspace, agent::Agent* agent, Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_workspace(&workspace)
    , m_agent(agent)
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("outputs-pane"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_soon.setSingleShot(true);
    // With a zero interval and a single shot, several signals in one turn of the event loop
    // restart the same timer and end in one rebuild(). A signal that arrives while the pane is
    // hidden leads to a call that just marks it stale.
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, &OutputsPane::rebuild);
    connect(&workspace, &project::ProjectWorkspace::changed, &m_soon, qOverload<>(&QTimer::start));
    // The agent may be null; the pane then follows the workspace alone and lists() leaves its
    // first group empty.
    if (agent) connect(agent, &agent::Agent::changed, &m_soon, qOverload<>(&QTimer::start));
    // Every project builds the pane, and only a general project's agent layout shows it: a
    // list of a large project's files is hundreds of labels, drawn when it is first seen.
}

// Qt already counts the widget as visible when this event arrives, so the visibility check in
// rebuild() passes. If nothing changed while the pane was hidden, the old content is kept.
void OutputsPane::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_stale) rebuild();
}

// Puts a file in at most one group. The chat's files are collected first because the later loop
// skips those already in that group, even when they lie under "output/".
OutputLists OutputsPane::lists() const
{
    OutputLists out;
    if (!m_workspace) return out;
    const project::FileMap& files = m_workspace->files();
    if (m_agent) {
        const auto& history = m_agent->history();
        // The history is walked from its newest entry back, and a path keeps the place of its
        // first sighting. With entries [a, b] and then [c, a], the result is c, a, b: the newest
        // entry gives c and a, and the older one adds just b.
        for (auto it = history.rbegin(); it != history.rend(); ++it)
            for (const agent::Row& record : (*it)->files) {
                // The path is the last field of a record. An empty record is turned into an empty
                // path first, because back() needs at least one field.
                const QString path = record.isEmpty() ? QString() : record.back();
                // The chat can name files that have since been deleted or renamed; the lookup in
                // the workspace drops them, so later code can find each listed path in the file
                // map.
                if (files.count(path) && !out.mine.contains(path) && !left_out(path))
                    out.mine << path;
            }
    }
    for (const auto& entry : files) {
        const QString& path = entry.first;
        if (out.mine.contains(path) || left_out(path)) continue;
        (path.startsWith(QLatin1String("output/")) ? out.output : out.others) << path;
    }
    // These two groups are sorted by path, upper-case letters before lower-case ones. The chat's
    // group is not sorted, since its order tells how recent a file is.
    out.output.sort();
    out.others.sort();
    return out;
}

// The order of the tests is the order of preference. Files of the third group are previewed only
// when chosen, so a project that has nothing else starts without a preview.
std::optional<QString> OutputsPane::previewed() const
{
    if (!m_workspace) return std::nullopt;
    // A choice whose file is gone is passed over, not cleared, so it takes effect again if a file
    // with that path comes back.
    if (m_selected && m_workspace->files().count(*m_selected)) return m_selected;
    const OutputLists l = lists();
    if (!l.mine.isEmpty()) return l.mine.front();
    if (!l.output.isEmpty()) return l.output.front();
    return std::nullopt;
}

// The path is stored unchecked, as previewed() ignores one that isn't in the workspace. A row's
// tap handler ends up here, so the redraw replaces the very row that is handling the click.
void OutputsPane::select(const QString& path)
{
    m_selected = path;
    rebuild();
}

// Units step at powers of 1024, with one decimal above bytes: 1023 gives "1023 B" and 1536 gives
// "1.5 KB". The unit is picked before rounding, so 1048575 gives "1024.0 KB" and not "1.0 MB".
QString OutputsPane::size_text(qint64 b)
{
    if (b < 1024) return QString::number(b) + QStringLiteral(" B");
    if (b < 1'048'576) return QString::number(b / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(b / 1'048'576.0, 'f', 1) + QStringLiteral(" MB");
}

// Each step can end the attempt with no path, and callers treat these cases alike. The path check
// comes first, before anything is written and before the path is joined to a directory. This call
// does real work, as it pushes the project's files out each time.
std::optional<QString> OutputsPane::local_path(const QString& path) const
{
    if (!m_workspace || !project::is_safe_path(path)) return std::nullopt;
    // Local tools off: no local folder to open from.
    if (!agent::mirror_path(m_workspace->project().id(), m_workspace->project().name()))
        return std::nullopt;
    ProjectTerminals* terminals = ProjectTerminals::of(m_workspace);
    if (!terminals) return std::nullopt;
    // The push comes before the path is handed out, so a failed push gives no path instead of one
    // whose file may be missing or old.
    if (terminals->term_mirror().push_down().is_error()) return std::nullopt;
    const QString dir = terminals->term_mirror().dir();
    if (dir.isEmpty()) return std::nullopt;
    return dir + u'/' + path;
}

// Without a local copy the call ends silently. Visibility is tested after local_path(), so a call
// on a hidden pane still pushes the files but opens nothing.
void OutputsPane::open_local(const QString& path, bool reveal)
{
    const std::optional<QString> local = local_path(path);
    if (!local || !isVisible()) return;
    // Something the desktop would run rather than show is shown in its folder instead.
    const QFileInfo info(*local);
    // The switch to revealing is made before either way of launching, so the launch hook receives
    // the changed flag too. A script with its executable bit set is therefore shown in its folder
    // even when the caller asked to open it.
    if (!reveal
        && (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0
            || info.isExecutable()))
        reveal = true;
    // A hook that is set replaces the desktop calls below completely.
    if (m_deps.launch) return m_deps.launch(*local, reveal);
    if (reveal)
        reveal_file(*local);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(*local));
}

void OutputsPane::rebuild()
{
    // A direct call covers whatever change was waiting on the timer, so the pending run is
    // dropped.
    m_soon.stop();
    // Marked stale before the visibility test: a hidden pane returns with the flag still set, and
    // showEvent() then draws it.
    m_stale = true;
    if (!isVisible()) return;
    m_stale = false;
    // The old content leaves the pane at once and is freed once the event that may be
    // running in it has returned.
    if (m_content) {
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const IdeColors& c = IdeTheme::ide(this);
    const OutputLists l = lists();

    // Header.
    auto* header = new QWidget;
    header->setFixedHeight(40);
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(12, 0, 6, 0);
    auto* mark = text(icon_text(Icon::Folder), 16, kTeal);
    mark->setFont(icon_font(16));
    head->addWidget(mark);
    head->addWidget(text(t("产物"), 13, c.text, 600));
    // Counts the files in full, including those beyond the row limit of the last group: with 350
    // other files the header counts 350 while that group shows 200 rows.
    const qsizetype total = l.mine.size() + l.output.size() + l.others.size();
    auto* count = text(t("{n} 个文件", { { "n", QString::number(total) } }), 11.5, c.text_muted);
    count->setObjectName(QStringLiteral("outputs-count"));
    head->addWidget(count);
    head->addStretch(1);
    auto* close = new IconBtn(Icon::Close, t("收起"));
    close->set_tap([this] {
        if (m_deps.close) m_deps.close();
    });
    head->addWidget(close);
    column->addWidget(header);

    // The list.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("outputs-list"));
    // The list keeps a fixed height and scrolls inside it; the rest of the pane's height goes to
    // the preview.
    scroll->setFixedHeight(210);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const std::optional<QString> shown = previewed();
    const project::FileMap& files = m_workspace->files();
    // An empty group adds neither title nor rows. The paths come from lists(), which takes them
    // from the same file map, so the lookup by path finds each one.
    auto add_rows = [&](const QString& title, const QStringList& paths, int max) {
        if (paths.isEmpty()) return;
        rows->addWidget(group_title(title));
        for (const QString& path : paths.mid(0, max)) {
            // Comparing the optional with a path is false when nothing is previewed, so no row is
            // then marked.
            auto* row = new FileRow(path, files.at(path).size(), shown == path);
            // The handlers hold a guarded pointer and their own copy of the path, because the old
            // rows live on for a while after rebuild() has detached them, and the pane itself may
            // be gone by then.
            QPointer<OutputsPane> self(this);
            row->set_on_tap([self, path] {
                if (self) self->select(path);
            });
            row->set_on_double_tap([self, path] {
                if (self && self->m_deps.open_in_ide) self->m_deps.open_in_ide(path);
            });
            rows->addWidget(row);
        }
    };
    add_rows(t("这条对话里 AI 写的"), l.mine, static_cast<int>(l.mine.size()));
    add_rows(QStringLiteral("output/"), l.output, static_cast<int>(l.output.size()));
    // Only this group is cut, to kMaxOthers rows, since each row costs several labels. The cut
    // comes after sorting, so the first paths in order are the ones kept.
    add_rows(t("其他文件"), l.others, kMaxOthers);
    if (total == 0) {
        // clang-format off
        auto* empty = text(t("还没有文件。跟 AI 说要做什么：写报告、分析表格、做 PPT、采集网页…做出来的东西会出现在这里"),
            12, c.text_muted);
        // clang-format on
        empty->setWordWrap(true);
        empty->setContentsMargins(12, 12, 12, 12);
        rows->addWidget(empty);
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading over the list.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll);
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(c.border.name()));
    column->addWidget(divider);
    if (shown)
        column->addWidget(preview_of(*shown), 1);
    else
        column->addStretch(1);
    m_column->addWidget(m_content);
}

// Builds the preview for a path that must be in the workspace, which rebuild() ensures by passing
// the result of previewed(). A file with text gets a viewer chosen by its extension; one without
// is tried as an image and otherwise gets a panel with its name, size and an open button.
QWidget* OutputsPane::preview_of(const QString& path)
{
    const IdeColors& c = IdeTheme::ide(this);
    const project::FileData& file = m_workspace->files().at(path);
    const QString ext = ext_of(path);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("outputs-preview"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 4, 6, 4);
    const MonoStyle mono = mono_style(this, 11.5, c.text_muted);
    auto* full = new QLabel(path);
    full->setFont(mono.font);
    // Lets a long path be cut off instead of forcing the whole pane wider.
    full->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(full, 1);
    QPointer<OutputsPane> self(this);
    // The editor button is offered just for files held as text; the two desktop buttons are there
    // for every file.
    if (file.text) {
        auto* edit = new IconBtn(Icon::Edit, t("在编辑器里打开"));
        edit->set_tap([self, path] {
            if (self && self->m_deps.open_in_ide) self->m_deps.open_in_ide(path);
        });
        bar->addWidget(edit);
    }
    auto* open = new IconBtn(Icon::OpenInNew, t("用默认应用打开"));
    open->setObjectName(QStringLiteral("outputs-open"));
    open->set_tap([self, path] {
        if (self) self->open_local(path);
    });
    bar->addWidget(open);
    auto* reveal = new IconBtn(Icon::FolderOpen, t("在文件管理器中显示"));
    reveal->setObjectName(QStringLiteral("outputs-reveal"));
    reveal->set_tap([self, path] {
        if (self) self->open_local(path, true);
    });
    bar->addWidget(reveal);
    column->addLayout(bar);

    QWidget* body = nullptr;
    if (file.text) {
        const QString& content = *file.text;
        if (ext == QLatin1String("md")) {
            auto* md = new MarkdownView(content);
            md->setContentsMargins(14, 10, 14, 10);
            md->setObjectName(QStringLiteral("outputs-markdown"));
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(md);
            body = scroll;
        } else if (ext == QLatin1String("json")) {
            body = new preview::JsonOrText(content, QString());
        } else if (ext == QLatin1String("csv") || ext == QLatin1String("tsv")) {
            const auto table_rows_
                = agent::table_rows(content, ext == QLatin1String("csv") ? u',' : u'\t');
            // The header labels and the row count below both need a first row, so a text without
            // rows shows an empty area.
            if (table_rows_.empty()) {
                body = new QWidget;
            } else {
                // The first parsed row becomes the header and sets the number of columns. Four
                // parsed rows thus make a table of three, and parsed row r fills table row r - 1.
                // A row shorter than the header leaves its last cells without items.
                auto* table = new QTableWidget(static_cast<int>(table_rows_.size()) - 1,
                    static_cast<int>(table_rows_.front().size()));
                table->setObjectName(QStringLiteral("outputs-table"));
                table->setHorizontalHeaderLabels(table_rows_.front());
                table->verticalHeader()->hide();
                table->setEditTriggers(QAbstractItemView::NoEditTriggers);
                QFont cell = ui_font(12);
                table->setFont(cell);
                for (size_t r = 1; r < table_rows_.size(); ++r)
                    for (qsizetype col = 0; col < table_rows_[r].size(); ++col)
                        table->setItem(static_cast<int>(r - 1), static_cast<int>(col),
                            new QTableWidgetItem(table_rows_[r][col]));
                body = table;
            }
        } else {
            auto* plain = new QLabel(content);
            plain->setFont(mono_style(this, 12, c.text).font);
            plain->setWordWrap(true);
            // Keeps markup in a file visible as typed; by default a label guesses the format and
            // could render HTML-like content.
            plain->setTextFormat(Qt::PlainText);
            plain->setTextInteractionFlags(Qt::TextSelectableByMouse);
            plain->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            plain->setContentsMargins(12, 8, 12, 8);
            plain->setObjectName(QStringLiteral("outputs-text"));
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(plain);
            body = scroll;
        }
    } else {
        // Narrower than the image set of kind_icon(): an "svg" file held as bytes goes to the
        // panel below, and one held as text was already shown as text above.
        static const QSet<QString> images { "png", "jpg", "jpeg", "gif", "webp" };
        const QImage image
            = images.contains(ext) && file.bytes ? QImage::fromData(*file.bytes) : QImage();
        // The image is null for another extension, for missing bytes and for data that can't be
        // decoded, so a damaged picture also ends in the panel below.
        if (!image.isNull()) {
            auto* picture = new ZoomImage(image);
            picture->setObjectName(QStringLiteral("outputs-image"));
            body = picture;
        } else {
            auto* other = new QWidget;
            auto* centre = new QVBoxLayout(other);
            centre->addStretch(1);
            auto* big = text(icon_text(kind_icon(path)), 40, c.text_muted);
            big->setFont(icon_font(40));
            big->setAlignment(Qt::AlignCenter);
            centre->addWidget(big);
            auto* about
                = text(path.section(u'/', -1) + QStringLiteral(" · ") + size_text(file.size()),
                    12.5, c.text_muted);
            about->setAlignment(Qt::AlignCenter);
            about->setObjectName(QStringLiteral("outputs-binary"));
            centre->addWidget(about);
            auto* launch = new Btn(t("用默认应用打开"));
            launch->set_tap([self, path] {
                if (self) self->open_local(path);
            });
            centre->addWidget(launch, 0, Qt::AlignCenter);
            centre->addStretch(1);
            body = other;
        }
    }
    column->addWidget(body, 1);
    return box;
}

ZoomImage::ZoomImage(QImage image, QWidget* parent)
    : QWidget(parent)
    , m_image(std::move(image))
{
    // The minimum keeps the area from collapsing to nothing; beyond that the widget takes the
    // space it is given, and fit_scale() adapts the image to it.
    setMinimumSize(80, 80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The smaller of the two side ratios keeps the whole image visible: 800x400 in an area of 400x300
// gives min(1, 0.5, 0.75) = 0.5, while 100x50 stays at 1. The early return avoids dividing by the
// zero size of a null image.
double ZoomImage::fit_scale() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0) return 1.0;
    // Fitted inside the area, never blown up past the image's own size.
    return std::min(
        { 1.0, double(width()) / m_image.width(), double(height()) / m_image.height() });
}

// The one place that turns zoom and offset into a position. With 800x400 in 400x300 at zoom 2 and
// no offset, the scale is 0.5 * 2 = 1, the centre is (200, 150) and the image starts at (-200,
// -50).
QRectF ZoomImage::image_rect() const
{
    const double scale = fit_scale() * m_zoom;
    const QSizeF size(m_image.width() * scale, m_image.height() * scale);
    const QPointF centre = QRectF(rect()).center() + m_offset;
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

void ZoomImage::clamp_offset()
{
    // Zoomed in, the image may move until its edge meets the area's; an image smaller than
    // the area stays centred along that side.
    const double scale = fit_scale() * m_zoom;
    // Half of what sticks out is how far the centre may move each way. At a drawn size of 800x400
    // in 400x300 that is 200 sideways and 50 up or down. The floor of zero also keeps the lower
    // bound of the clamp from exceeding the upper one.
    const double spare_x = std::max(0.0, (m_image.width() * scale - width()) / 2);
    const double spare_y = std::max(0.0, (m_image.height() * scale - height()) / 2);
    m_offset.setX(std::clamp(m_offset.x(), -spare_x, spare_x));
    m_offset.setY(std::clamp(m_offset.y(), -spare_y, spare_y));
}

void ZoomImage::zoom_by(double factor, QPointF anchor)
{
    // The clamp lands on exactly 1.0 at the low end, which the comparison in mouseMoveEvent()
    // relies on.
    const double next = std::clamp(m_zoom * factor, 1.0, kMaxZoom);
    if (next == m_zoom) return;
    // The image point under the anchor stays under it.
    const QPointF centre = QRectF(rect()).center() + m_offset;
    const double ratio = next / m_zoom;
    // Scales the distance from anchor to centre by the same ratio as the image. With the centre at
    // x = 200, the anchor at 300 and a ratio of 2, the new centre is 300 + (200 - 300) * 2 = 100,
    // so the offset is -100.
    m_offset = anchor + (centre - anchor) * ratio - QRectF(rect()).center();
    m_zoom = next;
    // Has to follow the new zoom, since the limits depend on it. Near an edge the clamp wins, and
    // the point under the anchor may then shift.
    clamp_offset();
    update();
}

void ZoomImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(image_rect(), m_image);
}

void ZoomImage::wheelEvent(QWheelEvent* e)
{
    const int steps = e->angleDelta().y();
    // A purely sideways scroll is left to the parent widget.
    if (steps == 0) return e->ignore();
    // One wheel notch is 120, a factor of 1.2; a notch back divides by the same amount. Finer
    // devices send smaller deltas and get a matching fraction of the step, so 30 gives about
    // 1.047.
    zoom_by(std::pow(1.2, steps / 120.0), e->position());
    e->accept();
}

void ZoomImage::mousePressEvent(QMouseEvent* e)
{
    m_drag_from = e->position();
}

void ZoomImage::mouseMoveEvent(QMouseEvent* e)
{
    // A fitted image has no room to move, so dragging does nothing until it is zoomed.
    if (!(e->buttons() & Qt::LeftButton) || m_zoom == 1.0) return;
    m_offset += e->position() - m_drag_from;
    // The start point moves along with each event, so each one adds just its own distance. Once
    // the image is stopped at an edge, dragging back moves it at once.
    m_drag_from = e->position();
    clamp_offset();
    update();
}

void ZoomImage::mouseDoubleClickEvent(QMouseEvent*)
{
    m_zoom = 1.0;
    m_offset = {};
    update();
}

// The fit scale changes with the area, and with it the allowed offset. The zoom factor is kept, so
// a fitted image stays fitted at the new size.
void ZoomImage::resizeEvent(QResizeEvent*)
{
    clamp_offset();
}

} // namespace zrv::ui::workbench
