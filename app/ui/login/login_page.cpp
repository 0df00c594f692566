#include "app/ui/login/login_page.h"
#include "app/ui/login/login_constants.h"
#include "app/ui/login/qr_login_panel.h"

#include "app/ui/chrome/chrome.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/seg.h"
#include "app/ui/kit/wrap_label.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include "app/core/net/api.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace zrv::ui {

using app::t;

namespace {

// The card behind the form and the QR panel.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const IdeColors& colors = IdeTheme::ide(this);
        p.setPen(QPen(colors.border, 1));
        p.setBrush(colors.panel);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), IdeTheme::ide(this).border);
    }
};

QLineEdit* make_field(const char* name, const QString& placeholder = {})
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(32);
    return edit;
}

} // namespace

LoginPage::LoginPage(
    cloud::Api& api, cloud::Session& session, std::optional<QString> initial_error, QWidget* parent)
    : QWidget(parent)
    , m_api(api)
    , m_session(session)
    , m_error(std::move(initial_error))
{
    setObjectName(QStringLiteral("login-page"));
    build();
}

LoginPage::~LoginPage() = default;

QrLoginPanel* LoginPage::qr_panel() const
{
    return m_qr.data();
}

void LoginPage::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new ChromeBar);

    // The containers (every widget with children of its own: fields with their captions, the
    // error row, the links, the QR panel) are made inside their parents, top down: a finished
    // subtree moved under another parent would have its style handed down again through every
    // widget in it (and the widgets already polished polished anew), once per level.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Off until the page is shown at its real size (showEvent): measured in the view's
    // default size, the form seemed taller than the view, and the first frame painted a bar
    // that Qt took away only in the next.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll, 1);

    auto* content = new QWidget(m_scroll->viewport());
    content->setAutoFillBackground(false);
    auto* centre = new QVBoxLayout(content);
    centre->setContentsMargins(kLoginMargin, kLoginMargin, kLoginMargin, kLoginMargin);
    centre->addStretch(1);

    m_card = new Card(content);
    auto* card = new QHBoxLayout(m_card);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    m_qr_side = new QWidget(m_card);
    m_qr_side->setLayout(new QVBoxLayout);
    m_qr_side->layout()->setContentsMargins(0, 0, 0, 0);
    m_qr_side->setFixedWidth(300);
    card->addWidget(m_qr_side);
    m_divider = new Divider(m_card);
    card->addWidget(m_divider);

    // The form.
    auto* form_widget = new QWidget(m_card);
    form_widget->setFixedWidth(360);
    auto* form = new QVBoxLayout(form_widget);
    m_form = form;
    form->setContentsMargins(32, 28, 32, 28);
    form->setSpacing(12);
    form->addWidget(new BrandMark(kLoginMarkSize), 0, Qt::AlignLeft);
    m_title = new QLabel;
    m_title->setFont(ui_font(20, 700));
    form->addWidget(m_title);
    auto* subtitle = new WrapLabel(t("随手写小程序：AI 帮你改代码，实时预览"));
    subtitle->setObjectName(QStringLiteral("muted"));
    set_text_color(*subtitle, IdeTheme::ide(this).text_muted);
    form->addWidget(subtitle);

    m_mode = new Seg;
    m_mode->set_expand(true);
    m_mode->set_segments({ { false, t("登录"), std::nullopt }, { true, t("注册"), std::nullopt } });
    form->addWidget(m_mode);

    m_email = make_field("email", QStringLiteral("name@example.com"));
    m_email->setInputMethodHints(
        Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_email_field = new Labeled(t("邮箱"), m_email, {}, form_widget);
    form->addWidget(m_email_field);
    // The nickname's field, below the e-mail's, comes with the first switch to sign-up.
    m_password = make_field("password");
    m_password->setProperty(kSmallBulletEcho, true);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(
        Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // Enter in the password sends the form; in a field above it, it moves on to the next one
    // (the nickname's, when signing up, comes between).
    connect(m_email, &QLineEdit::returnPressed, this, [this] {
        QLineEdit* next = m_nickname && m_nickname->isVisible() ? m_nickname : m_password;
        next->setFocus(Qt::TabFocusReason);
    });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { submit(); });
    m_password_field = new Labeled(t("密码"), m_password, {}, form_widget);
    form->addWidget(m_password_field);

    // The error row, below the password, comes with the first error.

    m_submit = new Btn;
    m_submit->setObjectName(QStringLiteral("submit"));
    m_submit->set_kind(BtnKind::Primary);
    m_submit->set_expand(true);
    form->addWidget(m_submit);
    // The cancel button, below it, comes with the first request.

    m_storage_note = new WrapLabel(t("系统钥匙串不可用：登录只保持到关闭 IDE，下次启动要重新登录"));
    m_storage_note->setObjectName(QStringLiteral("memory-only-note"));
    m_storage_note->setFont(ui_font(12));
    set_text_color(*m_storage_note, IdeTheme::ide(this).text_muted);
    form->addWidget(m_storage_note);
    connect(&m_api, &cloud::Api::session_storage_changed, this, [this] { refresh(); });
    card->addWidget(form_widget);

    centre->addWidget(m_card, 0, Qt::AlignHCenter);
    centre->addSpacing(16);
    centre->addWidget(new LegalLinks(m_api, true, content));
    centre->addStretch(1);
    // The fields the current mode hides are hidden before the scroll area first measures the
    // form, so their texts are never laid out for nothing.
    refresh();
    m_scroll->setWidget(content);
    update_layout();
}

void LoginPage::ensure_nickname_field()
{
    if (m_nickname_field) return;
    m_nickname = make_field("nickname");
    connect(m_nickname, &QLineEdit::returnPressed, this,
        [this] { m_password->setFocus(Qt::TabFocusReason); });
    m_nickname_field = new Labeled(t("昵称"), m_nickname, t("可不填"), m_form->parentWidget());
    m_form->insertWidget(m_form->indexOf(m_email_field) + 1, m_nickname_field);
    // Between the e-mail and the password for Tab too, not after the page's last control.
    QWidget::setTabOrder(m_email, m_nickname);
    QWidget::setTabOrder(m_nickname, m_password);
}

void LoginPage::ensure_error_row()
{
    if (m_error_row) return;
    m_error_row = new QWidget(m_form->parentWidget());
    auto* error = new QHBoxLayout(m_error_row);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(6);
    auto* alert = new QLabel(icon_text(Icon::Error), m_error_row);
    alert->setFont(icon_font(15));
    m_error_text = new WrapLabel(QString(), m_error_row);
    m_error_text->setObjectName(QStringLiteral("login-error"));
    set_text_color(*alert, IdeTheme::ide(this).danger);
    set_text_color(*m_error_text, IdeTheme::ide(this).danger);
    error->addWidget(alert, 0, Qt::AlignTop);
    error->addWidget(m_error_text, 1);
    m_form->insertWidget(m_form->indexOf(m_password_field) + 1, m_error_row);
}

void LoginPage::ensure_cancel_button()
{
    if (m_cancel) return;
    // A request to a stalled service can take its whole time-out: the user may give up.
    m_cancel = new Btn(t("取消"), m_form->parentWidget());
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->set_kind(BtnKind::Ghost);
    m_cancel->set_expand(true);
    m_cancel->set_tap([this] { cancel(); });
    m_form->insertWidget(m_form->indexOf(m_submit) + 1, m_cancel);
    // Right after the button it stands in for, for Tab too.
    QWidget::setTabOrder(m_submit, m_cancel);
}

void LoginPage::refresh()
{
    m_title->setText(m_register ? t("注册Tobrin IDE") : t("登录Tobrin IDE"));
    m_mode->set_value(m_register);
    if (m_busy)
        m_mode->set_on_changed(nullptr);
    else
        m_mode->set_on_changed([this](const QVariant& v) { set_register_mode(v.toBool()); });
    if (m_register) ensure_nickname_field();
    if (m_nickname_field) m_nickname_field->setVisible(m_register);
    m_password_field->set_hint(m_register ? t("至少 8 位") : QString());
    if (m_error) ensure_error_row();
    if (m_error_row) {
        m_error_row->setVisible(m_error.has_value());
        m_error_text->setText(m_error.value_or(QString()));
    }
    // Made while the button it stands in for still takes Tab (a busy one does not), so the
    // two can be put in order.
    if (m_busy) ensure_cancel_button();
    m_submit->set_label(m_register ? t("注册并登录") : t("登录"));
    m_submit->set_busy(m_busy);
    m_submit->set_tap([this] { submit(); });
    if (m_cancel) m_cancel->setVisible(m_busy);
    m_storage_note->setVisible(m_api.session_storage() == cloud::Api::SessionStorage::MemoryOnly);
    // One failure, one message: the QR side does not repeat what the form already says.
    if (m_qr) m_qr->set_page_error(m_error);
}

bool LoginPage::memory_only_note_shown() const
{
    return m_storage_note->isVisibleTo(this);
}

void LoginPage::set_error(std::optional<QString> error)
{
    m_error = std::move(error);
    refresh();
}

void LoginPage::set_register_mode(bool on)
{
    if (m_busy) return;
    m_register = on;
    m_error.reset();
    refresh();
}

void LoginPage::submit()
{
    if (m_busy) return;
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    const int minimum = m_register ? kRegisterMinPassword : 1;
    // QString::size counts UTF-16 code units, the measure the password rule uses.
    if (!email.contains(u'@') || password.size() < minimum) {
        set_error(m_register ? t("填一个邮箱，密码至少 8 位") : t("填上邮箱和密码"));
        return;
    }
    m_busy = true;
    m_error.reset();
    refresh();
    auto done = [this](cloud::ApiVoid result) {
        // Runs only while the page exists (the session skips callbacks of a dead context).
        if (result.is_error()) m_error = result.error().message;
        m_busy = false;
        refresh();
    };
    if (m_register)
        m_attempt = m_session.register_account(
            email, m_nickname ? m_nickname->text() : QString(), password, this, done);
    else
        m_attempt = m_session.login(email, password, this, done);
    // Keyboard users can reach the way out at once.
    if (m_submit->hasFocus()) m_cancel->setFocus(Qt::TabFocusReason);
}

void LoginPage::cancel()
{
    if (!m_busy) return;
    delete m_attempt.data();
    m_busy = false;
    refresh();
    m_password->setFocus(Qt::OtherFocusReason);
}

void LoginPage::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && m_busy) {
        cancel();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void LoginPage::update_layout()
{
    const int available = m_scroll->viewport()->width() - 2 * kLoginMargin;
    const bool wide = available >= kLoginWideWidth;
    if (wide == m_wide && (wide == static_cast<bool>(m_qr))) return;
    m_wide = wide;
    m_qr_side->setVisible(wide);
    m_divider->setVisible(wide);
    if (wide && !m_qr) {
        m_qr = new QrLoginPanel(m_api, m_session, m_qr_timing);
        m_qr->set_page_error(m_error);
        m_qr_side->layout()->addWidget(m_qr);
    } else if (!wide && m_qr) {
        // Dropping the panel ends its ticket; widening again starts a new one.
        delete m_qr;
    }
}

void LoginPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    update_layout();
}

void LoginPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The children have their sizes by now, so the bar is decided at once from the real
    // range.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    update_layout();
    // A new user starts typing the e-mail address without reaching for the mouse.
    if (!m_focused_once) {
        m_focused_once = true;
        m_email->setFocus(Qt::OtherFocusReason);
    }
}

LegalLinks::LegalLinks(cloud::Api& api, bool with_prefix, QWidget* parent)
    : QWidget(parent)
{
    const IdeColors& colors = IdeTheme::ide(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new WrapLabel;
    label->setObjectName(QStringLiteral("legal-links"));
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::RichText);
    const QString link
        = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>");
    const QString muted = QStringLiteral("<span style=\"color:%1\">%2</span>");
    QString html;
    if (with_prefix)
        html += muted.arg(colors.text_muted.name(), t("继续即表示同意").toHtmlEscaped())
            + QLatin1Char(' ');
    html += link.arg(QStringLiteral("terms"), colors.accent.name(), t("用户协议").toHtmlEscaped());
    html += QLatin1Char(' ') + muted.arg(colors.text_muted.name(), t("与").toHtmlEscaped())
        + QLatin1Char(' ');
    html
        += link.arg(QStringLiteral("privacy"), colors.accent.name(), t("隐私政策").toHtmlEscaped());
    label->setText(html);
    // Tab reaches each link and Enter opens it.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    cloud::Api* client = &api;
    connect(label, &QLabel::linkActivated, this, [client](const QString& which) {
        QDesktopServices::openUrl(QUrl(client->base_url(QStringLiteral("/legal/") + which)));
    });
    row->addWidget(label);
}

} // namespace zrv::ui
