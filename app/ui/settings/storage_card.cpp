/*
 * Draws the storage card and drives its two background jobs, measuring and clearing. scan()
 * measures a fresh item list on the thread pool and posts it back to the UI thread, where it
 * replaces m_items and redraw() rebuilds the card from it. clear() removes files on the pool and
 * then hands the freed byte count to scan(), so the new sizes, the toast and the cleared() signal
 * arrive together. Widgets hold no state of their own: m_items and m_busy decide what is drawn, so
 * they must be set before redraw() runs.
 */
#include "app/ui/settings/storage_card.h"

#include "app/core/project/project.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dates.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/settings/keyboard.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmapCache>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace zrv::settings {

using app::t;

namespace {

// A default-constructed QColor is invalid, so leaving out the color keeps the label on the
// inherited palette.
QLabel* text(const QString& s, double size, int weight, QColor color = {})
{
    auto* l = new QLabel(s);
    l->setFont(ui::ui_font(size, weight));
    l->setWordWrap(true);
    if (color.isValid()) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, color);
        l->setPalette(pal);
    }
    return l;
}

// The tap is wired only when the button starts out enabled. Enabling a disabled one later would
// leave it dead; redraw() makes new buttons instead.
ui::Btn* small_button(
    const QString& label, ui::BtnKind kind, bool enabled, std::function<void()> tap)
{
    auto* b = new ui::Btn(label);
    b->set_kind(kind);
    b->set_small(true);
    b->setEnabled(enabled);
    if (enabled) {
        b->set_tap(tap);
        make_operable(b, tap);
    }
    return b;
}

} // namespace

StorageCard::StorageCard(StorageRoots roots, QWidget* parent)
    : QWidget(parent)
    , m_roots(std::move(roots))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("storage-card"));
    m_layout->setContentsMargins(14, 12, 14, 12);
    m_layout->setSpacing(8);
    // m_items is still unset here, so this draws the waiting line that stays until the first scan
    // answers.
    redraw();
    scan();
}

void StorageCard::scan(std::optional<qint64> freed)
{
    // The worker only carries this guarded pointer along; it is tested on the UI thread, where the
    // card is destroyed, so the card cannot vanish between test and use.
    QPointer<StorageCard> self(this);
    auto items = storage_items(m_roots);
    QThreadPool::globalInstance()->start([self, items = std::move(items), freed]() mutable {
        measure(items);
        // The application object is the receiver because it outlives the card and lives on the UI
        // thread; naming the card here would touch it from the worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, items = std::move(items), freed]() mutable {
                if (!self) return;
                self->m_items = std::move(items);
                // A value means this scan ends a clear, even when it is 0 bytes. Busy is dropped
                // before redraw() so that the new buttons come out enabled.
                if (freed) {
                    self->m_busy = false;
                    ui::toast(self, t("清掉了 {n}", { { "n", project::fmt_size(*freed) } }));
                }
                self->redraw();
                emit self->scanned();
                if (freed) emit self->cleared(*freed);
            });
    });
}

void StorageCard::clear(std::vector<StorageItem> items)
{
    // One clear at a time: a second call is dropped, not queued. The flag stays up through the
    // following scan, so the buttons return together with the new sizes.
    if (m_busy) return;
    m_busy = true;
    redraw();
    // Asked once on the UI thread and copied into the job; a preview opened while the job runs
    // does not change what is kept.
    const auto keep = live_preview_project();
    QPointer<StorageCard> self(this);
    QThreadPool::globalInstance()->start([self, items = std::move(items), keep] {
        const qint64 freed = clear_storage(items, keep);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, freed] {
            if (!self) return;
            // Decoded images may come from the folders just emptied.
            QPixmapCache::clear();
            self->scan(freed);
        });
    });
}

void StorageCard::redraw()
{
    // Rows are nested layouts: take every widget off the card, then delete the items.
    for (auto* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden and detached at once, but deleted later: clear() gets here from the tap of a
        // button on this card, and that button must survive until its handler returns.
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    // takeAt() hands over ownership of the item. Deleting a nested row layout frees its own items
    // too, but not the widgets, which were dealt with above.
    while (auto* item = m_layout->takeAt(0))
        delete item;
    const auto& c = ui::IdeTheme::ide(this);
    if (!m_items) {
        m_layout->addWidget(text(t("正在查…"), 12, 400, c.text_muted), 0, Qt::AlignCenter);
        return;
    }
    // Folders that can only be opened stay out of the sum: 3 MB clearable beside a 5 MB mirror
    // gives a total of 3 MB, and a zero total disables the button for clearing all.
    qint64 total = 0;
    for (const auto& item : *m_items) {
        if (item.clearable) total += item.size.value_or(0);
    }
    auto* head = new QHBoxLayout;
    auto* tile = new ui::IconTile(ui::Icon::Folder, QColor(0x5B, 0x6B, 0x7F), 34);
    head->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title = text(t("缓存一共 {n}", { { "n", project::fmt_size(total) } }), 14, 600);
    title->setObjectName(QStringLiteral("storage-total"));
    texts->addWidget(title);
    texts->addWidget(
        text(t("都是能重新生成的；云端项目和对话记录在服务器上，不受影响"), 12, 400, c.text_muted));
    head->addLayout(texts, 1);
    auto* all = small_button(
        t("全部清除"), ui::BtnKind::Secondary, !m_busy && total != 0, [this] { clear(*m_items); });
    all->setObjectName(QStringLiteral("clear-all"));
    all->set_icon(ui::Icon::Delete);
    all->set_busy(m_busy);
    head->addWidget(all, 0, Qt::AlignTop);
    m_layout->addLayout(head);

    for (const auto& item : *m_items) {
        m_layout->addWidget(new Divider);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(44, 0, 0, 0);
        auto* words = new QVBoxLayout;
        words->addWidget(text(item.title, 13, 500));
        words->addWidget(text(item.description, 11, 400, c.text_muted));
        row->addLayout(words, 1);
        auto* size = text(project::fmt_size(item.size.value_or(0)), 12, 400, c.text_muted);
        size->setObjectName(QStringLiteral("size-") + item.id);
        size->setWordWrap(false);
        row->addWidget(size);
        ui::Btn* button = nullptr;
        if (!item.clearable) {
            const QString folder = item.folder;
            button = small_button(
                t("打开"), ui::BtnKind::Ghost, true, [folder] { ui::reveal_file(folder); });
        } else {
            // The item is captured by value, since the loop reference points into m_items, which
            // the next scan replaces. An unmeasured size counts as 0 and disables the button.
            button = small_button(t("清除"), ui::BtnKind::Ghost,
                !m_busy && item.size.value_or(0) != 0, [this, item] { clear({ item }); });
        }
        button->setObjectName(QStringLiteral("clear-") + item.id);
        row->addWidget(button);
        m_layout->addLayout(row);
    }
}

} // namespace zrv::settings
