/*
 * Draws the terminal panel and turns clicks on it into calls on the TermHub. Taps on the mode
 * switch, the tabs and the buttons go to the hub; the hub's changed signal comes back into
 * rebuild, which reads the mode, the sessions and the sync status afresh. Session tabs are thrown
 * away and remade on such a pass, while terminal views are cached by session, so a view's scroll
 * position and selection outlive a rebuild. A view is dropped when its session is destroyed.
 */
#include "app/ui/workbench/terminal/terminal_tab.h"

#include "app/core/terminal/term_hub.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/hover.h"
#include "app/ui/kit/seg.h"
#include "app/ui/theme/ide_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zrv::terminal {

namespace {

// One tab of the header: busy dot, "终端 n", close button.
class SessionTab final : public ui::Hover {
public:
    // The title, margin and colours are read from the session once, here; a later change shows
    // when rebuild makes a new tab.
    SessionTab(TermHub& hub, TermSession& session, bool current, QWidget* parent)
        : Hover(parent)
        , m_hub(hub)
        , m_session(session)
        , m_current(current)
    {
        if (!session.title.isEmpty())
            setToolTip(app::t("最近：{cmd}", { { "cmd", session.title } }));
        auto* row = new QHBoxLayout(this);
        // The wider margin leaves room for the busy dot, which paintEvent draws from x = 6 to 12.
        row->setContentsMargins(session.busy() && !session.exited() ? 16 : 8, 0, 2, 0);
        row->setSpacing(4);
        const ui::IdeColors& colors = ui::IdeTheme::ide(parent);
        m_label = new QLabel(app::t("终端 {n}", { { "n", QString::number(session.n()) } }), this);
        QFont f = m_label->font();
        f.setPixelSize(12);
        f.setWeight(current ? QFont::DemiBold : QFont::Normal);
        m_label->setFont(f);
        QPalette pal = m_label->palette();
        pal.setColor(QPalette::WindowText, session.exited() ? colors.text_muted : colors.text);
        m_label->setPalette(pal);
        row->addWidget(m_label);
        auto* close = new ui::IconBtn(ui::Icon::Close, app::t("关闭这个终端"), this);
        close->set_size(12);
        close->setFixedSize(20, 20);
        TermSession* s = &session;
        close->set_tap([&hub, s] { hub.close_session(s); });
        row->addWidget(close);
        setFixedHeight(24);
    }

protected:
    // Selects on release inside the tab, so pressing and then dragging off it cancels the click.
    // If the selection leads to a rebuild, this tab is removed while its handler still runs, which
    // is why rebuild uses deleteLater.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        Hover::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_hub.select(&m_session);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::IdeColors& colors = ui::IdeTheme::ide(this);
        if (m_current || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_current ? colors.hover : ui::with_alpha(colors.hover, 0.5));
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        if (m_session.busy() && !m_session.exited()) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors.accent);
            p.drawEllipse(QRectF(6, height() / 2.0 - 3, 6, 6));
        }
    }

private:
    TermHub& m_hub;
    TermSession& m_session;
    bool m_current;
    QLabel* m_label { nullptr };
};

} // namespace

TerminalTab::TerminalTab(TermHub& hub, QWidget* parent)
    : QWidget(parent)
    , m_hub(hub)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setFixedHeight(kHeaderHeight);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(6, 2, 6, 3);
    header->setSpacing(4);
    m_mode = new ui::Seg(m_header);
    m_mode->set_small(true);
    label_modes();
    m_mode->set_on_changed([this](const QVariant& v) { m_hub.set_cloud(v.toBool()); });
    header->addWidget(m_mode);
    m_tabs = new QHBoxLayout();
    m_tabs->setSpacing(2);
    header->addLayout(m_tabs);
    m_add = new ui::IconBtn(ui::Icon::Add, app::t("再开一个终端"), m_header);
    m_add->set_tap([this] { m_hub.open(); });
    header->addWidget(m_add);
    m_status = new QLabel(m_header);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Ignored keeps a long error text from widening the panel; the stretch of 1 below gives the
    // label the space left over.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont sf = m_status->font();
    sf.setPixelSize(11);
    sf.setPointSizeF(11.5 * 0.75);
    m_status->setFont(sf);
    header->addWidget(m_status, 1);
    m_sync = new ui::IconBtn(ui::Icon::Refresh, app::t("同步文件"), m_header);
    m_sync->setObjectName(QStringLiteral("terminal-sync"));
    header->addWidget(m_sync);
    column->addWidget(m_header);

    auto* body = new QWidget(this);
    m_body = new QStackedLayout(body);
    m_empty = new QWidget(body);
    auto* empty = new QVBoxLayout(m_empty);
    empty->addStretch(1);
    m_message = new QLabel(m_empty);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    QFont mf = m_message->font();
    mf.setPointSizeF(12.5 * 0.75);
    m_message->setFont(mf);
    empty->addWidget(m_message);
    m_new = new ui::Btn(app::t("新建终端"), m_empty);
    m_new->setObjectName(QStringLiteral("terminal-new"));
    m_new->set_kind(ui::BtnKind::Secondary);
    m_new->set_tap([this] { m_hub.open(); });
    empty->addWidget(m_new, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_body->addWidget(m_empty);
    column->addWidget(body, 1);

    connect(&m_hub, &TermHub::changed, this, &TerminalTab::rebuild);
    // Comes last, as rebuild touches the widgets made above, and is needed because the hub may
    // hold sessions before its first signal.
    rebuild();
}

// Makes the view on first use and returns the same one afterwards. The QPointer test covers a view
// deleted elsewhere, whose entry is still in the hash but null; a new view then replaces it.
TerminalView* TerminalTab::view_for(TermSession& session)
{
    if (auto it = m_views.find(&session); it != m_views.end() && it.value()) return it.value();
    auto* view = new TerminalView(session, terminal_theme(ui::IdeTheme::ide(this)), this);
    view->setObjectName(QStringLiteral("terminal-view"));
    view->setContentsMargins(4, 4, 4, 4);
    m_body->addWidget(view);
    m_views.insert(&session, view);
    // The session is already being torn down when destroyed fires, so s serves as a hash key and
    // is not dereferenced. Taking the entry out matters because a later session could get the same
    // address and would then be handed the old view.
    connect(&session, &QObject::destroyed, this, [this, s = &session] {
        if (auto view = m_views.take(s)) view->deleteLater();
    });
    return view;
}

void TerminalTab::label_modes()
{
    m_mode->set_segments(
        { { false, app::t("本机"), std::nullopt }, { true, app::t("云端"), std::nullopt } });
}

void TerminalTab::rebuild()
{
    const ui::IdeColors& colors = ui::IdeTheme::ide(this);
    m_mode->set_value(m_hub.cloud());

    // takeAt gives up the layout item but not the widget in it, so both are released here. The
    // widget goes through deleteLater because this may run inside a tap on that very tab.
    while (QLayoutItem* item = m_tabs->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    TermSession* current = m_hub.current();
    for (TermSession* s : m_hub.shown())
        m_tabs->addWidget(new SessionTab(m_hub, *s, s == current, m_header));

    m_status->setText(m_hub.syncing() ? app::t("同步中…") : m_hub.error());
    QPalette pal = m_status->palette();
    pal.setColor(QPalette::WindowText, colors.text_muted);
    m_status->setPalette(pal);
    // While a sync runs the button gets an empty action, so a tap can't ask for a second one; a
    // rebuild after it ends puts sync_now back.
    m_sync->set_tap(m_hub.syncing() ? std::function<void()>() : [this] { m_hub.sync_now(); });
    m_sync->setToolTip(m_hub.cloud()
            ? app::t("终端里改的文字文件同步回项目；依赖目录（node_modules、target …）不回来")
            : app::t("终端里改的文字文件收回项目；依赖目录（node_modules、target …）不收"));

    if (current) {
        TerminalView* view = view_for(*current);
        // Focus moves when the shown page changes. A hub change that keeps the same terminal, such
        // as a sync starting, must not pull the keyboard away from the editor.
        const bool switched = m_body->currentWidget() != view;
        m_body->setCurrentWidget(view);
        if (switched && isVisible()) view->setFocus(Qt::OtherFocusReason);
        return;
    }
    QString text;
    if (m_hub.connecting())
        text = app::t("正在连接云端终端…");
    else if (!m_hub.reason().isEmpty())
        text = m_hub.reason();
    else
        text = m_hub.cloud() ? app::t("云端终端：跑在云端的 Linux")
                             : app::t("本机终端：在项目的本机文件夹里跑");
    m_message->setText(text);
    QPalette mp = m_message->palette();
    mp.setColor(QPalette::WindowText, colors.text_muted);
    m_message->setPalette(mp);
    m_new->setVisible(!m_hub.connecting());
    m_body->setCurrentWidget(m_empty);
}

QString TerminalTab::message() const
{
    // m_message keeps its last text while a terminal covers it, hence the test of the current
    // page.
    return m_body->currentWidget() == m_empty ? m_message->text() : QString();
}

bool TerminalTab::new_button_shown() const
{
    // isHidden looks at the button's own flag, so the answer holds even while the whole panel is
    // off screen, where isVisible would be false.
    return m_body->currentWidget() == m_empty && !m_new->isHidden();
}

QString TerminalTab::status() const
{
    return m_status->text();
}

TerminalView* TerminalTab::current_view() const
{
    return qobject_cast<TerminalView*>(m_body->currentWidget());
}

int TerminalTab::tab_count() const
{
    return m_tabs->count();
}

void TerminalTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ui::IdeColors& colors = ui::IdeTheme::ide(this);
    p.fillRect(rect(), colors.bg);
    p.fillRect(QRect(0, kHeaderHeight - 1, width(), 1), colors.border);
}

void TerminalTab::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        // The session tabs and the panel's texts are made again in the new language.
        label_modes();
        rebuild();
    }
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) {
        // Views keep their own copy of the theme, so the new one is handed to them; an entry whose
        // view is gone is null.
        const TermTheme theme = terminal_theme(ui::IdeTheme::ide(this));
        for (const auto& view : std::as_const(m_views)) {
            if (view) view->set_theme(theme);
        }
    }
}

} // namespace zrv::terminal
