#pragma once

#include "app/core/ext/extensions.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace zrv::ui::extensions {

class ExtMcpSection;

// One extension in full: the hero with its actions (install, switch, uninstall, submit, home
// page), the review note, the configuration form and what the kind contains. Keeps the form's
// texts while the catalogue hands it newer rows of the same extension. Owned by the
// extensions page; UI thread only.
class ExtDetail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 880;
    static constexpr int kTwoColumnsFrom = 560;
    static constexpr int kMaxSnippetChips = 80;

    ExtDetail(ext::Extensions& catalogue, ext::ExtRow row, std::optional<QString> folder,
        QWidget* parent = nullptr);

    [[nodiscard]] const ext::ExtRow& row() const { return m_row; }
    // A newer row of the same extension: redraws, keeps the typed values.
    void set_row(ext::ExtRow row);
    [[nodiscard]] bool busy() const { return m_busy; }
    // The form's values, trimmed, every declared key present.
    [[nodiscard]] ext::ExtConfig form_values() const;
    [[nodiscard]] QLineEdit* field(const QString& key) const { return m_fields.value(key); }
    [[nodiscard]] const std::optional<ext::Json>& submission() const { return m_submission; }

    // The flows behind the hero's buttons, as the buttons start them.
    void install();
    void uninstall();
    void set_enabled(bool on);
    void save_config();
    void submit();

Q_SIGNALS:
    // An action finished (either way); tests follow it.
    void action_done();

protected:
    void changeEvent(QEvent*) override;

private:
    using Action = std::function<void(QObject* context, ext::Extensions::Done done)>;
    void run(Action action, std::optional<QString> ok);
    void load_submission(std::function<void()> then = {});
    void rebuild();
    QWidget* hero();
    QWidget* config_section();
    void add_plugin_sections(QVBoxLayout& column);
    QWidget* grid(const std::vector<QWidget*>& cards);

    ext::Extensions& m_catalogue;
    ext::ExtRow m_row;
    std::optional<QString> m_folder;
    bool m_busy = false;
    std::optional<ext::Json> m_submission;
    QMap<QString, QLineEdit*> m_fields;
    // Kept across rebuilds: its checks and installs outlive a redraw of the page.
    QPointer<ExtMcpSection> m_mcp;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
};

}
