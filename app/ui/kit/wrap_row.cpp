#include "app/ui/kit/wrap_row.h"

#include <algorithm>

namespace zrv::ui {

namespace {

// What a layout would give the child: its size hint within its minimum and maximum sizes, so
// a child of a fixed size and no hint of its own takes its fixed size.
QSize wrap_child_size(const QWidget* child)
{
    const QSize hint = child->sizeHint().expandedTo(QSize(0, 0));
    return hint.expandedTo(child->minimumSize()).boundedTo(child->maximumSize());
}

} // namespace

WrapRow::WrapRow(Rows rows, int gap, QWidget* parent)
    : QWidget(parent)
    , m_rows(rows)
    , m_gap(gap)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrapRow::add(QWidget* child)
{
    child->setParent(this);
    m_children.push_back(child);
    updateGeometry();
}

void WrapRow::set_gap(int gap)
{
    if (gap == m_gap) return;
    m_gap = gap;
    updateGeometry();
    place(width(), true);
}

int WrapRow::rows() const
{
    return place(width(), false).rows;
}

WrapRow::Placed WrapRow::place(int width, bool apply) const
{
    Placed out;
    int y = 0;
    std::vector<std::pair<QWidget*, QSize>> row;
    int row_width = 0;
    int row_height = 0;
    auto flush = [&] {
        if (row.empty()) return;
        int x = m_rows == Rows::Centred ? std::max(0, (width - row_width) / 2) : 0;
        if (apply) {
            for (const auto& [child, size] : row) {
                child->setGeometry(x, y + (row_height - size.height()) / 2,
                    std::min(size.width(), width), size.height());
                x += size.width() + m_gap;
            }
        }
        y += row_height + m_gap;
        ++out.rows;
        row.clear();
        row_width = 0;
        row_height = 0;
    };
    for (QWidget* child : m_children) {
        if (child->isHidden()) continue;
        const QSize size = wrap_child_size(child);
        const int grown = row.empty() ? size.width() : row_width + m_gap + size.width();
        if (!row.empty() && grown > width) flush();
        row_width = row.empty() ? size.width() : row_width + m_gap + size.width();
        row_height = std::max(row_height, size.height());
        row.emplace_back(child, size);
    }
    flush();
    out.height = out.rows ? y - m_gap : 0;
    return out;
}

int WrapRow::heightForWidth(int width) const
{
    return place(width, false).height;
}

QSize WrapRow::sizeHint() const
{
    // As wide as all on one row; the layout gives it less and it wraps.
    int width = 0;
    for (QWidget* child : m_children)
        if (!child->isHidden()) width += (width ? m_gap : 0) + wrap_child_size(child).width();
    return { width, place(width, false).height };
}

QSize WrapRow::minimumSizeHint() const
{
    // The widest child alone on a row.
    int width = 0;
    for (QWidget* child : m_children)
        if (!child->isHidden()) width = std::max(width, wrap_child_size(child).width());
    return { width, place(width, false).height };
}

void WrapRow::resizeEvent(QResizeEvent*)
{
    place(width(), true);
}

} // namespace zrv::ui
