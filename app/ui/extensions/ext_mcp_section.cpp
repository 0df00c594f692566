/*
 * Shows how an MCP server is reached, whether its runtime is present and how its process is doing,
 * and runs the install and restart steps. ExtMcpSection holds the row and a few flags; refresh()
 * throws the content away and rebuilds it from those and from the host's current server. Every
 * step follows one pattern: change a flag, call refresh(), and let a later callback change the
 * flag back and refresh again. An install runs from install() through the confirmation to
 * run_install(), and on success into restart() if the extension is installed and enabled.
 * ExtCallout is the note box used for a missing runtime and for a failed start.
 */
#include "app/ui/extensions/ext_mcp_section.h"

#include "app/ui/extensions/ext_looks.h"
#include "app/ui/extensions/ext_widgets.h"

#include "app/core/ext/mcp_host.h"
#include "app/core/ext/mcp_runtimes.h"
#include "app/core/ext/stdio_mcp.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/wrap_row.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zrv::ui::extensions {

namespace {

using app::t;

// Limits the chips only, not the count in the status text: with 75 tools the text says 75 and 60
// chips follow.
constexpr int kMaxChips = 60;

// A section of the detail page with a control at the end of its title.
QWidget* section(const QString& title, QWidget* content, QWidget* trailing = nullptr)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    auto* heading = make_label(title, ui_font(13, 700));
    heading->setObjectName(QStringLiteral("ext-section-title"));
    head->addWidget(heading, 1);
    if (trailing) head->addWidget(trailing);
    column->addLayout(head);
    column->addWidget(content);
    return box;
}

// A box in the raised colour with a thin outline.
class RaisedBox final : public QWidget {
public:
    RaisedBox() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Colours are looked up at each paint instead of being stored, so a repaint uses whatever
        // the theme gives at that moment.
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.raised);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

QWidget* dot(QColor color)
{
    auto* mark = new QWidget;
    mark->setFixedSize(8, 8);
    // HexArgb keeps the colour's alpha in the style sheet: kGreen becomes "#ff1f9d55". A radius of
    // 4 on an 8 px square makes a circle.
    mark->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px;").arg(color.name(QColor::HexArgb)));
    return mark;
}

Btn* small(const QString& label, BtnKind kind, std::optional<Icon> icon)
{
    auto* btn = new Btn(label);
    btn->set_kind(kind);
    btn->set_small(true);
    btn->set_icon(icon);
    return btn;
}

} // namespace

// ExtCallout.

ExtCallout::ExtCallout(QColor tone, const QString& title, const QString& body,
    const QString& output, std::vector<QWidget*> actions, QWidget* parent)
    : QWidget(parent)
    , m_tone(tone)
{
    setObjectName(QStringLiteral("ext-mcp-callout"));
    const IdeColors& c = IdeTheme::ide(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(
        make_label(icon_text(Icon::Warning), icon_font(16), tone, false), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = make_label(title, ui_font(13, 600), c.text);
    heading->setObjectName(QStringLiteral("ext-callout-title"));
    texts->addWidget(heading);
    if (!body.isEmpty()) {
        auto* text = make_label(body, ui_font(12), c.text_muted);
        text->setObjectName(QStringLiteral("ext-callout-body"));
        texts->addWidget(text);
    }
    row->addLayout(texts, 1);
    column->addLayout(row);
    // The row is built when there is something to put in it, so a note with only text gets no
    // empty strip and no extra spacing below it.
    if (!actions.empty() || !output.isEmpty()) {
        auto* wrap = new WrapRow(WrapRow::Rows::Start, 8);
        for (QWidget* action : actions)
            wrap->add(action);
        if (!output.isEmpty()) {
            m_toggle = small(t("查看完整输出"), BtnKind::Ghost, Icon::ChevronDown);
            m_toggle->setObjectName(QStringLiteral("ext-callout-output"));
            m_toggle->set_tap([this] { set_expanded(!m_expanded); });
            wrap->add(m_toggle);
        }
        column->addWidget(wrap);
    }
    if (!output.isEmpty()) {
        m_output = new CodeBox(output);
        m_output->setObjectName(QStringLiteral("ext-callout-code"));
        // Hidden to agree with m_expanded, which starts false; the first tap on the toggle
        // therefore opens it.
        m_output->hide();
        column->addWidget(m_output);
    }
}

// May be called on a note without output: the flag is stored and the null checks skip the widgets.
void ExtCallout::set_expanded(bool on)
{
    m_expanded = on;
    if (m_output) m_output->setVisible(on);
    if (m_toggle) {
        m_toggle->set_label(on ? t("收起输出") : t("查看完整输出"));
        m_toggle->set_icon(on ? Icon::ChevronDown : Icon::ChevronRight);
    }
}

void ExtCallout::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_tone;
    // setAlphaF() replaces whatever alpha the tone had. The fill is twice as strong on dark
    // themes, 0.12 against 0.06, while the outline stays at 0.35 on both.
    fill.setAlphaF(c.is_dark ? 0.12 : 0.06);
    QColor line = m_tone;
    line.setAlphaF(0.35);
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ExtMcpSection.

ExtMcpSection::ExtMcpSection(ext::ExtRow row, std::optional<QString> folder, QWidget* parent)
    : QWidget(parent)
    , m_row(std::move(row))
    , m_folder(std::move(folder))
{
    setObjectName(QStringLiteral("ext-mcp-section"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // With `this` as receiver, Qt drops the connection when the section is destroyed, so the host
    // cannot call into a deleted page.
    connect(&ext::McpHost::instance(), &ext::McpHost::changed, this, &ExtMcpSection::refresh);
    // Drawn before the check is started, while m_command_found is still empty, so a local server's
    // runtime normally appears as being checked until the answer redraws it.
    refresh();
    check();
}

// Redraws without calling check() again, so the earlier answer about the runtime carries over. The
// new row should therefore describe the same extension, with the same command.
void ExtMcpSection::set_row(ext::ExtRow row)
{
    m_row = std::move(row);
    refresh();
}

// Empty for a server that is not local, and when runtime_for() gives no runtime for the command.
// The page then has no runtime part, and check() and install() do nothing.
std::optional<ext::Runtime> ExtMcpSection::runtime() const
{
    if (!m_row.item.local_only()) return std::nullopt;
    return ext::runtime_for(m_row.item.command());
}

// Null means that the server is not local or that the host has none for this id. The pointer is
// asked for again at each use and not stored, since the host can change between redraws.
ext::StdioMcp* ExtMcpSection::server() const
{
    if (!m_row.item.local_only()) return nullptr;
    return ext::McpHost::instance().server_of(m_row.item.id());
}

bool ExtMcpSection::runtime_missing() const
{
    if (!runtime()) return false;
    // m_command_found has three states, and an empty optional does not equal false. While the
    // check is pending this line does not report a missing runtime; it takes an actual negative
    // answer.
    if (m_command_found == false) return true;
    // A server whose start could not find the command also counts as missing, even if the check is
    // pending or has said yes.
    if (const ext::StdioMcp* s = server()) return s->not_found();
    return false;
}

// Prefers the last non-blank line of the process output and falls back to the first non-blank line
// of the error. A tail of "starting\n\n  port in use \n" gives "port in use". The result is empty
// if both hold only whitespace.
QString ExtMcpSection::reason(const ext::StdioMcp& server)
{
    QString out;
    QStringList lines;
    for (const QString& line : server.tail().split(u'\n'))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    if (!lines.isEmpty()) {
        out = lines.back();
    } else {
        for (const QString& line : server.error().split(u'\n'))
            if (!line.trimmed().isEmpty()) {
                out = line.trimmed();
                break;
            }
        if (out.isEmpty()) out = server.error().trimmed();
    }
    // A longer reason is cut to 240 characters plus the ellipsis, so a 300-character line comes
    // out as 241. The callout still offers the whole tail as its output.
    if (out.size() > 240) out = out.left(240) + QStringLiteral("…");
    return out;
}

QString ExtMcpSection::why(const ext::Runtime& runtime)
{
    // Any id other than "uv" gets the JavaScript text, so a further kind of runtime needs its own
    // branch here.
    if (runtime.id == QLatin1String("uv"))
        return t("Python 工具的启动器，第一次用时自动下载这个 MCP 服务");
    return t("JavaScript 运行环境，npx 会自动下载这个 MCP 服务");
}

void ExtMcpSection::check()
{
    if (!runtime()) return;
    // The answer may arrive after the page has closed. QPointer turns null when the section is
    // deleted, and the callback then stops before touching a member.
    QPointer<ExtMcpSection> self(this);
    ext::has_command(this, m_row.item.command(), false, [self](bool found) {
        if (!self) return;
        self->m_command_found = found;
        self->refresh();
    });
}

void ExtMcpSection::install()
{
    const std::optional<ext::Runtime> rt = runtime();
    // Refuses a second install while one runs, whichever caller asks; the button also loses its
    // tap during that time.
    if (!rt || m_installing) return;
    QPointer<ExtMcpSection> self(this);
    // The runtime is captured by value because the local `rt` is gone by the time a later callback
    // runs. No command means there is nothing to run automatically, so the documentation opens
    // instead.
    ext::install_command(this, *rt, [self, rt = *rt](std::optional<QString> command) {
        if (!self) return;
        if (!command) {
            open_web_address(rt.docs_url);
            return;
        }
        // The command runs with the user's rights and fetches code: they see it first.
        confirm(self, t("一键安装 {name}", { { "name", rt.name } }),
            t("会在你的登录 shell 里运行：\n{command}", { { "command", *command } }), t("安装"),
            false, [self, rt, command = *command](bool yes) {
                // The section can disappear while the dialog is open, so `self` is tested again
                // here and not only in the outer callback.
                if (self && yes) self->run_install(rt, command);
            });
    });
}

void ExtMcpSection::run_install(const ext::Runtime& runtime, const QString& command)
{
    // Both changes come before refresh(): the redrawn button is then busy and has no tap, and the
    // failure note of an earlier attempt is gone.
    m_installing = true;
    m_install_failure.reset();
    refresh();
    QPointer<ExtMcpSection> self(this);
    ext::install_runtime(this, runtime, command, [self, runtime](std::optional<QString> failure) {
        if (!self) return;
        self->m_installing = false;
        self->m_install_failure = failure;
        // The install result stands in for a new check. On failure this becomes false, which makes
        // runtime_missing() true and keeps the callout on screen, where the failure text is shown.
        // An empty failure text still counts as a failure, because the optional has a value.
        self->m_command_found = !failure.has_value();
        self->refresh();
        if (failure) return;
        toast(self, t("{name} 装好了", { { "name", runtime.name } }));
        // An extension that is not installed, or is switched off, is left alone: installing its
        // runtime must not start it.
        if (self->m_row.installed && self->m_row.enabled) self->restart();
    });
}

void ExtMcpSection::restart()
{
    m_restarting = true;
    refresh();
    ext::McpHost::instance().restart(m_row.item.id(), m_folder);
    // The host answers at once and tells its listeners as the start goes; the button is back
    // once the restart has been handed over.
    QPointer<ExtMcpSection> self(this);
    // Queued, so the flag is cleared on a later pass of the event loop. Cleared directly, it would
    // be reset before the busy button had any chance to be painted.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->m_restarting = false;
            self->refresh();
        },
        Qt::QueuedConnection);
}

void ExtMcpSection::refresh()
{
    // refresh() is often reached from a tap on a button inside m_content, through restart() for
    // example. deleteLater() lets that button finish its handler before it is destroyed; a direct
    // delete would pull it away in mid-call. Hiding comes first because the old content remains a
    // child until then.
    if (m_content) {
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    const IdeColors& c = IdeTheme::ide(this);
    const ext::ExtItem& it = m_row.item;

    // How the server is reached.
    auto* reach = new QWidget;
    auto* reach_column = new QVBoxLayout(reach);
    reach_column->setContentsMargins(0, 0, 0, 0);
    reach_column->setSpacing(6);
    // Any transport other than "http" is shown as a command line. The join is for display: "npx"
    // with the arguments "-y" and "pkg" reads "npx -y pkg".
    if (it.transport() == QLatin1String("http")) {
        reach_column->addWidget(new CodeBox(it.url()));
        reach_column->addWidget(
            make_label(t("服务器替你连，网页版、桌面版、平板都能用"), ui_font(12), c.text_muted));
        column->addWidget(section(t("连接地址"), reach));
    } else {
        reach_column->addWidget(new CodeBox((QStringList { it.command() } + it.args()).join(u' ')));
        reach_column->addWidget(
            make_label(t("在你的电脑上运行，只有桌面版能用；第一次启动会自动下载这个服务"),
                ui_font(12), c.text_muted));
        column->addWidget(section(t("启动命令"), reach));
    }

    // Worked out once and given to both parts, so the runtime and the status cannot disagree
    // within one redraw.
    const bool missing = runtime_missing();
    if (const std::optional<ext::Runtime> rt = runtime())
        column->addWidget(section(t("运行环境"), runtime_part(*rt, missing)));

    ext::StdioMcp* s = server();
    // A local extension that is installed and enabled has this part even before the host has a
    // server for it, with an idle text. The restart button needs a server, so it is left out then.
    if (s || (m_row.installed && m_row.enabled && it.local_only())) {
        Btn* again = nullptr;
        if (s) {
            again = small(t("重启"), BtnKind::Secondary, Icon::Refresh);
            again->setObjectName(QStringLiteral("ext-mcp-restart"));
            again->set_busy(m_restarting);
            if (!m_restarting && !m_installing) again->set_tap([this] { restart(); });
        }
        column->addWidget(section(t("运行状态"), status_part(s, missing), again));
    }
    m_column->addWidget(m_content);
}

QWidget* ExtMcpSection::runtime_part(const ext::Runtime& runtime, bool missing)
{
    const IdeColors& c = IdeTheme::ide(this);
    if (missing) {
        std::vector<QWidget*> actions;
        Btn* go = small(m_installing ? t("正在安装 {name}…", { { "name", runtime.name } })
                                     : t("一键安装 {name}", { { "name", runtime.name } }),
            BtnKind::Primary, Icon::Add);
        go->setObjectName(QStringLiteral("ext-mcp-install"));
        go->set_busy(m_installing);
        if (!m_installing) go->set_tap([this] { install(); });
        actions.push_back(go);
        Btn* guide = small(t("安装说明"), BtnKind::Ghost, Icon::OpenInNew);
        // The address is copied into the handler because `runtime` refers to a local of refresh(),
        // which is gone when the button is tapped.
        guide->set_tap([url = runtime.docs_url] { open_web_address(url); });
        actions.push_back(guide);
        if (m_install_failure) {
            auto* failed
                = make_label(t("没装上，可以看完整输出或照安装说明手动装"), ui_font(12), c.danger);
            failed->setObjectName(QStringLiteral("ext-mcp-install-failed"));
            actions.push_back(failed);
        }
        // Without a failure the output is an empty string, so ExtCallout adds no toggle; after a
        // failed install it carries the installer's text.
        return new ExtCallout(kAmber, t("这台电脑上还没有 {name}", { { "name", runtime.name } }),
            t("{why}。装好后这个服务就能启动。", { { "why", why(runtime) } }),
            m_install_failure.value_or(QString()), std::move(actions), this);
    }
    auto* box = new RaisedBox;
    box->setObjectName(QStringLiteral("ext-mcp-runtime"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(
        make_label(icon_text(runtime.id == QLatin1String("uv") ? Icon::Terminal : Icon::Code),
            icon_font(18), c.text, false));
    auto* texts = new QVBoxLayout;
    texts->addWidget(make_label(runtime.name, ui_font(13, 600), c.text, false));
    texts->addWidget(make_label(why(runtime), ui_font(12), c.text_muted));
    row->addLayout(texts, 1);
    // Tests whether there is an answer, not what it is. A negative answer has already gone into
    // the `missing` branch above, so a value here means the command was found.
    if (!m_command_found) {
        auto* waiting = make_label(t("检查中…"), ui_font(11), c.text_muted, false);
        waiting->setObjectName(QStringLiteral("ext-mcp-checking"));
        row->addWidget(waiting);
    } else {
        auto* tag = new Badge(Badge::Kind::Tag, t("已安装"));
        tag->set_color(kGreen);
        tag->set_icon(Icon::Check);
        tag->setObjectName(QStringLiteral("ext-mcp-runtime-ok"));
        row->addWidget(tag);
    }
    return box;
}

QWidget* ExtMcpSection::status_part(ext::StdioMcp* s, bool missing)
{
    const IdeColors& c = IdeTheme::ide(this);
    if (!s) {
        auto* idle = make_label(t("发对话时自动启动"), ui_font(12.5), c.text_muted);
        idle->setObjectName(QStringLiteral("ext-mcp-status"));
        return idle;
    }
    if (s->state() == ext::StdioMcp::State::Error) {
        // No retry is offered here, since a start would fail again without the runtime. A
        // successful run_install() restarts the server itself.
        if (missing)
            return new ExtCallout(c.text_muted, t("等运行环境装好再启动"),
                t("上面装好后会自动重启这个服务"), QString(), {}, this);
        Btn* retry = small(t("重试"), BtnKind::Secondary, Icon::Refresh);
        retry->setObjectName(QStringLiteral("ext-mcp-retry"));
        retry->set_busy(m_restarting);
        if (!m_restarting) retry->set_tap([this] { restart(); });
        return new ExtCallout(c.danger, t("没起来"), reason(*s), s->tail(), { retry }, this);
    }
    auto* box = new RaisedBox;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QString text;
    if (s->state() == ext::StdioMcp::State::Ready) {
        row->addWidget(dot(kGreen));
        text = t("在跑：{n} 个工具，AI 已经能用",
            { { "n", QString::number(static_cast<qint64>(s->tools().size())) } });
    } else if (s->state() == ext::StdioMcp::State::Starting) {
        row->addWidget(dot(kAmber));
        text = t("正在启动（第一次要下载，可能要一两分钟）…");
    } else {
        row->addWidget(dot(c.text_muted));
        text = t("没在跑");
    }
    auto* label = make_label(text, ui_font(12.5), c.text);
    label->setObjectName(QStringLiteral("ext-mcp-status"));
    row->addWidget(label, 1);
    column->addLayout(row);
    if (s->state() == ext::StdioMcp::State::Ready && !s->tools().empty()) {
        auto* chips = new WrapRow(WrapRow::Rows::Start, 6);
        const MonoStyle mono = mono_style(this, 11.5, c.text);
        int shown = 0;
        for (const ext::McpTool& tool : s->tools()) {
            // The comparison uses the value before the increment: chips 0 to 59 are added and the
            // sixty-first tool ends the loop.
            if (shown++ >= kMaxChips) break;
            auto* chip = make_label(tool.name, mono.font, mono.color, false);
            chip->setObjectName(QStringLiteral("ext-mcp-tool"));
            chip->setToolTip(tool.description);
            chip->setContentsMargins(6, 2, 6, 2);
            chips->add(chip);
        }
        column->addWidget(chips);
    }
    return box;
}

} // namespace zrv::ui::extensions
