/*
 * Shows one file's change as a scrolled list of diff rows, or as a single message when there are
 * no rows to show. The dialog takes the change from the source's cache or asks for it, and set()
 * then either describes a binary file or computes the rows, in place for short texts and on a
 * worker for long ones. set_rows() keeps the result in the dialog and lends it to the row view,
 * which paints straight from that storage. Each outcome that settles the body ends with ready().
 */
#include "app/ui/workbench/diff_dialog.h"

#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QAbstractScrollArea>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace zrv::ui::workbench {

using app::t;
using app::t_count;
using editor::DiffRow;

namespace {

constexpr int kRowHeight = 20;
// Blank pixels above the first row and below the last one; painting and the scroll range must both
// count them.
constexpr int kListInset = 6;
// A line is laid out only as far as it can be seen: a megabyte line costs no more than this.
constexpr qsizetype kShownChars = 2000;
// Texts with more lines than this are diffed off the UI thread.
constexpr qsizetype kWorkerLines = 2000;
const QColor kAdded = QColor(0x2E, 0xA0, 0x43);

void paint_label(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// The rows, painted only while in view at a fixed height.
class DiffRowsView final : public QAbstractScrollArea {
public:
    // `theme`: the widget whose theme the rows take.
    DiffRowsView(QWidget* parent, QWidget* theme)
        : QAbstractScrollArea(parent)
        , m_theme(theme)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    // Borrows the rows: the vector must stay alive and in place while the view holds it. With null
    // nothing is painted and the scroll range is zero.
    void set_rows(const std::vector<DiffRow>* rows)
    {
        m_rows = rows;
        update_range();
        viewport()->update();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        update_range();
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!m_rows) return;
        // The context widget may be destroyed while the dialog is open; the view then takes the
        // theme found from itself.
        QWidget* const themed = m_theme ? m_theme.data() : this;
        const IdeColors& c = IdeTheme::ide(themed);
        QPainter p(viewport());
        const int offset = verticalScrollBar()->value();
        const int width = viewport()->width();
        const MonoStyle number_style = mono_style(themed, 11);
        const MonoStyle text_style = mono_style(themed, 12);
        QFont skip_font = ui_font(11.5);
        // Only rows touching the viewport are visited. At offset 46 in a 300 pixel viewport, first
        // is (46 - 6) / 20 = 2 and last is (346 - 6) / 20 = 17, cut to the final index. An empty
        // list gives last = -1, so the loop does not run.
        const int first = std::max(0, (offset - kListInset) / kRowHeight);
        const int last = std::min(
            int(m_rows->size()) - 1, (offset + viewport()->height() - kListInset) / kRowHeight);
        for (int i = first; i <= last; ++i) {
            const DiffRow& row = (*m_rows)[size_t(i)];
            const QRect r(0, kListInset + i * kRowHeight - offset, width, kRowHeight);
            if (row.kind == DiffRow::Kind::Skip) {
                p.fillRect(r, with_alpha(c.text, 0.04));
                p.setFont(skip_font);
                p.setPen(c.text_muted);
                // A skip row carries the number of hidden lines as its text: parsed here to choose
                // the singular or plural wording, and inserted as it stands.
                p.drawText(r.adjusted(96, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    t_count(row.text.toLongLong(), "… 1 行没变", "… {n} 行没变",
                        { { "n", row.text } }));
                continue;
            }
            QColor kind_color = c.text_muted;
            QChar mark = u' ';
            if (row.kind == DiffRow::Kind::Added) {
                p.fillRect(r, with_alpha(kAdded, c.is_dark ? 0.16 : 0.10));
                kind_color = kAdded;
                mark = u'+';
            } else if (row.kind == DiffRow::Kind::Removed) {
                p.fillRect(r, with_alpha(c.danger, c.is_dark ? 0.16 : 0.09));
                kind_color = c.danger;
                mark = u'-';
            }
            p.setFont(number_style.font);
            p.setPen(c.text_muted);
            // A row has a number only for the sides it exists on; the column of the other side
            // stays blank.
            if (row.old_line)
                p.drawText(QRect(r.left(), r.top(), 36, r.height()),
                    Qt::AlignVCenter | Qt::AlignRight, QString::number(*row.old_line));
            if (row.new_line)
                p.drawText(QRect(r.left() + 40, r.top(), 36, r.height()),
                    Qt::AlignVCenter | Qt::AlignRight, QString::number(*row.new_line));
            p.setFont(text_style.font);
            p.setPen(kind_color);
            p.drawText(
                QRect(r.left() + 80, r.top(), 20, r.height()), Qt::AlignCenter, QString(mark));
            // Cutting comes before the tabs are widened, so even a line made only of tabs lays out
            // at most 8000 characters.
            QString text = row.text.left(kShownChars);
            text.replace(u'\t', QStringLiteral("    "));
            p.setPen(c.text);
            const QRect text_rect(r.left() + 100, r.top(), width - 100, r.height());
            p.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
            // Long lines fade out at the right edge instead of wrapping.
            if (QFontMetrics(text_style.font).horizontalAdvance(text) > text_rect.width()) {
                // The gradient runs from the background colour at zero alpha to the same colour
                // opaque over the last 32 pixels.
                QLinearGradient fade(width - 32, 0, width, 0);
                const QColor bg = c.raised;
                fade.setColorAt(0, with_alpha(bg, 0));
                fade.setColorAt(1, bg);
                p.fillRect(QRect(width - 32, r.top(), 32, r.height()), fade);
            }
        }
    }

private:
    void update_range()
    {
        // For example 100 rows take 100 * 20 + 2 * 6 = 2012 pixels, which in a 500 pixel viewport
        // scrolls from 0 to 1512. Content shorter than the viewport gets an empty range.
        const int total = m_rows ? int(m_rows->size()) * kRowHeight + 2 * kListInset : 0;
        verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(kRowHeight * 3);
    }

    QPointer<QWidget> m_theme;
    // Not owned; points into the dialog's m_rows.
    const std::vector<DiffRow>* m_rows { nullptr };
};

DiffDialog::DiffDialog(QWidget* context, DiffSource& source, int seq, const QString& path)
    : QDialog(context ? context->window() : nullptr)
    , m_theme(context)
    , m_path(path)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    // The theme is installed below the top-level window: it is the context's, not the
    // window's.
    const IdeColors& c = IdeTheme::ide(context);
    QWidget* window = parentWidget();
    if (window) {
        // Leaves 24 pixels of the window free on each side within fixed bounds: a window 800 wide
        // gives 752, one 1200 wide gives the cap of 980.
        resize(std::clamp(window->width() - 48, 320, 980),
            std::clamp(window->height() - 48, 300, 760));
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 12, 10, 12);
    header->setSpacing(10);
    auto* title = new QLabel;
    title->setFont(ui_font(14, 600));
    paint_label(title, c.text);
    // Uses the dialog's width, so the resize above has to come first. The text is shortened once
    // and does not follow later resizes; the tooltip keeps the full path.
    title->setText(title->fontMetrics().elidedText(path, Qt::ElideRight, width() - 200));
    title->setToolTip(path);
    header->addWidget(title, 0);
    m_version = new QLabel(
        seq != 0 ? t("版本 #{n}", { { "n", QString::number(seq) } }) : t("未提交的改动"));
    m_version->setFont(ui_font(12.5));
    paint_label(m_version, c.text_muted);
    header->addWidget(m_version, 0);
    header->addStretch(1);
    auto* close_button = new IconBtn(Icon::Close, t("关闭"));
    close_button->set_size(18);
    close_button->set_tap([this] { close(); });
    header->addWidget(close_button);
    column->addLayout(header);

    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette line_palette = line->palette();
    line_palette.setColor(QPalette::Window, c.border);
    line->setPalette(line_palette);
    column->addWidget(line);

    m_body = new QStackedWidget;
    m_message = new QLabel;
    m_message->setContentsMargins(20, 20, 20, 20);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(ui_font(13));
    m_view = new DiffRowsView(m_body, context);
    m_body->addWidget(m_message);
    m_body->addWidget(m_view);
    column->addWidget(m_body, 1);

    // For a cached change that needs no worker, ready() is emitted inside the constructor, before
    // a caller can connect to it; such a caller has to look at rows() or body_text() instead.
    if (std::optional<FileDiff> diff = source.cached(seq, path)) {
        set(*diff);
        return;
    }
    show_message(t("读取中…"));
    source.diff(seq, path, [self = QPointer(this)](Result<FileDiff, QString> result) {
        // A diff that arrives after the dialog closed is dropped.
        if (!self) return;
        if (result.is_error()) {
            self->show_message(t("读不到改动：{msg}", { { "msg", result.error() } }), true);
            Q_EMIT self->ready();
            return;
        }
        self->set(result.value());
    });
}

DiffDialog::~DiffDialog() = default;

QString DiffDialog::body_text() const
{
    // The label keeps its last message while rows are shown, so the visible page decides, not the
    // label's text.
    return m_body->currentWidget() == m_message ? m_message->text() : QString();
}

QString DiffDialog::version_text() const
{
    return m_version->text();
}

bool DiffDialog::loading() const
{
    // Loading is recognised by the message on show, so this text must stay the same as the one the
    // constructor and set() display. It also covers the time a worker is computing, when m_diff is
    // set but m_rows is not.
    return !m_rows && !(m_diff && m_diff->bin) && body_text() == t("读取中…");
}

void DiffDialog::show_message(const QString& text, bool error)
{
    const IdeColors& c = IdeTheme::ide(m_theme ? m_theme.data() : this);
    m_message->setText(text);
    paint_label(m_message, error ? c.danger : c.text_muted);
    m_body->setCurrentWidget(m_message);
}

void DiffDialog::set(const FileDiff& diff)
{
    m_diff = diff;
    if (diff.bin) {
        // A side that does not exist gets a placeholder: an added binary reads as the "none" text,
        // the arrow, then the description of the new file.
        show_message((diff.has_before ? diff.before : t("（无）")) + QStringLiteral(" → ")
            + (diff.has_after ? diff.after : t("（已删除）")));
        Q_EMIT ready();
        return;
    }
    const QString before = diff.has_before ? diff.before : QString();
    const QString after = diff.has_after ? diff.after : QString();
    // Captures its own copies of both strings, so a worker running it never touches the dialog.
    auto compute = [before, after] { return editor::diff_texts(before, after); };
    // The line breaks of both sides are added up: 1000 and 1000 are still diffed in place, 1200
    // and 1200 go to a worker.
    if (before.count(u'\n') + after.count(u'\n') <= kWorkerLines) {
        set_rows(compute());
        return;
    }
    show_message(t("读取中…"));
    // The watcher is a child of the dialog, so closing the dialog early removes it and the result
    // is never delivered, though the computation itself runs on.
    auto* watcher = new QFutureWatcher<std::vector<DiffRow>>(this);
    connect(watcher, &QFutureWatcher<std::vector<DiffRow>>::finished, this, [this, watcher] {
        set_rows(watcher->result());
        watcher->deleteLater();
    });
    // Set only after finished is connected, so that a computation that ends quickly is not missed.
    watcher->setFuture(QtConcurrent::run(compute));
}

void DiffDialog::set_rows(std::vector<DiffRow> rows)
{
    // The rows must be in their final place before the view is given their address. They are kept
    // even when nothing changed, which is how loading() knows the diff is done.
    m_rows = std::move(rows);
    const bool changed = std::any_of(m_rows->begin(), m_rows->end(), [](const DiffRow& r) {
        return r.kind == DiffRow::Kind::Added || r.kind == DiffRow::Kind::Removed;
    });
    if (changed) {
        m_view->set_rows(&*m_rows);
        m_body->setCurrentWidget(m_view);
    } else {
        show_message(t("内容一样"));
    }
    Q_EMIT ready();
}

DiffDialog* show_diff_dialog(QWidget* context, DiffSource& source, int seq, const QString& path)
{
    auto* dialog = new DiffDialog(context, source, seq, path);
    // Returns at once without waiting for the dialog to close. Since closing deletes it, a caller
    // that keeps the pointer needs a guarded one.
    dialog->open();
    return dialog;
}

} // namespace zrv::ui::workbench
