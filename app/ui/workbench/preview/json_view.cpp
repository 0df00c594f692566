/*
 * Shows a JSON value as a flat list of fixed-height rows and turns mouse input on them into
 * folding and copying. The view owns the value, the fold state and the rows; the scroll area keeps
 * a reference to the view and reads rows by index to paint and to find what the mouse is on. A new
 * value or a fold change ends in rebuild(), which derives the rows again and then has the area
 * recompute its scroll range and repaint. Clicks go the other way, from the area to tap_row() or
 * open_menu(). Painting and row_text() share row_pieces(), so both start from the same text.
 */
#include "app/ui/workbench/preview/json_view.h"

#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/ide_colors.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zrv::ui::preview {

using app::t;

namespace {

struct SyntaxColors {
    QColor key, string, number, keyword;
};

SyntaxColors syntax_colors(const IdeColors& c)
{
    if (c.is_dark)
        return { QColor(0xFF9CDCFEu), QColor(0xFFCE9178u), QColor(0xFFB5CEA8u),
            QColor(0xFF569CD6u) };
    return { QColor(0xFF0451A5u), QColor(0xFFA31515u), QColor(0xFF098658u), QColor(0xFF0000FFu) };
}

struct Piece {
    QString text;
    QColor color;
    bool small = false;
};

// The coloured pieces of a row, left to right, after the gutter.
QList<Piece> row_pieces(const JsonRow& row, bool open, const IdeColors& c)
{
    const SyntaxColors s = syntax_colors(c);
    // Dereferenced before the closing test, so a closing row must carry its container too: the
    // value decides between "}" and "]".
    const Json& v = *row.value;
    if (row.closing)
        return { { v.is_object() ? QStringLiteral("}") : QStringLiteral("]"), c.text_muted } };
    QList<Piece> out;
    if (row.key) {
        if (row.key_is_index)
            out << Piece { *row.key, c.text_muted };
        else
            out << Piece { QLatin1Char('"') + *row.key + QLatin1Char('"'), s.key };
        out << Piece { QStringLiteral(": "), c.text_muted };
    }
    // An open object under key "a" with three entries gives the pieces "a" in quotes, ": ", "{"
    // and a small "  3 项"; folded, the brace piece becomes "{…}" and the rest stays.
    if (v.is_structured()) {
        const bool map = v.is_object();
        const QString mark = open ? (map ? QStringLiteral("{") : QStringLiteral("["))
                                  : (map ? QStringLiteral("{…}") : QStringLiteral("[…]"));
        out << Piece { mark, c.text_muted };
        // One entry reads in the singular in languages that have one.
        out << Piece { QStringLiteral("  ")
                + (v.size() == 1 ? t("1 项") : t("{n} 项", { { "n", QString::number(v.size()) } })),
            c.text_muted, true };
    } else if (v.is_string()) {
        out << Piece { json_compact(v), s.string };
    } else if (v.is_number()) {
        out << Piece { json_compact(v), s.number };
    } else {
        // What is left after containers, strings and numbers, such as true, false and null, takes
        // the keyword colour.
        out << Piece { json_compact(v), s.keyword };
    }
    return out;
}

} // namespace

// The rows of a JsonView, painted by index at a fixed height, so only visible rows cost.
class JsonRowsArea final : public QAbstractScrollArea {
public:
    explicit JsonRowsArea(JsonView& view)
        : QAbstractScrollArea(&view)
        , m_view(view)
    {
        setFrameShape(QFrame::NoFrame);
        // Without tracking, move events arrive only while a button is held, and the hover row
        // would not follow the pointer.
        viewport()->setMouseTracking(true);
        verticalScrollBar()->setSingleStep(JsonView::kRowHeight);
    }

    // Must run after the row count or the viewport height changes. With 100 rows of 20 px in a 300
    // px viewport the range is 0 to 1700. Setting a smaller range also pulls the scroll value back
    // to the new end, so folding a long tree does not leave the view past its last row.
    void update_range()
    {
        const int total = static_cast<int>(m_view.rows().size()) * JsonView::kRowHeight;
        verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        // Explicit, because the rows can change while the range and scroll value stay the same.
        viewport()->update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { update_range(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(viewport());
        const IdeColors& c = IdeTheme::ide(this);
        const MonoStyle mono = mono_style(this, 12);
        QFont small = mono.font;
        small.setPixelSize(11);
        const int top = verticalScrollBar()->value();
        const auto& rows = m_view.rows();
        // Scrolled to 50 in a 100 px viewport, rows 2 to 7 are painted: row 2 starts at y = -10
        // and row 7 at y = 90, both cut by the edges. With no rows, last is -1 and the loop does
        // not run.
        const int first = top / JsonView::kRowHeight;
        const int last = std::min<int>(
            static_cast<int>(rows.size()) - 1, (top + viewport()->height()) / JsonView::kRowHeight);
        for (int i = std::max(0, first); i <= last; ++i) {
            const JsonRow& row = rows[i];
            const QRect r(
                0, i * JsonView::kRowHeight - top, viewport()->width(), JsonView::kRowHeight);
            if (i == m_hover && !row.closing) p.fillRect(r, c.hover);
            // Each level indents by 14 px. At depth 2 the chevron column starts at x = 36 and the
            // text at 50; rows without a chevron skip the same column, so siblings line up.
            int x = row.depth * 14 + 8;
            const bool open = m_view.fold().is_open(row.path, row.depth);
            if (!row.closing && row.value->is_structured()) {
                p.setFont(icon_font(11));
                p.setPen(c.text_muted);
                p.drawText(QRect(x, r.top(), 14, r.height()), Qt::AlignCenter,
                    icon_text(open ? Icon::ChevronDown : Icon::ChevronRight));
            }
            x += 14;
            for (const Piece& piece : row_pieces(row, open, c)) {
                const QFont& f = piece.small ? small : mono.font;
                const QFontMetrics fm(f);
                // Space left for this piece, less a 4 px right margin. It shrinks as x moves past
                // the pieces already drawn.
                const int room = r.width() - x - 4;
                if (room <= 0) break;
                const QString shown = fm.elidedText(piece.text, Qt::ElideRight, room);
                p.setFont(f);
                p.setPen(piece.color);
                p.drawText(
                    QRect(x, r.top(), room, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
                x += fm.horizontalAdvance(shown);
                // A shortened piece has used up the room, so the pieces after its ellipsis are
                // dropped.
                if (shown != piece.text) break;
            }
        }
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        const int row = row_at(e->position().toPoint());
        if (row != m_hover) {
            m_hover = row;
            viewport()->update();
        }
    }
    void leaveEvent(QEvent*) override
    {
        m_hover = -1;
        viewport()->update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const int row = row_at(e->position().toPoint());
        // Below the last row there is nothing to act on, and rows() must not be indexed with -1.
        if (row < 0) return;
        if (e->button() == Qt::LeftButton)
            m_view.tap_row(row);
        else if (e->button() == Qt::RightButton && !m_view.rows()[row].closing)
            m_view.open_menu(row, e->globalPosition().toPoint());
    }

private:
    // Adds the scroll offset before dividing: y = 35 with the bar at 50 gives 85 / 20, row 4. The
    // x position plays no part, so a row reacts over its full width, indent included.
    [[nodiscard]] int row_at(QPoint at) const
    {
        const int row = (at.y() + verticalScrollBar()->value()) / JsonView::kRowHeight;
        return row >= 0 && row < static_cast<int>(m_view.rows().size()) ? row : -1;
    }

    JsonView& m_view;
    // Row under the pointer, or -1. It is compared but not used as an index, so a value left over
    // from before a rebuild cannot read outside the rows.
    int m_hover = -1;
};

JsonView::JsonView(Json value, int open_levels, QWidget* parent)
    : QWidget(parent)
    , m_value(std::move(value))
    , m_fold(open_levels)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(kToolbarHeight);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(6, 0, 6, 1);
    bar->setSpacing(4);
    auto add = [&](const char* label, std::function<void()> tap) {
        auto* b = new Btn(t(label), toolbar);
        b->set_kind(BtnKind::Ghost);
        b->set_small(true);
        b->set_tap(std::move(tap));
        return b;
    };
    bar->addWidget(add("全部展开", [this] { expand_all(); }));
    bar->addWidget(add("全部收起", [this] { collapse_all(); }));
    bar->addStretch(1);
    bar->addWidget(add("复制 JSON", [this] { copy_json(); }));
    auto* border = new QFrame(this);
    border->setFrameShape(QFrame::HLine);
    border->setFixedHeight(1);
    layout->addWidget(toolbar);
    layout->addWidget(border);
    // Has to exist before rebuild(), which calls into it; m_area holds no usable pointer until
    // here.
    m_area = new JsonRowsArea(*this);
    layout->addWidget(m_area, 1);
    rebuild();
}

// m_fold is left alone. It is asked by path and depth, so a node found at the same place in the
// new value keeps its open or closed state.
void JsonView::set_value(Json value)
{
    m_value = std::move(value);
    rebuild();
}

void JsonView::rebuild()
{
    m_rows = json_rows(m_value, m_fold);
    m_area->update_range();
}

void JsonView::tap_row(int index)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return;
    // A reference into m_rows, which rebuild() replaces; it must not be used after that call.
    const JsonRow& row = m_rows[index];
    if (row.closing || !row.value->is_structured()) return;
    m_fold.toggle(row.path, row.depth);
    rebuild();
}

// Closing rows, bad indexes and unknown entries are ignored, as is "all" on a scalar.
void JsonView::menu_action(int index, const QString& entry)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()) || m_rows[index].closing) return;
    const JsonRow row = m_rows[index];
    if (entry == QLatin1String("value")) {
        copy_text(json_pretty(*row.value));
        toast(this, t("已复制"));
    } else if (entry == QLatin1String("path")) {
        copy_text(json_copy_path(row.path));
        toast(this, t("已复制"));
    } else if (entry == QLatin1String("all") && row.value->is_structured()) {
        m_fold.open_subtree(*row.value, row.path);
        rebuild();
    }
}

// Does not check the index itself: mouseReleaseEvent() has already ruled out -1 and closing rows.
void JsonView::open_menu(int index, QPoint global)
{
    QList<std::optional<MenuEntry>> entries {
        MenuEntry { QStringLiteral("value"), Icon::Copy, t("复制值") },
        MenuEntry { QStringLiteral("path"), std::nullopt, t("复制路径") },
    };
    if (m_rows[index].value->is_structured())
        entries << MenuEntry { QStringLiteral("all"), std::nullopt, t("展开全部子项") };
    // The rows may be rebuilt while the menu is open; the path picks the node again.
    const QString path = m_rows[index].path;
    // The view may be destroyed before the menu answers; the guarded pointer then reads as null
    // and the choice is dropped.
    QPointer<JsonView> self(this);
    pop_menu(this, global, entries, [self, path](std::optional<QString> chosen) {
        if (!self || !chosen) return;
        // A closing row can carry the same path as its opening row, so it is skipped. If the node
        // has no row any more, nothing happens.
        for (int i = 0; i < static_cast<int>(self->m_rows.size()); ++i)
            if (self->m_rows[i].path == path && !self->m_rows[i].closing) {
                self->menu_action(i, *chosen);
                return;
            }
    });
}

void JsonView::expand_all()
{
    m_fold.expand_all(m_value);
    rebuild();
}

void JsonView::collapse_all()
{
    m_fold.collapse_all();
    rebuild();
}

void JsonView::copy_json()
{
    // With the default handler, dump() throws on a string that is not valid UTF-8; here the bad
    // bytes become the replacement character and the copy still succeeds.
    copy_text(QString::fromStdString(
        m_value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace)));
    toast(this, t("已复制"));
}

// Index must be valid. The text is joined in full, without the shortening that painting applies in
// a narrow view and without the chevron.
QString JsonView::row_text(int index) const
{
    const JsonRow& row = m_rows[index];
    QString text;
    for (const auto& piece :
        row_pieces(row, m_fold.is_open(row.path, row.depth), IdeTheme::ide(this)))
        text += piece.text;
    return text;
}

} // namespace zrv::ui::preview
