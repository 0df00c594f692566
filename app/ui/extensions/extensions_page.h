#pragma once

#include "app/ui/extensions/ext_detail.h"

#include "app/core/ext/extensions.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace zrv::cloud {
class Api;
}

namespace zrv::ui {
class Btn;
class IconBtn;
class Seg;
}

namespace zrv::ui::extensions {

// The rows the market list shows for a section ("all", "plugin", "mcp", "skill",
// "installed") and a lower-cased query: installed rows stand in for their market rows, and
// installed plugins come first, then MCP servers and skills, then the same not installed.
[[nodiscard]] std::vector<ext::ExtRow> shown_rows(
    const ext::Extensions& catalogue, const QString& section, const QString& query);

// The extension market: search, sections and tiles beside (from 760 px) or leading to the
// picked extension's detail. Rebuilds when the catalogue or the language changes. Pushed by
// the workbench; UI thread only.
class ExtensionsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 760;
    static constexpr int kListWidth = 380;

    ExtensionsPage(cloud::Api& api, ext::Extensions& catalogue, const QString& search,
        const QString& section, std::optional<QString> folder, QWidget* parent = nullptr);
    ~ExtensionsPage() override;

    // What tests and the navigator read.
    [[nodiscard]] bool wide() const { return m_wide; }
    [[nodiscard]] const QString& section() const { return m_section; }
    void set_section(const QString& section);
    [[nodiscard]] QLineEdit* search_box() const { return m_search; }
    [[nodiscard]] QStringList tile_ids() const;
    // The id of the picked row, none in the narrow layout or without rows.
    [[nodiscard]] std::optional<QString> picked() const;
    [[nodiscard]] ExtDetail* detail() const { return m_detail; }
    [[nodiscard]] QString placeholder_text() const;
    [[nodiscard]] QString error_text() const;
    // Clicks the tile of an id, as the user would.
    void click_tile(const QString& id);

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void rebuild();
    void schedule_rebuild();
    void rebuild_detail(const std::optional<ext::ExtRow>& row);
    [[nodiscard]] QString query() const;
    [[nodiscard]] std::vector<ext::ExtRow> rows() const;
    QWidget* tile(const ext::ExtRow& row, bool picked);
    void open_narrow(const ext::ExtRow& row);
    void retranslate();

    cloud::Api& m_api;
    ext::Extensions& m_catalogue;
    std::optional<QString> m_folder;
    QString m_section;
    std::optional<QString> m_sel;
    bool m_wide = true;
    bool m_rebuild_queued = false;
    bool m_loaded_once = false;

    QWidget* m_bar = nullptr;
    Btn* m_docs = nullptr;
    Btn* m_custom = nullptr;
    QWidget* m_list_column = nullptr;
    QLineEdit* m_search = nullptr;
    IconBtn* m_clear = nullptr;
    Seg* m_seg = nullptr;
    QWidget* m_error_box = nullptr;
    QLabel* m_error = nullptr;
    Btn* m_retry = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_tiles = nullptr;
    QWidget* m_detail_pane = nullptr;
    QVBoxLayout* m_detail_layout = nullptr;
    QLabel* m_placeholder = nullptr;
    QPointer<ExtDetail> m_detail;
    QString m_detail_id;
    QStringList m_tile_ids;
};

}
