#pragma once

#include "app/ui/workbench/bench_dialogs.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace zrv::project {
class ProjectServices;
}

namespace zrv::ui::home {

class QtFilePickers;

// The project window's dialogs as the IDE shows them, over the window's page. UI thread only.
class QtBenchDialogs final : public workbench::BenchDialogs {
public:
    explicit QtBenchDialogs(project::ProjectServices& services);

    // The page the dialogs open over; set once it exists.
    void set_page(QWidget* page);
    ~QtBenchDialogs() override;

    void new_project(bool game, Picked done) override;
    void import_project(bool zip, Picked done) override;
    void export_zip(project::Workspace& workspace,
        std::function<void(std::optional<QString>, std::optional<QString>)> done) override;
    void choose_folder(
        const QString& accept, std::function<void(std::optional<QString>)> done) override;
    void confirm(
        const QString& title, const QString& text, std::function<void(bool)> done) override;
    void open_folder(const QString& folder) override;
    void reveal_file(const QString& path) override;
    void open_settings() override;
    void open_extensions(const std::optional<QString>& folder) override;
    void open_feedback(const QString& source) override;

private:
    QPointer<QWidget> m_page;
    project::ProjectServices& m_services;
    std::unique_ptr<QtFilePickers> m_pickers;
};

} // namespace zrv::ui::home
