#pragma once

#include "app/core/net/api_error.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace zrv::cloud {
class Api;
class Session;
} // namespace zrv::cloud

namespace zrv::settings {

// The IDE's settings screen: the registry's sections as cards of rows plus the rows only the
// page knows (cloud tools, local folder, updates, storage, shortcuts, account, links and
// feedback), filtered by a search box. Two panes from 820 px of width, one column below.
// Rebuilds when the session, the preferences or the language change; every change goes
// through a registry entry or the service behind a fixed row. UI thread only.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 820;
    static constexpr int kSideWidth = 232;
    static constexpr int kMaxColumn = 760;

    SettingsPage(cloud::Api& api, cloud::Session& session, QWidget* parent = nullptr);
    ~SettingsPage() override;

    // For tests and the section list: the search text, the sections that have rows now, the
    // row titles of one section, the heading above the cards.
    void set_search(const QString&);
    [[nodiscard]] QLineEdit* search_box() const { return m_search; }
    [[nodiscard]] QStringList shown_sections() const;
    [[nodiscard]] QStringList row_titles(const QString& section) const;
    [[nodiscard]] QString heading() const;
    [[nodiscard]] bool wide() const { return m_wide; }
    [[nodiscard]] const QString& current() const { return m_current; }
    [[nodiscard]] QWidget* card(const QString& section) const { return m_cards.value(section); }
    // Jumps to a section: marks it and scrolls its card into view.
    void go(const QString& section);

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    struct Row; // one row as built for a section
    void rebuild();
    void schedule_rebuild();
    void refresh_values();
    void place_search();
    QString signature() const;
    [[nodiscard]] std::vector<QWidget*> rows_for(const QString& section);
    [[nodiscard]] std::vector<QWidget*> account_rows();
    [[nodiscard]] std::vector<QWidget*> about_rows();
    QWidget* cloud_tools_row();
    void open_site(const QString& path);
    void logout();
    void delete_account();

    cloud::Api& m_api;
    cloud::Session& m_session;
    QString m_current = QStringLiteral("general");
    bool m_wide = true;
    bool m_rebuild_queued = false;
    QString m_built_signature;

    QWidget* m_bar = nullptr;
    QWidget* m_side = nullptr;
    QVBoxLayout* m_side_search_slot = nullptr;
    QWidget* m_section_list = nullptr;
    QLabel* m_side_hint = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_narrow_search_slot = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_cards_host = nullptr;
    QLabel* m_heading = nullptr;
    QHash<QString, QWidget*> m_cards;
    QHash<QString, QStringList> m_titles;
    std::vector<std::function<void()>> m_refreshers;
    // The cloud tools answer survives rebuilds of the page; it is asked for once per showing.
    std::optional<cloud::Json> m_tools_info;
    std::optional<QString> m_tools_error;
    bool m_tools_asked = false;
};

} // namespace zrv::settings
