#include "app/ui/extensions/extensions_page.h"

#include "app/ui/extensions/custom_ext_dialog.h"
#include "app/ui/extensions/ext_detail.h"
#include "app/ui/extensions/ext_looks.h"
#include "app/ui/extensions/ext_widgets.h"

#include "app/core/ext/mcp_host.h"
#include "app/core/net/api.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/hover.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/seg.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zrv::ui::extensions {

using app::t;

namespace {

int kind_rank(const QString& kind)
{
    if (kind == u"plugin") return 0;
    if (kind == u"mcp") return 1;
    return 2;
}

// One market tile: the icon, the name line with its badge and state, the description and the
// tags. Picked tiles are tinted with the accent colour.
class Tile : public Hover {
public:
    Tile(const ext::ExtRow& row, bool picked)
        : m_picked(picked)
    {
        setObjectName(QStringLiteral("ext-tile-") + row.item.id());
        setAccessibleName(row.item.name());
        const IdeColors& c = IdeTheme::ide(this);
        const ext::ExtItem& it = row.item;
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(10, 10, 10, 10);
        line->setSpacing(12);
        line->addWidget(new ExtIcon(it, 40), 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* first = new QHBoxLayout;
        first->setSpacing(4);
        auto* name = make_label(it.name(), ui_font(13.5, 600), {}, false);
        name->setMinimumWidth(20);
        first->addWidget(name, 0);
        if (ext_official(it)) {
            auto* badge = make_label(QString(ext_glyph(0xE241)), icon_font(13), c.accent, false);
            badge->setObjectName(QStringLiteral("ext-official"));
            first->addWidget(badge);
        }
        first->addStretch(1);
        if (row.installed) {
            const auto [text, color] = state_of(row, c);
            auto* dot = new QLabel;
            dot->setFixedSize(6, 6);
            dot->setStyleSheet(
                QStringLiteral("background:%1;border-radius:3px;").arg(color.name()));
            first->addWidget(dot, 0, Qt::AlignVCenter);
            first->addSpacing(1);
            auto* state = make_label(text, ui_font(11, 600), color, false);
            state->setObjectName(QStringLiteral("ext-state"));
            first->addWidget(state);
        }
        column->addLayout(first);
        auto* desc = make_label(it.desc(), ui_font(12), c.text_muted);
        desc->setMaximumHeight(desc->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(desc);
        auto* tags = new QHBoxLayout;
        tags->setSpacing(5);
        auto add_tag = [&](const QString& text, QColor color) {
            auto* tag = new Badge(Badge::Kind::Tag, text);
            tag->set_color(color);
            tags->addWidget(tag);
        };
        add_tag(ext_kind(it.kind()), ext_kind_color(it.kind()));
        if (it.local_only()) add_tag(t("本机"), QColor(0x5B6B7F));
        if (it.custom()) add_tag(t("自定义"), QColor(0xD08A0E));
        QStringList facts;
        if (!it.author().isEmpty()) facts << it.author();
        if (!it.category().isEmpty()) facts << it.category();
        if (!facts.isEmpty())
            tags->addWidget(
                make_label(facts.join(QStringLiteral(" · ")), ui_font(11), c.text_muted, false));
        tags->addStretch(1);
        column->addLayout(tags);
        line->addLayout(column, 1);
    }

    // The state an installed row shows, tested in order.
    static std::pair<QString, QColor> state_of(const ext::ExtRow& row, const IdeColors& c)
    {
        if (!row.enabled) return { t("已停用"), c.text_muted };
        if (row.missing()) return { t("待配置"), QColor(0xD08A0E) };
        if (row.item.local_only()) {
            if (const ext::StdioMcp* server = ext::McpHost::instance().server_of(row.item.id())) {
                if (server->state() == ext::StdioMcp::State::Error)
                    return { t("没起来"), QColor(0xD08A0E) };
                if (server->state() == ext::StdioMcp::State::Starting)
                    return { t("启动中"), c.text_muted };
            }
        }
        return { t("已安装"), QColor(0x1F9D55) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_picked) {
            QColor fill = c.accent;
            fill.setAlphaF(c.is_dark ? 0.16 : 0.07);
            QColor line = c.accent;
            line.setAlphaF(0.35);
            p.setPen(QPen(line, 1));
            p.setBrush(fill);
            p.drawRoundedRect(box, 10, 10);
        } else if (hovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.hover);
            p.drawRoundedRect(box, 10, 10);
        }
    }

private:
    bool m_picked;
};

}

std::vector<ext::ExtRow> shown_rows(
    const ext::Extensions& catalogue, const QString& section, const QString& query)
{
    std::vector<ext::ExtRow> source;
    if (section == u"installed") {
        source = catalogue.installed();
    } else {
        source = catalogue.market();
        for (const ext::ExtRow& row : catalogue.installed()) {
            if (row.item.custom()) source.push_back(row);
        }
    }
    std::vector<std::pair<int, ext::ExtRow>> kept;
    for (const ext::ExtRow& row : source) {
        const ext::ExtItem& it = row.item;
        if (section != u"all" && section != u"installed" && it.kind() != section) continue;
        if (!query.isEmpty()) {
            const QString words
                = (QStringList { it.id(), it.name(), it.desc(), it.category() } + it.tags())
                      .join(u' ')
                      .toLower();
            if (!words.contains(query)) continue;
        }
        ext::ExtRow shown = row;
        for (const ext::ExtRow& installed : catalogue.installed()) {
            if (installed.item.id() == it.id()) {
                shown = installed;
                break;
            }
        }
        const int rank = kind_rank(shown.item.kind()) + (shown.installed ? 0 : 10);
        kept.emplace_back(rank, std::move(shown));
    }
    // Equal ranks keep the gathering order: market order, then the custom rows.
    std::stable_sort(
        kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ext::ExtRow> out;
    for (auto& [rank, row] : kept)
        out.push_back(std::move(row));
    return out;
}

ExtensionsPage::ExtensionsPage(cloud::Api& api, ext::Extensions& catalogue, const QString& search,
    const QString& section, std::optional<QString> folder, QWidget* parent)
    : QWidget(parent)
    , m_api(api)
    , m_catalogue(catalogue)
    , m_folder(std::move(folder))
    , m_section(section)
{
    setObjectName(QStringLiteral("extensions-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    QPointer<ExtensionsPage> self(this);
    m_docs = new Btn(t("开发文档"));
    m_docs->setObjectName(QStringLiteral("ext-docs"));
    m_docs->set_kind(BtnKind::Ghost);
    m_docs->set_small(true);
    m_docs->set_icon(Icon::OpenInNew);
    m_docs->set_tap([self] {
        if (self) open_web_address(self->m_api.site_url(QStringLiteral("/docs/extensions")));
    });
    m_custom = new Btn(t("自定义 / 导入插件"));
    m_custom->setObjectName(QStringLiteral("ext-custom"));
    m_custom->set_kind(BtnKind::Secondary);
    m_custom->set_small(true);
    m_custom->set_icon(Icon::Add);
    m_custom->set_tap([self] {
        if (!self) return;
        show_custom_ext(self, self->m_api, self->m_catalogue, [self](bool added) {
            if (self && added) toast(self, t("已添加"));
        });
    });
    auto* bar = new IdeAppBar(t("扩展"), { m_docs, m_custom });
    bar->setObjectName(QStringLiteral("extensions-bar"));
    m_bar = bar;
    outer->addWidget(bar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    m_list_column = new QWidget;
    m_list_column->setObjectName(QStringLiteral("ext-list"));
    m_list_column->setAutoFillBackground(true);
    auto* list = new QVBoxLayout(m_list_column);
    list->setContentsMargins(12, 12, 12, 0);
    list->setSpacing(10);

    auto* search_row = new QHBoxLayout;
    search_row->setSpacing(4);
    m_search = new QLineEdit(search);
    m_search->setObjectName(QStringLiteral("ext-search"));
    m_search->setClearButtonEnabled(false);
    search_row->addWidget(m_search, 1);
    m_clear = new IconBtn(Icon::Close, t("清空"));
    m_clear->setObjectName(QStringLiteral("ext-clear"));
    m_clear->set_tap([self] {
        if (self) self->m_search->clear();
    });
    search_row->addWidget(m_clear);
    list->addLayout(search_row);
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });

    auto* seg_scroll = new QScrollArea;
    seg_scroll->setFrameShape(QFrame::NoFrame);
    seg_scroll->setWidgetResizable(true);
    seg_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    seg_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_seg = new Seg;
    m_seg->setObjectName(QStringLiteral("ext-sections"));
    m_seg->set_small(true);
    m_seg->set_on_changed([self](const QVariant& value) {
        if (self) self->set_section(value.toString());
    });
    seg_scroll->setWidget(m_seg);
    seg_scroll->viewport()->setAutoFillBackground(false);
    m_seg->setAutoFillBackground(false);
    seg_scroll->setFixedHeight(m_seg->sizeHint().height() + 4);
    list->addWidget(seg_scroll);

    m_error_box = new QWidget;
    auto* error_column = new QVBoxLayout(m_error_box);
    error_column->setContentsMargins(0, 0, 0, 0);
    m_error = make_label(QString(), ui_font(12.5), IdeTheme::ide(this).danger);
    m_error->setObjectName(QStringLiteral("ext-error"));
    error_column->addWidget(m_error);
    m_retry = new Btn(t("重试"));
    m_retry->setObjectName(QStringLiteral("ext-retry"));
    m_retry->set_kind(BtnKind::Secondary);
    m_retry->set_small(true);
    m_retry->set_tap([self] {
        if (self) self->m_catalogue.load();
    });
    error_column->addWidget(m_retry, 0, Qt::AlignLeft);
    list->addWidget(m_error_box);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* tiles = new QWidget;
    tiles->setAutoFillBackground(false);
    m_tiles = new QVBoxLayout(tiles);
    m_tiles->setContentsMargins(0, 0, 0, 12);
    m_tiles->setSpacing(4);
    m_scroll->setWidget(tiles);
    list->addWidget(m_scroll, 1);
    body->addWidget(m_list_column);

    m_detail_pane = new QWidget;
    m_detail_pane->setObjectName(QStringLiteral("ext-detail-pane"));
    m_detail_layout = new QVBoxLayout(m_detail_pane);
    m_detail_layout->setContentsMargins(0, 0, 0, 0);
    m_placeholder = make_label(QString(), ui_font(13), IdeTheme::ide(this).text_muted, false);
    m_placeholder->setObjectName(QStringLiteral("ext-placeholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_detail_layout->addWidget(m_placeholder);
    body->addWidget(m_detail_pane, 1);

    connect(&m_catalogue, &ext::Extensions::changed, this, [this] { schedule_rebuild(); });
    // Tiles show how their local servers are doing.
    connect(
        &ext::McpHost::instance(), &ext::McpHost::changed, this, [this] { schedule_rebuild(); });
    retranslate();
    rebuild();
}

ExtensionsPage::~ExtensionsPage() = default;

void ExtensionsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_loaded_once) return;
    // Opening the page fetches the lists once; the cached rows show meanwhile.
    m_loaded_once = true;
    m_search->setFocus();
    QPointer<ExtensionsPage> self(this);
    m_catalogue.load([self] {
        if (self) self->rebuild();
    });
    rebuild();
}

void ExtensionsPage::retranslate()
{
    static_cast<IdeAppBar*>(m_bar)->set_title(t("扩展"));
    m_docs->set_label(t("开发文档"));
    m_custom->set_label(t("自定义 / 导入插件"));
    m_retry->set_label(t("重试"));
    m_search->setPlaceholderText(t("搜索插件、MCP、技能（如 PDF、浏览器、GitHub）"));
}

void ExtensionsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        schedule_rebuild();
    } else if (event->type() == QEvent::PaletteChange) {
        schedule_rebuild();
    }
}

void ExtensionsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideFrom;
    if (wide != m_wide) {
        m_wide = wide;
        rebuild();
    }
}

void ExtensionsPage::schedule_rebuild()
{
    if (m_rebuild_queued) return;
    m_rebuild_queued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuild_queued = false;
        rebuild();
    });
}

void ExtensionsPage::set_section(const QString& section)
{
    if (section == m_section) return;
    m_section = section;
    rebuild();
}

QString ExtensionsPage::query() const
{
    return m_search->text().trimmed().toLower();
}

std::vector<ext::ExtRow> ExtensionsPage::rows() const
{
    return shown_rows(m_catalogue, m_section, query());
}

std::optional<QString> ExtensionsPage::picked() const
{
    if (!m_wide) return std::nullopt;
    const std::vector<ext::ExtRow> shown = rows();
    for (const ext::ExtRow& row : shown) {
        if (m_sel && row.item.id() == *m_sel) return row.item.id();
    }
    if (shown.empty()) return std::nullopt;
    return shown.front().item.id();
}

QStringList ExtensionsPage::tile_ids() const
{
    return m_tile_ids;
}

QString ExtensionsPage::placeholder_text() const
{
    return m_placeholder->isVisibleTo(this) ? m_placeholder->text() : QString();
}

QString ExtensionsPage::error_text() const
{
    return m_error_box->isVisibleTo(this) ? m_error->text() : QString();
}

void ExtensionsPage::rebuild()
{
    const IdeColors& c = IdeTheme::ide(this);
    QPalette side = m_list_column->palette();
    side.setColor(QPalette::Window, c.panel);
    m_list_column->setPalette(side);
    m_list_column->setStyleSheet(
        QStringLiteral("#ext-list{border-right:1px solid %1;}").arg(c.border.name()));
    if (m_wide) {
        m_list_column->setMinimumWidth(kListWidth);
        m_list_column->setMaximumWidth(kListWidth);
    } else {
        m_list_column->setMinimumWidth(0);
        m_list_column->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_detail_pane->setVisible(m_wide);
    m_clear->setVisible(!query().isEmpty());

    const int count = int(m_catalogue.installed().size());
    m_seg->set_segments({
        { QStringLiteral("all"), t("全部"), std::nullopt },
        { QStringLiteral("plugin"), t("插件"), std::nullopt },
        { QStringLiteral("mcp"), QStringLiteral("MCP"), std::nullopt },
        { QStringLiteral("skill"), t("技能"), std::nullopt },
        { QStringLiteral("installed"),
            count == 0 ? t("已安装") : t("已安装 {n}", { { "n", QString::number(count) } }),
            std::nullopt },
    });
    m_seg->set_value(m_section);

    const bool show_error = m_catalogue.error() && !m_catalogue.loaded();
    m_error_box->setVisible(show_error);
    if (show_error) m_error->setText(t("扩展市场没取到：{e}", { { "e", *m_catalogue.error() } }));

    while (QLayoutItem* item = m_tiles->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const std::vector<ext::ExtRow> shown = rows();
    const std::optional<QString> pick = picked();
    m_tile_ids.clear();
    QPointer<ExtensionsPage> self(this);
    for (const ext::ExtRow& row : shown) {
        auto* tile = new Tile(row, pick && *pick == row.item.id());
        const QString id = row.item.id();
        tile->set_on_tap([self, id] {
            if (self) self->click_tile(id);
        });
        m_tiles->addWidget(tile);
        m_tile_ids << id;
    }
    m_tiles->addStretch(1);

    std::optional<ext::ExtRow> picked_row;
    for (const ext::ExtRow& row : shown) {
        if (pick && row.item.id() == *pick) picked_row = row;
    }
    rebuild_detail(picked_row);
}

void ExtensionsPage::rebuild_detail(const std::optional<ext::ExtRow>& row)
{
    if (!m_wide || !row) {
        if (m_detail) m_detail->deleteLater();
        m_detail = nullptr;
        m_detail_id.clear();
        m_placeholder->setVisible(m_wide);
        m_placeholder->setText(m_catalogue.loaded() ? t("没有对得上的扩展") : t("正在取扩展市场…"));
        return;
    }
    m_placeholder->hide();
    // Each extension gets a detail of its own; the same one is handed its newer rows.
    if (m_detail && m_detail_id == row->item.id()) {
        m_detail->set_row(*row);
        return;
    }
    if (m_detail) m_detail->deleteLater();
    m_detail = new ExtDetail(m_catalogue, *row, m_folder);
    m_detail_id = row->item.id();
    m_detail_layout->addWidget(m_detail);
}

void ExtensionsPage::click_tile(const QString& id)
{
    if (m_wide) {
        m_sel = id;
        rebuild();
        return;
    }
    for (const ext::ExtRow& row : rows()) {
        if (row.item.id() == id) return open_narrow(row);
    }
}

void ExtensionsPage::open_narrow(const ext::ExtRow& row)
{
    auto* nav = ProbeHooks::nav();
    if (!nav) return;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ext-detail-page"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new IdeAppBar(row.item.name()));
    const std::optional<ext::ExtRow> current = m_catalogue.row_of(row.item.id());
    auto* detail = new ExtDetail(m_catalogue, current.value_or(row), m_folder);
    column->addWidget(detail, 1);
    const QString id = row.item.id();
    ext::Extensions* catalogue = &m_catalogue;
    QPointer<ExtDetail> guard(detail);
    connect(&m_catalogue, &ext::Extensions::changed, detail, [guard, catalogue, id] {
        if (!guard) return;
        if (std::optional<ext::ExtRow> fresh = catalogue->row_of(id)) guard->set_row(*fresh);
    });
    nav->push(page);
}

}
