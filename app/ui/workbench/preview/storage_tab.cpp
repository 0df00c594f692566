/*
 * Lists the local storage of the running mini program and lets the user edit, delete or clear its
 * entries. The poller's value goes through storage_listing(), and each change signal makes
 * rebuild() replace the whole content widget with one drawn from that result. A tap never alters
 * the listing itself: it becomes a short wx script that run() gives to the hub's evaluator, and
 * the poll asked for afterwards brings the new state back. Polling is tied to the show and hide
 * events.
 */
#include "app/ui/workbench/preview/storage_tab.h"

#include "app/ui/workbench/preview/json_tree.h"

#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/hover.h"
#include "app/ui/theme/ide_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zrv::ui::preview {

using app::t;

// The names size, limit and data are the ones storage_listing() looks up, so script and parser
// must change together. The result is stringified inside the script, so one text carries the
// totals and the entries: with a single entry a = 1, data is {"a":1}.
const char* const kStorageScript
    = "(() => { const i = wx.getStorageInfoSync(); const o = {}; for (const k of i.keys) o[k] = "
      "wx.getStorageSync(k); return JSON.stringify({ size: i.currentSize, limit: i.limitSize, "
      "data: o }); })()";

namespace {

// A JSON string also reads as a JavaScript string literal, so quotes, backslashes and line breaks
// in a key stay inside the argument: a"b is written as "a\"b", outer quotes included.
QString js_string(const QString& text)
{
    return json_compact(Json(text.toStdString()));
}

// A missing or non-numeric field reads as 0, so the summary can still be put together.
QString number_text(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return QStringLiteral("0");
    return json_compact(*it);
}

// One entry's row: key, value and a delete button; a tap edits.
class StorageRow final : public Hover {
public:
    StorageRow(const StorageEntry& entry, std::function<void()> edit, std::function<void()> remove,
        QWidget* parent)
        : Hover(parent)
    {
        set_on_tap(std::move(edit));
        setFixedHeight(26);
        const IdeColors& c = IdeTheme::ide(this);
        const QFont mono = mono_style(this, 12).font;
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 0, 4, 0);
        layout->setSpacing(8);
        auto* key = new QLabel(this);
        key->setFont(mono);
        key->setFixedWidth(160);
        // The column is fixed at 160 pixels and longer keys are cut to fit, so the tooltip is
        // where the whole key can be read.
        key->setText(QFontMetrics(mono).elidedText(entry.key, Qt::ElideRight, 160));
        key->setToolTip(entry.key);
        set_text_color(*key, c.accent);
        auto* value = new QLabel(this);
        value->setFont(mono);
        value->setObjectName(QStringLiteral("value"));
        value->setMinimumWidth(20);
        // The row has room for one line, so the label gets the text up to the first line break
        // while the "full" property keeps all of it.
        value->setProperty("full", entry.shown);
        value->setText(entry.shown.section(QLatin1Char('\n'), 0, 0));
        auto* del = new IconBtn(Icon::Delete, t("删掉这一项"), this);
        del->set_tap(std::move(remove));
        layout->addWidget(key);
        layout->addWidget(value, 1);
        layout->addWidget(del);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (hovered()) QPainter(this).fillRect(rect(), IdeTheme::ide(this).hover);
    }
};

} // namespace

// Parsing runs with exceptions off: text that is not JSON, the empty text included, comes back as
// a discarded value and ends as no listing.
std::optional<StorageListing> storage_listing(const QString& value)
{
    const Json decoded = Json::parse(value.trimmed().toStdString(), nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object()) return std::nullopt;
    StorageListing listing;
    const auto data = decoded.find("data");
    // An object without usable "data" still gives a listing, only with no entries, so the tab
    // reports empty storage instead of going back to the waiting mark.
    if (data != decoded.end() && data->is_object()) {
        for (const auto& [k, v] : data->items())
            listing.entries << StorageEntry { QString::fromStdString(k), v,
                v.is_string() ? QString::fromStdString(v.get<std::string>()) : json_compact(v) };
    }
    // One entry has its own wording with the 1 written out; zero or several entries fill {n}.
    listing.summary = t(
        listing.entries.size() == 1 ? "1 项 · {kb} / {limit} KB" : "{n} 项 · {kb} / {limit} KB",
        { { "n", QString::number(listing.entries.size()) }, { "kb", number_text(decoded, "size") },
            { "limit", number_text(decoded, "limit") } });
    return listing;
}

QString storage_remove_code(const QString& key)
{
    return QStringLiteral("wx.removeStorageSync(") + js_string(key) + QLatin1Char(')');
}

// The answer is parsed first and quoted only when that fails: 12 is stored as a number, [1,2] as
// an array, and hello, which is no JSON, as a string.
QString storage_set_code(const QString& key, const QString& answer)
{
    Json value = Json::parse(answer.toStdString(), nullptr, false);
    if (value.is_discarded()) value = answer.toStdString();
    return QStringLiteral("wx.setStorageSync(") + js_string(key) + QStringLiteral(", ")
        + json_compact(value) + QLatin1Char(')');
}

QString storage_edit_initial(const Json& value)
{
    return json_pretty(value);
}

StorageTab::StorageTab(PreviewDebugHub& hub, QWidget* parent)
    : QWidget(parent)
    , m_hub(hub)
    , m_poller(hub, QString::fromUtf8(kStorageScript))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_poller, &TabPoller::changed, this, [this] { rebuild(); });
    // Gives the tab its first content before the poller has signalled anything, so m_content is
    // set from here on.
    rebuild();
}

std::optional<QString> StorageTab::placeholder() const
{
    return m_placeholder;
}

// Derives m_listing and m_placeholder afresh from the poller, builds a complete new content widget
// and only then swaps it for the old one.
void StorageTab::rebuild()
{
    const IdeColors& c = IdeTheme::ide(this);
    m_listing = m_poller.value() ? storage_listing(*m_poller.value()) : std::nullopt;
    m_placeholder.reset();
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Sets m_placeholder together with the label, so placeholder() matches what is drawn;
    // rebuild() has reset it before, which leaves it empty when rows are shown.
    auto centred = [&](const QString& text) {
        m_placeholder = text;
        auto* label = new QLabel(text, content);
        label->setAlignment(Qt::AlignCenter);
        set_text_color(*label, c.text_muted);
        layout->addWidget(label, 1);
    };
    if (!m_listing) {
        // A value that is not a JSON object says nothing about the storage: show the
        // message (or the waiting mark) as if nothing had come yet.
        centred(m_poller.message().value_or(QStringLiteral("…")));
    } else {
        auto* summary = new QWidget(content);
        auto* row = new QHBoxLayout(summary);
        row->setContentsMargins(10, 4, 6, 4);
        auto* text = new QLabel(m_listing->summary, summary);
        set_text_color(*text, c.text_muted);
        row->addWidget(text, 1);
        if (!m_listing->entries.isEmpty()) {
            auto* clear = new Btn(t("全部清掉"), summary);
            clear->setObjectName(QStringLiteral("clear-all"));
            clear->set_kind(BtnKind::Ghost);
            clear->set_small(true);
            clear->set_tap([this] { clear_all(); });
            row->addWidget(clear);
        }
        layout->addWidget(summary);
        if (m_listing->entries.isEmpty()) {
            centred(t("本地缓存是空的"));
        } else {
            auto* scroll = new QScrollArea(content);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            // Made without a parent because setWidget() below hands it to the scroll area, which
            // then owns it.
            auto* rows = new QWidget;
            auto* rows_layout = new QVBoxLayout(rows);
            rows_layout->setContentsMargins(0, 0, 0, 0);
            rows_layout->setSpacing(0);
            for (const StorageEntry& entry : m_listing->entries) {
                // The callbacks hold copies, since the next rebuild() replaces m_listing and a
                // reference into its entries would dangle.
                const QString key = entry.key;
                const Json value = entry.value;
                rows_layout->addWidget(new StorageRow(
                    entry, [this, key, value] { edit(key, value); },
                    [this, key] { run(storage_remove_code(key)); }, rows));
            }
            // Takes up the spare height, so a few rows stay at the top instead of spreading out.
            rows_layout->addStretch(1);
            scroll->setWidget(rows);
            layout->addWidget(scroll, 1);
        }
    }
    // The old content leaves the layout at once but is destroyed later from the event loop, so a
    // handler still running in one of its rows can finish first. On the first build there is
    // nothing to remove.
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_layout->addWidget(m_content);
}

void StorageTab::edit(const QString& key, const Json& value)
{
    PromptOptions options;
    options.hint = t("JSON（对象、数组、数字）或一段文字");
    options.initial = storage_edit_initial(value);
    options.ok = t("保存");
    // The answer may arrive after the tab is gone; the guarded pointer is then null and the answer
    // is dropped. A prompt closed without an answer runs nothing.
    QPointer<StorageTab> self(this);
    prompt(this, t("改「{k}」", { { "k", key } }), std::move(options),
        [self, key](std::optional<QString> answer) {
            if (self && answer) self->run(storage_set_code(key, *answer));
        });
}

void StorageTab::clear_all()
{
    QPointer<StorageTab> self(this);
    confirm(this, t("清掉这个小程序的本地缓存？"),
        t("wx.clearStorageSync()：这个项目在预览里存的所有数据都会删掉。"), t("清掉"), true,
        [self](bool yes) {
            if (self && yes) self->run(QStringLiteral("wx.clearStorageSync()"));
        });
}

void StorageTab::run(const QString& code)
{
    // With no evaluator there is nowhere to run the code, so the call ends without a poll.
    PreviewEvaluator* target = m_hub.evaluator();
    if (!target) return;
    QPointer<StorageTab> self(this);
    target->eval(code, [self](EvalResult result) {
        if (!self) return;
        // Polls after a failed script too, so the rows show what the storage now holds. The toast
        // is kept for a visible tab, while the poll is not.
        self->m_poller.poll_after_change();
        if (result.is_error() && self->isVisible())
            toast(self, result.error().message, std::nullopt, true);
    });
}

void StorageTab::showEvent(QShowEvent* e)
{
    // Scripts are polled only between a show and the next hide, so a hidden tab puts no steady
    // load on the preview.
    m_poller.start();
    QWidget::showEvent(e);
}

void StorageTab::hideEvent(QHideEvent* e)
{
    m_poller.stop();
    QWidget::hideEvent(e);
}

} // namespace zrv::ui::preview
