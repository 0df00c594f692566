#include "app/ui/home/home_tiles.h"

#include "app/ui/home/home_colors.h"
#include "app/ui/home/project_card.h"
#include "app/ui/kit/hover.h"
#include "app/ui/kit/panel.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "app/l10n/l10n.h"
#include "engine/base/numeric.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmapCache>
#include <QTimer>
#include <QVBoxLayout>

namespace zrv::ui::home {

using app::t;

namespace {

constexpr int kRowPanelHeight = 64;
constexpr int kGap = 14;

constexpr int kTileRadius = 12;
constexpr int kTileIcon = 24;

QFont tile_title_font()
{
    return ui_font(14, 600);
}

QFont tile_subtitle_font()
{
    return ui_font(12);
}

QFont tile_row_font()
{
    return ui_font(13);
}

} // namespace

TileLine::TileLine(const QString& text, const QFont& font)
    : text(text)
    , font(font)
{
}

int TileLine::height() const
{
    if (!m_height) m_height = QFontMetrics(font).height() + 2;
    return *m_height;
}

void TileLine::paint(QPainter& p, const QRect& area, const QColor& color) const
{
    paint_clipped_line(p, area, text, font, color, m_natural, m_shaped);
}

namespace {

// What a row shows: the hover background and chevron, the icon tile 6 from the left and the
// label 8 after it, 8 from the right; the icon and label sit in the row's middle. Drawn by the
// tile until the row's widget is made, then by the widget.
void paint_tile_row(QPainter& p, const QSize& size, const StartEntry& entry, const TileLine& label,
    bool hovered, const IdeColors& c)
{
    if (hovered) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.hover);
        p.drawRoundedRect(QRect(QPoint(), size), 8, 8);
        p.setFont(icon_font(16));
        p.setPen(c.text_muted);
        p.drawText(QRect(size.width() - 24, 0, 20, size.height()), Qt::AlignCenter,
            icon_text(Icon::ChevronRight));
        p.restore();
    }
    const int icon_top = (size.height() - kTileIcon) / 2;
    p.translate(6, icon_top);
    paint_icon_tile(p, entry.icon, entry.color, kTileIcon, false, c);
    p.translate(-6, -icon_top);
    const int label_left = 6 + kTileIcon + 8;
    label.paint(p,
        QRect(label_left, (size.height() - label.height()) / 2,
            std::max(0, size.width() - label_left - 8), label.height()),
        c.text);
}

// One entry of the tile, as a widget: takes the pointer and keyboard focus, runs the entry's
// action and paints the row.
class TileRow : public Hover {
public:
    TileRow(const StartEntry& entry, QWidget* parent)
        : Hover(parent)
        , m_entry(entry)
        , m_label(entry.label, tile_row_font())
    {
        setAccessibleName(entry.label);
        set_on_tap(entry.action);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paint_tile_row(p, size(), m_entry, m_label, hovered(), IdeTheme::ide(this));
    }

private:
    StartEntry m_entry;
    TileLine m_label;
};

// The dashed outline over the page's flat background, kept in the pixmap cache per size,
// scale and colours: stroking the dashes is the costliest part of painting the tile. Drawn
// opaque, so the tile must sit on that background (it does, on the home page).
QPixmap dashed_outline(QSize size, qreal dpr, const QColor& bg, const QColor& color)
{
    const QString key = QStringLiteral("tobrin-tile-outline:%1x%2@%3:%4:%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr)
                            .arg(bg.rgba(), 0, 16)
                            .arg(color.rgba(), 0, 16);
    QPixmap out;
    if (QPixmapCache::find(key, &out)) return out;
    QImage image(size * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(bg);
    QPainter p(&image);
    paint_dashed(p, QRectF(QPointF(), QSizeF(size)), color, kTileRadius);
    p.end();
    out = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, out);
    return out;
}

} // namespace

std::vector<StartEntry> start_entries(const StartActions& a)
{
    std::vector<StartEntry> out {
        { Icon::Smartphone, kAppColor, t("新建小程序"), t("空白、tabBar、列表与详情三个模板"),
            a.new_app },
        { Icon::Play, kGameColor, t("新建小游戏"), t("全屏画布 + 触摸，空白或「接星星」"),
            a.new_game },
        { Icon::Edit, kGeneralColor, t("新建通用项目"), t("写文档、做分析、操作网站、跑脚本"),
            a.new_general },
        { Icon::FolderOpen, kWaitingColor, t("导入文件夹"), t("本机的小程序 / 小游戏项目目录"),
            a.import_folder },
    };
    if (a.import_zip)
        out.push_back({ Icon::Inbox, kZipColor, t("导入 ZIP"), t("微信开发者工具导出的项目压缩包"),
            a.import_zip });
    return out;
}

int tile_row_height(size_t entries)
{
    if (entries < 4) return 38;
    return entries == 4 ? 34 : 30;
}

int start_row_columns(int width, size_t entries)
{
    if (width >= 960) return static_cast<int>(std::max<size_t>(entries, 1));
    return width >= 520 ? 2 : 1;
}

NewProjectTile::NewProjectTile(const StartActions& actions, QWidget* parent)
    : QWidget(parent)
    , m_entries(start_entries(actions))
    , m_title(t("新建项目"), tile_title_font())
    , m_subtitle(t("从模板开始，或导入已有的项目"), tile_subtitle_font())
{
    for (const StartEntry& entry : m_entries)
        m_labels.emplace_back(entry.label, tile_row_font());
    setObjectName(QStringLiteral("new-project-tile"));
    setAccessibleName(t("新建项目"));
    // Focus that comes by Tab before the rows are made is passed on to them (focusInEvent).
    setFocusPolicy(Qt::TabFocus);
}

const NewProjectTile::Geometry& NewProjectTile::geometry() const
{
    if (m_geometry && m_geometry->width == width()) return *m_geometry;
    // A column 12 from the top and sides, its parts 2 apart: the heading (the plus and the
    // title), the subtitle, 4 more, then the rows; the rest stays empty below them.
    Geometry g;
    g.width = width();
    const int left = 12;
    const int inner = std::max(0, width() - 24);
    // The plus takes the size a label showing it would ask for.
    const QSize plus_size = QFontMetrics(icon_font(18))
                                .boundingRect(QRect(0, 0, 2000, 2000),
                                    Qt::AlignLeft | Qt::TextExpandTabs, icon_text(Icon::Add))
                                .size();
    const int heading = std::max(plus_size.height(), m_title.height());
    const int plus_width = std::min(plus_size.width(), inner);
    g.plus = QRect(left, 12, plus_width, heading);
    const int title_left = left + plus_width + 2;
    g.title = QRect(title_left, 12 + (heading - m_title.height()) / 2,
        std::max(0, left + inner - title_left), m_title.height());
    g.subtitle = QRect(left, 12 + heading + 2, inner, m_subtitle.height());
    int y = g.subtitle.bottom() + 1 + 2 + 4;
    const int row_height = tile_row_height(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        g.rows.emplace_back(left, y, inner, row_height);
        y += row_height + 2;
    }
    m_geometry = std::move(g);
    return *m_geometry;
}

const std::vector<QWidget*>& NewProjectTile::ensure_rows()
{
    m_rows_pending = false;
    if (!m_rows.empty() || m_entries.empty()) return m_rows;
    const Geometry& g = geometry();
    // In the focus chain the rows follow the tile, which then stops taking focus itself.
    QWidget* before = this;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        auto* row = new TileRow(m_entries[i], this);
        row->setObjectName(QStringLiteral("start-entry-%1").arg(i));
        row->setGeometry(g.rows[i]);
        m_rows.push_back(row);
        QWidget::setTabOrder(before, row);
        before = row;
    }
    setFocusPolicy(Qt::NoFocus);
    for (QWidget* row : m_rows)
        row->show();
    return m_rows;
}

void NewProjectTile::paintEvent(QPaintEvent*)
{
    // A queued call runs after the frame this paint belongs to is done.
    if (m_rows.empty() && !m_rows_pending) {
        m_rows_pending = true;
        QTimer::singleShot(0, this, [this] {
            if (m_rows_pending) ensure_rows();
        });
    }
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.drawPixmap(0, 0, dashed_outline(size(), devicePixelRatioF(), c.bg, c.control_border));
    const Geometry& g = geometry();
    p.setFont(icon_font(18));
    p.setPen(c.accent);
    p.drawText(g.plus, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs, icon_text(Icon::Add));
    m_title.paint(p, g.title, c.text);
    m_subtitle.paint(p, g.subtitle, c.text_muted);
    if (!m_rows.empty()) return;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        p.save();
        p.translate(g.rows[i].topLeft());
        paint_tile_row(p, g.rows[i].size(), m_entries[i], m_labels[i], false, c);
        p.restore();
    }
}

void NewProjectTile::resizeEvent(QResizeEvent*)
{
    if (m_rows.empty()) return;
    const Geometry& g = geometry();
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setGeometry(g.rows[i]);
}

void NewProjectTile::enterEvent(QEnterEvent*)
{
    ensure_rows();
}

void NewProjectTile::focusInEvent(QFocusEvent* e)
{
    const auto& rows = ensure_rows();
    if (rows.empty()) return;
    if (e->reason() == Qt::BacktabFocusReason)
        rows.back()->setFocus(Qt::BacktabFocusReason);
    else
        rows.front()->setFocus(e->reason());
}

StartRow::StartRow(const StartActions& actions, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("start-row"));
    for (const StartEntry& entry : start_entries(actions)) {
        const qsizetype index = static_cast<qsizetype>(m_panels.size());
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new IconTile(entry.icon, entry.color, 34));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new TextLine(entry.label, ui_font(13, 600)));
        auto* description = new TextLine(entry.description, ui_font(12));
        description->set_color(IdeTheme::ide(this).text_muted);
        texts->addWidget(description);
        row->addLayout(texts, 1);
        auto* panel = new Panel(content, this);
        // Named like the new-project tile's rows, which offer the same entries.
        panel->setObjectName(QStringLiteral("start-entry-%1").arg(index));
        panel->set_padding(QMargins(12, 10, 12, 10));
        panel->set_on_tap(entry.action);
        m_panels.push_back(panel);
    }
    place();
}

QSize StartRow::sizeHint() const
{
    return { 960, heightForWidth(960) };
}

int StartRow::heightForWidth(int width) const
{
    const int columns = start_row_columns(width, m_panels.size());
    const int rows = (static_cast<int>(m_panels.size()) + columns - 1) / columns;
    return rows * kRowPanelHeight + std::max(0, rows - 1) * kGap;
}

void StartRow::resizeEvent(QResizeEvent*)
{
    place();
}

void StartRow::place()
{
    const int w = width();
    m_columns = start_row_columns(w, m_panels.size());
    const double cell = (w - (m_columns - 1) * kGap) / static_cast<double>(m_columns);
    for (size_t i = 0; i < m_panels.size(); ++i) {
        const int col = static_cast<int>(i) % m_columns;
        const int row = static_cast<int>(i) / m_columns;
        m_panels[i]->setGeometry(saturate_round<int>(col * (cell + kGap)),
            row * (kRowPanelHeight + kGap), saturate_floor<int>(cell), kRowPanelHeight);
    }
    setMinimumHeight(heightForWidth(w));
}

} // namespace zrv::ui::home
