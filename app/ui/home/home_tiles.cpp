#include "app/ui/home/home_tiles.h"

#include "app/ui/home/home_colors.h"
#include "app/ui/home/project_card.h"
#include "app/ui/kit/hover.h"
#include "app/ui/kit/panel.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "app/l10n/l10n.h"
#include "engine/base/numeric.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zrv::ui::home {

using app::t;

namespace {

constexpr int kRowPanelHeight = 64;
constexpr int kGap = 14;

// One entry of the tile: icon tile and label; hovered it shows a chevron.
class TileRow : public Hover {
public:
    TileRow(const StartEntry& entry, int height, QWidget* parent = nullptr)
        : Hover(parent)
    {
        setFixedHeight(height);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 0, 8, 0);
        row->setSpacing(8);
        row->addWidget(new IconTile(entry.icon, entry.color, 24));
        auto* label = new TextLine(entry.label, ui_font(13));
        row->addWidget(label, 1);
        set_on_tap(entry.action);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hovered()) return;
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.hover);
        p.drawRoundedRect(rect(), 8, 8);
        p.setFont(icon_font(16));
        p.setPen(c.text_muted);
        p.drawText(QRect(width() - 24, 0, 20, height()), Qt::AlignCenter, icon_text(Icon::ChevronRight));
    }
};

} // namespace

std::vector<StartEntry> start_entries(const StartActions& a)
{
    std::vector<StartEntry> out {
        { Icon::Smartphone, kAppColor, t("新建小程序"), t("空白、tabBar、列表与详情三个模板"), a.new_app },
        { Icon::Play, kGameColor, t("新建小游戏"), t("全屏画布 + 触摸，空白或「接星星」"), a.new_game },
        { Icon::Edit, kGeneralColor, t("新建通用项目"), t("写文档、做分析、操作网站、跑脚本"), a.new_general },
        { Icon::FolderOpen, kWaitingColor, t("导入文件夹"), t("本机的小程序 / 小游戏项目目录"), a.import_folder },
    };
    if (a.import_zip) out.push_back({ Icon::Inbox, kZipColor, t("导入 ZIP"), t("微信开发者工具导出的项目压缩包"), a.import_zip });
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
{
    setObjectName(QStringLiteral("new-project-tile"));
    const auto entries = start_entries(actions);
    m_count = static_cast<int>(entries.size());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 10);
    column->setSpacing(2);
    auto* heading = new QHBoxLayout;
    auto* plus = new QLabel(icon_text(Icon::Add));
    plus->setFont(icon_font(18));
    QPalette pal = plus->palette();
    pal.setColor(QPalette::WindowText, IdeTheme::ide(this).accent);
    plus->setPalette(pal);
    heading->addWidget(plus);
    heading->addWidget(new TextLine(t("新建项目"), ui_font(14, 600)), 1);
    column->addLayout(heading);
    auto* line = new TextLine(t("从模板开始，或导入已有的项目"), ui_font(12));
    line->set_color(IdeTheme::ide(this).text_muted);
    column->addWidget(line);
    column->addSpacing(4);
    for (const StartEntry& entry : entries)
        column->addWidget(new TileRow(entry, tile_row_height(entries.size())));
    column->addStretch(1);
}

void NewProjectTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_dashed(p, rect(), IdeTheme::ide(this).control_border, 12);
}

StartRow::StartRow(const StartActions& actions, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("start-row"));
    for (const StartEntry& entry : start_entries(actions)) {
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
        panel->set_padding(QMargins(12, 10, 12, 10));
        panel->set_on_tap(entry.action);
        m_panels.push_back(panel);
    }
    place();
}

QSize StartRow::sizeHint() const { return { 960, heightForWidth(960) }; }

int StartRow::heightForWidth(int width) const
{
    const int columns = start_row_columns(width, m_panels.size());
    const int rows = (static_cast<int>(m_panels.size()) + columns - 1) / columns;
    return rows * kRowPanelHeight + std::max(0, rows - 1) * kGap;
}

void StartRow::resizeEvent(QResizeEvent*) { place(); }

void StartRow::place()
{
    const int w = width();
    m_columns = start_row_columns(w, m_panels.size());
    const double cell = (w - (m_columns - 1) * kGap) / static_cast<double>(m_columns);
    for (size_t i = 0; i < m_panels.size(); ++i) {
        const int col = static_cast<int>(i) % m_columns;
        const int row = static_cast<int>(i) / m_columns;
        m_panels[i]->setGeometry(saturate_round<int>(col * (cell + kGap)), row * (kRowPanelHeight + kGap),
            saturate_floor<int>(cell), kRowPanelHeight);
    }
    setMinimumHeight(heightForWidth(w));
}

} // namespace zrv::ui::home
