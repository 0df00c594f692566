#pragma once

#include "app/core/ext/extensions.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace zrv::ext {
class StdioMcp;
struct Runtime;
} // namespace zrv::ext

namespace zrv::ui {
class Btn;
}

namespace zrv::ui::extensions {

// A note box: tinted in its tone, an icon, a title and an optional body, its actions, and long
// output (a process's errors) shown on demand. UI thread only.
class ExtCallout final : public QWidget {
    Q_OBJECT
public:
    ExtCallout(QColor tone, const QString& title, const QString& body = {},
        const QString& output = {}, std::vector<QWidget*> actions = {}, QWidget* parent = nullptr);

    [[nodiscard]] bool expanded() const { return m_expanded; }
    void set_expanded(bool on);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_tone;
    bool m_expanded { false };
    QWidget* m_output { nullptr };
    Btn* m_toggle { nullptr };
};

// The MCP part of an extension's detail page: how its server is reached, the runtime a local
// server needs and whether this computer has it (with an install the user confirms first),
// and how the running server is doing, with restart. Lives as long as the detail page of one
// extension; redraws when the MCP host changes. UI thread only.
class ExtMcpSection final : public QWidget {
    Q_OBJECT
public:
    ExtMcpSection(ext::ExtRow row, std::optional<QString> folder, QWidget* parent = nullptr);

    void set_row(ext::ExtRow row);
    void refresh();

    [[nodiscard]] const std::optional<bool>& command_found() const { return m_command_found; }
    [[nodiscard]] bool installing() const { return m_installing; }
    [[nodiscard]] bool restarting() const { return m_restarting; }
    [[nodiscard]] bool runtime_missing() const;

    // The one-line reason a server did not start.
    [[nodiscard]] static QString reason(const ext::StdioMcp& server);
    [[nodiscard]] static QString why(const ext::Runtime& runtime);

    // The steps the controls run.
    void check();
    void install();
    void restart();

private:
    [[nodiscard]] std::optional<ext::Runtime> runtime() const;
    [[nodiscard]] ext::StdioMcp* server() const;
    [[nodiscard]] QWidget* runtime_part(const ext::Runtime& runtime, bool missing);
    [[nodiscard]] QWidget* status_part(ext::StdioMcp* server, bool missing);
    void run_install(const ext::Runtime& runtime, const QString& command);

    ext::ExtRow m_row;
    std::optional<QString> m_folder;
    QVBoxLayout* m_column { nullptr };
    QWidget* m_content { nullptr };
    std::optional<bool> m_command_found;
    bool m_installing { false };
    bool m_restarting { false };
    std::optional<QString> m_install_failure;
};

} // namespace zrv::ui::extensions
