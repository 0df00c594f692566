/*
 * Shows a modal dialog that creates, lists, copies, opens and deletes share links to a project.
 * The constructor builds the widgets and asks for the list; replies are stored in the dialog's
 * fields, and rebuild turns those fields into labels and rows. Creating a link goes through a
 * chain: save the project, create the link, read the list again, copy the new address. Replies
 * arrive later, so each callback first checks that the dialog still exists and is not closed. The
 * password of the newest link is remembered beside its token, which lets its row stand out and its
 * copied text include the password.
 */
#include "app/ui/workbench/share_dialog.h"

#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/seg.h"
#include "app/ui/theme/icons.h"
#include "app/ui/workbench/cloud_looks.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zrv::ui::workbench {

using app::t;

namespace {

// Puts text on the clipboard; a text holding a password is marked so that clipboard managers
// keep no history of it.
void put_on_clipboard(const QString& text, bool secret)
{
    // The clipboard takes ownership in setMimeData, so the data is not deleted here. The hint is
    // an extra format beside the text, which stays the same with or without it.
    auto* data = new QMimeData;
    data->setText(text);
    if (secret)
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace

// The opener used when the caller supplies none; whether the system managed to open the address is
// not reported.
WebOpener system_web_opener()
{
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

// Accepts an absolute http or https address with a host, after trimming, and gives nothing for
// other text. A mailto address fails for want of a host, and an ftp address with a host fails on
// its scheme.
std::optional<QUrl> web_address(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return url;
}

// Month, day, hour and minute with two digits each; the year is left out and the time is shown in
// the zone the value carries.
QString share_when(const QDateTime& time)
{
    return time.toString(QStringLiteral("MM-dd HH:mm"));
}

QString share_copy_text(
    const project::ShareLink& link, const std::optional<std::pair<QString, QString>>& fresh)
{
    // The password is added only for the link whose token was remembered at its creation, and only
    // if one was set. Any other link gives its address alone, even if it has a password.
    if (fresh && fresh->first == link.token && !fresh->second.isEmpty())
        return link.full + QStringLiteral("  ") + t("密码：{p}", { { "p", fresh->second } });
    return link.full;
}

ShareRow::ShareRow(const project::ShareLink& link, bool fresh, QWidget* parent)
    : QWidget(parent)
    , m_link(link)
    , m_fresh(fresh)
{
    const IdeColors& c = IdeTheme::ide(parent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    m_content = new QWidget;
    outer->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    auto* address = new QLabel(link.full);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    address->setFont(mono);
    // Ignoring the width hint keeps a long address from widening the row and pushing the buttons
    // out.
    address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    paint_text(address, c.text, 12);
    // Set again because paint_text also takes a size; this way the address ends in the monospace
    // font whatever that call did to it.
    address->setFont(mono);
    first->addWidget(address, 1);
    m_copy = new Btn(t("复制"));
    m_copy->set_kind(BtnKind::Secondary);
    m_copy->set_small(true);
    first->addWidget(m_copy);
    m_open = new Btn(t("打开"));
    m_open->set_kind(BtnKind::Ghost);
    m_open->set_small(true);
    first->addWidget(m_open);
    auto* del = new IconBtn(Icon::Delete, t("删除"));
    del->set_color(c.danger);
    m_delete = del;
    first->addWidget(del);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    m_pass = new QLabel(link.has_pass ? t("有密码") : t("公开"));
    paint_text(m_pass, link.has_pass ? kAmber : kGreen, 11.5, QFont::DemiBold);
    second->addWidget(m_pass);
    QString state;
    // Expired is tested first, so a link past its time says so instead of showing a date as if it
    // were still to come. A link without an expiry date counts as permanent.
    if (link.expired)
        state = t("已过期");
    else if (!link.expires)
        state = t("永久有效");
    else
        state = t("{time} 过期", { { "time", share_when(*link.expires) } });
    m_state = new QLabel(state);
    paint_text(m_state, link.expired ? c.danger : c.text_muted, 11.5);
    second->addWidget(m_state);
    m_views = new QLabel(t("看过 {n} 次 · {time} 生成",
        { { "n", QString::number(link.views) },
            { "time", link.created ? share_when(*link.created) : QString() } }));
    paint_text(m_views, c.text_muted, 11.5);
    second->addWidget(m_views, 1);
    column->addLayout(second);
    // The effect sits on the inner widget, so the frame painted by the row itself keeps its full
    // strength. Its presence also serves as the flag that dimmed reads. The buttons of an expired
    // link are not disabled.
    if (link.expired) {
        auto* fade = new QGraphicsOpacityEffect(m_content);
        fade->setOpacity(0.55);
        m_content->setGraphicsEffect(fade);
    }
}

bool ShareRow::dimmed() const
{
    return m_content->graphicsEffect() != nullptr;
}
QString ShareRow::pass_text() const
{
    return m_pass->text();
}
QString ShareRow::state_text() const
{
    return m_state->text();
}
QString ShareRow::views_text() const
{
    return m_views->text();
}

void ShareRow::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset of half a pixel puts the centre of the one-pixel pen inside the widget, so the
    // frame is not cut at the edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (m_fresh) p.fillPath(path, with_alpha(c.accent, 0.06));
    p.setPen(QPen(m_fresh ? with_alpha(c.accent, 0.5) : c.border, 1));
    p.drawPath(path);
}

ShareDialog::ShareDialog(QWidget* parent, project::ProjectWorkspace& workspace, Deps deps)
    : ModalOverlay(parent)
    , m_workspace(&workspace)
    , m_deps(std::move(deps))
{
    // With the default filled in here, the rows can call the opener without testing it.
    if (!m_deps.open) m_deps.open = system_web_opener();
    setObjectName(QStringLiteral("shareDialog"));
    const IdeColors& c = IdeTheme::ide(parent);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(10);

    auto* head = new QHBoxLayout;
    auto* title = new QLabel;
    paint_text(title, c.text, 15, QFont::DemiBold);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QString titled = t("分享「{name}」", { { "name", workspace.project().name() } });
    // The card is 600 wide with margins of 20, leaving 560; cutting the title at 520 keeps 40 for
    // the close button. The metrics are read after paint_text has styled the label.
    title->setText(title->fontMetrics().elidedText(titled, Qt::ElideRight, 520));
    head->addWidget(title, 1);
    auto* close = new IconBtn(Icon::Close, t("关闭"));
    close->set_tap([this] { close_overlay(); });
    head->addWidget(close);
    column->addLayout(head);

    // clang-format off
    auto* about = new QLabel(t("对方打开链接就能看、能点，不用登录、改不了代码；看到的是项目当前的样子，你改了对方刷新就是新的。"));
    // clang-format on
    about->setWordWrap(true);
    paint_text(about, c.text_muted, 12.5);
    column->addWidget(about);

    auto* form = new QHBoxLayout;
    form->setSpacing(10);
    auto labeled = [&c](const QString& label, QWidget* field) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        auto* l = new QLabel(label);
        paint_text(l, c.text, 12, QFont::Bold);
        box->addWidget(l);
        box->addWidget(field);
        return box;
    };
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("sharePassword"));
    m_password->setPlaceholderText(t("不填 = 不用密码"));
    // Wide enough for the whole hint, in either language.
    m_password->setMinimumWidth(
        m_password->fontMetrics().horizontalAdvance(m_password->placeholderText()) + 28);
    m_password->setMaxLength(64);
    m_password->setFixedHeight(32);
    m_password->installEventFilter(this);
    form->addLayout(labeled(t("访问密码"), m_password), 1);
    // The values are days, and 0 stands for a link without an end. The current value is set before
    // the callback is attached, so this first setting cannot call set_days.
    m_seg = new Seg;
    m_seg->set_segments({ { 1, t("1 天"), std::nullopt }, { 7, t("7 天"), std::nullopt },
        { 30, t("30 天"), std::nullopt }, { 0, t("永久"), std::nullopt } });
    m_seg->set_value(m_days);
    m_seg->set_on_changed([this](const QVariant& v) { set_days(v.toInt()); });
    form->addLayout(labeled(t("有效期"), m_seg));
    m_create = new Btn(t("生成链接"));
    m_create->setObjectName(QStringLiteral("shareCreate"));
    m_create->set_kind(BtnKind::Primary);
    m_create->set_tap([this] { make(); });
    form->addWidget(m_create, 0, Qt::AlignBottom);
    column->addLayout(form);

    m_error_label = new QLabel;
    m_error_label->setWordWrap(true);
    paint_text(m_error_label, c.danger, 12);
    m_error_label->hide();
    column->addWidget(m_error_label);

    auto* existing = new QLabel(t("已有的链接"));
    paint_text(existing, c.text, 12, QFont::Bold);
    column->addWidget(existing);
    m_list_label = new QLabel;
    m_list_label->setWordWrap(true);
    column->addWidget(m_list_label);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    m_rows = new QWidget;
    m_rows->setAutoFillBackground(false);
    m_rows_layout = new QVBoxLayout(m_rows);
    m_rows_layout->setContentsMargins(0, 0, 0, 0);
    m_rows_layout->setSpacing(8);
    // rebuild inserts the rows before this stretch, which therefore stays last and keeps a short
    // list at the top.
    m_rows_layout->addStretch(1);
    scroll->setWidget(m_rows);
    column->addWidget(scroll, 1);

    // The first rebuild needs all the widgets above and runs before show, so the dialog opens with
    // the loading text. The list is requested last, because without a service paint_list reports
    // the error at once.
    place();
    rebuild();
    show();
    raise();
    m_password->setFocus();
    paint_list();
}

ShareDialog::~ShareDialog() = default;

void ShareDialog::place()
{
    // The card follows the window's height within limits: a height of 600 gives 552, while 1000
    // gives the maximum of 640.
    const int h = std::clamp(height() - 48, 360, 640);
    card()->setFixedSize(600, h);
    card()->move((width() - card()->width()) / 2, (height() - card()->height()) / 2);
}

// Created on first need and then reused, so a service that becomes available after the dialog
// opened is still picked up. The dialog is its parent and deletes it. Gives null while there is no
// workspace or service, so callers must test the result.
project::Shares* ShareDialog::ensure_shares()
{
    if (!m_shares && m_workspace && m_workspace->api())
        m_shares = new project::Shares(*m_workspace->api(), m_workspace->project().id(), this);
    return m_shares;
}

// Reads the links again and then calls then, even if reading failed, so that a caller waiting on
// it can finish. Without a service then runs before this returns and settled is not emitted; if
// the dialog has closed meanwhile, then is dropped.
void ShareDialog::paint_list(std::function<void()> then)
{
    project::Shares* shares = ensure_shares();
    if (!shares) {
        m_list_error = t("读不到：{msg}", { { "msg", t("没有连接服务") } });
        rebuild();
        if (then) then();
        return;
    }
    QPointer<ShareDialog> self(this);
    shares->list([self, then](project::ServiceResult<std::vector<project::ShareLink>> r) {
        if (!self || self->m_closed) return;
        if (r) {
            self->m_links = std::move(r.value());
            self->m_list_error.reset();
        } else {
            // The links read earlier are kept, but rebuild shows the error in their place until a
            // read succeeds.
            self->m_list_error = t("读不到：{msg}", { { "msg", r.error().message } });
        }
        self->rebuild();
        Q_EMIT self->settled();
        if (then) then();
    });
}

void ShareDialog::set_days(int days)
{
    m_days = days;
    m_seg->set_value(days);
}

// Starts one creation at a time: m_busy stays set from here until finish. A success emits settled
// twice, first when the list has been read, with m_busy still set, and then from finish; a failed
// creation emits it once.
void ShareDialog::make()
{
    if (m_busy || !m_workspace) return;
    project::Shares* shares = ensure_shares();
    if (!shares) return;
    m_error.reset();
    m_busy = true;
    rebuild();
    QPointer<ShareDialog> self(this);
    auto finish = [self](bool failed, const QString& error) {
        if (!self || self->m_closed) return;
        if (failed) self->m_error = error;
        self->m_busy = false;
        self->rebuild();
        Q_EMIT self->settled();
    };
    // The link shows the saved project: save first (a failed save still leaves a link to the
    // last saved state).
    m_workspace->flush([self, finish](bool) {
        if (!self || self->m_closed || !self->m_shares) return;
        const QString password = self->m_password->text().trimmed();
        self->m_shares->create(self->m_days, password,
            [self, password, finish](project::ServiceResult<project::ShareLink> r) {
                if (!self || self->m_closed) return;
                if (!r) {
                    finish(true, r.error().message);
                    return;
                }
                const project::ShareLink link = r.value();
                // Remembered before the list is read, so the rebuild that follows can highlight
                // the new row and copy can add the password.
                self->m_fresh = std::make_pair(link.token, password);
                self->m_password->clear();
                // Copying waits for the list but does not depend on it: the link comes from the
                // creation reply, so it is copied even if the list could not be read.
                self->paint_list([self, link, finish] {
                    if (!self || self->m_closed) return;
                    self->copy(link);
                    finish(false, QString());
                });
            });
    });
}

void ShareDialog::copy(const project::ShareLink& link)
{
    const QString text = share_copy_text(link, m_fresh);
    // The text differs from the plain address exactly when a password was added, so this
    // comparison decides whether it is marked secret.
    put_on_clipboard(text, text != link.full);
    toast(this, t("链接已复制"));
}

void ShareDialog::drop(const project::ShareLink& link)
{
    // While a question is open further requests are ignored; the answer clears the pointer,
    // whether it is yes or no.
    if (m_question) return;
    QPointer<ShareDialog> self(this);
    // The token is copied because the link belongs to a row or list that may be replaced before
    // the answer comes.
    const QString token = link.token;
    m_question = confirm(this, t("删除分享链接"), t("删了之后这个链接立刻打不开。"), t("删除"),
        true, [self, token](bool yes) {
            if (!self || self->m_closed) return;
            self->m_question = nullptr;
            if (!yes || !self->ensure_shares()) return;
            self->m_shares->remove(token, [self](project::ServiceResult<void> r) {
                if (!self || self->m_closed) return;
                if (!r) {
                    self->m_error = r.error().message;
                    self->rebuild();
                    Q_EMIT self->settled();
                    return;
                }
                self->paint_list();
            });
        });
}

bool ShareDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_password && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Both Enter keys create a link. The key is consumed even while a creation is running, so
        // it goes no further.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (!m_busy) make();
            return true;
        }
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The base class handles the resize first, because place works from the overlay's own
        // width and height.
        const bool handled = ModalOverlay::eventFilter(watched, event);
        place();
        return handled;
    }
    return ModalOverlay::eventFilter(watched, event);
}

QString ShareDialog::list_text() const
{
    // isHidden asks for the label's own state, so the text is also reported while the dialog
    // itself is not on screen.
    return m_list_label->isHidden() ? QString() : m_list_label->text();
}

QList<ShareRow*> ShareDialog::rows() const
{
    QList<ShareRow*> out;
    for (ShareRow* row : m_rows->findChildren<ShareRow*>(QString(), Qt::FindDirectChildrenOnly))
        if (!row->isHidden()) out.append(row);
    return out;
}

// Brings the widgets in line with the fields, so callers change a field first and then call this.
// Errors of creating and deleting go to the error label, those of reading the list to the list
// label.
void ShareDialog::rebuild()
{
    const IdeColors& c = IdeTheme::ide(this);
    m_create->set_busy(m_busy);
    m_error_label->setVisible(m_error.has_value());
    m_error_label->setText(m_error.value_or(QString()));
    for (ShareRow* row : m_rows->findChildren<ShareRow*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hiding and unparenting take the row out of the layout and out of rows at once.
        // deleteLater keeps the object until control is back in the event loop, so code of the row
        // still running can finish.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    QString text;
    bool error = false;
    // A read error comes before the loading text, and that before the empty text; with links to
    // show, the text stays empty and the label is hidden.
    if (m_list_error) {
        text = *m_list_error;
        error = true;
    } else if (!m_links) {
        text = t("读取中…");
    } else if (m_links->empty()) {
        text = t("还没有分享链接");
    }
    m_list_label->setVisible(!text.isEmpty());
    m_list_label->setText(text);
    paint_text(m_list_label, error ? c.danger : c.text_muted, 12.5);
    if (m_list_error || !m_links) return;
    int at = 0;
    for (const project::ShareLink& link : *m_links) {
        auto* row = new ShareRow(link, m_fresh && m_fresh->first == link.token, m_rows);
        // Each callback holds its own copy of the link, since the next reply replaces the list
        // this reference points into.
        row->copy_button()->set_tap([this, link] { copy(link); });
        row->open_button()->set_tap([this, link] {
            // An address that web_address turns down is not opened, and the click has no effect.
            if (auto url = web_address(link.full)) m_deps.open(*url);
        });
        // The cast relies on ShareRow creating its delete button as an IconBtn; changing the type
        // there means changing it here.
        static_cast<IconBtn*>(row->delete_button())->set_tap([this, link] { drop(link); });
        m_rows_layout->insertWidget(at++, row);
    }
}

// The constructor already shows the dialog and requests the list, so the returned pointer refers
// to an overlay in use.
ShareDialog* show_share_dialog(
    QWidget* context, project::ProjectWorkspace& workspace, ShareDialog::Deps deps)
{
    return new ShareDialog(context, workspace, std::move(deps));
}

} // namespace zrv::ui::workbench
