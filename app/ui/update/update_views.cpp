/*
 * Shows the state of one app::Updater as an action, a note, a settings card and a strip for an
 * offer, and adds the dialog shown after an upgrade. The updater is the shared state: action, note
 * and card listen to its changed signal and redraw themselves from its getters, while their
 * buttons call back into it. A rebuild can therefore start from a button that it is about to
 * replace, which is why old widgets are deleted later and not at once. The updater is held by
 * reference or raw pointer and has to outlive these widgets.
 */
#include "app/ui/update/update_views.h"

#include "app/core/app/app_constants.h"
#include "app/core/project/project.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zrv::ui::update {

using app::t;

namespace {

// Given as 0xRRGGBB; this QColor constructor ignores the top byte and makes the colour opaque.
// Both are the same in the dark and the light set.
const QColor kBlue = QColor(0x2F7DEB);
const QColor kGreen = QColor(0x1F9D55);

// The label starts without a parent and gets one from the layout it is added to. Plain text is
// forced because versions and release notes pass through here, and QLabel would otherwise render
// text that looks like HTML. An invalid colour leaves the inherited palette alone.
QLabel* label(const QString& text, const QFont& font, QColor color = {})
{
    auto* l = new QLabel(text);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    if (color.isValid()) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, color);
        l->setPalette(pal);
    }
    return l;
}

// Empties a layout but keeps the layout itself, so its owner can fill it again.
void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deleted later, because the click that led to this rebuild may still be running inside
        // one of these buttons. The layout item does not own its widget, so deleting the item
        // alone would leave the widget behind.
        if (item->widget()) item->widget()->deleteLater();
        // A nested layout is its own item: its contents go first, then the delete below frees the
        // layout.
        if (item->layout()) clear(item->layout());
        delete item;
    }
}

// A thin progress bar: the accent fills the fraction, or 30 % without a size.
class Bar : public QWidget {
public:
    // The fraction is fixed for the life of the bar; progress moves because UpdateAction makes a
    // new bar on each change.
    explicit Bar(std::optional<double> fraction)
        : m_fraction(fraction)
    {
        setFixedSize(120, 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.control_border);
        p.drawRoundedRect(rect(), 3, 3);
        p.setBrush(c.accent);
        // Drawn over the full-width track. A fraction of 0.5 fills 60 of the 120 pixels, no
        // fraction fills 36. The radius of 3 is half the height, which rounds the ends fully.
        p.drawRoundedRect(QRectF(0, 0, width() * m_fraction.value_or(0.3), height()), 3, 3);
    }

private:
    std::optional<double> m_fraction;
};

}

UpdateAction::UpdateAction(app::Updater& updater, QWidget* parent)
    : QWidget(parent)
    , m_updater(updater)
{
    setObjectName(QStringLiteral("update-action"));
    // Passing this installs the row as the widget's layout; rebuild() relies on it being a
    // QHBoxLayout when it casts layout().
    new QHBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    // With this as the context object the connection ends when the widget is destroyed.
    connect(&updater, &app::Updater::changed, this, [this] { rebuild(); });
    rebuild();
}

QString UpdateAction::install_label()
{
    return t("安装并重启");
}

void UpdateAction::rebuild()
{
    clear(layout());
    auto* row = static_cast<QHBoxLayout*>(layout());
    const IdeColors& c = IdeTheme::ide(this);
    QPointer<UpdateAction> self(this);
    switch (m_updater.phase()) {
    case app::UpPhase::Downloading: {
        row->addWidget(new Bar(m_updater.fraction()), 0, Qt::AlignVCenter);
        // Without a known fraction the text is just the amount received. With one, 0.456 becomes
        // "46%" followed by the received and the total size.
        const std::optional<double> f = m_updater.fraction();
        m_shown = f ? QStringLiteral("%1% · %2 / %3")
                          .arg(qRound(*f * 100))
                          .arg(project::fmt_size(m_updater.received()),
                              project::fmt_size(m_updater.total()))
                    : project::fmt_size(m_updater.received());
        row->addWidget(label(m_shown, ui_font(12), c.text_muted));
        auto* cancel = new Btn(t("取消"));
        cancel->set_kind(BtnKind::Ghost);
        cancel->set_small(true);
        // The tap captures the updater and not this widget, because the call can trigger a rebuild
        // that retires the very button being clicked.
        app::Updater* updater = &m_updater;
        cancel->set_tap([updater] { updater->cancel(); });
        row->addWidget(cancel);
        break;
    }
    // Both phases share one button, which turns busy once the installation runs, so the label
    // stays the same between them.
    case app::UpPhase::Ready:
    case app::UpPhase::Installing: {
        auto* install = new Btn(install_label());
        install->setObjectName(QStringLiteral("update-install"));
        install->set_icon(Icon::Refresh);
        install->set_small(true);
        install->set_busy(m_updater.phase() == app::UpPhase::Installing);
        app::Updater* updater = &m_updater;
        install->set_tap([updater] { updater->install(); });
        row->addWidget(install);
        m_shown = install->label();
        break;
    }
    case app::UpPhase::Idle:
    case app::UpPhase::Failed: {
        auto* get
            = new Btn(m_updater.phase() == app::UpPhase::Failed ? t("重新下载") : t("下载更新"));
        get->setObjectName(QStringLiteral("update-download"));
        get->set_icon(Icon::Add);
        get->set_small(true);
        app::Updater* updater = &m_updater;
        // download() runs first and self is tested after it, since the widget may have gone in the
        // meantime; the toast needs a living widget to attach to.
        get->set_tap([self, updater] {
            if (!updater->download() && self) toast(self, t("打不开下载地址"), std::nullopt, true);
        });
        row->addWidget(get);
        m_shown = get->label();
        break;
    }
    }
}

UpdateNote::UpdateNote(app::Updater& updater, QWidget* parent)
    : QLabel(parent)
    , m_updater(updater)
{
    setObjectName(QStringLiteral("update-note"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setFont(ui_font(12));
    connect(&updater, &app::Updater::changed, this, [this] { refresh(); });
    refresh();
}

void UpdateNote::refresh()
{
    const bool failed = m_updater.phase() == app::UpPhase::Failed;
    // An error counts here only in the Failed phase. In other phases the note is shown instead,
    // and an error such as a failed check is left to the card's subtitle.
    const QString text = (failed ? m_updater.error() : m_updater.note()).value_or(QString());
    setVisible(!text.isEmpty());
    setText(text);
    const IdeColors& c = IdeTheme::ide(this);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, failed ? c.danger : c.text);
    setPalette(pal);
}

UpdateCard::UpdateCard(app::Updater& updater, QWidget* parent)
    : QWidget(parent)
    , m_updater(updater)
{
    setObjectName(QStringLiteral("update-card"));
    // The outer column holds the body widget, which rebuild() replaces as a whole.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(&updater, &app::Updater::changed, this, [this] { rebuild(); });
    rebuild();
}

QString UpdateCard::subtitle() const
{
    // The order is the priority: a running check hides an old error, and an error hides an offer
    // that is still known.
    if (m_updater.checking()) return t("正在检查…");
    if (m_updater.error()) return t("检查失败：{e}", { { "e", *m_updater.error() } });
    const std::optional<app::UpdateInfo>& offer = m_updater.info();
    // No offer means "up to date" only after a check has taken place; otherwise the text says that
    // nothing was checked yet.
    if (!offer) return m_updater.checked_at() ? t("已经是最新版") : t("还没检查过");
    QString text = t("有新版本 {v}", { { "v", offer->version } });
    // A size below 1 counts as unknown and is left out.
    if (offer->size >= 1) text += QStringLiteral(" · ") + project::fmt_size(offer->size);
    return text;
}

void UpdateCard::rebuild()
{
    // The old body may contain the button whose click led here, so it is freed only after control
    // is back in the event loop.
    if (m_body) m_body->deleteLater();
    m_body = new QWidget;
    const IdeColors& c = IdeTheme::ide(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    const std::optional<app::UpdateInfo>& offer = m_updater.info();
    row->addWidget(new IconTile(Icon::Refresh, offer ? kGreen : kBlue, 34, true));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        label(QStringLiteral("Tobrin IDE %1").arg(QLatin1String(app::kVersion)), ui_font(13, 500)));
    auto* sub = label(subtitle(), ui_font(12), c.text_muted);
    sub->setObjectName(QStringLiteral("update-subtitle"));
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    // Without an offer the row ends in the check button; with one, the nested UpdateAction takes
    // over and follows the updater's phase by itself.
    if (!offer) {
        auto* check = new Btn(t("检查更新"));
        check->setObjectName(QStringLiteral("update-check"));
        check->set_kind(BtnKind::Secondary);
        check->set_small(true);
        check->set_icon(Icon::Refresh);
        check->set_busy(m_updater.checking());
        app::Updater* updater = &m_updater;
        check->set_tap([updater] { updater->check(false, {}); });
        row->addWidget(check, 0, Qt::AlignVCenter);
    } else {
        row->addWidget(new UpdateAction(m_updater), 0, Qt::AlignVCenter);
    }
    column->addLayout(row);
    auto* note = new UpdateNote(m_updater);
    // 46 is the icon tile's 34 plus the row's spacing of 12, which lines the note up with the
    // texts above; the release notes below use the same indent.
    note->setContentsMargins(46, 0, 0, 0);
    column->addWidget(note);
    if (offer && !offer->notes.isEmpty()) {
        auto* notes = label(offer->notes, ui_font(12), c.text_muted);
        notes->setWordWrap(true);
        notes->setContentsMargins(46, 0, 0, 0);
        column->addWidget(notes);
    }
    layout()->addWidget(m_body);
}

UpdateBar::UpdateBar(
    app::Updater& updater, app::UpdateInfo offer, std::function<void()> on_close, QWidget* parent)
    : QWidget(parent)
    , m_updater(updater)
    , m_offer(std::move(offer))
    , m_on_close(std::move(on_close))
{
    // The bar keeps its own copy of the offer, so its text stays as built while the nested note
    // and action go on following the updater. From here on use m_offer: the parameter has been
    // moved from.
    setObjectName(QStringLiteral("update-bar"));
    const IdeColors& c = IdeTheme::ide(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(10);
    row->addWidget(label(icon_text(Icon::Refresh), icon_font(18), c.accent));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* line = label(text(), ui_font(13, 500));
    line->setObjectName(QStringLiteral("update-bar-text"));
    // An explicit minimum replaces the label's own, which is the full width of its single line;
    // without it a long first line of notes would keep the window from getting narrow.
    line->setMinimumWidth(40);
    column->addWidget(line);
    column->addWidget(new UpdateNote(updater));
    row->addLayout(column, 1);
    row->addWidget(new UpdateAction(updater));
    // A forced release gets neither skip nor close, so the bar offers no way round the update.
    if (closable()) {
        QPointer<UpdateBar> self(this);
        auto* skip_btn = new Btn(t("跳过这个版本"));
        skip_btn->setObjectName(QStringLiteral("update-skip"));
        skip_btn->set_kind(BtnKind::Ghost);
        skip_btn->set_small(true);
        skip_btn->set_tap([self] {
            if (self) self->skip();
        });
        row->addWidget(skip_btn);
        auto* close = new IconBtn(Icon::Close, t("关闭"));
        close->setObjectName(QStringLiteral("update-close"));
        // Both the bar and the callback are tested, because on_close may be empty and the bar may
        // already be gone.
        close->set_tap([self] {
            if (self && self->m_on_close) self->m_on_close();
        });
        row->addWidget(close);
    }
}

QString UpdateBar::text() const
{
    if (m_offer.force)
        return t("有新版本 {v}：这一版需要更新后才能继续用", { { "v", m_offer.version } });
    QString text = t("有新版本 {v}", { { "v", m_offer.version } });
    // Only the first line of the notes fits the strip: "A\nB" adds " · A".
    if (!m_offer.notes.isEmpty())
        text += QStringLiteral(" · ") + m_offer.notes.section(u'\n', 0, 0);
    return text;
}

void UpdateBar::skip()
{
    // The updater is told before the callback runs, because the callback may take the bar away;
    // nothing here touches the bar after it.
    m_updater.skip();
    if (m_on_close) m_on_close();
}

void UpdateBar::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    QColor fill = c.accent;
    // Works on a copy and replaces its alpha, so the accent tints whatever lies behind the bar.
    fill.setAlphaF(c.is_dark ? 0.14 : 0.08);
    p.fillRect(rect(), fill);
    QColor line = c.accent;
    line.setAlphaF(0.35);
    // A line one pixel high along the bottom edge.
    p.fillRect(QRect(0, height() - 1, width(), 1), line);
}

namespace {

class WhatsNew : public ModalOverlay {
public:
    WhatsNew(QWidget* parent, const QString& version, const QString& notes)
        : ModalOverlay(parent)
    {
        setObjectName(QStringLiteral("whats-new"));
        const IdeColors& c = IdeTheme::ide(parent);
        card()->setFixedWidth(440);
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(20, 20, 20, 18);
        column->setSpacing(12);
        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        head->addWidget(new IconTile(Icon::Refresh, kGreen, 40, true));
        auto* titles = new QVBoxLayout;
        titles->addWidget(label(t("已更新到 {v}", { { "v", version } }), ui_font(15, 600)));
        titles->addWidget(label(t("这一版有什么"), ui_font(12), c.text_muted));
        head->addLayout(titles, 1);
        column->addLayout(head);
        // A release without notes still gets a sentence, so the dialog is not shown with an empty
        // body.
        auto* text = label(notes.isEmpty() ? t("修了一些问题，用起来更稳。") : notes, ui_font(13));
        text->setObjectName(QStringLiteral("whats-new-notes"));
        text->setWordWrap(true);
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(text);
        // The card's ground shows through the scrolling notes.
        scroll->viewport()->setAutoFillBackground(false);
        // Has to follow setWidget(), which switches this property on for the widget it is given.
        text->setAutoFillBackground(false);
        scroll->setMaximumHeight(320);
        column->addWidget(scroll);
        auto* ok = new Btn(t("知道了"));
        ok->set_tap([this] { close_overlay(); });
        column->addWidget(ok, 0, Qt::AlignRight);
        // The card can be measured only once all its content is in place. It is then centred in
        // the overlay's present size: in an overlay 1000 wide, the card of 440 starts at (1000 -
        // 440) / 2 = 280.
        card()->adjustSize();
        card()->move((width() - card()->width()) / 2, (height() - card()->height()) / 2);
        // A child created after its parent became visible stays hidden until it is shown; raise()
        // puts it above its siblings.
        show();
        raise();
    }

protected:
    void on_dismiss() override { close_overlay(); }
};

}

QWidget* show_whats_new(QWidget* parent, const QString& version, const QString& notes)
{
    // The constructor already shows the dialog, so the caller needs the pointer only to refer to
    // it later.
    return new WhatsNew(parent, version, notes);
}

}
