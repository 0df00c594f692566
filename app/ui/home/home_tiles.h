#pragma once

#include "app/ui/home/project_card.h"
#include "app/ui/theme/icons.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zrv::ui::home {

// The five ways to start a project, as the tile and the start row offer them. An entry whose
// action is empty is not shown (import ZIP may be left out).
struct StartActions {
    std::function<void()> new_app;
    std::function<void()> new_game;
    std::function<void()> new_general;
    std::function<void()> import_folder;
    std::function<void()> import_zip;
};

struct StartEntry {
    Icon icon;
    QColor color;
    QString label;
    QString description;
    std::function<void()> action;
};

// The entries in display order, translated; import ZIP only when its action is given.
[[nodiscard]] std::vector<StartEntry> start_entries(const StartActions& actions);
// Row height of the tile for this many entries: 38, 34 at 4, 30 at 5.
[[nodiscard]] int tile_row_height(size_t entries);
// Columns of the start row at a width: all in one row from 960, 2 from 520, else 1.
[[nodiscard]] int start_row_columns(int width, size_t entries);

// A line of the tile's text in a fixed font, drawn as a text line widget draws it; its height
// and width are measured once.
struct TileLine {
    TileLine(const QString& text, const QFont& font);
    [[nodiscard]] int height() const;
    void paint(QPainter&, const QRect& area, const QColor&) const;

    QString text;
    QFont font;

private:
    mutable std::optional<int> m_height;
    mutable std::optional<qreal> m_natural;
    mutable ShapedText m_shaped;
};

// The first cell of the grid: a dashed outline around "新建项目" and one row per entry. The
// tile paints its heading, outline and rows itself; the rows' widgets, which take the pointer,
// focus and a screen reader's questions, come once the tile's first frame is painted, so the
// home page's first frame pays only for what it shows. Until then the tile itself takes Tab
// focus and the pointer's arrival, and makes them at once. UI thread only.
class NewProjectTile : public QWidget {
    Q_OBJECT
public:
    explicit NewProjectTile(const StartActions& actions, QWidget* parent = nullptr);
    [[nodiscard]] int entry_count() const { return static_cast<int>(m_entries.size()); }
    // The rows' widgets, made now if they are not yet; in display order.
    const std::vector<QWidget*>& ensure_rows();
    [[nodiscard]] bool rows_made() const { return !m_rows.empty(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void focusInEvent(QFocusEvent*) override;

private:
    struct Geometry {
        int width = 0;
        QRect plus;
        QRect title;
        QRect subtitle;
        std::vector<QRect> rows;
    };
    // The parts' places for the tile's width.
    [[nodiscard]] const Geometry& geometry() const;

    std::vector<StartEntry> m_entries;
    std::vector<QWidget*> m_rows;
    TileLine m_title;
    TileLine m_subtitle;
    // The rows' labels while the tile paints them.
    std::vector<TileLine> m_labels;
    mutable std::optional<Geometry> m_geometry;
    bool m_rows_pending = false;
};

// Shown instead of the grid while there is no project: one panel per entry in columns.
class StartRow : public QWidget {
    Q_OBJECT
public:
    explicit StartRow(const StartActions& actions, QWidget* parent = nullptr);
    [[nodiscard]] int columns() const { return m_columns; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    std::vector<QWidget*> m_panels;
    int m_columns = 1;
};

} // namespace zrv::ui::home
