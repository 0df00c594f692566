#pragma once

#include "app/core/preview/game_plugins.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace zrv::preview {
class PreviewHub;
}

namespace zrv::ui {
class Btn;
}

namespace zrv::ui::preview {

// The pickers the plugin import asks for a folder or a file with. The IDE answers with the
// system's dialogs; tests answer directly. UI thread only.
class PluginPickers {
public:
    using Picked = std::function<void(std::optional<QString>)>;
    virtual ~PluginPickers() = default;
    // A folder holding a plugin (dialog title "导入").
    virtual void pick_folder(QWidget* parent, Picked done) = 0;
    // A ".js" or ".wxapkg" file.
    virtual void pick_file(QWidget* parent, Picked done) = 0;
};

// The system's dialogs.
[[nodiscard]] std::shared_ptr<PluginPickers> system_plugin_pickers();
// The pickers the import uses from now on (the system's when given none).
void set_plugin_pickers(std::shared_ptr<PluginPickers> pickers);

// Imports one plugin's code into the project: from WeChat DevTools' plugin cache, a folder or
// a ".js"/".wxapkg" file. Finishes with the number of files imported (accepted) or nothing
// (rejected) when the user closes it. UI thread only.
class PluginDialog final : public QDialog {
    Q_OBJECT
public:
    PluginDialog(zrv::preview::PreviewHub& hub, zrv::preview::GamePlugin plugin,
        std::shared_ptr<PluginPickers> pickers, QWidget* parent = nullptr);

    [[nodiscard]] std::optional<int> imported() const { return m_imported; }
    [[nodiscard]] const std::optional<QString>& info() const { return m_info_text; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error_text; }
    [[nodiscard]] bool busy() const { return m_busy; }

    // The three actions of the buttons.
    void from_devtools();
    void pick_folder();
    void pick_file();
    // Imports what the path holds; false (with the error shown) when no plugin is there.
    bool from(const QString& path);

private:
    void set_busy(bool busy);
    void set_info(std::optional<QString> text);
    void set_error(std::optional<QString> text);

    QPointer<zrv::preview::PreviewHub> m_hub;
    zrv::preview::GamePlugin m_plugin;
    std::shared_ptr<PluginPickers> m_pickers;
    bool m_busy { false };
    std::optional<int> m_imported;
    std::optional<QString> m_info_text;
    std::optional<QString> m_error_text;
    std::vector<Btn*> m_buttons;
    QLabel* m_info { nullptr };
    QLabel* m_error { nullptr };
};

// Opens the import dialog for the plugin; once it has imported files (and `context` still
// lives) the plugin is offered to the platform's library, a toast says how that went and the
// preview reloads. `done` (optional) gets the dialog's count.
void show_plugin_import(QWidget* context, zrv::preview::PreviewHub& hub,
    const zrv::preview::GamePlugin& plugin, std::function<void(std::optional<int>)> done = {});

// Asks whether the platform's plugin library may install these plugins into the project
// ("plugin-install-yes" names the confirm button); closing the question answers no.
void ask_plugin_install(QWidget* parent, const std::vector<zrv::preview::GamePlugin>& plugins,
    std::function<void(bool)> done);
// Asks whether an imported plugin's code may go to the platform's plugin library
// ("plugin-contribute-yes"); closing the question answers no.
void ask_plugin_contribution(
    QWidget* parent, const zrv::preview::GamePlugin& plugin, std::function<void(bool)> done);

// The banner over a game whose project lacks plugins: names them and offers the import of
// the first one. UI thread only.
class PluginBanner final : public QWidget {
    Q_OBJECT
public:
    PluginBanner(zrv::preview::PreviewHub& hub, std::vector<zrv::preview::GamePlugin> missing,
        QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QPointer<zrv::preview::PreviewHub> m_hub;
    std::vector<zrv::preview::GamePlugin> m_missing;
    QLabel* m_text { nullptr };
};

} // namespace zrv::ui::preview
