/*
 * Lets the user find a project file by typing part of its path and hands the chosen path to a
 * callback. Each text change and each Up or Down key runs rebuild(), which computes the matches
 * from the workspace's files and tabs, resizes the painted list and repositions the card. The
 * dialog owns the matches and the selected index, while the list widget reads both from it and
 * keeps only the hovered row itself. Enter and a left click both go through choose() into
 * finish(), which emits the result at most once and then closes the overlay.
 */
#include "app/ui/workbench/quick_open.h"

#include "app/core/editor/fuzzy.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/file_tree.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zrv::ui::workbench {

using app::t;

// A blank query lists the tabs from last to first, then the remaining files in map order. For tabs
// a, b, a the result starts a, b, since the repeated a is skipped. Any other query ranks the files
// by fuzzy score, and tabs play no part. Both paths stop at kQuickOpenMax entries.
QStringList quick_matches(
    const project::FileMap& files, const QStringList& tabs, const QString& query)
{
    QStringList out;
    const QString q = query.trimmed();
    if (q.isEmpty()) {
        QSet<QString> listed;
        for (auto it = tabs.crbegin(); it != tabs.crend() && out.size() < kQuickOpenMax; ++it) {
            if (listed.contains(*it)) continue;
            listed.insert(*it);
            out << *it;
        }
        for (const auto& entry : files) {
            if (out.size() >= kQuickOpenMax) break;
            if (!listed.contains(entry.first)) out << entry.first;
        }
        return out;
    }
    // Holds pointers to the map's keys instead of copies, so the file map must not change until
    // the paths are copied out below.
    std::vector<std::pair<int, const QString*>> scored;
    for (const auto& entry : files) {
        if (const std::optional<int> score = editor::fuzzy_score(q, entry.first))
            scored.emplace_back(*score, &entry.first);
    }
    // A lower score ranks first and equal scores fall back to path order, which keeps the result
    // stable between calls: b with 2, a with 2 and c with 5 come out as a, b, c.
    const auto better = [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    };
    const size_t keep = std::min<size_t>(scored.size(), kQuickOpenMax);
    // Orders just the entries that will be returned; the rest of the vector stays unsorted and
    // must not be read.
    std::partial_sort(
        scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(), better);
    for (size_t i = 0; i < keep; ++i)
        out << *scored[i].second;
    return out;
}

// The painted rows of the match list.
class QuickOpenList final : public QWidget {
public:
    // Row height in pixels, shared by painting, hit testing and the dialog's scrolling, so the
    // three agree on where a row lies.
    static constexpr int kRow = 32;

    explicit QuickOpenList(QuickOpen& dialog)
        : m_dialog(dialog)
    {
        // Without tracking, move events would arrive only while a button is held and hovering
        // would highlight nothing.
        setMouseTracking(true);
    }

    void refresh()
    {
        // The extra 8 is a margin of 4 above and 4 below the rows, so three matches give 104.
        // paintEvent() and index_at() start from the same 4.
        setFixedHeight(static_cast<int>(m_dialog.matches().size()) * kRow + 8);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont name_font = ui_font(13, 500);
        const QFont dir_font = ui_font(12);
        const QStringList& matches = m_dialog.matches();
        for (int i = 0; i < matches.size(); ++i) {
            const QRectF row(6, 4 + i * kRow, width() - 12, kRow);
            if (i == m_dialog.selected()) {
                p.setPen(Qt::NoPen);
                p.setBrush(with_alpha(c.selection, 0.55));
                p.drawRoundedRect(row, 6, 6);
            } else if (i == m_hovered) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.hover);
                p.drawRoundedRect(row, 6, 6);
            }
            const QString& path = matches[i];
            // For "pages/index/index.wxml" the slash is at 11, giving the name "index.wxml" and
            // the folder "pages/index". Without a slash the index is -1, so mid(0) takes the whole
            // path as the name and the folder stays empty.
            const qsizetype slash = path.lastIndexOf(u'/');
            const QString name = path.mid(slash + 1);
            const QString dir = slash > 0 ? path.left(slash) : QString();
            double x = row.left() + 10;
            p.setFont(icon_font(13));
            p.setPen(c.text_muted);
            p.drawText(QRectF(x, row.top(), 13, row.height()), Qt::AlignCenter,
                QString(QChar(glyph::kFile)));
            x += 13 + 8;
            p.setFont(name_font);
            p.setPen(c.text);
            const double name_w = QFontMetricsF(name_font).horizontalAdvance(name);
            p.drawText(QRectF(x, row.top(), name_w + 1, row.height()),
                Qt::AlignVCenter | Qt::AlignLeft, name);
            x += name_w + 10;
            // The folder gets whatever width the name leaves, shortened with an ellipsis, and is
            // left out when nothing remains.
            const double dir_w = row.right() - 10 - x;
            if (dir_w > 0 && !dir.isEmpty()) {
                p.setFont(dir_font);
                p.setPen(c.text_muted);
                p.drawText(QRectF(x, row.top(), dir_w, row.height()),
                    Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(dir_font).elidedText(
                        dir, Qt::ElideRight, static_cast<int>(dir_w)));
            }
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int index = index_at(event->position().y());
        if (index == m_hovered) return;
        m_hovered = index;
        update();
    }

    void leaveEvent(QEvent*) override
    {
        m_hovered = -1;
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return;
        const int index = index_at(event->position().y());
        if (index >= 0) m_dialog.choose(index);
    }

private:
    // Maps a y position to a row, or -1 for the margins. With two matches, y 40 gives 36 / 32 =
    // row 1, while y 70 gives 2, which is past the end. The y >= 4 test is needed because the cast
    // truncates toward zero and would turn y 1 into row 0.
    [[nodiscard]] int index_at(double y) const
    {
        const int index = static_cast<int>((y - 4) / kRow);
        return y >= 4 && index < m_dialog.matches().size() ? index : -1;
    }

    QuickOpen& m_dialog;
    int m_hovered { -1 };
};

QuickOpen::QuickOpen(QWidget* parent, project::ProjectWorkspace& workspace)
    : ModalOverlay(parent)
    , m_workspace(workspace)
    , m_field(new QLineEdit)
{
    const IdeColors& c = IdeTheme::ide(parent);
    card()->setFixedWidth(560);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* field_box = new QWidget;
    auto* field_row = new QHBoxLayout(field_box);
    field_row->setContentsMargins(10, 10, 10, 10);
    field_row->setSpacing(8);
    auto* mark = new QLabel(QString(QChar(glyph::kQuickOpen)));
    mark->setFont(icon_font(15));
    QPalette mark_palette = mark->palette();
    mark_palette.setColor(QPalette::WindowText, c.text_muted);
    mark->setPalette(mark_palette);
    field_row->addWidget(mark);
    m_field->setObjectName(QStringLiteral("quickOpenField"));
    m_field->setFont(ui_font(14));
    m_field->setFrame(false);
    m_field->setPlaceholderText(t("输入文件名（字母依次出现就行，例如 ix → index.wxml）"));
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(c.text.name()));
    field_row->addWidget(m_field, 1);
    column->addWidget(field_box);

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette divider_palette = divider->palette();
    divider_palette.setColor(QPalette::Window, c.border);
    divider->setPalette(divider_palette);
    column->addWidget(divider);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QuickOpenList(*this);
    m_scroll->setWidget(m_list);
    // The scroll area turns it on; the card shows through.
    m_list->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    m_empty = new QLabel(t("没有这个文件"));
    m_empty->setFont(ui_font(13));
    m_empty->setContentsMargins(20, 20, 20, 20);
    QPalette empty_palette = m_empty->palette();
    empty_palette.setColor(QPalette::WindowText, c.text_muted);
    m_empty->setPalette(empty_palette);
    column->addWidget(m_empty);

    connect(m_field, &QLineEdit::textChanged, this, [this] {
        m_selected = 0;
        rebuild();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { choose(m_selected); });
    m_field->installEventFilter(this);
    // Runs last because it uses the list, the scroll area and the empty label created above.
    rebuild();
}

// Clamps the selection to the fresh matches, as the workspace's files may have changed since the
// last call. The list grows to 380 pixels and then scrolls: 11 matches take 360, 12 would take
// 392. The card must be resized before place(), which reads its height.
void QuickOpen::rebuild()
{
    m_matches = quick_matches(m_workspace.files(), m_workspace.tabs(), m_field->text());
    m_selected = m_matches.isEmpty() ? 0 : std::clamp(m_selected, 0, int(m_matches.size()) - 1);
    const bool empty = m_matches.isEmpty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    m_list->refresh();
    m_scroll->setFixedHeight(std::min(380, m_list->height()));
    // Keeps the selected row in view.
    m_scroll->ensureVisible(
        0, 4 + m_selected * QuickOpenList::kRow + QuickOpenList::kRow / 2, 0, QuickOpenList::kRow);
    card()->adjustSize();
    place();
}

void QuickOpen::place()
{
    // Centred across; a fifth of the free height above the card (alignment -0.6).
    const int free = std::max(0, height() - card()->height());
    card()->move((width() - card()->width()) / 2, static_cast<int>(free * 0.2));
}

// Takes the arrow keys and Escape before the field sees them. The selection wraps: with five
// matches, Up from 0 gives (0 + 5 - 1) % 5 = 4, and adding count avoids a negative remainder.
bool QuickOpen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int count = static_cast<int>(m_matches.size());
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            if (count > 0) {
                m_selected = key->key() == Qt::Key_Down ? (m_selected + 1) % count
                                                        : (m_selected + count - 1) % count;
            }
            rebuild();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
    }
    const bool handled = ModalOverlay::eventFilter(watched, event);
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return handled;
}

void QuickOpen::choose(int index)
{
    // Enter with no matches arrives here as index 0 and is ignored, so the dialog stays open.
    if (index < 0 || index >= m_matches.size()) return;
    finish(m_matches[index]);
}

void QuickOpen::finish(std::optional<QString> path)
{
    if (m_finished) return;
    // Set before the signal, so a slot that leads back here cannot emit a second result.
    m_finished = true;
    Q_EMIT done(std::move(path));
    close_overlay();
}

QuickOpen* show_quick_open(QWidget* context, project::ProjectWorkspace& workspace,
    std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new QuickOpen(context, workspace);
    // The dialog is also the connection's context, so the callback is dropped when the dialog is
    // destroyed.
    QObject::connect(dialog, &QuickOpen::done, dialog, std::move(done));
    dialog->show();
    dialog->raise();
    dialog->place();
    dialog->field()->setFocus();
    return dialog;
}

} // namespace zrv::ui::workbench
