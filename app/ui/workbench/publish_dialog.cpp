/*
 * Collects a market listing's texts, price and screenshots, checks them and submits the project
 * for approval. The constructor builds three stacked pages (loading, form, result) and starts
 * load(), whose answer fills the form through fill(). After that, methods change members such as
 * m_info, m_error, m_busy and m_result and call rebuild(), which picks the page and updates it
 * from them. submit() saves the workspace before it sends anything. Answers come back later, so
 * each callback checks a guarded pointer and m_closed before it touches the dialog.
 */
#include "app/ui/workbench/publish_dialog.h"

#include "app/core/net/api.h"
#include "app/core/net/cloud_replies.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/icons.h"
#include "app/ui/workbench/cloud_looks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zrv::ui::workbench {

using app::t;
using cloud::Json;

namespace {

const QColor kPublished(0x1F, 0x9D, 0x55);
// The form's hint names the same number in words, so the two change together.
constexpr int kMaxShots = 5;
// In yuan, and inclusive: 100000000 is accepted, 100000000.01 is not. Its nine digits are what the
// length check in price_cents() relies on.
constexpr qint64 kMaxYuan = 100'000'000;

// A missing key and a value that is no object both give the empty text, so callers need no check
// of their own.
QString text_entry(const Json& object, const char* key)
{
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it == object.end() ? QString() : project::json_as_text(*it);
}

// Two shapes of answer count as waiting: a status of "pending", or a "pending" member, whatever
// that member holds.
bool pending_answer(const Json& answer)
{
    return text_entry(answer, "status") == QLatin1String("pending")
        || (answer.is_object() && answer.contains("pending"));
}

// Keeps typed text within `max` characters; text set by the dialog itself may be longer, so
// that the check sees a saved value as it is.
void limit_typing(QLineEdit* field, int max)
{
    // textEdited fires for the user's typing and not for setText(), so the cut made here does not
    // call the handler again.
    QObject::connect(field, &QLineEdit::textEdited, field, [field, max](const QString& text) {
        if (text.size() > max) field->setText(text.left(max));
    });
}

void limit_typing(QPlainTextEdit* field, int max)
{
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, max] {
        const QString text = field->toPlainText();
        if (text.size() <= max) return;
        // setPlainText() fires textChanged once more, and that nested call returns because the
        // text now fits. It also puts the cursor at the start, so the cursor is moved back to the
        // end for further typing.
        field->setPlainText(text.left(max));
        field->moveCursor(QTextCursor::End);
    });
}

} // namespace

// These names are the values sent to the service; only their display goes through t().
// allowed_categories() recognises game categories by a part of the name, so renaming one can move
// it to the other kind.
const QStringList& market_categories()
{
    static const QStringList list {
        QStringLiteral("电商购物"),
        QStringLiteral("餐饮外卖"),
        QStringLiteral("生活服务"),
        QStringLiteral("工具效率"),
        QStringLiteral("教育学习"),
        QStringLiteral("资讯阅读"),
        QStringLiteral("金融理财"),
        QStringLiteral("社交娱乐"),
        QStringLiteral("企业展示"),
        QStringLiteral("休闲小游戏"),
        QStringLiteral("益智小游戏"),
        QStringLiteral("其他"),
    };
    return list;
}

// The last, catch-all category belongs to both kinds: a game gets 3 of the 12 and any other
// project 10.
QStringList allowed_categories(bool game)
{
    QStringList out;
    for (const QString& c : market_categories()) {
        const bool game_kind = c.contains(QStringLiteral("小游戏"));
        if (game ? (game_kind || c == QStringLiteral("其他")) : !game_kind) out.append(c);
    }
    return out;
}

std::optional<qint64> price_cents(const QString& input)
{
    const QString text = input.trimmed();
    const qsizetype dot = text.indexOf(u'.');
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    // all_of() is true for an empty text, which is why emptiness is tested separately below: both
    // .5 and 1. are refused. A second dot lands in the fraction and fails as a non-digit.
    auto digits = [](const QString& s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (whole.isEmpty() || !digits(whole)
        || (dot >= 0 && (fraction.isEmpty() || !digits(fraction))))
        return std::nullopt;
    // Leading zeros say nothing; more digits than the limit has is above it.
    QString w = whole;
    // Stops at one character, so 000 becomes 0 and not an empty text.
    while (w.size() > 1 && w.front() == u'0')
        w.remove(0, 1);
    // Also keeps toLongLong() and the multiplication by 100 far from overflow.
    if (w.size() > 9) return std::nullopt;
    const qint64 yuan = w.toLongLong();
    const bool fraction_zero
        = std::all_of(fraction.begin(), fraction.end(), [](QChar c) { return c == u'0'; });
    // Free may be written as 0 or 0.00; what is left below one yuan is refused on the next line.
    if (yuan == 0 && fraction_zero) return 0;
    if (yuan < 1) return std::nullopt;
    if (yuan > kMaxYuan || (yuan == kMaxYuan && !fraction_zero)) return std::nullopt;
    // Padding guarantees three digits, so f[2] exists: a fraction of 5 becomes 500 and counts as
    // 50 cents. Digits after the third are ignored, and a round-up may carry into the yuan, as in
    // 1.999, which gives 199 + 1 = 200.
    const QString f = (fraction + QStringLiteral("000")).left(3);
    qint64 cents = yuan * 100 + f.left(2).toLongLong();
    if (f[2] >= u'5') ++cents;
    return cents;
}

// Writes cents the way price_cents() reads them: 1200 gives 12, 1250 gives 12.5 and 1205 gives
// 12.05.
QString price_text(qint64 cents)
{
    if (cents == 0) return QStringLiteral("0");
    const bool negative = cents < 0;
    const qint64 magnitude = negative ? -cents : cents;
    QString out = QString::number(magnitude / 100);
    if (magnitude % 100 != 0) {
        // Padded to two digits first, so 5 cents become 05 and not 5, which would read as 50. Only
        // then is a trailing zero dropped.
        QString part = QStringLiteral("%1").arg(magnitude % 100, 2, 10, QChar(u'0'));
        if (part.endsWith(u'0')) part.chop(1);
        out += u'.' + part;
    }
    return negative ? u'-' + out : out;
}

// The order decides when several states hold at once: an item in review says so even if an earlier
// version is live, and a rejection comes before the live text. Whatever is neither of these nor
// live is shown as taken down.
ListingBanner listing_banner(const project::MyListing& l)
{
    using Tone = ListingBanner::Tone;
    if (l.pending) {
        // A draft is an update of an item that is already listed, so its text names the version
        // under review, taken from the pending entry and not from the listing.
        if (l.pending->value("draft", false) == true)
            return { Tone::Pending,
                t("第 {n} 版在审核中：通过前市场里还是上一版",
                    { { "n", text_entry(*l.pending, "version") } }) };
        return { Tone::Pending, t("审核中：平台通过后上架") };
    }
    if (l.rejected) {
        // The rejection's own reason comes first; the listing's general one fills in when it is
        // empty.
        QString reason = text_entry(*l.rejected, "reason");
        if (reason.isEmpty()) reason = l.reason;
        return { Tone::Rejected, t("被退回：{reason}（改好后再提交）", { { "reason", reason } }) };
    }
    if (l.status == QLatin1String("live"))
        return { Tone::Live,
            t("已上架 · 第 {n} 版：再提交就是新版本，审核通过后替换",
                { { "n", QString::number(l.version) } }) };
    if (!l.reason.isEmpty())
        return { Tone::Down, t("已下架：{reason}", { { "reason", l.reason } }) };
    return { Tone::Down, t("已下架") };
}

PublishDialog::PublishDialog(
    QWidget* parent, project::ProjectWorkspace& workspace, zrv::preview::PreviewHub* hub, Deps deps)
    : ModalOverlay(parent)
    , m_workspace(&workspace)
    , m_hub(hub)
    , m_deps(std::move(deps))
{
    // The links and the market button call m_deps.open without a check, so it gets a default here.
    if (!m_deps.open) m_deps.open = system_web_opener();
    setObjectName(QStringLiteral("publishDialog"));
    const IdeColors& c = IdeTheme::ide(parent);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(icon_text(Icon::Success));
    icon->setFont(icon_font(18));
    head->addWidget(icon);
    auto* title = new QLabel;
    paint_text(title, c.text, 15, QFont::DemiBold);
    // With the Ignored policy a long title cannot push the card wider, and the text is elided
    // after its font is set, so it is measured in the right one.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setText(title->fontMetrics().elidedText(
        t("提交到市场：{name}", { { "name", workspace.project().name() } }), Qt::ElideRight, 540));
    head->addWidget(title, 1);
    auto* close = new IconBtn(Icon::Close, t("关闭"));
    close->set_tap([this] { close_overlay(); });
    head->addWidget(close);
    column->addLayout(head);

    // rebuild() selects the form by its index 1, so it must stay the second page added.
    m_middle = new QStackedWidget;
    m_load_label = new QLabel;
    m_load_label->setAlignment(Qt::AlignCenter);
    m_load_label->setWordWrap(true);
    m_middle->addWidget(m_load_label);
    auto* scroll = new QScrollArea;
    m_form_scroll = scroll;
    scroll->setObjectName(QStringLiteral("publishForm"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    m_form = build_form();
    scroll->setWidget(m_form);
    m_middle->addWidget(scroll);
    m_result_view = build_result();
    m_middle->addWidget(m_result_view);
    column->addWidget(m_middle, 1);

    m_footer = new QWidget;
    auto* foot = new QHBoxLayout(m_footer);
    foot->setContentsMargins(0, 0, 0, 0);
    auto* note = new QLabel(t("提交后由平台审核，通过才上架；已上架的作品换代码也要审核"));
    note->setWordWrap(true);
    paint_text(note, c.text_muted, 11.5);
    foot->addWidget(note, 1);
    auto* cancel = new Btn(t("取消"));
    cancel->set_kind(BtnKind::Ghost);
    cancel->set_tap([this] { close_overlay(); });
    foot->addWidget(cancel);
    m_submit = new Btn(t("提交审核"));
    m_submit->setObjectName(QStringLiteral("publishSubmit"));
    m_submit->set_kind(BtnKind::Primary);
    m_submit->set_tap([this] { submit(); });
    foot->addWidget(m_submit);
    column->addWidget(m_footer);

    // The order matters: rebuild() shows the loading text because nothing has arrived yet, and
    // load() comes last since without a service it rebuilds at once and needs every widget in
    // place.
    place();
    rebuild();
    show();
    raise();
    setFocus();
    load();
}

PublishDialog::~PublishDialog() = default;

bool PublishDialog::game() const
{
    return m_workspace && m_workspace->is_game();
}

void PublishDialog::place()
{
    card()->setFixedWidth(640);
    // Leaves 48 pixels of the overlay free, within 200 and 760: an overlay 600 high gives a card
    // of 552.
    card()->setFixedHeight(std::max(200, std::min(height() - 48, 760)));
    card()->move((width() - card()->width()) / 2, (height() - card()->height()) / 2);
}

bool PublishDialog::eventFilter(QObject* watched, QEvent* event)
{
    // place() reads the overlay's own size, so the base class handles the event first.
    const bool handled = ModalOverlay::eventFilter(watched, event);
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return handled;
}

QWidget* PublishDialog::build_form()
{
    const IdeColors& c = IdeTheme::ide(parentWidget());
    auto* form = new QWidget;
    form->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(12);
    // Returns a layout without a parent; the layout it is added to takes it over, together with
    // the field.
    auto labeled = [&c](const QString& label, QWidget* field, const QString& hint = {}) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        auto* line = new QHBoxLayout;
        auto* l = new QLabel(label);
        paint_text(l, c.text, 12, QFont::Bold);
        line->addWidget(l);
        if (!hint.isEmpty()) {
            auto* h = new QLabel(hint);
            paint_text(h, c.text_muted, 11.5);
            line->addWidget(h);
        }
        line->addStretch(1);
        box->addLayout(line);
        box->addWidget(field);
        return box;
    };
    // The field is at least the given number of lines high and may grow by three more. Tab moves
    // on to the next field instead of being typed.
    auto multi = [](int lines) {
        auto* field = new QPlainTextEdit;
        field->setTabChangesFocus(true);
        const int line = field->fontMetrics().lineSpacing();
        field->setMinimumHeight(lines * line + 12);
        field->setMaximumHeight((lines + 3) * line + 12);
        return field;
    };

    m_banner_box = new QWidget;
    auto* banner = new QHBoxLayout(m_banner_box);
    banner->setContentsMargins(10, 8, 10, 8);
    m_banner = new QLabel;
    m_banner->setWordWrap(true);
    banner->addWidget(m_banner, 1);
    auto* see = new Btn(t("在市场里看"));
    see->set_kind(BtnKind::Ghost);
    see->set_small(true);
    see->set_tap([this] { open_market(); });
    banner->addWidget(see);
    m_banner_box->setAutoFillBackground(true);
    column->addWidget(m_banner_box);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_title = new QLineEdit;
    m_title->setObjectName(QStringLiteral("publishTitle"));
    limit_typing(m_title, 30);
    row->addLayout(labeled(t("名字"), m_title), 3);
    m_category_box = new QComboBox;
    m_category_box->setPlaceholderText(t("选一个"));
    // activated fires for a user's choice only, so the setCurrentIndex() calls in set_category()
    // and fill() do not come back here. The item data carries the untranslated name.
    connect(m_category_box, &QComboBox::activated, this,
        [this](int index) { set_category(m_category_box->itemData(index).toString()); });
    row->addLayout(labeled(t("分类"), m_category_box), 2);
    m_price = new QLineEdit(QStringLiteral("0"));
    m_price->setFixedWidth(110);
    m_price->setPlaceholderText(t("0 = 免费"));
    row->addLayout(labeled(t("价格（元）"), m_price));
    column->addLayout(row);

    m_summary = new QLineEdit;
    limit_typing(m_summary, 60);
    column->addLayout(labeled(t("一句话简介"), m_summary, t("市场卡片上那一行")));
    m_desc = multi(3);
    limit_typing(m_desc, 4000);
    column->addLayout(labeled(t("详细介绍"), m_desc));
    m_notes = multi(2);
    limit_typing(m_notes, 500);
    column->addLayout(labeled(t("这一版改了什么"), m_notes, t("给审核的人看，写清楚能审得快一些")));

    m_strip = new QWidget;
    m_strip->setFixedHeight(128);
    auto* strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(8);
    // This tile stays for the life of the dialog; rebuild_shots() puts the pictures in front of it
    // and only hides it at the limit.
    m_add_tile = new QWidget;
    m_add_tile->setFixedSize(72, 128);
    auto* tile = new QVBoxLayout(m_add_tile);
    tile->setContentsMargins(0, 0, 0, 0);
    m_add = new Btn;
    m_add->setObjectName(QStringLiteral("publishShoot"));
    m_add->set_kind(BtnKind::Secondary);
    m_add->set_icon(Icon::Smartphone);
    m_add->set_tap([this] { shoot(); });
    tile->addStretch(1);
    tile->addWidget(m_add, 0, Qt::AlignHCenter);
    auto* add_label = new QLabel(t("截预览"));
    add_label->setAlignment(Qt::AlignCenter);
    add_label->setWordWrap(true);
    paint_text(add_label, c.text_muted, 11.5);
    tile->addWidget(add_label);
    tile->addStretch(1);
    strip->addWidget(m_add_tile);
    strip->addStretch(1);
    column->addLayout(labeled(t("截图"), m_strip, t("第一张是封面，最多 5 张")));

    m_signed = new QLabel;
    paint_text(m_signed, c.text_muted, 12);
    column->addWidget(m_signed);
    m_agree_row = new QWidget;
    m_agree_row->setObjectName(QStringLiteral("publishAgree"));
    auto* agree = new QHBoxLayout(m_agree_row);
    agree->setContentsMargins(0, 0, 0, 0);
    m_agree = new QCheckBox(t("我已阅读并同意"));
    connect(m_agree, &QCheckBox::toggled, this, [this](bool on) { m_agreed = on; });
    agree->addWidget(m_agree);
    const QString base
        = m_workspace && m_workspace->api() ? m_workspace->api()->base_url({}) : QString();
    for (const auto& [label, path] : { std::pair { "《Tobrin版权协议说明》", "/legal/copyright" },
             std::pair { "《Tobrin社区公约》", "/legal/community" } }) {
        // Address and label go into rich text, so both are escaped to keep a character such as &
        // or < from being read as markup.
        auto* link = new QLabel(
            QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:none\">%3</a>")
                .arg(QString(base + QString::fromLatin1(path)).toHtmlEscaped(), c.accent.name(),
                    t(label).toHtmlEscaped()));
        link->setTextFormat(Qt::RichText);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(link, &QLabel::linkActivated, this, [this](const QString& address) {
            if (auto url = web_address(address)) m_deps.open(*url);
        });
        agree->addWidget(link);
    }
    agree->addStretch(1);
    column->addWidget(m_agree_row);

    m_error_label = new QLabel;
    m_error_label->setObjectName(QStringLiteral("publishError"));
    m_error_label->setWordWrap(true);
    paint_text(m_error_label, c.danger, 12);
    column->addWidget(m_error_label);
    column->addStretch(1);
    return form;
}

QWidget* PublishDialog::build_result()
{
    const IdeColors& c = IdeTheme::ide(parentWidget());
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    m_result_title = new QLabel;
    m_result_title->setAlignment(Qt::AlignCenter);
    paint_text(m_result_title, c.text, 16, QFont::DemiBold);
    column->addWidget(m_result_title);
    m_result_text = new QLabel;
    m_result_text->setAlignment(Qt::AlignCenter);
    m_result_text->setWordWrap(true);
    paint_text(m_result_text, c.text_muted, 12.5);
    column->addWidget(m_result_text);
    auto* done = new Btn(t("完成"));
    done->set_kind(BtnKind::Primary);
    done->set_tap([this] { close_overlay(); });
    column->addWidget(done, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

void PublishDialog::closeEvent(QCloseEvent* event)
{
    // Set before the deletion below, so an answer that arrives from now on is ignored by the
    // callbacks.
    m_closed = true;
    // Its requests go with it: a submission answered after closing is not counted as
    // published from here, and a shot still being converted is dropped.
    delete m_market.data();
    ModalOverlay::closeEvent(event);
}

// Without a service the form never opens and the reason takes the place of the loading text.
// Otherwise the answer either sets m_load_error or fills the form and sets m_info, which is what
// rebuild() waits for.
void PublishDialog::load()
{
    if (!m_workspace || !m_workspace->api()) {
        m_load_error = t("没有连接服务");
        rebuild();
        return;
    }
    m_market = new project::MarketPublish(*m_workspace->api(), m_deps.track, this);
    QPointer<PublishDialog> self(this);
    m_market->load(
        m_workspace->project().id(), [self](project::ServiceResult<project::MarketInfo> r) {
            if (!self || self->m_closed) return;
            if (!r) {
                self->m_load_error = r.error().message;
                self->rebuild();
                Q_EMIT self->settled();
                return;
            }
            self->fill(r.value());
            self->m_info = r.value();
            self->rebuild();
            Q_EMIT self->settled();
            // A project that was never listed gets its first screenshot taken without a tap; one
            // with a listing does not.
            if (!self->m_info->listing) self->shoot();
        });
}

void PublishDialog::fill(const project::MarketInfo& info)
{
    const Json form = info.detail.value_or(Json::object());
    // A missing key and a null both count as not saved, so the caller's fallback applies. The
    // contains() test must come first, because operator[] on a const object requires that the key
    // exists.
    auto saved = [&form](const char* key) -> std::optional<QString> {
        if (!form.is_object() || !form.contains(key) || form[key].is_null()) return std::nullopt;
        return project::json_as_text(form[key]);
    };
    m_title->setText(saved("title").value_or(m_workspace->project().name()));
    m_summary->setText(saved("summary").value_or(QString()));
    m_desc->setPlainText(saved("desc").value_or(QString()));
    // A game starts with a category, while any other project starts with none, which makes
    // submit() ask for one.
    m_category = saved("category").value_or(game() ? QStringLiteral("休闲小游戏") : QString());
    const qint64 cents = cloud::json_integer(form, "priceCents").value_or(0);
    m_price->setText(price_text(cents));
    m_agreed = info.agreement_signed;
    m_agree->setChecked(m_agreed);
    m_category_box->clear();
    for (const QString& category : allowed_categories(game()))
        m_category_box->addItem(t(category), category);
    // findData() gives -1 for an empty category, and index -1 makes the box show its placeholder.
    m_category_box->setCurrentIndex(m_category_box->findData(m_category));
}

void PublishDialog::set_category(const QString& category)
{
    m_category = category;
    m_category_box->setCurrentIndex(m_category_box->findData(category));
}

void PublishDialog::set_agreed(bool agreed)
{
    m_agree->setChecked(agreed);
    // setChecked() emits toggled only on a change, so the member is also set directly.
    m_agreed = agreed;
}

// Does nothing until a listing exists. The id is percent-encoded, so a slash or space in it stays
// part of one path segment.
void PublishDialog::open_market()
{
    if (!m_info || !m_info->listing || !m_workspace || !m_workspace->api()) return;
    const QString address = m_workspace->api()->base_url(QStringLiteral("/market/#/item/"))
        + QString::fromLatin1(QUrl::toPercentEncoding(m_info->listing->id));
    if (auto url = web_address(address)) m_deps.open(*url);
}

void PublishDialog::shoot()
{
    // One shot at a time and no more than the limit. m_market is null before loading starts and
    // after closing, and then there is nothing to take a shot with.
    if (m_shots.size() >= kMaxShots || m_shooting || !m_market) return;
    m_shooting = true;
    // Drawn now to show the busy button; the callback draws again with the new picture, or without
    // one after a failure.
    rebuild_shots();
    QPointer<PublishDialog> self(this);
    zrv::preview::PreviewDriver* driver = m_hub ? m_hub->driver() : nullptr;
    m_market->shot(driver, [self](std::optional<QString> shot) {
        if (!self || self->m_closed) return;
        self->m_shooting = false;
        if (shot)
            self->m_shots.append(*shot);
        else
            toast(self, t("预览还没出画面，截不了：先运行一下"), std::nullopt, true);
        self->rebuild_shots();
        Q_EMIT self->settled();
    });
}

void PublishDialog::remove_shot(int index)
{
    // The buttons carry the index they were built with, which stays right because each change of
    // the list rebuilds them all.
    if (index < 0 || index >= m_shots.size()) return;
    m_shots.removeAt(index);
    rebuild_shots();
}

// Runs in three steps: check the form, save the workspace, send. A failed check only sets m_error;
// a failed save or request goes through fail(), which also frees the button for another try.
// Nothing happens before the form has loaded or while a submission is under way.
void PublishDialog::submit()
{
    if (!m_info || m_busy || !m_workspace) return;
    const QString title = m_title->text().trimmed();
    const std::optional<qint64> cents = price_cents(m_price->text());
    auto refuse = [this](const QString& message) {
        m_error = message;
        rebuild();
    };
    // Checked although typing is limited, because fill() may put a longer saved name or project
    // name into the field.
    if (title.isEmpty() || title.size() > 30) return refuse(t("名字 1 到 30 个字"));
    if (m_category.isEmpty()) return refuse(t("选一个分类"));
    if (!cents) return refuse(t("价格是 0（免费）或 1 元以上"));
    // Either the tick in this dialog or a signature the service already knows is enough.
    if (!m_agreed && !m_info->agreement_signed) return refuse(t("请先阅读并同意两份发布协议"));
    // Set before the first asynchronous step, so a second tap during saving returns at the top.
    m_busy = true;
    m_error.reset();
    rebuild();
    QPointer<PublishDialog> self(this);
    auto fail = [self](const QString& message) {
        if (!self || self->m_closed) return;
        self->m_error = message;
        self->m_busy = false;
        self->rebuild();
        Q_EMIT self->settled();
    };
    // Read before the save, so typing that goes on during it does not change what is sent. The
    // screenshots, by contrast, are read when the request is made.
    const Json fields { { "title", project::to_std(title) },
        { "summary", project::to_std(m_summary->text().trimmed()) },
        { "desc", project::to_std(m_desc->toPlainText().trimmed()) },
        { "category", project::to_std(m_category) }, { "priceCents", *cents },
        { "notes", project::to_std(m_notes->toPlainText().trimmed()) } };
    m_workspace->flush([self, fields, fail](bool saved) {
        if (!self || self->m_closed || !self->m_workspace) return;
        // Reviewers would see code without the last edits: stop while they are unsaved.
        if (!saved) {
            fail(self->m_workspace->save_error().value_or(t("还有改动没存上")));
            return;
        }
        self->m_market->submit(self->m_info->agreement_version, fields, self->game(),
            self->m_info->listing, self->m_workspace->project().id(), self->m_shots,
            [self, fail](project::ServiceResult<Json> r) {
                if (!self || self->m_closed) return;
                if (!r) {
                    fail(r.error().message);
                    return;
                }
                // Once set, rebuild() shows the result page ahead of everything else.
                self->m_result = r.value();
                self->m_busy = false;
                self->rebuild();
                Q_EMIT self->settled();
            });
    });
}

// isHidden() asks whether the tile itself was hidden, so the answer does not depend on the dialog
// being on screen as isVisible() would.
bool PublishDialog::add_tile_shown() const
{
    return !m_add_tile->isHidden();
}

QString PublishDialog::banner_text() const
{
    return m_banner_box->isHidden() ? QString() : m_banner->text();
}

QString PublishDialog::result_title() const
{
    return m_result ? m_result_title->text() : QString();
}

QString PublishDialog::result_text() const
{
    return m_result ? m_result_text->text() : QString();
}

// Recreates every picture from m_shots; the tile for adding stays. The pictures are found by their
// object name "shot", so that name must match the one set below.
void PublishDialog::rebuild_shots()
{
    auto* strip = static_cast<QHBoxLayout*>(m_strip->layout());
    for (QWidget* old :
        m_strip->findChildren<QWidget*>(QStringLiteral("shot"), Qt::FindDirectChildrenOnly)) {
        // A tap on a picture's own remove button leads here, so the button may still be running
        // its handler and must not be deleted on the spot. Dropping the parent takes the picture
        // out of the strip at once.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    int at = 0;
    for (const QString& shot : m_shots) {
        QPixmap image;
        // Decodes what follows the last comma, which skips the head of a data URL. With no comma,
        // -1 + 1 = 0 and the whole text is decoded.
        image.loadFromData(QByteArray::fromBase64(shot.mid(shot.lastIndexOf(u',') + 1).toLatin1()));
        auto* holder = new QLabel(m_strip);
        holder->setObjectName(QStringLiteral("shot"));
        holder->setFixedHeight(128);
        if (!image.isNull()) {
            // A picture of 720 by 1280 becomes 72 by 128, the size of the adding tile; a wide one
            // is cut off at 240. Data that does not decode keeps an empty box of 72, so it can
            // still be removed.
            const QPixmap scaled = image.scaledToHeight(128, Qt::SmoothTransformation);
            holder->setPixmap(scaled);
            holder->setFixedWidth(std::min(scaled.width(), 240));
        } else {
            holder->setFixedWidth(72);
        }
        auto* remove = new IconBtn(Icon::Close, t("去掉"), holder);
        // Placed by hand over the picture, so the holder's width must be fixed before this.
        remove->move(holder->width() - 30, 2);
        const int index = at;
        remove->set_tap([this, index] { remove_shot(index); });
        // Counting up from 0 keeps the order of m_shots, whose first picture is the cover, and
        // leaves the adding tile behind them.
        strip->insertWidget(at++, holder);
    }
    m_add_tile->setVisible(m_shots.size() < kMaxShots);
    m_add->set_busy(m_shooting);
}

// Three states, checked in order: a result, then a load error or no data yet, then the form. The
// first two hide the footer, so submitting is possible only from the form. It may be called at any
// time and sends no request itself.
void PublishDialog::rebuild()
{
    const IdeColors& c = IdeTheme::ide(this);
    if (m_result) {
        m_middle->setCurrentWidget(m_result_view);
        const bool pending = pending_answer(*m_result);
        m_result_title->setText(pending ? t("已提交审核") : t("已发布到市场"));
        QPalette p = m_result_title->palette();
        p.setColor(QPalette::WindowText, pending ? kAmber : kPublished);
        m_result_title->setPalette(p);
        // The pointer goes into m_result and is used only within this branch. It is null when the
        // answer has no "pending" member, which then reads as a first listing and not as an
        // update.
        const Json* draft = m_result->contains("pending") ? &(*m_result)["pending"] : nullptr;
        const bool is_draft = draft && draft->is_object() && draft->value("draft", false) == true;
        m_result_text->setText(!pending ? t("别人现在就能在市场里看到它")
                : is_draft
                ? t("新版本审核通过前，市场里还是上一版；结果会写在这里和市场「我发布的」里")
                : t("平台审核通过后上架；结果会写在这里和市场「我发布的」里"));
        m_footer->hide();
        return;
    }
    if (m_load_error || !m_info) {
        m_middle->setCurrentWidget(m_load_label);
        m_load_label->setText(m_load_error ? *m_load_error : t("读取中…"));
        paint_text(m_load_label, m_load_error ? c.danger : c.text_muted, 12.5);
        m_footer->hide();
        return;
    }
    m_middle->setCurrentIndex(1);
    m_footer->show();
    m_submit->set_busy(m_busy);
    if (m_info->listing) {
        const ListingBanner b = listing_banner(*m_info->listing);
        const QColor tone = b.tone == ListingBanner::Tone::Pending ? kAmber
            : b.tone == ListingBanner::Tone::Rejected              ? c.danger
            : b.tone == ListingBanner::Tone::Live                  ? kPublished
                                                                   : c.text_muted;
        m_banner->setText(b.text);
        paint_text(m_banner, tone, 12.5);
        QPalette p = m_banner_box->palette();
        // The banner's background is its text colour at a tenth of the strength, so both follow
        // the tone.
        p.setColor(QPalette::Window, with_alpha(tone, 0.10));
        m_banner_box->setPalette(p);
        m_banner_box->show();
    } else {
        m_banner_box->hide();
    }
    // The signed note and the row to tick are never shown together: the service's answer decides
    // which one appears.
    m_signed->setVisible(m_info->agreement_signed);
    m_signed->setText(
        t("已签署第 {v} 版发布协议", { { "v", QString::number(m_info->agreement_version) } }));
    m_agree_row->setVisible(!m_info->agreement_signed);
    m_error_label->setVisible(m_error.has_value());
    m_error_label->setText(m_error.value_or(QString()));
    rebuild_shots();
    // The message lies at the end of the form: scrolled into view whole once laid out.
    if (m_error)
        QTimer::singleShot(0, this, [self = QPointer<PublishDialog>(this)] {
            if (self && self->m_error_label->isVisible())
                self->m_form_scroll->ensureWidgetVisible(self->m_error_label, 0, 0);
        });
}

// The constructor shows the dialog and starts loading, so the caller has nothing left to call. The
// context widget becomes the parent and with it the owner.
PublishDialog* show_publish_dialog(QWidget* context, project::ProjectWorkspace& workspace,
    zrv::preview::PreviewHub* hub, PublishDialog::Deps deps)
{
    return new PublishDialog(context, workspace, hub, std::move(deps));
}

} // namespace zrv::ui::workbench
