/*
 * Searches the project's files as the user types and paints the hits grouped by file. A change in
 * the field calls run, which copies the files, searches them on a single worker thread and posts
 * the hits back to the UI thread, where show_hits stores them and has the list measure its rows
 * again. The list keeps no hits of its own: its rows hold indexes into the panel's vector, so
 * vector and rows must be replaced together. A shared generation counter decides whether a result
 * still counts. A click on a row goes back to the panel's pick, which calls the jump callback.
 */
#include "app/ui/workbench/search_panel.h"

#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/file_tree.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QTextLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>

namespace zrv::ui::workbench {

using app::t;
using project::SearchHit;

// The query is trimmed here just as run trims it, so both look for the same text. With the excerpt
// "int Foo = 1;" and the query " foo " the result is (4, 3); a blank query gives none.
std::optional<std::pair<int, int>> mark_range(const QString& excerpt, const QString& query)
{
    const QString q = query.trimmed();
    if (q.isEmpty()) return std::nullopt;
    // Compared on the excerpt itself, so the mark always lies inside it.
    const qsizetype at = excerpt.indexOf(q, 0, Qt::CaseInsensitive);
    if (at < 0 || at + q.size() > excerpt.size()) return std::nullopt;
    return std::make_pair(static_cast<int>(at), static_cast<int>(q.size()));
}

// Built from values and not from an index, so a picked hit is still recognised when a later search
// returns it at another place in the list.
QString hit_key(const SearchHit& hit)
{
    return hit.path + u':' + QString::number(hit.line) + u':' + QString::number(hit.col);
}

QString search_summary(const std::vector<SearchHit>& hits)
{
    if (hits.empty()) return t("没有找到");
    // A set counts each file once, in whatever order the hits come: hits in a, a and b give 3
    // places in 2 files.
    QSet<QString> paths;
    for (const SearchHit& hit : hits)
        paths.insert(hit.path);
    return t("{n} 处，{f} 个文件",
        { { "n", QString::number(hits.size()) }, { "f", QString::number(paths.size()) } });
}

namespace {

// Columns of a hit row in pixels: the line number starts at 22 and its box is 34 wide, so the
// excerpt starts at 56 and ends 12 before the right edge. relayout and paintEvent must use the
// same sums, or the measured heights would not fit the painted text.
constexpr int kNumberBox = 34;
constexpr int kHitLeft = 22;
constexpr int kHitRight = 12;

// Lays out an excerpt in at most two lines, the second one cut with "…" when the text runs on.
struct Excerpt {
    // One layout per shown line, each positioned relative to the top left of the excerpt, so all
    // of them are drawn at the same point.
    std::vector<std::unique_ptr<QTextLayout>> lines;
    double height { 0 };
};

Excerpt lay_out(const QString& text, const std::optional<std::pair<int, int>>& mark,
    const QFont& font, const QColor& mark_bg, double width)
{
    Excerpt out;
    const QFontMetricsF metrics(font);
    // Moves the mark from excerpt positions to those of a line starting at offset, and clips it to
    // that line. With a mark of (10, 6) and a second line starting at 13, start is max(-3, 0) = 0
    // and end is 3, so the last three characters of the match are marked there.
    const auto formats_for = [&](int offset, int length) {
        QList<QTextLayout::FormatRange> formats;
        if (!mark) return formats;
        const int start = std::max(mark->first - offset, 0);
        const int end = std::min(mark->first + mark->second - offset, length);
        if (end <= start) return formats;
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = end - start;
        range.format.setBackground(mark_bg);
        range.format.setFontWeight(QFont::DemiBold);
        formats << range;
        return formats;
    };
    auto first = std::make_unique<QTextLayout>(text, font);
    first->setFormats(formats_for(0, static_cast<int>(text.size())));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    first->setTextOption(option);
    first->beginLayout();
    // Just one line is created, so the text that does not fit in it is not drawn by this layout;
    // rest_at tells where it begins. Without a valid line rest_at stays at the end of the text and
    // no second line is tried.
    QTextLine line = first->createLine();
    int rest_at = static_cast<int>(text.size());
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition({ 0, 0 });
        rest_at = line.textStart() + line.textLength();
    }
    first->endLayout();
    out.lines.push_back(std::move(first));
    out.height = metrics.height();
    if (rest_at >= text.size()) return out;
    const QString rest = text.mid(rest_at);
    // The rest becomes a layout of its own because the cut text differs from the excerpt. The mark
    // is then clipped to the length of the cut text, so a match beyond the cut adds no format.
    const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
    auto second = std::make_unique<QTextLayout>(shown, font);
    second->setFormats(formats_for(rest_at, static_cast<int>(shown.size())));
    second->beginLayout();
    QTextLine tail = second->createLine();
    if (tail.isValid()) {
        tail.setLineWidth(width);
        tail.setPosition({ 0, metrics.height() });
    }
    second->endLayout();
    out.lines.push_back(std::move(second));
    out.height = metrics.height() * 2;
    return out;
}

} // namespace

// The painted result list: a path line per file, then a row per hit.
class SearchHits final : public QWidget {
public:
    explicit SearchHits(SearchPanel& panel)
        : m_panel(panel)
    {
        // Without tracking, move events would arrive only while a button is held, and no row would
        // light up under the pointer.
        setMouseTracking(true);
    }

    struct Item {
        int hit { -1 }; // -1: the path line of the group starting at `group`
        int group { 0 };
        double top { 0 };
        double height { 0 };
    };

    // Measures each row from top to bottom and remembers where it lies. It has to run after any
    // change of the hits, whose indexes the rows hold, and after a change of width, which decides
    // how the excerpts wrap.
    void relayout()
    {
        m_items.clear();
        const auto& hits = m_panel.hits();
        const QFont path_font = ui_font(12, 600);
        const double path_h = 8 + QFontMetricsF(path_font).height() + 2;
        const QFont mono = mono_style(this, 12).font;
        // A panel 300 wide leaves 300 - 22 - 34 - 12 = 232 for the text; the floor of 10 keeps the
        // width positive in a very narrow panel.
        const double text_w = std::max(10, width() - kHitLeft - kNumberBox - kHitRight);
        double y = 0;
        for (size_t i = 0; i < hits.size(); ++i) {
            // A path line starts wherever the path differs from that of the hit before, so hits of
            // one file must be adjacent to share a single path line.
            if (i == 0 || hits[i].path != hits[i - 1].path) {
                m_items.push_back({ -1, static_cast<int>(i), y, path_h });
                y += path_h;
            }
            const Excerpt excerpt = lay_out(hits[i].text, std::nullopt, mono, {}, text_w);
            const double h = 4 + excerpt.height + 4;
            m_items.push_back({ static_cast<int>(i), static_cast<int>(i), y, h });
            y += h;
        }
        // The scroll area resizes this widget to its viewport, so the minimum height is what makes
        // a long list scroll.
        setMinimumHeight(static_cast<int>(std::ceil(y)) + 8);
        update();
    }

    [[nodiscard]] const std::vector<Item>& items() const { return m_items; }

    // Gives -1 for a path line as well as for a point below the last row, so neither can be
    // hovered or picked. Rows include their top and exclude their bottom, so a point on a border
    // belongs to one row.
    [[nodiscard]] int hit_at(double y) const
    {
        for (const Item& item : m_items) {
            if (y >= item.top && y < item.top + item.height) return item.hit;
        }
        return -1;
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

    void paintEvent(QPaintEvent* event) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        const auto& hits = m_panel.hits();
        const QFont path_font = ui_font(12, 600);
        const MonoStyle number_style = mono_style(this, 11);
        const QFont mono = mono_style(this, 12).font;
        const double text_w = std::max(10, width() - kHitLeft - kNumberBox - kHitRight);
        const QColor mark_bg = with_alpha(c.warning, 0.35);
        for (const Item& item : m_items) {
            // Rows outside the exposed area are skipped before their excerpt is laid out, which is
            // the costly part of painting a row.
            if (item.top > event->rect().bottom() || item.top + item.height < event->rect().top())
                continue;
            if (item.hit < 0) {
                const QString& path = hits[static_cast<size_t>(item.group)].path;
                p.setFont(path_font);
                p.setPen(c.text);
                const QRectF box(16, item.top + 8, width() - 16 - 12, item.height - 10);
                p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(path_font).elidedText(path, Qt::ElideRight, int(box.width())));
                continue;
            }
            const SearchHit& hit = hits[static_cast<size_t>(item.hit)];
            // One background per row: picked wins over pressed, and pressed over hovered. Before
            // the first pick the panel holds no key, which equals none of the rows' keys.
            const bool picked = m_panel.picked() == hit_key(hit);
            const QRectF row(0, item.top, width(), item.height);
            if (picked) {
                p.fillRect(row, c.selection);
                p.fillRect(QRectF(0, item.top, 2, item.height), c.accent);
            } else if (item.hit == m_pressed) {
                p.fillRect(row, with_alpha(c.text, 0.08));
            } else if (item.hit == m_hovered) {
                p.fillRect(row, with_alpha(c.text, 0.045));
            }
            p.setFont(number_style.font);
            p.setPen(picked ? c.text : c.text_muted);
            p.drawText(QRectF(kHitLeft, item.top + 4, kNumberBox, QFontMetricsF(mono).height()),
                Qt::AlignLeft | Qt::AlignVCenter, QString::number(hit.line));
            // The mark comes from the query the hits belong to, not from the field, which may
            // already hold newer text while its search is running.
            const Excerpt excerpt = lay_out(
                hit.text, mark_range(hit.text, m_panel.shown_query()), mono, mark_bg, text_w);
            p.setPen(c.text);
            for (const auto& layout : excerpt.lines)
                layout->draw(&p, QPointF(kHitLeft + kNumberBox, item.top + 4));
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int hit = hit_at(event->position().y());
        if (hit == m_hovered) return;
        m_hovered = hit;
        update();
    }

    void leaveEvent(QEvent*) override
    {
        m_hovered = -1;
        update();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return;
        m_pressed = hit_at(event->position().y());
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The pressed row is forgotten before the checks, so it does not stay highlighted when the
        // button is released elsewhere.
        const int pressed = m_pressed;
        m_pressed = -1;
        update();
        if (event->button() != Qt::LeftButton || pressed < 0) return;
        // A pick needs press and release on the same row. hit_at reads the current rows, so a
        // match also shows that the index lies within the current hits.
        if (hit_at(event->position().y()) != pressed) return;
        // Copied: picking may replace the hits.
        const SearchHit hit = m_panel.hits()[static_cast<size_t>(pressed)];
        m_panel.pick(hit);
    }

private:
    SearchPanel& m_panel;
    std::vector<Item> m_items;
    int m_hovered { -1 };
    int m_pressed { -1 };
};

SearchPanel::SearchPanel(project::ProjectWorkspace& workspace, Jump jump, QWidget* parent)
    : QWidget(parent)
    , m_workspace(&workspace)
    , m_jump(std::move(jump))
    , m_field(new QLineEdit)
    , m_generation(std::make_shared<std::atomic<quint64>>(0))
    , m_pool(std::make_unique<QThreadPool>())
{
    // With one thread searches run one after another; an outdated one sees the new generation and
    // makes way for the next.
    m_pool->setMaxThreadCount(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* field_box = new QWidget;
    auto* field_row = new QHBoxLayout(field_box);
    field_row->setContentsMargins(12, 8, 12, 8);
    field_row->setSpacing(6);
    m_mark = new QLabel(QString(QChar(glyph::kSearch)));
    m_mark->setFont(icon_font(18));
    field_row->addWidget(m_mark);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setFont(ui_font(13));
    m_field->setPlaceholderText(t("搜索项目里的文字"));
    m_field->setFocusPolicy(Qt::ClickFocus);
    field_row->addWidget(m_field, 1);
    column->addWidget(field_box);

    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("searchSummary"));
    m_summary->setFont(ui_font(12));
    m_summary->setContentsMargins(16, 0, 16, 6);
    m_summary->hide();
    column->addWidget(m_summary);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new SearchHits(*this);
    m_scroll->setWidget(m_list);
    // The scroll area turns it on; the panel shows through.
    m_list->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    connect(m_field, &QLineEdit::textChanged, this, [this] { run(); });
}

SearchPanel::~SearchPanel()
{
    // Stops a search under way; the pool waits for it.
    ++*m_generation;
    // A result already posted to the application object may still be delivered later; it finds its
    // QPointer null and does nothing.
    m_pool->waitForDone();
}

void SearchPanel::run()
{
    // Raised before the blank check, so clearing the field also cancels a search under way. Typing
    // "a" and then "ab" gives generations 1 and 2: the first job sees 2 where it expects 1, stops,
    // and its hits are dropped.
    const quint64 generation = ++*m_generation;
    const QString query = m_field->text().trimmed();
    if (query.isEmpty() || !m_workspace) {
        show_hits(query, {});
        return;
    }
    // The files as they are now, shared with the worker; later edits do not reach it.
    auto snapshot = std::make_shared<const project::FileMap>(m_workspace->files());
    ++m_running;
    QPointer<SearchPanel> self(this);
    // The worker holds its own share of the counter, so it does not have to reach through the
    // panel to read it.
    auto current = m_generation;
    m_pool->start([self, snapshot, query, generation, current] {
        std::vector<SearchHit> hits = project::search_files(
            *snapshot, query, [&] { return current->load() != generation; });
        // Posted to the application object, so the QPointer is tested on the UI thread, where the
        // panel lives and dies.
        QMetaObject::invokeMethod(
            qApp,
            [self, query, generation, current, hits = std::move(hits)]() mutable {
                if (!self) return;
                // Counted down before the generation is compared, because a superseded search has
                // ended too; otherwise idle would stay false after it.
                --self->m_running;
                if (current->load() != generation) return;
                self->show_hits(query, std::move(hits));
            },
            Qt::QueuedConnection);
    });
}

// Query and hits are stored first because the summary, the row layout and the marks are all
// derived from them. A blank query hides the summary but still emits searched.
void SearchPanel::show_hits(QString query, std::vector<SearchHit> hits)
{
    m_shown_query = std::move(query);
    m_hits = std::move(hits);
    m_summary->setVisible(!m_shown_query.isEmpty());
    m_summary->setText(m_shown_query.isEmpty() ? QString() : search_summary(m_hits));
    m_list->relayout();
    Q_EMIT searched();
}

// The key is kept even when there is no jump callback. The selected length is that of the shown
// query, the text this hit was found for.
void SearchPanel::pick(const SearchHit& hit)
{
    m_picked = hit_key(hit);
    m_list->update();
    if (m_jump) m_jump(hit.path, hit.line, hit.col, static_cast<int>(m_shown_query.size()));
}

void SearchPanel::showEvent(QShowEvent*)
{
    // The colours of the theme the panel is shown under.
    for (QLabel* label : { m_mark, m_summary }) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, IdeTheme::ide(this).text_muted);
        label->setPalette(palette);
    }
}

void SearchPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), IdeTheme::ide(this).panel);
}

} // namespace zrv::ui::workbench
