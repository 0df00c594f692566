/*
 * Shows the hub's recorded requests either as a list or as a detail page for one of them. The
 * tab's own state is the selected id and the section; select(), set_section() and the hub's
 * net_changed signal all lead to rebuild(), which reads the hub again and swaps the whole content
 * widget. Entries are loosely typed JSON, so net_req_view() first reduces an entry to a NetReqView
 * with defaults, and the rows and sections are built from that. Rows, the back button and the
 * section switch call back into the tab, which starts the next rebuild.
 */
#include "app/ui/workbench/preview/network_tab.h"

#include "app/ui/workbench/preview/json_or_text.h"
#include "app/ui/workbench/preview/json_tree.h"

#include "app/l10n/l10n.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/hover.h"
#include "app/ui/kit/seg.h"
#include "app/ui/theme/ide_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace zrv::ui::preview {

using app::t;

namespace {

const QColor kDoneGreen(0xFF2EA043u);

// A string gives its bare text and other values their compact JSON, so a status recorded as 200 or
// as "200" reads the same.
QString text_form(const Json& value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return json_compact(value);
}

QString text_field(const Json& entry, const char* key, const QString& fallback = {})
{
    const auto it = entry.find(key);
    // Null counts as missing. An empty string does not, and is returned in place of the fallback.
    if (it == entry.end() || it->is_null()) return fallback;
    return text_form(*it);
}

std::optional<qint64> integer_field(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    const double v = it->get<double>();
    // Converting a NaN, an infinity or a double beyond the range of qint64 is undefined in C++, so
    // these are refused before the cast.
    if (!std::isfinite(v) || std::fabs(v) > 9.0e15) return std::nullopt;
    return static_cast<qint64>(std::trunc(v));
}

// A missing or mistyped map comes back as an empty object, which net_kv() turns into no lines and
// kv_list() into its placeholder.
Json map_field(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_object() ? *it : Json::object();
}

QString html_escape(const QString& text)
{
    return text.toHtmlEscaped();
}

// A key/value list: keys in the accent colour, values in the text colour, one selectable
// line per entry; "（无）" when empty.
QWidget* kv_list(const QList<std::pair<QString, QString>>& lines, QWidget* parent)
{
    const IdeColors& c = IdeTheme::ide(parent);
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(mono_style(parent, 12).font);
    if (lines.isEmpty()) {
        label->setText(t("（无）"));
        set_text_color(*label, c.text_muted);
        return label;
    }
    QString html = QStringLiteral("<div style=\"line-height:145%\">");
    // Keys and values are recorded data and go into rich text, so they are escaped: a value of
    // "<b>" shows as typed. The single arg() call with four strings fills the markers in one pass,
    // so a "%1" inside a key or value is not replaced in turn.
    for (const auto& [key, value] : lines)
        html += QStringLiteral(
            "<span style=\"color:%1\">%2: </span><span style=\"color:%3\">%4</span><br>")
                    .arg(c.accent.name(), html_escape(key), c.text.name(), html_escape(value));
    label->setTextFormat(Qt::RichText);
    label->setText(html + QStringLiteral("</div>"));
    return label;
}

QWidget* padded_scroll(QWidget* inner, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the box follow the viewport's width, which the word-wrapped label needs in order to
    // wrap; the stretch below keeps short content at the top.
    scroll->setWidgetResizable(true);
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    inner->setParent(box);
    layout->addWidget(inner);
    layout->addStretch(1);
    scroll->setWidget(box);
    return scroll;
}

// One request of the list: method, status, duration and short URL.
class NetRow final : public Hover {
public:
    NetRow(const NetReqView& r, std::function<void()> tap, QWidget* parent)
        : Hover(parent)
        , m_failed(r.failed)
    {
        set_on_tap(std::move(tap));
        setFixedHeight(24);
        const IdeColors& c = IdeTheme::ide(this);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 0, 10, 0);
        layout->setSpacing(6);
        // A width of 0 marks the column that takes the remaining space. The text is also kept in
        // m_texts, which list_rows() reads back.
        auto column = [&](const QString& text, int width, QColor color) {
            auto* label = new QLabel(text, this);
            if (width > 0) label->setFixedWidth(width);
            set_text_color(*label, color);
            layout->addWidget(label, width > 0 ? 0 : 1);
            m_texts << text;
            return label;
        };
        column(r.method, 54, c.text_muted);
        // Failure is tested first, since a finished request can also have failed: a done 404 is
        // red, a done 200 green, and a pending request muted with "…" for its status.
        const QColor status_color = r.failed ? c.danger : r.done ? kDoneGreen : c.text_muted;
        column(r.done ? r.status : QStringLiteral("…"), 56, status_color);
        column(r.ms ? QString::number(*r.ms) + QStringLiteral("ms") : QString(), 64, c.text_muted);
        QLabel* url = column(net_short_url(r.url), 0, c.text);
        // A label otherwise refuses to become narrower than its text, and a long URL would force
        // the row wider than the list.
        url->setMinimumWidth(20);
        url->setToolTip(r.url);
    }
    [[nodiscard]] const QStringList& texts() const { return m_texts; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        // Hover wins over the failure tint, so a failed row under the pointer looks like the
        // others.
        if (hovered())
            p.fillRect(rect(), c.hover);
        else if (m_failed)
            p.fillRect(rect(), with_alpha(c.danger, 0.07));
    }

private:
    bool m_failed;
    QStringList m_texts;
};

} // namespace

NetReqView net_req_view(const Json& entry)
{
    // Static, so the reference below stays valid when the entry is not an object; the lookups then
    // find nothing and yield their defaults.
    static const Json empty = Json::object();
    const Json& e = entry.is_object() ? entry : empty;
    NetReqView r;
    r.id = integer_field(e, "id").value_or(0);
    r.api = text_field(e, "api", QStringLiteral("request"));
    r.method = text_field(e, "method", QStringLiteral("GET"));
    r.url = text_field(e, "url");
    r.request_body = text_field(e, "data");
    r.request_headers = map_field(e, "header");
    r.status = text_field(e, "status");
    const auto done = e.find("done");
    // Only a boolean true counts; a 1 or the string "true" leaves the request pending.
    r.done = done != e.end() && done->is_boolean() && done->get<bool>();
    r.ms = integer_field(e, "ms");
    r.error = text_field(e, "err");
    r.response_headers = map_field(e, "resHeader");
    r.response_body = text_field(e, "body");
    bool numeric = false;
    // "404" parses and counts as failed, "200" parses and does not. An empty status is not
    // numeric, so a request without one is not marked as failed.
    const int code = r.status.toInt(&numeric);
    r.failed = r.status == QLatin1String("fail") || (numeric && code >= 400);
    return r;
}

QString net_short_url(const QString& url)
{
    // Strict mode rejects a malformed URL instead of repairing it, and the text is then shown as
    // recorded. For a valid one the scheme, port and fragment are left out.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return url;
    QString out = parsed.host() + parsed.path();
    if (parsed.hasQuery()) out += QStringLiteral("?…");
    return out;
}

// Four lines are fixed; duration and error are added when present, so the result has four to six
// lines.
QList<std::pair<QString, QString>> net_overview(const NetReqView& r)
{
    QList<std::pair<QString, QString>> lines {
        { t("网址"), r.url },
        { t("接口"), QStringLiteral("wx.") + r.api },
        { t("方法"), r.method },
        { t("状态"), r.done ? r.status : t("进行中") },
    };
    if (r.ms) lines.append({ t("耗时"), QString::number(*r.ms) + QStringLiteral(" ms") });
    if (!r.error.isEmpty()) lines.append({ t("错误"), r.error });
    return lines;
}

// Without a state the log has not begun, "ok" means the list is merely empty, and a state other
// than "frozen" is put into the message as it stands.
QString net_empty_message(const std::optional<QString>& state)
{
    if (!state) return t("预览出了第一页后开始记");
    if (*state == QLatin1String("ok"))
        return t("还没有网络请求。wx.request、下载、上传都记在这里；点一条看请求与响应");
    if (*state == QLatin1String("frozen")) return t("这一版引擎不让改 wx 的接口，网络请求拦不到");
    return t("网络请求拦不到：{e}", { { "e", *state } });
}

QList<std::pair<QString, QString>> net_kv(const Json& map)
{
    QList<std::pair<QString, QString>> lines;
    if (!map.is_object()) return lines;
    // The map is an ordered_json, so the lines keep the order in which its keys were inserted
    // rather than being sorted.
    for (const auto& [k, v] : map.items())
        lines.append({ QString::fromStdString(k), text_form(v) });
    return lines;
}

NetworkTab::NetworkTab(PreviewDebugHub& hub, QWidget* parent)
    : QWidget(parent)
    , m_hub(hub)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The hub is held by reference and must outlive the tab. Passing the tab as context ends the
    // connection when the tab is destroyed.
    connect(&m_hub, &PreviewDebugHub::net_changed, this, [this] { rebuild(); });
    rebuild();
}

// Starts at the overview section again, also when moving from one request to another. With nullopt
// the list returns.
void NetworkTab::select(std::optional<qint64> id)
{
    m_selected = id;
    m_section = 0;
    rebuild();
}

void NetworkTab::set_section(int section)
{
    // The range matches the segment ids and the switch in build_detail(). The equality test avoids
    // building the detail again for a tap on the current section.
    if (section < 0 || section > 4 || section == m_section) return;
    m_section = section;
    rebuild();
}

QList<QStringList> NetworkTab::list_rows() const
{
    QList<QStringList> rows;
    if (!m_content) return rows;
    // NetRow declares no meta-object of its own, so the search goes by Hover and the cast picks
    // out the rows. In the detail or the empty message there are none, and the result is empty.
    for (auto* row : m_content->findChildren<Hover*>())
        if (auto* net = dynamic_cast<NetRow*>(row)) rows << net->texts();
    return rows;
}

void NetworkTab::rebuild()
{
    std::optional<NetReqView> chosen;
    if (m_selected) {
        for (const Json& entry : m_hub.net_requests()) {
            NetReqView r = net_req_view(entry);
            // The loop runs on after a match, so if two entries share an id the later one is
            // shown. With no match the list appears, but m_selected is kept and the detail returns
            // if the id turns up again.
            if (r.id == *m_selected) chosen = std::move(r);
        }
    }
    m_showing_detail = chosen.has_value();
    QWidget* content = chosen ? build_detail(*chosen) : build_list();
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Deletion waits for the event loop, so the old content is hidden at once to keep it from
        // showing beside the new.
        m_content->hide();
        // A tap inside the old content may be what rebuilt it.
        m_content->deleteLater();
    }
    m_content = content;
    m_layout->addWidget(m_content);
}

QWidget* NetworkTab::build_list()
{
    const QList<Json>& requests = m_hub.net_requests();
    if (requests.isEmpty()) {
        auto* label = new QLabel(net_empty_message(m_hub.net_hook_state()), this);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        set_text_color(*label, IdeTheme::ide(this).text_muted);
        return label;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Walks the log from its end, which puts the latest entry on top.
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        const NetReqView r = net_req_view(*it);
        const qint64 id = r.id;
        // The row captures the id and not the entry, because the hub's list may have changed by
        // the time of the tap; select() then looks it up again.
        layout->addWidget(new NetRow(
            r, [this, id] { select(id); }, rows));
    }
    layout->addStretch(1);
    scroll->setWidget(rows);
    return scroll;
}

QWidget* NetworkTab::build_detail(const NetReqView& r)
{
    const IdeColors& c = IdeTheme::ide(this);
    auto* detail = new QWidget(this);
    auto* layout = new QVBoxLayout(detail);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(detail);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 2, 4, 2);
    auto* back = new IconBtn(Icon::Back, t("返回列表"), header);
    back->setObjectName(QStringLiteral("back"));
    back->set_tap([this] { select(std::nullopt); });
    auto* method = new QLabel(r.method, header);
    QFont bold = method->font();
    bold.setBold(true);
    method->setFont(bold);
    auto* url = new QLabel(header);
    const QFont mono = mono_style(this, 12).font;
    url->setFont(mono);
    url->setMinimumWidth(20);
    // Cut to a fixed 400 px whatever the width of the tab; the tooltip and the copy button use the
    // whole URL.
    url->setText(QFontMetrics(mono).elidedText(r.url, Qt::ElideRight, 400));
    url->setToolTip(r.url);
    set_text_color(*url, c.text_muted);
    auto* copy = new IconBtn(Icon::Copy, t("复制网址"), header);
    // Copied for the lambda: r refers to a local of rebuild() that is gone when the button is
    // tapped.
    const QString full_url = r.url;
    copy->set_tap([full_url] { copy_text(full_url); });
    row->addWidget(back);
    row->addWidget(method);
    row->addWidget(url, 1);
    row->addWidget(copy);
    layout->addWidget(header);

    auto* seg = new Seg(detail);
    seg->set_small(true);
    seg->set_segments({ { 0, t("概览"), {} }, { 1, t("响应"), {} }, { 2, t("响应头"), {} },
        { 3, t("请求头"), {} }, { 4, t("请求体"), {} } });
    // Set before the handler is attached, so showing the current section cannot start another
    // rebuild from here.
    seg->set_value(m_section);
    seg->set_on_changed([this](const QVariant& v) { set_section(v.toInt()); });
    auto* seg_row = new QHBoxLayout;
    seg_row->setContentsMargins(8, 4, 8, 4);
    seg_row->addWidget(seg);
    seg_row->addStretch(1);
    layout->addLayout(seg_row);

    QWidget* body = nullptr;
    switch (m_section) {
    case 1:
        body = new JsonOrText(r.response_body, t("（空）"), detail);
        break;
    case 4:
        body = new JsonOrText(r.request_body, t("（空）"), detail);
        break;
    case 2:
        body = padded_scroll(kv_list(net_kv(r.response_headers), detail), detail);
        break;
    case 3:
        body = padded_scroll(kv_list(net_kv(r.request_headers), detail), detail);
        break;
    // Section 0, the overview.
    default:
        body = padded_scroll(kv_list(net_overview(r), detail), detail);
        break;
    }
    body->setObjectName(QStringLiteral("section"));
    layout->addWidget(body, 1);
    return detail;
}

} // namespace zrv::ui::preview
