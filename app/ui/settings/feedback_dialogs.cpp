/*
 * Builds two overlays: a form that gathers a reason, text, images, a contact and a diagnostics
 * switch, and a list of the user's earlier tickets with their replies. The form's state sits in
 * members, and refresh() redraws chips, thumbnails and buttons from them, so a change goes into
 * the member first and refresh() follows. submit() blocks a second send until the answer arrives,
 * then either closes with finished(true) or shows the error and leaves the input alone.
 * show_feedback() ties it together: screenshot first, then the form, then a toast whose action
 * opens the list.
 */
#include "app/ui/settings/feedback_dialogs.h"

#include "app/core/metrics/metrics.h"
#include "app/core/net/session.h"
#include "app/core/net/user.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dates.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/seg.h"
#include "app/ui/settings/keyboard.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zrv::settings {

using app::t;
using ui::IdeTheme;

namespace {

// `context` only serves the theme lookup; the label has no parent until the caller puts it in a
// layout. An invalid colour, the default, selects text_muted. The colour is copied into the
// palette here, so it stays as it was when the label was made.
QLabel* muted(const QString& text, const QWidget* context, QColor color = {})
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setFont(ui::ui_font(12));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color.isValid() ? color : IdeTheme::ide(context).text_muted);
    l->setPalette(pal);
    return l;
}

// The same `tap` goes to the pointer handler and to the keyboard helper, so a click and Space or
// Enter do the same thing.
ui::Btn* button(const QString& label, ui::BtnKind kind, std::function<void()> tap)
{
    auto* b = new ui::Btn(label);
    b->set_kind(kind);
    b->set_small(true);
    b->set_tap(tap);
    make_operable(b, tap);
    return b;
}

// Takes a widget off the dialog at once (it may be the one being clicked) and deletes it
// once the event is over.
void drop_later(QWidget* w)
{
    // Detaching also removes the widget from its parent's findChildren() at once, so body_text()
    // does not list labels that are merely waiting for deletion.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

// The automatic screenshot counts towards this limit, so with one present two more images fit.
constexpr int kMaxImages = 3;
// Counted in QString units (UTF-16), so a character outside the basic plane, such as most emoji,
// uses two.
constexpr int kMaxText = 2000;

} // namespace

// feedback_reasons() must not be empty, since its first entry becomes the preselected reason.
// m_reason holds the raw label from that list, not the displayed text, and refresh() compares it
// with the raw labels. m_captured keeps its own copy of the screenshot so that refresh() can still
// recognise it among m_shots.
FeedbackDialog::FeedbackDialog(
    QWidget* parent, cloud::Api& api, cloud::Session& session, QByteArray shot, QString page)
    : ModalOverlay(parent)
    , m_api(api)
    , m_page(std::move(page))
    , m_reason(feedback_reasons().front().first)
    , m_captured(std::move(shot))
{
    setObjectName(QStringLiteral("feedback-dialog"));
    // A failed capture arrives as empty bytes; the form then opens with no image and without the
    // screenshot note.
    if (!m_captured.isEmpty()) m_shots << m_captured;
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(10);
    card()->setFixedWidth(520);

    auto* head = new QHBoxLayout;
    auto* title = new QLabel(t("意见反馈"));
    title->setFont(ui::ui_font(16, 600));
    head->addWidget(title, 1);
    // The list opens as a further overlay on the same window; this form is not closed and keeps
    // what was typed.
    head->addWidget(button(
        t("我的反馈"), ui::BtnKind::Ghost, [this] { new MyFeedbackDialog(window(), m_api); }));
    column->addLayout(head);
    column->addWidget(muted(
        t("直接交给平台，回复在「我的反馈」里看。说清楚在哪儿、做了什么、看到什么，我们改得最快"),
        parent));

    m_chips = new QHBoxLayout;
    column->addLayout(m_chips);

    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("feedback-text"));
    m_text->setTabChangesFocus(true);
    m_text->setMinimumHeight(4 * 20);
    m_text->setMaximumHeight(10 * 20);
    // setPlainText() emits textChanged again, but the nested call finds exactly 2000 units and
    // stops. Pasting 2500 keeps the first 2000; the cursor is then moved to the end because
    // setPlainText() puts it at the start.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_text->toPlainText();
        if (text.size() > kMaxText) {
            m_text->setPlainText(text.left(kMaxText));
            m_text->moveCursor(QTextCursor::End);
        }
    });
    column->addWidget(m_text);

    m_images = new QHBoxLayout;
    column->addLayout(m_images);
    m_shot_note = muted(t("第一张是打开反馈前的界面截图；不想带就点右上角的 × 去掉"), parent);
    column->addWidget(m_shot_note);

    auto* logs_row = new QHBoxLayout;
    auto* logs = new ui::Toggle;
    logs->setObjectName(QStringLiteral("attach-logs"));
    logs->set_value(m_logs);
    logs->set_on_changed([this](bool on) { m_logs = on; });
    // The keyboard path flips m_logs itself and then shows the result, so it does not depend on
    // set_value() calling the change handler.
    make_operable(logs, [this, logs] {
        m_logs = !m_logs;
        logs->set_value(m_logs);
    });
    logs_row->addWidget(logs);
    logs_row->addWidget(
        muted(t("附上诊断信息：版本、系统、正开着的项目名、最近的报错与操作（不带代码）"), parent),
        1);
    column->addLayout(logs_row);

    auto* contact_label = new QLabel(t("联系方式"));
    contact_label->setFont(ui::ui_font(13, 500));
    column->addWidget(contact_label);
    column->addWidget(muted(t("选填：平台有问题要问你时用"), parent));
    m_contact = new QLineEdit;
    m_contact->setObjectName(QStringLiteral("feedback-contact"));
    m_contact->setPlaceholderText(t("邮箱、手机号或微信"));
    // Only a starting value: the user may edit or clear it, and when signed out the field stays
    // empty.
    if (const auto& user = session.user()) m_contact->setText(user->email());
    column->addWidget(m_contact);

    m_error = muted(QString(), parent, IdeTheme::ide(parent).danger);
    m_error->setObjectName(QStringLiteral("feedback-error"));
    // Being hidden is what means "no error": error_text() goes by that, so later code hides the
    // label instead of clearing it.
    m_error->hide();
    column->addWidget(m_error);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = button(t("取消"), ui::BtnKind::Ghost, [this] { close_with(false); });
    m_send = button(t("提交"), ui::BtnKind::Primary, [this] { submit(); });
    m_send->set_icon(ui::Icon::Check);
    actions->addWidget(m_cancel);
    actions->addWidget(m_send);
    column->addLayout(actions);

    // Has to come after all widgets above exist, because it touches the note and both buttons. It
    // also fills the chip and image rows, so adjustSize() measures the real content.
    refresh();
    card()->adjustSize();
    // Centres the card, but never above the top edge: an overlay 500 high with a card of 560 would
    // give -30, which becomes 0.
    card()->move((width() - card()->width()) / 2, std::max(0, (height() - card()->height()) / 2));
    show();
    raise();
    m_text->setFocus();
}

// isHidden() reports an explicit hide only, so an error is returned even while the dialog itself
// is not on screen.
QString FeedbackDialog::error_text() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

// Expects a raw label from feedback_reasons(). Another string would be stored as it is and leave
// no chip selected.
void FeedbackDialog::set_reason(const QString& label)
{
    m_reason = label;
    refresh();
}

// Empty entries are skipped without using a slot, and whatever comes after the limit is dropped
// silently. With two images held, a list of an empty entry, A and B adds A only.
void FeedbackDialog::add_images(const QList<QByteArray>& images)
{
    for (const QByteArray& bytes : images) {
        if (m_shots.size() >= kMaxImages) break;
        if (!bytes.isEmpty()) m_shots << bytes;
    }
    refresh();
}

// An index out of range is ignored. Removing an image shifts the later ones down, and the remove
// badges hold fixed indexes, so the row has to be rebuilt by refresh() after any change to
// m_shots.
void FeedbackDialog::remove_image(int index)
{
    if (index < 0 || index >= m_shots.size()) return;
    m_shots.removeAt(index);
    refresh();
}

void FeedbackDialog::pick_images()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, t("添加图片"), QString(), QStringLiteral("images (*.png *.jpg *.jpeg *.webp *.gif)"));
    QList<QByteArray> images;
    // Reads no more files than there are free slots. Images are handed over only after the loop,
    // so one file that cannot be opened abandons the whole selection, including those already
    // read. A cancelled chooser gives an empty list and changes nothing.
    for (const QString& path : files) {
        if (images.size() >= kMaxImages - m_shots.size()) break;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            m_error->setText(file.errorString());
            m_error->show();
            return;
        }
        images << file.readAll();
    }
    add_images(images);
}

void FeedbackDialog::refresh()
{
    const auto& c = IdeTheme::ide(this);
    // Reason chips.
    while (auto* item = m_chips->takeAt(0)) {
        // takeAt() passes the layout item to us but not its widget, so the two are released
        // separately; the stretch at the end has no widget.
        if (auto* w = item->widget()) drop_later(w);
        delete item;
    }
    for (const auto& [label, key] : feedback_reasons()) {
        // The init-capture copies the label, which the chip needs after the loop has moved on;
        // C++17 also does not allow capturing a structured binding by name alone.
        auto* chip = button(feedback_label(label),
            label == m_reason ? ui::BtnKind::Secondary : ui::BtnKind::Ghost,
            [this, label = label] { set_reason(label); });
        chip->setObjectName(QStringLiteral("reason-") + key);
        chip->setProperty("selected", label == m_reason);
        m_chips->addWidget(chip);
    }
    m_chips->addStretch(1);
    // Compares raw labels, so both literals must equal entries of feedback_reasons() character for
    // character. These two get the hint that asks where and what happened; the other reasons get
    // the one asking for ideas.
    const bool problem
        = m_reason == QString::fromUtf8("报错 / 崩溃") || m_reason == QString::fromUtf8("使用问题");
    m_text->setPlaceholderText(problem ? t("在哪个页面、点了什么、看到了什么提示（报错原文最好）")
                                       : t("说说你的想法：想要什么功能、哪里用着不顺手"));

    // Thumbnails with their remove badges.
    while (auto* item = m_images->takeAt(0)) {
        if (auto* w = item->widget()) drop_later(w);
        delete item;
    }
    for (int i = 0; i < m_shots.size(); ++i) {
        auto* thumb = new QLabel;
        thumb->setFixedSize(96, 72);
        QImage image = QImage::fromData(m_shots[i]);
        if (!image.isNull()) {
            // Shrinks to 200 wide first, then scales to cover 96 by 72. A 1600 by 900 picture
            // becomes about 200 by 112, then about 128 by 72, and the label's fixed size cuts off
            // the extra width. Bytes that do not decode leave a blank thumbnail that can still be
            // removed.
            image = image.scaledToWidth(200, Qt::SmoothTransformation);
            thumb->setPixmap(QPixmap::fromImage(image).scaled(
                96, 72, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        }
        auto* remove = new ui::IconBtn(ui::Icon::Close, t("删除"), thumb);
        remove->setObjectName(QStringLiteral("remove-image"));
        remove->set_size(14);
        remove->move(96 - 24, 0);
        const auto drop = [this, i] { remove_image(i); };
        remove->set_tap(drop);
        make_operable(remove, drop);
        m_images->addWidget(thumb);
    }
    if (m_shots.size() < kMaxImages) {
        auto* add = button(t("添加图片"), ui::BtnKind::Secondary, [this] { pick_images(); });
        add->setObjectName(QStringLiteral("add-image"));
        m_images->addWidget(add);
    }
    m_images->addStretch(1);
    // The note speaks of the first image, so it shows only while that one is byte for byte the
    // screenshot; once it is removed, a picked image may move to the front.
    m_shot_note->setVisible(
        !m_captured.isEmpty() && !m_shots.isEmpty() && m_shots.front() == m_captured);
    m_cancel->setEnabled(!m_sending);
    m_send->setEnabled(!m_sending);
    m_send->set_busy(m_sending);
    Q_UNUSED(c);
}

// True means only that sending has begun; the outcome arrives in the callback. The minimum of five
// is measured on trimmed text, so "  ab  " counts as 2 and is refused, while the text sent is
// untrimmed.
bool FeedbackDialog::submit()
{
    if (m_sending) return false;
    if (m_text->toPlainText().trimmed().size() < 5) {
        m_error->setText(t("说具体一点（至少 5 个字）"));
        m_error->show();
        return false;
    }
    // Set before refresh(), which reads it to disable both buttons and show the busy state.
    m_sending = true;
    m_error->hide();
    refresh();
    // Filled by position, so the order must match the struct's fields. Page and reason are
    // neighbouring strings, and swapping them would still compile.
    FeedbackForm form { m_contact->text(), m_logs, m_page, m_reason, m_shots,
        m_text->toPlainText() };
    submit_feedback(m_api, std::move(form), this, [this](cloud::ApiVoid result) {
        m_sending = false;
        if (result.is_ok()) {
            close_with(true);
            return;
        }
        m_error->setText(result.error().message);
        m_error->show();
        refresh();
    });
    return true;
}

// m_done lets finished() go out at most once, whichever of cancel, dismissal or a successful
// answer comes first. It is set before the signal so that a receiver calling back in returns at
// once, and the signal precedes close_overlay() so that receivers still find the dialog open.
void FeedbackDialog::close_with(bool ok)
{
    if (m_done) return;
    m_done = true;
    emit finished(ok);
    close_overlay();
}

MyFeedbackDialog::MyFeedbackDialog(QWidget* parent, cloud::Api& api)
    : ModalOverlay(parent)
{
    setObjectName(QStringLiteral("my-feedback"));
    card()->setFixedSize(520, 480);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(0, 12, 0, 0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(20, 0, 12, 8);
    auto* title = new QLabel(t("我的反馈"));
    title->setFont(ui::ui_font(16, 600));
    head->addWidget(title, 1);
    auto* close = new ui::IconBtn(ui::Icon::Close, t("关闭"));
    close->set_tap([this] { close_overlay(); });
    make_operable(close, [this] { close_overlay(); });
    head->addWidget(close);
    column->addLayout(head);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = new QWidget;
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(20, 8, 20, 16);
    body->addWidget(muted(t("正在查…"), parent), 0, Qt::AlignCenter);
    scroll->setWidget(m_body);
    column->addWidget(scroll, 1);
    card()->move((width() - card()->width()) / 2, std::max(0, (height() - card()->height()) / 2));
    show();
    raise();
    close->setFocus();
    // Started last because the answer rewrites m_body, whose layout must exist by then. Until it
    // comes the body holds just the waiting text.
    load_my_tickets(api, this,
        [this](cloud::ApiResult<std::vector<MyTicket>> answer) { show_tickets(answer); });
}

QString MyFeedbackDialog::body_text() const
{
    QStringList texts;
    for (auto* l : m_body->findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) texts << l->text();
    }
    return texts.join(QLatin1Char('\n'));
}

void MyFeedbackDialog::show_tickets(const cloud::ApiResult<std::vector<MyTicket>>& answer)
{
    // The cast relies on the constructor having given m_body a QVBoxLayout.
    auto* body = static_cast<QVBoxLayout*>(m_body->layout());
    while (auto* item = body->takeAt(0)) {
        if (auto* w = item->widget()) drop_later(w);
        delete item;
    }
    const auto& c = IdeTheme::ide(this);
    if (!answer.is_ok()) {
        body->addWidget(muted(answer.error().message, this, c.danger), 0, Qt::AlignCenter);
        return;
    }
    if (answer.value().empty()) {
        body->addWidget(muted(t("还没有提交过反馈"), this), 0, Qt::AlignCenter);
        return;
    }
    bool first = true;
    for (const MyTicket& ticket : answer.value()) {
        // Lines go between tickets, not after the last: three tickets get two.
        if (!first) {
            body->addWidget(new Divider);
        }
        first = false;
        auto* top = new QHBoxLayout;
        const auto [label, colour] = ticket_status(ticket.status);
        auto* pill = new ui::Badge(ui::Badge::Kind::Pill, label);
        pill->set_color(colour);
        top->addWidget(pill);
        top->addWidget(new QLabel(feedback_label(ticket.reason)));
        top->addStretch(1);
        top->addWidget(muted(ui::ago(ticket.created), this));
        body->addLayout(top);
        auto* text = new QLabel(ticket.text);
        text->setWordWrap(true);
        body->addWidget(text);
        if (!ticket.reply.isEmpty()) {
            auto* reply = new QLabel(t("平台回复：{r}", { { "r", ticket.reply } }));
            reply->setWordWrap(true);
            // HexArgb keeps the alpha in the colour's name; the default form drops it and would
            // paint a solid accent block.
            reply->setStyleSheet(QStringLiteral("background:%1;border-radius:6px;padding:8px;")
                                     .arg(ui::with_alpha(c.accent, 0.12).name(QColor::HexArgb)));
            body->addWidget(reply);
        }
    }
    body->addStretch(1);
}

// The window owns the dialog, but the handlers below keep `api` by reference, so it must outlive
// both the dialog and the toast's action.
void show_feedback(QWidget* context, cloud::Api& api, cloud::Session& session, const QString& page)
{
    if (auto* metrics = metrics::Metrics::instance())
        metrics->track(QStringLiteral("ide_action"), cloud::Json { { "what", "feedback_open" } });
    // The screenshot is taken before the dialog exists, so it shows where the user came from.
    const QByteArray shot = capture_app();
    QPointer<QWidget> guard(context);
    auto* dialog = new FeedbackDialog(context->window(), api, session, shot, page);
    // Connecting after the constructor has shown the form loses nothing, since finished() comes
    // only from later events. A cancelled form shows no toast.
    QObject::connect(dialog, &FeedbackDialog::finished, context, [guard, &api](bool submitted) {
        if (!submitted || !guard) return;
        QWidget* where = guard;
        // The action can be pressed long after this handler has returned, so it checks the guard
        // again before using the page's window.
        ui::toast(where, t("已提交，谢谢！平台回复后在「我的反馈」里能看到"),
            ui::ToastAction { t("我的反馈"), [guard, &api] {
                                 if (guard) new MyFeedbackDialog(guard->window(), api);
                             } });
    });
}

void show_my_feedback(QWidget* context, cloud::Api& api)
{
    new MyFeedbackDialog(context->window(), api);
}

} // namespace zrv::settings
