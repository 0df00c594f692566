#include "app/ui/workbench/file_tree.h"

#include "app/core/project/new_page.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/hover.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace zrv::ui::workbench {

using app::t;
using project::TreeNode;

namespace {

const QString kBadPath = QStringLiteral("路径不对：用 / 分隔目录，不能有 .. 或空的一段");

struct IconRow {
    QStringList exts;
    char16_t glyph;
    const char* letters;
    const char* dark;
    const char* light;
};

// Extensions in the order they are tried; a null colour stands for the muted colour.
const std::vector<IconRow>& icon_rows()
{
    static const std::vector<IconRow> rows {
        { { "js", "wxs", "mjs", "cjs", "jsx" }, 0, "JS", "#CBCB41", "#B08B00" },
        { { "ts", "tsx" }, 0, "TS", "#519ABA", "#2F74C0" },
        { { "wxml", "html", "htm", "xml", "vue" }, glyph::kMarkup, "", "#E37933", "#D2601A" },
        { { "wxss", "css", "scss", "less" }, glyph::kStyle, "", "#519ABA", "#2F74C0" },
        { { "json", "json5", "jsonc" }, glyph::kJson, "", "#CBCB41", "#B08B00" },
        { { "md", "markdown" }, glyph::kMarkdown, "", "#519ABA", "#2F74C0" },
        { { "java" }, 0, "JV", "#E76F00", "#B35600" },
        { { "kt", "kts" }, 0, "KT", "#A97BFF", "#7F52FF" },
        { { "py", "pyi" }, 0, "PY", "#4B8BBE", "#306998" },
        { { "go" }, 0, "GO", "#00ADD8", "#007D9C" },
        { { "rs" }, 0, "RS", "#DEA584", "#A0522D" },
        { { "c", "h" }, 0, "C", "#659AD2", "#3B6EA8" },
        { { "cc", "cpp", "cxx", "hpp", "hh" }, 0, "C+", "#659AD2", "#3B6EA8" },
        { { "cs" }, 0, "C#", "#9B4F96", "#68217A" },
        { { "php" }, 0, "PH", "#8892BF", "#4F5B93" },
        { { "rb" }, 0, "RB", "#E0115F", "#B0154A" },
        { { "swift" }, 0, "SW", "#F05138", "#D13D24" },
        { { "dart" }, 0, "DT", "#40C4FF", "#0175C2" },
        { { "sh", "bash", "zsh", "fish", "ps1", "bat", "cmd" }, glyph::kShell, "", "#89E051",
            "#4E9A06" },
        { { "sql" }, glyph::kSql, "", "#DAD8D8", "#5B6B7F" },
        { { "yaml", "yml", "toml", "ini", "cfg", "conf", "properties", "env", "gradle" },
            glyph::kConfig, "", nullptr, nullptr },
        { { "png", "jpg", "jpeg", "gif", "webp", "svg", "bmp" }, glyph::kImage, "", "#26A69A",
            "#138A7E" },
    };
    return rows;
}

QColor pick(const IdeColors& colors, const char* dark, const char* light)
{
    if (!dark) return colors.text_muted;
    return QColor(QString::fromLatin1(colors.is_dark ? dark : light));
}

QString shown_dir(const QString& folder)
{
    return folder.isEmpty() ? t("根目录") : folder + u'/';
}

// A 16-pixel glyph button of the tree's header.
class GlyphButton final : public Hover {
public:
    GlyphButton(char16_t glyph, const QString& tip, std::function<void()> tap)
        : m_glyph(glyph)
    {
        setToolTip(tip);
        setFixedSize(24, 24);
        set_on_tap(std::move(tap));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hovered() || pressed()) {
            p.setPen(Qt::NoPen);
            p.setBrush(with_alpha(c.text, pressed() ? 0.10 : 0.06));
            p.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        p.setFont(icon_font(16));
        p.setPen(c.text_muted);
        p.drawText(rect(), Qt::AlignCenter, QString(QChar(m_glyph)));
    }

private:
    char16_t m_glyph;
};

// The floating "drop to upload to …" note over the bottom of the tree.
class DropHint final : public QWidget {
public:
    explicit DropHint(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void set_text(const QString& text)
    {
        m_text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        QFont font = p.font();
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(Qt::white);
        const QRect inner = rect().adjusted(10, 0, -10, 0);
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(font).elidedText(m_text, Qt::ElideRight, inner.width()));
    }

private:
    QString m_text;
};

} // namespace

FileIcon file_icon(const QString& name, bool is_dir, const IdeColors& colors)
{
    if (is_dir) return { QChar(glyph::kFolder), {}, colors.text_muted };
    const QString base = project::base_name(name).toLower();
    if (base == QLatin1String("dockerfile") || base.startsWith(QLatin1String("dockerfile.")))
        return { QChar(glyph::kDocker), {}, pick(colors, "#519ABA", "#2F74C0") };
    if (base == QLatin1String("makefile") || base == QLatin1String(".gitignore")
        || base.startsWith(QLatin1String(".env")))
        return { QChar(glyph::kConfig), {}, colors.text_muted };
    const QString ext = project::ext_of(base);
    if (!ext.isEmpty()) {
        for (const IconRow& row : icon_rows()) {
            if (!row.exts.contains(ext)) continue;
            const QColor color = pick(colors, row.dark, row.light);
            if (row.glyph) return { QChar(row.glyph), {}, color };
            return { QChar(), QString::fromLatin1(row.letters), color };
        }
    }
    return { QChar(glyph::kFile), {}, colors.text_muted };
}

void paint_file_icon(QPainter& painter, QPointF at, const FileIcon& icon, double size)
{
    painter.save();
    painter.setPen(icon.color);
    const QRectF box(at, QSizeF(size, size));
    if (!icon.glyph.isNull()) {
        painter.setFont(icon_font(size));
        painter.drawText(box, Qt::AlignCenter, QString(icon.glyph));
    } else {
        QFont font = painter.font();
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * 0.62))));
        font.setWeight(QFont::ExtraBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, icon.letters);
    }
    painter.restore();
}

std::optional<QString> check_new_path(
    const project::FileMap& files, const QString& typed, const std::optional<QString>& except)
{
    const std::optional<QString> path = project::check_path(typed);
    if (!path || path->isEmpty()) return kBadPath;
    if (path == except) return std::nullopt;
    if (files.count(*path)) return QStringLiteral("已经有这个文件了");
    const QString prefix = *path + u'/';
    const auto it = files.lower_bound(prefix);
    if (it != files.end() && it->first.startsWith(prefix))
        return QStringLiteral("已经有这个文件了");
    return std::nullopt;
}

namespace {

QString without_trailing_slashes(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

std::optional<QString> check_new_folder(const project::FileMap& files, const QString& typed)
{
    const std::optional<QString> path = project::check_path(without_trailing_slashes(typed));
    if (!path || path->isEmpty()) return kBadPath;
    if (files.count(*path)) return QStringLiteral("已经有同名的文件了");
    const QString prefix = *path + u'/';
    const auto it = files.lower_bound(prefix);
    if (it != files.end() && it->first.startsWith(prefix))
        return QStringLiteral("已经有这个文件夹了");
    return std::nullopt;
}

QString dir_at(const std::vector<const TreeNode*>& rows, double y, double scroll)
{
    const double index = std::floor((y - FileTree::kHeaderHeight + scroll) / FileTree::kRowHeight);
    if (!(index >= 0) || index >= static_cast<double>(rows.size())) return {};
    const TreeNode* node = rows[static_cast<size_t>(index)];
    return node->is_dir ? node->path : project::dir_of(node->path);
}

void collapse_into(QSet<QString>& collapsed, const project::FileMap& files, const QString& root)
{
    const QString prefix = root + u'/';
    for (const auto& entry : files) {
        QString dir = project::dir_of(entry.first);
        while (!dir.isEmpty()) {
            if (!root.isEmpty() && dir != root && !dir.startsWith(prefix)) break;
            collapsed.insert(dir);
            dir = project::dir_of(dir);
        }
    }
    if (!root.isEmpty()) collapsed.insert(root);
}

// The rows of the tree, all laid out at once and painted as they come into view.
class TreeRows final : public QWidget {
public:
    explicit TreeRows(FileTree& tree)
        : m_tree(tree)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        m_long_press.setSingleShot(true);
        m_long_press.setInterval(500);
        connect(&m_long_press, &QTimer::timeout, this, [this] {
            m_long_fired = true;
            m_tree.open_menu(node_at(m_press_pos.y()), mapToGlobal(m_press_pos));
        });
    }

    void set_state(const project::ProjectWorkspace* workspace)
    {
        m_workspace = workspace;
        const int rows = static_cast<int>(m_tree.visible_rows().size());
        setMinimumHeight(rows * FileTree::kRowHeight + 80);
        update();
    }

    [[nodiscard]] const TreeNode* node_at(int y) const
    {
        const auto& rows = m_tree.visible_rows();
        if (y < 0) return nullptr;
        const size_t index = static_cast<size_t>(y / FileTree::kRowHeight);
        return index < rows.size() ? rows[index] : nullptr;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& rows = m_tree.visible_rows();
        const int first = std::max(0, event->rect().top() / FileTree::kRowHeight);
        const int last = std::min(
            static_cast<int>(rows.size()) - 1, event->rect().bottom() / FileTree::kRowHeight);
        QFont name_font = font();
        name_font.setPixelSize(13);
        const QFontMetrics metrics(name_font);
        for (int i = first; i <= last; ++i) {
            const TreeNode* node = rows[static_cast<size_t>(i)];
            const QRect row(0, i * FileTree::kRowHeight, width(), FileTree::kRowHeight);
            const bool current
                = !node->is_dir && m_workspace && m_workspace->current() == node->path;
            if (current) {
                p.fillRect(row, with_alpha(c.accent, c.is_dark ? 0.28 : 0.12));
            } else if (i == m_pressed) {
                p.fillRect(row, with_alpha(c.text, 0.08));
            } else if (i == m_hovered) {
                p.fillRect(row, with_alpha(c.text, 0.045));
            }
            const int depth = depth_of(node);
            double x = depth * 12 + 8;
            const bool open = node->is_dir && !m_tree.collapsed().contains(node->path);
            if (node->is_dir) {
                p.setFont(icon_font(13));
                p.setPen(c.text_muted);
                p.drawText(QRectF(x, row.top(), 16, row.height()), Qt::AlignCenter,
                    QString(QChar(open ? glyph::kChevronDown : glyph::kChevronRight)));
            }
            x += 16 + 2;
            const double top = row.top() + (row.height() - 15) / 2.0;
            if (node->is_dir) {
                paint_file_icon(p, { x, top },
                    { QChar(open ? glyph::kFolderOpen : glyph::kFolder), {}, c.text_muted });
            } else {
                paint_file_icon(p, { x, top }, file_icon(node->name, false, c));
            }
            x += 15 + 7;
            const bool dirty = !node->is_dir && m_workspace && m_workspace->is_dirty(node->path);
            const double right = width() - (dirty ? 6 + 12 : 0);
            p.setFont(name_font);
            p.setPen(c.text);
            const QRectF text_box(x, row.top(), std::max(0.0, right - x - 4), row.height());
            p.drawText(text_box, Qt::AlignVCenter | Qt::AlignLeft,
                metrics.elidedText(node->name, Qt::ElideRight, static_cast<int>(text_box.width())));
            if (dirty) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.text_muted);
                p.drawEllipse(QRectF(right, row.top() + (row.height() - 6) / 2.0, 6, 6));
            }
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int index = index_at(event->position().toPoint().y());
        if (index != m_hovered) {
            m_hovered = index;
            update();
        }
        if ((event->position().toPoint() - m_press_pos).manhattanLength() > 8) m_long_press.stop();
    }

    void leaveEvent(QEvent*) override
    {
        m_hovered = -1;
        update();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        m_press_pos = event->position().toPoint();
        m_long_fired = false;
        if (event->button() == Qt::RightButton) {
            m_tree.open_menu(node_at(m_press_pos.y()), event->globalPosition().toPoint());
            return;
        }
        if (event->button() != Qt::LeftButton) return;
        m_pressed = index_at(m_press_pos.y());
        m_long_press.start();
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_long_press.stop();
        const int pressed = m_pressed;
        m_pressed = -1;
        update();
        if (event->button() != Qt::LeftButton || m_long_fired || pressed < 0) return;
        if (index_at(event->position().toPoint().y()) != pressed) return;
        m_tree.activate(m_tree.visible_rows()[static_cast<size_t>(pressed)]);
    }

private:
    [[nodiscard]] int index_at(int y) const
    {
        if (y < 0) return -1;
        const int index = y / FileTree::kRowHeight;
        return index < static_cast<int>(m_tree.visible_rows().size()) ? index : -1;
    }

    [[nodiscard]] static int depth_of(const TreeNode* node)
    {
        return static_cast<int>(node->path.count(u'/'));
    }

    FileTree& m_tree;
    const project::ProjectWorkspace* m_workspace { nullptr };
    int m_hovered { -1 };
    int m_pressed { -1 };
    QPoint m_press_pos;
    QTimer m_long_press;
    bool m_long_fired { false };
};

FileTree::FileTree(project::ProjectWorkspace& workspace, Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_workspace(&workspace)
    , m_deps(std::move(deps))
{
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 6, 0);
    row->setSpacing(0);
    auto* title = new QLabel(t("资源管理器"));
    title->setObjectName(QStringLiteral("treeTitle"));
    QFont title_font = title->font();
    title_font.setPixelSize(11);
    title_font.setWeight(QFont::DemiBold);
    title_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    title->setFont(title_font);
    m_title = title;
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    const auto add_button = [row](char16_t g, const QString& tip, std::function<void()> tap) {
        auto* button = new GlyphButton(g, tip, std::move(tap));
        row->addWidget(button);
    };
    add_button(glyph::kNewPage, t("新建页面"), [this] {
        if (!m_workspace) return;
        const project::ProjectWorkspace* ws = m_workspace;
        new_page(project::default_page_dir(
            ws->current(), [ws](const QString& path) { return ws->has_file(path); }));
    });
    add_button(glyph::kNewFile, t("新建文件"), [this] { new_file(); });
    add_button(glyph::kNewFolder, t("新建文件夹"), [this] { new_folder(); });
    add_button(glyph::kUpload, t("上传文件（也可以把文件拖进来）"), [this] { upload(); });
    add_button(glyph::kCollapseAll, t("全部收起"), [this] { collapse({}); });
    column->addWidget(header);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rows_view = new TreeRows(*this);
    m_scroll->setWidget(m_rows_view);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rows_view->setAutoFillBackground(false);
    m_scroll->setContextMenuPolicy(Qt::NoContextMenu);
    column->addWidget(m_scroll, 1);

    m_hint = new DropHint(this);

    connect(&workspace, &project::ProjectWorkspace::changed, this, [this] { refresh(); });
    refresh();
}

FileTree::~FileTree() = default;

void FileTree::refresh()
{
    if (!m_workspace) return;
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(m_workspace->files().size()));
    for (const auto& entry : m_workspace->files())
        paths << entry.first;
    // The tree is rebuilt only when the set of paths changed; marks are read when painting.
    if (!m_root || paths != m_paths) {
        m_paths = std::move(paths);
        m_root = project::build_tree(m_paths);
        ++m_tree_builds;
    }
    relist();
}

void FileTree::relist()
{
    m_rows.clear();
    std::function<void(const TreeNode&)> walk = [&](const TreeNode& node) {
        for (const auto& child : node.children) {
            m_rows.push_back(child.get());
            if (child->is_dir && !m_collapsed.contains(child->path)) walk(*child);
        }
    };
    if (m_root) walk(*m_root);
    m_rows_view->set_state(m_workspace);
}

double FileTree::scroll_offset() const
{
    return m_scroll->verticalScrollBar()->value();
}

QWidget* FileTree::host() const
{
    return window();
}

void FileTree::toast(const QString& text, bool error)
{
    ui::toast(this, text, std::nullopt, error);
}

void FileTree::reveal(const QString& path)
{
    expand_to(path);
    relist();
}

void FileTree::expand_to(const QString& path)
{
    for (auto it = m_collapsed.begin(); it != m_collapsed.end();) {
        if (path.startsWith(*it + u'/') || path == *it)
            it = m_collapsed.erase(it);
        else
            ++it;
    }
}

void FileTree::collapse(const QString& root)
{
    if (!m_workspace) return;
    collapse_into(m_collapsed, m_workspace->files(), root);
    relist();
}

void FileTree::activate(const TreeNode* node)
{
    if (!node || !m_workspace) return;
    if (node->is_dir) {
        if (!m_collapsed.remove(node->path)) m_collapsed.insert(node->path);
        relist();
        return;
    }
    m_workspace->open(node->path);
    if (m_deps.on_opened) m_deps.on_opened();
}

void FileTree::new_file(const QString& folder)
{
    PromptOptions options;
    options.initial = folder.isEmpty() ? QString() : folder + u'/';
    options.hint = QStringLiteral("pages/about/about.wxml");
    options.ok = t("创建");
    QPointer<FileTree> self(this);
    options.check = [self](const QString& text) -> std::optional<QString> {
        if (!self || !self->m_workspace) return std::nullopt;
        const auto error = check_new_path(self->m_workspace->files(), text);
        return error ? std::optional<QString>(t(*error)) : std::nullopt;
    };
    prompt(host(), t("新建文件"), options, [self](std::optional<QString> text) {
        if (!text || !self || !self->m_workspace) return;
        if (self->m_workspace->create(*text, true, {}) && self->m_deps.on_opened)
            self->m_deps.on_opened();
    });
}

void FileTree::new_folder(const QString& folder)
{
    PromptOptions options;
    options.initial = folder.isEmpty() ? QString() : folder + u'/';
    options.hint = QStringLiteral("server");
    options.ok = t("创建");
    QPointer<FileTree> self(this);
    options.check = [self](const QString& text) -> std::optional<QString> {
        if (!self || !self->m_workspace) return std::nullopt;
        const auto error = check_new_folder(self->m_workspace->files(), text);
        return error ? std::optional<QString>(t(*error)) : std::nullopt;
    };
    prompt(host(), t("新建文件夹"), options, [self](std::optional<QString> text) {
        if (!text || !self || !self->m_workspace) return;
        const QString path = without_trailing_slashes(*text);
        self->expand_to(path);
        self->m_workspace->create(path + QStringLiteral("/.gitkeep"), false, {});
        self->relist();
    });
}

void FileTree::new_page(const QString& folder, bool component)
{
    if (!m_workspace) return;
    const QString shown = folder.isEmpty() ? QStringLiteral("pages") : folder;
    const std::optional<QString> app_json = m_workspace->text(QStringLiteral("app.json"));
    QPointer<FileTree> self(this);
    const auto target_of = [folder, app_json](const QString& typed) {
        return project::page_target(folder, typed, app_json);
    };
    PromptOptions options;
    options.hint = component ? t("例：goods-card") : t("例：detail");
    options.ok = t("创建");
    options.check = [self, target_of](const QString& text) -> std::optional<QString> {
        if (!self || !self->m_workspace) return std::nullopt;
        const QString target = target_of(text);
        if (!project::valid_page_path(target)) return t("名字只能用字母、数字、- 和 _");
        if (self->m_workspace->has_file(target + QStringLiteral(".wxml")))
            return t("已经有了：{p}", { { "p", target } });
        return std::nullopt;
    };
    options.preview
        = [self, target_of, shown, component](const QString& text) -> std::optional<QString> {
        if (!self || !self->m_workspace) return std::nullopt;
        const QString target = target_of(text.isEmpty() ? QStringLiteral("name") : text);
        if (target.isEmpty()) return t("名字（建在 {dir}/ 下）", { { "dir", shown } });
        if (self->m_workspace->has_file(target + QStringLiteral(".wxml")))
            return t("已经有了：{p}", { { "p", target } });
        QString out = t("会建：");
        for (const char* ext : { ".wxml", ".wxss", ".js", ".json" })
            out += u'\n' + target + QString::fromLatin1(ext);
        if (!component) out += u'\n' + t("并登记进 app.json");
        return out;
    };
    prompt(host(), component ? t("新建组件") : t("新建页面"), options,
        [self, target_of, app_json, component](std::optional<QString> text) {
            if (!text || !self || !self->m_workspace) return;
            const QString target = target_of(*text);
            const project::PagePlan plan = project::plan_page(target, app_json,
                component ? project::PageKind::Component : project::PageKind::Page);
            if (!project::add_page(*self->m_workspace, plan)) {
                // Without an app.json there is nothing to register the page in; saying it
                // is not valid JSON would send the user looking for a broken file.
                self->toast(app_json ? t("app.json 不是合法 JSON：pages 要自己加")
                                     : t("没有 app.json：pages 要自己加"),
                    true);
            }
            self->expand_to(target);
            self->relist();
            if (self->m_deps.on_opened) self->m_deps.on_opened();
        });
}

void FileTree::rename(const QString& path, bool is_dir)
{
    PromptOptions options;
    options.initial = path;
    options.ok = t("确定");
    QPointer<FileTree> self(this);
    options.check = [self, path](const QString& text) -> std::optional<QString> {
        if (!self || !self->m_workspace || text == path) return std::nullopt;
        const auto error = check_new_path(self->m_workspace->files(), text, path);
        return error ? std::optional<QString>(t(*error)) : std::nullopt;
    };
    prompt(host(), is_dir ? t("重命名文件夹") : t("重命名"), options,
        [self, path](std::optional<QString> text) {
            if (!text || !self || !self->m_workspace || *text == path) return;
            if (!self->m_workspace->rename(path, *text))
                self->toast(t("改名没成功：目标已存在"), true);
        });
}

void FileTree::remove(const QString& path, bool is_dir)
{
    const QString name = project::base_name(path);
    const QString title = is_dir ? t("删除文件夹「{name}」", { { "name", name } })
                                 : t("删除「{name}」", { { "name", name } });
    const QString body = is_dir
        ? t("文件夹里的全部文件都会删掉。存上去过的内容可以在侧栏「版本」里找回。")
        : t("删掉之后可以在侧栏「版本」里找回。");
    QPointer<FileTree> self(this);
    confirm(host(), title, body, t("删除"), true, [self, path](bool yes) {
        if (yes && self && self->m_workspace) self->m_workspace->remove(path);
    });
}

void FileTree::copy_path(const QString& path)
{
    QGuiApplication::clipboard()->setText(path);
    toast(t("已复制：{path}", { { "path", path } }));
}

void FileTree::upload(const QString& folder)
{
    QPointer<FileTree> self(this);
    auto picked = [self, folder](QStringList files, std::optional<QString> error) {
        if (!self) return;
        if (error) {
            self->toast(t("选不了文件：{e}", { { "e", *error } }), true);
            return;
        }
        if (!files.isEmpty()) self->upload_local(folder, files);
    };
    if (m_deps.pick_files) {
        m_deps.pick_files(std::move(picked));
        return;
    }
    picked(QFileDialog::getOpenFileNames(
               host(), t("上传文件到这里…"), {}, QStringLiteral("files (*)")),
        std::nullopt);
}

void FileTree::upload_local(const QString& folder, const QStringList& local_files)
{
    QPointer<FileTree> self(this);
    QThreadPool::globalInstance()->start([self, folder, local_files] {
        std::vector<project::UploadItem> items;
        // A dropped folder or a file that cannot be opened is named, not passed over in
        // silence: otherwise the drop looks as if it did nothing.
        QStringList unread;
        for (const QString& local : local_files) {
            const QFileInfo info(local);
            project::UploadItem item { info.fileName(), info.size(), {} };
            if (info.isDir()) {
                unread << info.fileName();
                continue;
            }
            // Files over the limit are refused by their size alone, never read.
            if (item.size <= project::kMaxUploadBytes) {
                QFile file(local);
                if (!file.open(QIODevice::ReadOnly)) {
                    unread << info.fileName();
                    continue;
                }
                item.bytes = file.read(project::kMaxUploadBytes + 1);
                item.size = item.bytes.size();
            }
            items.push_back(std::move(item));
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, folder, items = std::move(items), unread]() mutable {
                if (!self || !self->m_workspace) return;
                const auto ask = [self](const QString& path, std::function<void(bool)> answer) {
                    if (!self) {
                        answer(false);
                        return;
                    }
                    confirm(self->host(), t("覆盖「{p}」？", { { "p", path } }),
                        t("项目里已经有这个文件了，覆盖后旧的内容可以在版本里找回。"), t("覆盖"),
                        false, std::move(answer));
                };
                project::upload_files(*self->m_workspace, folder, std::move(items), ask,
                    [self, folder, unread](project::UploadOutcome outcome) {
                        if (!self) return;
                        self->m_collapsed.remove(folder);
                        self->relist();
                        for (const QString& name : unread)
                            outcome.messages
                                << t("{name} 不是能读的文件，没有上传", { { "name", name } });
                        if (!outcome.messages.isEmpty())
                            self->toast(outcome.messages.join(QStringLiteral("；")), true);
                        if (outcome.added > 0) {
                            self->toast(t("已上传 {n} 个文件到 {dir}",
                                { { "n", QString::number(outcome.added) },
                                    { "dir", shown_dir(folder) } }));
                        }
                    });
            },
            Qt::QueuedConnection);
    });
}

std::vector<FileTree::MenuItem> FileTree::menu_items(const TreeNode* node) const
{
    if (!node) {
        return { { QStringLiteral("newFile"), t("新建文件") },
            { QStringLiteral("newFolder"), t("新建文件夹") },
            { QStringLiteral("newPage"), t("新建页面") },
            { QStringLiteral("newComponent"), t("新建组件") },
            { QStringLiteral("upload"), t("上传文件到这里…") }, {},
            { QStringLiteral("collapse"), t("全部收起") } };
    }
    if (node->is_dir) {
        return { { QStringLiteral("newFile"), t("在此目录新建文件") },
            { QStringLiteral("newFolder"), t("在此目录新建文件夹") },
            { QStringLiteral("newPage"), t("新建页面") },
            { QStringLiteral("newComponent"), t("新建组件") },
            { QStringLiteral("upload"), t("上传文件到这里…") }, {},
            { QStringLiteral("rename"), t("重命名 / 移动") },
            { QStringLiteral("copy"), t("复制路径") },
            { QStringLiteral("collapse"), t("收起这个目录下的全部") }, {},
            { QStringLiteral("remove"), t("删除"), true } };
    }
    return { { QStringLiteral("open"), t("打开") },
        { QStringLiteral("rename"), t("重命名 / 移动") },
        { QStringLiteral("newFile"), t("在同目录新建文件") }, {},
        { QStringLiteral("copy"), t("复制路径") }, { QStringLiteral("remove"), t("删除"), true } };
}

void FileTree::run_menu(const TreeNode* node, const QString& value)
{
    const QString folder = !node ? QString()
        : node->is_dir           ? node->path
                                 : project::dir_of(node->path);
    if (value == QLatin1String("newFile")) {
        new_file(folder);
    } else if (value == QLatin1String("newFolder")) {
        new_folder(folder);
    } else if (value == QLatin1String("newPage")) {
        new_page(node ? folder : QStringLiteral("pages"));
    } else if (value == QLatin1String("newComponent")) {
        new_page(node ? folder : QStringLiteral("components"), true);
    } else if (value == QLatin1String("upload")) {
        upload(folder);
    } else if (value == QLatin1String("collapse")) {
        collapse(node ? node->path : QString());
    } else if (value == QLatin1String("rename")) {
        rename(node->path, node->is_dir);
    } else if (value == QLatin1String("copy")) {
        copy_path(node->path);
    } else if (value == QLatin1String("remove")) {
        remove(node->path, node->is_dir);
    } else if (value == QLatin1String("open")) {
        activate(node);
    }
}

void FileTree::open_menu(const TreeNode* node, QPoint global)
{
    QList<std::optional<MenuEntry>> entries;
    for (const MenuItem& item : menu_items(node)) {
        if (item.value.isEmpty()) {
            entries << std::nullopt;
        } else {
            entries << MenuEntry { item.value, std::nullopt, item.label, item.danger };
        }
    }
    // The row may be gone by the time a choice is made: act on its path.
    const std::optional<QString> path = node ? std::optional<QString>(node->path) : std::nullopt;
    QPointer<FileTree> self(this);
    QWidget* menu = pop_menu(this, global, entries, [self, path](std::optional<QString> value) {
        if (!value || !self) return;
        const TreeNode* target = nullptr;
        if (path) {
            for (const TreeNode* row : self->m_rows) {
                if (row->path == *path) target = row;
            }
            if (!target) return;
        }
        self->run_menu(target, *value);
    });
    if (menu) menu->setMinimumWidth(200);
}

void FileTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    m_drop_dir = dir_at(m_rows, event->position().y(), scroll_offset());
    place_hint();
}

void FileTree::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    const QString dir = dir_at(m_rows, event->position().y(), scroll_offset());
    if (m_drop_dir == dir) return;
    m_drop_dir = dir;
    place_hint();
}

void FileTree::dragLeaveEvent(QDragLeaveEvent*)
{
    m_drop_dir.reset();
    place_hint();
}

void FileTree::dropEvent(QDropEvent* event)
{
    const QString dir = dir_at(m_rows, event->position().y(), scroll_offset());
    m_drop_dir.reset();
    place_hint();
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) files << url.toLocalFile();
    }
    event->acceptProposedAction();
    if (!files.isEmpty()) upload_local(dir, files);
}

void FileTree::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), IdeTheme::ide(this).panel);
}

void FileTree::showEvent(QShowEvent*)
{
    // The colours of the theme the tree is shown under.
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, IdeTheme::ide(this).text_muted);
    m_title->setPalette(palette);
}

void FileTree::resizeEvent(QResizeEvent*)
{
    place_hint();
}

void FileTree::place_hint()
{
    if (!m_drop_dir) {
        m_hint->hide();
        return;
    }
    const int height = 30;
    m_hint->setGeometry(8, this->height() - 8 - height, std::max(0, width() - 16), height);
    static_cast<DropHint*>(m_hint)->set_text(
        t("松手上传到 {dir}", { { "dir", shown_dir(*m_drop_dir) } }));
    m_hint->show();
    m_hint->raise();
}

} // namespace zrv::ui::workbench
