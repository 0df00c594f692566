#include "app/ui/workbench/preview/device_debug_dialog.h"

#include "app/ui/workbench/preview/preview_controls.h"
#include "app/ui/workbench/preview/preview_host.h"

#include "app/core/net/api.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/login/qr_matrix.h"
#include "app/ui/login/qr_view.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <map>

namespace zrv::ui::preview {

using app::t;
using zrv::preview::DeviceDebug;
using zrv::preview::DevLog;
using Json = nlohmann::ordered_json;

namespace {

const QColor kConnectedGreen(0xFF2EA043u);
constexpr int kMaxShownRows = 1000;
constexpr int kCollapsedLines = 6;
const std::array<const char*, 6> kCategories { "console", "error", "network", "lifecycle", "perf",
    "system" };

void paint_text(
    QLabel* label, const QColor& color, double size, int weight = QFont::Normal, bool mono = false)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
}

QString data_json(const DevLog& log, int indent)
{
    if (!log.data) return {};
    return QString::fromStdString(
        log.data->dump(indent, ' ', false, Json::error_handler_t::replace));
}

// The text of a collapsed row: six lines at most, the cut marked with an ellipsis.
QString collapsed(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() <= kCollapsedLines) return text;
    return lines.mid(0, kCollapsedLines).join(QLatin1Char('\n')) + QStringLiteral("…");
}

// A small accent disc with a step number.
class StepDisc final : public QWidget {
public:
    StepDisc(int n, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_n(n)
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        p.drawEllipse(QRectF(rect()));
        QFont f = font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_n));
    }

private:
    int m_n;
};

class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(8, 8);
    }
    void set_color(const QColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

} // namespace

QString device_platform_label(const std::optional<QString>& platform)
{
    if (!platform) return {};
    static const std::map<QString, const char*> kLabels { { QStringLiteral("android"), "安卓" },
        { QStringLiteral("ios"), "iOS" }, { QStringLiteral("macos"), "macOS" },
        { QStringLiteral("windows"), "Windows" }, { QStringLiteral("ohos"), "鸿蒙" } };
    auto it = kLabels.find(*platform);
    return it == kLabels.end() ? *platform : t(it->second);
}

QString device_hms(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString device_log_when(const DevLog& log)
{
    const QDateTime time = log.timestamp && *log.timestamp >= 1
        ? QDateTime::fromMSecsSinceEpoch(*log.timestamp).toLocalTime()
        : log.time.toLocalTime();
    return time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString device_logs_text(const std::deque<DevLog>& logs)
{
    QString out;
    const QString indent(4, u' ');
    for (const DevLog& log : logs) {
        out += device_log_when(log) + u' ' + log.level.toUpper().leftJustified(5, u' ')
            + QStringLiteral(" [") + log.category + QStringLiteral("] ") + log.text + u'\n';
        if (log.stack) {
            QString stack = *log.stack;
            stack.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
            out += indent + stack + u'\n';
        }
        if (log.data) out += indent + data_json(log, -1) + u'\n';
    }
    return out;
}

DeviceDebug& device_debug_for(project::ProjectWorkspace& workspace)
{
    if (auto* existing = workspace.findChild<DeviceDebug*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    DeviceDebug::Options options;
    options.api = workspace.api() ? workspace.api() : cloud::Api::instance();
    return *new DeviceDebug(workspace, hub_for(workspace), std::move(options), &workspace);
}

void drop_device_debug(project::ProjectWorkspace& workspace)
{
    if (auto* session = workspace.findChild<DeviceDebug*>(QString(), Qt::FindDirectChildrenOnly)) {
        session->setParent(nullptr);
        session->dispose();
        session->deleteLater();
    }
}

namespace {

class SessionState final : public DeviceDebugState {
public:
    explicit SessionState(DeviceDebug& session)
        : DeviceDebugState(&session)
        , m_session(session)
    {
        connect(&session, &DeviceDebug::changed, this, &DeviceDebugState::changed);
    }
    std::optional<QDateTime> last_lan_contact() const override
    {
        return m_session.last_lan_contact();
    }
    bool cloud_connected() const override { return m_session.cloud_online(); }
    bool paired() const override { return m_session.token().has_value(); }

private:
    DeviceDebug& m_session;
};

} // namespace

DeviceDebugState& device_state_for(project::ProjectWorkspace& workspace)
{
    DeviceDebug& session = device_debug_for(workspace);
    if (auto* state = session.findChild<DeviceDebugState*>(QString(), Qt::FindDirectChildrenOnly))
        return *state;
    return *new SessionState(session);
}

// --- Log row ----------------------------------------------------------------------------

DeviceLogRow::DeviceLogRow(const DevLog& log, QWidget* parent)
    : Hover(parent)
    , m_log(log)
    , m_text(new QLabel)
{
    const IdeColors& c = IdeTheme::ide(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 3, 8, 3);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* when = new QLabel(device_log_when(log));
    paint_text(when, c.text_muted, 11, QFont::Normal, true);
    line->addWidget(when, 0, Qt::AlignTop);
    auto* category = new QLabel(zrv::preview::dev_log_cat(log.category));
    category->setFixedWidth(52);
    paint_text(category, c.text_muted, 11);
    line->addWidget(category, 0, Qt::AlignTop);
    const QColor level = log.level == QLatin1String("error")
        ? c.danger
        : (log.level == QLatin1String("warn") ? c.warning : c.text);
    paint_text(m_text, level, 12, QFont::Normal, true);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(collapsed(log.text));
    line->addWidget(m_text, 1);
    if (expandable()) {
        m_chevron = new QLabel(QStringLiteral("▾"));
        paint_text(m_chevron, c.text_muted, 11);
        line->addWidget(m_chevron, 0, Qt::AlignTop);
        m_detail = new QLabel;
        m_detail->setTextFormat(Qt::PlainText);
        m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_detail->setWordWrap(true);
        paint_text(m_detail, c.text_muted, 11.5, QFont::Normal, true);
        m_detail->setContentsMargins(128, 0, 0, 0);
        m_detail->setText(detail());
        m_detail->hide();
        set_on_tap([this] { set_expanded(!m_expanded); });
    }
    column->addLayout(line);
    if (m_detail) column->addWidget(m_detail);
}

bool DeviceLogRow::expandable() const
{
    return m_log.stack.has_value() || m_log.data != nullptr;
}

QString DeviceLogRow::text() const
{
    return m_text->text();
}

QString DeviceLogRow::detail() const
{
    QStringList parts;
    if (m_log.stack) parts << *m_log.stack;
    if (m_log.data) parts << data_json(m_log, 2);
    return parts.join(QLatin1Char('\n'));
}

void DeviceLogRow::set_expanded(bool expanded)
{
    if (!expandable()) return;
    m_expanded = expanded;
    m_text->setText(expanded ? m_log.text : collapsed(m_log.text));
    m_chevron->setText(expanded ? QStringLiteral("▴") : QStringLiteral("▾"));
    m_detail->setVisible(expanded);
}

void DeviceLogRow::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    if (m_log.level == QLatin1String("error"))
        p.fillRect(rect(), with_alpha(c.danger, 0.06));
    else if (hovered())
        p.fillRect(rect(), with_alpha(c.text, 0.03));
}

// --- Dialog ------------------------------------------------------------------------------

DeviceDebugDialog::DeviceDebugDialog(QWidget* parent, DeviceDebug& session)
    : ModalOverlay(parent)
    , m_session(&session)
{
    setObjectName(QStringLiteral("deviceDebugDialog"));
    const IdeColors& c = IdeTheme::ide(parent);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto* head = new QHBoxLayout;
    auto* title = new QLabel(t("真机调试"));
    paint_text(title, c.text, 15, QFont::DemiBold);
    head->addWidget(title, 1);
    auto* close = new IconBtn(Icon::Close, t("关闭"));
    close->set_tap([this] { close_overlay(); });
    head->addWidget(close);
    column->addLayout(head);

    // Session: the code on the left, steps, state and buttons on the right.
    auto* session_row = new QHBoxLayout;
    session_row->setSpacing(20);
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    m_qr = new QrView(176);
    m_qr->setObjectName(QStringLiteral("deviceQr"));
    m_qr->setFixedSize(176, 176);
    left->addWidget(m_qr);
    m_chip = new LinkChip;
    left->addWidget(m_chip, 0, Qt::AlignHCenter);
    left->addStretch(1);
    session_row->addLayout(left);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    auto step = [&](int n, const QString& heading, QLabel* explanation) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new StepDisc(n), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* h = new QLabel(heading);
        paint_text(h, c.text, 13, QFont::DemiBold);
        texts->addWidget(h);
        explanation->setWordWrap(true);
        paint_text(explanation, c.text_muted, 12);
        texts->addWidget(explanation);
        row->addLayout(texts, 1);
        right->addLayout(row);
    };
    step(1, t("手机装Tobrin App"),
        new QLabel(t("在手机应用市场搜「Tobrin」，或到 tobrin.dev 下载")));
    m_step2 = new QLabel;
    step(2, t("App 里「我的 → 扫码真机调试」"), m_step2);
    // clang-format off
    step(3, t("改代码，手机自动刷新"),
        new QLabel(t("保存后手机拉新代码重开；手机上的 console、报错、网络请求实时进下面的日志区与控制台，前缀「[真机 机型]」")));
    // clang-format on

    auto* status_row = new QHBoxLayout;
    status_row->setSpacing(8);
    m_dot = new Dot;
    status_row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("deviceStatus"));
    m_status->setWordWrap(true);
    status_row->addWidget(m_status, 1);
    right->addLayout(status_row);
    m_detail = new QLabel;
    paint_text(m_detail, c.text_muted, 12);
    right->addWidget(m_detail);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_again = new Btn(t("换一个二维码"));
    m_again->set_kind(BtnKind::Secondary);
    m_again->set_small(true);
    buttons->addWidget(m_again);
    m_end = new Btn(t("结束调试"));
    m_end->setObjectName(QStringLiteral("deviceEnd"));
    m_end->set_kind(BtnKind::Danger);
    m_end->set_small(true);
    m_end->set_tap([this] {
        if (m_session) m_session->stop();
        close_overlay();
    });
    buttons->addWidget(m_end);
    buttons->addStretch(1);
    right->addLayout(buttons);
    // clang-format off
    auto* note = new QLabel(t("二维码 2 小时内有效，只能看这个项目的代码，别发给别人。手机和这台设备连着同一个 Wi-Fi 时直连（存一下 1 秒内刷新），连不上自动走服务器。"));
    // clang-format on
    note->setWordWrap(true);
    paint_text(note, c.text_muted, 11.5);
    right->addWidget(note);
    right->addStretch(1);
    session_row->addLayout(right, 1);
    column->addLayout(session_row);

    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, c.border);
    divider->setPalette(dp);
    column->addWidget(divider);

    // Logs: category tabs with copy and clear, then the list anchored at the bottom.
    auto* tabs_row = new QHBoxLayout;
    tabs_row->setSpacing(4);
    auto* tabs_scroll = new QScrollArea;
    tabs_scroll->setFrameShape(QFrame::NoFrame);
    tabs_scroll->setWidgetResizable(true);
    tabs_scroll->setFixedHeight(30);
    tabs_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabs_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tabs_box = new QWidget;
    m_tabs = new QHBoxLayout(m_tabs_box);
    m_tabs->setContentsMargins(0, 0, 0, 0);
    m_tabs->setSpacing(2);
    tabs_scroll->setWidget(m_tabs_box);
    // The card's ground shows through both scrolling parts.
    tabs_scroll->viewport()->setAutoFillBackground(false);
    m_tabs_box->setAutoFillBackground(false);
    tabs_row->addWidget(tabs_scroll, 1);
    m_copy = new IconBtn(Icon::Copy, t("复制全部日志"));
    tabs_row->addWidget(m_copy);
    m_clear = new IconBtn(Icon::Delete, t("清空"));
    tabs_row->addWidget(m_clear);
    column->addLayout(tabs_row);

    m_list = new QScrollArea;
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list_body = new QWidget;
    m_list_column = new QVBoxLayout(m_list_body);
    m_list_column->setContentsMargins(0, 0, 0, 0);
    m_list_column->setSpacing(0);
    m_list->setWidget(m_list_body);
    m_list->viewport()->setAutoFillBackground(false);
    m_list_body->setAutoFillBackground(false);
    // The newest row is the lowest: a growing list stays at the bottom.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this,
        [this](int, int max) { m_list->verticalScrollBar()->setValue(max); });
    m_empty
        = new QLabel(t("手机连上后，console、报错、网络请求、页面切换、性能数据都会出现在这里"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    paint_text(m_empty, c.text_muted, 12.5);
    column->addWidget(m_list, 1);
    column->addWidget(m_empty, 1);

    connect(&session, &DeviceDebug::changed, this, [this] { schedule(); });
    connect(&session, &QObject::destroyed, this, [this] { close_overlay(); });
    refresh_now();
    place();
    show();
    raise();
    setFocus();
}

DeviceDebugDialog::~DeviceDebugDialog() = default;

void DeviceDebugDialog::on_dismiss()
{
    close_overlay();
}

bool DeviceDebugDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        const bool handled = ModalOverlay::eventFilter(watched, event);
        place();
        return handled;
    }
    return ModalOverlay::eventFilter(watched, event);
}

void DeviceDebugDialog::place()
{
    const int h = std::clamp(height() - 48, 420, 680);
    card()->setFixedSize(760, h);
    card()->move((width() - card()->width()) / 2, (height() - card()->height()) / 2);
}

void DeviceDebugDialog::schedule()
{
    // Logs can arrive in bursts: one rebuild per turn of the event loop.
    if (m_scheduled) return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] { refresh_now(); });
}

void DeviceDebugDialog::refresh_now()
{
    m_scheduled = false;
    if (!m_session) return;
    refresh_session();
    refresh_logs();
}

void DeviceDebugDialog::refresh_session()
{
    const DeviceDebug& s = *m_session;
    const IdeColors& c = IdeTheme::ide(this);
    // An expired session keeps its last code on show, faded.
    const QString payload = s.token() ? s.qr_payload() : (s.expired() ? m_payload : QString());
    if (payload != m_payload) {
        m_payload = payload;
        m_qr->set_modules(payload.isEmpty() ? QStringList() : QrMatrix::encode(payload));
    }
    m_qr->set_dim(s.expired());
    m_chip->set_link(s.link(), s.lan_url());
    m_step2->setText(t("扫左边的码，手机上用原生引擎跑这个项目（{name}）",
        { { "name", s.workspace().project().name() } }));

    QString status;
    bool error = false;
    if (s.error()) {
        status = *s.error();
        error = true;
    } else if (s.expired()) {
        status = t("调试会话过期了");
    } else if (s.starting() || !s.token()) {
        status = t("正在生成二维码…");
    } else if (!s.device_name()) {
        status = t("等待手机扫码…");
    } else if (!s.link().isEmpty()) {
        status = t("已连接：{name}（{p}）",
            { { "name", *s.device_name() }, { "p", device_platform_label(s.platform()) } });
    } else {
        status = t("{name} 断开了：手机回到 App 会自动重连", { { "name", *s.device_name() } });
    }
    m_status->setText(status);
    paint_text(m_status, error ? c.danger : c.text, 13, QFont::DemiBold);
    m_dot_color
        = s.device_name() && s.online() ? kConnectedGreen : (s.error() ? c.danger : c.text_muted);
    static_cast<Dot*>(m_dot)->set_color(m_dot_color);

    if (s.device_name() && s.expires().isValid()) {
        m_detail->setText(t("App {v} · 取了 {n} 次代码 · 会话 {time} 过期",
            { { "v", s.app_version().value_or(QString()) }, { "n", QString::number(s.pulls()) },
                { "time", device_hms(s.expires()) } }));
        m_detail->show();
    } else {
        m_detail->clear();
        m_detail->hide();
    }
    if (s.starting())
        m_again->set_tap(nullptr);
    else
        m_again->set_tap([this] {
            if (m_session) m_session->again();
        });
    m_end->setVisible(s.token().has_value());
}

void DeviceDebugDialog::refresh_logs()
{
    const DeviceDebug& s = *m_session;
    const auto& logs = s.logs();
    // Rebuilt only when the log or the filter changed.
    const LogsKey key { s.received(), logs.size(), m_filter };
    if (m_logs_key && *m_logs_key == key) return;
    m_logs_key = key;

    std::map<QString, int> counts;
    for (const DevLog& log : logs)
        ++counts[log.category];
    for (CatTab* tab : m_tab_widgets)
        tab->deleteLater();
    m_tab_widgets.clear();
    while (QLayoutItem* item = m_tabs->takeAt(0))
        delete item;
    auto add_tab = [this](const QString& id, const QString& label, int count) {
        auto* tab = new CatTab(label, count, m_filter == id, [this, id] { set_filter(id); });
        tab->setProperty("tabText", label + QLatin1Char(' ') + QString::number(count));
        m_tabs->addWidget(tab);
        m_tab_widgets.push_back(tab);
    };
    add_tab(QStringLiteral("all"), t("全部"), static_cast<int>(logs.size()));
    for (const char* category : kCategories) {
        const QString id = QString::fromLatin1(category);
        auto it = counts.find(id);
        add_tab(id, zrv::preview::dev_log_cat(id), it == counts.end() ? 0 : it->second);
    }
    m_tabs->addStretch(1);
    const bool any = !logs.empty();
    if (any) {
        m_copy->set_tap([this] { copy_logs(); });
        m_clear->set_tap([this] {
            if (m_session) m_session->clear_logs();
        });
    } else {
        m_copy->set_tap(nullptr);
        m_clear->set_tap(nullptr);
    }

    std::vector<const DevLog*> shown;
    for (auto it = logs.rbegin(); it != logs.rend() && shown.size() < size_t(kMaxShownRows); ++it)
        if (m_filter == QLatin1String("all") || it->category == m_filter) shown.push_back(&*it);
    std::reverse(shown.begin(), shown.end());

    m_list_body->setUpdatesEnabled(false);
    while (QLayoutItem* item = m_list_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_list_column->addStretch(1);
    for (const DevLog* log : shown)
        m_list_column->addWidget(new DeviceLogRow(*log, m_list_body));
    m_list_body->setUpdatesEnabled(true);
    m_list->setVisible(!shown.empty());
    m_empty->setVisible(shown.empty());
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
}

Btn* DeviceDebugDialog::end_button() const
{
    return m_end->isHidden() ? nullptr : m_end;
}

QStringList DeviceDebugDialog::tab_texts() const
{
    QStringList texts;
    for (CatTab* tab : m_tab_widgets)
        texts << tab->property("tabText").toString();
    return texts;
}

void DeviceDebugDialog::set_filter(const QString& filter)
{
    if (filter == m_filter) return;
    m_filter = filter;
    m_logs_key.reset();
    refresh_logs();
}

QList<DeviceLogRow*> DeviceDebugDialog::rows() const
{
    QList<DeviceLogRow*> out;
    for (int i = 0; i < m_list_column->count(); ++i)
        if (auto* row = qobject_cast<DeviceLogRow*>(m_list_column->itemAt(i)->widget()))
            out.push_back(row);
    return out;
}

QString DeviceDebugDialog::empty_text() const
{
    return m_empty->isHidden() ? QString() : m_empty->text();
}

bool DeviceDebugDialog::at_bottom() const
{
    const QScrollBar* bar = m_list->verticalScrollBar();
    return bar->value() == bar->maximum();
}

QString DeviceDebugDialog::status_text() const
{
    return m_status->text();
}

QString DeviceDebugDialog::detail_text() const
{
    return m_detail->isHidden() ? QString() : m_detail->text();
}

void DeviceDebugDialog::copy_logs()
{
    if (!m_session) return;
    copy_text(device_logs_text(m_session->logs()));
    toast(this, t("已复制 {n} 条日志", { { "n", QString::number(m_session->logs().size()) } }));
}

void show_device_debug(QWidget* context, DeviceDebug& session)
{
    QPointer<QWidget> shown(context);
    QPointer<DeviceDebug> live(&session);
    auto open = [shown, live] {
        if (!shown || !live || !shown->isVisible()) return;
        new DeviceDebugDialog(shown, *live);
    };
    if (!session.token() && !session.starting())
        session.start(open);
    else
        open();
}

} // namespace zrv::ui::preview
