#pragma once

#include "app/ui/workbench/preview/json_tree.h"

#include <QAbstractScrollArea>
#include <QWidget>

namespace zrv::ui::preview {

class JsonRowsArea;

// A decoded JSON value as a foldable tree of one-line rows with syntax colours, with a
// toolbar to open or close everything and to copy the whole value, and a context menu per
// node to copy its value or path. Folding survives new values. UI thread only.
class JsonView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kToolbarHeight = 28;

    explicit JsonView(Json value, int open_levels = 2, QWidget* parent = nullptr);

    void set_value(Json value);
    [[nodiscard]] const Json& value() const { return m_value; }
    [[nodiscard]] const std::vector<JsonRow>& rows() const { return m_rows; }
    [[nodiscard]] const JsonFoldState& fold() const { return m_fold; }

    // A tap on the row: containers open or close; scalars and closing rows do nothing.
    void tap_row(int index);
    // A context-menu entry on the row: "value", "path" or "all". Copies say "已复制".
    void menu_action(int index, const QString& entry);
    void expand_all();
    void collapse_all();
    void copy_json();
    // The row's text as drawn, for tests and accessibility.
    [[nodiscard]] QString row_text(int index) const;

private:
    friend class JsonRowsArea;
    void rebuild();
    void open_menu(int index, QPoint global);

    Json m_value;
    JsonFoldState m_fold;
    std::vector<JsonRow> m_rows;
    JsonRowsArea* m_area;
};

} // namespace zrv::ui::preview
