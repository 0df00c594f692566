#pragma once

#include "app/core/project/project.h"

#include <QString>

#include <functional>
#include <optional>

namespace zrv::project {
class Workspace;
}

namespace zrv::ui::workbench {

// The dialogs and system calls the project window asks for: the home page's new-project and
// import flows, the export, the folder chooser and the file manager. The IDE answers with
// its dialogs; tests answer directly. UI thread only.
class BenchDialogs {
public:
    using Picked = std::function<void(std::optional<project::Project>)>;

    virtual ~BenchDialogs() = default;
    virtual void new_project(bool game, Picked done) = 0;
    virtual void import_project(bool zip, Picked done) = 0;
    virtual void export_zip(project::Workspace& workspace,
        std::function<void(std::optional<QString> path, std::optional<QString> error)> done)
        = 0;
    // A folder, with the chooser's accept button labelled `accept`.
    virtual void choose_folder(
        const QString& accept, std::function<void(std::optional<QString>)> done)
        = 0;
    virtual void confirm(const QString& title, const QString& text, std::function<void(bool)> done)
        = 0;
    virtual void open_folder(const QString& folder) = 0;
    virtual void reveal_file(const QString& path) = 0;
    virtual void open_settings() = 0;
    virtual void open_extensions(const std::optional<QString>& folder) = 0;
    virtual void open_feedback(const QString& source) = 0;
};

// Answers every request with nothing: the window before the IDE hands it its dialogs.
class NoDialogs final : public BenchDialogs {
public:
    void new_project(bool, Picked done) override { done(std::nullopt); }
    void import_project(bool, Picked done) override { done(std::nullopt); }
    void export_zip(project::Workspace&,
        std::function<void(std::optional<QString>, std::optional<QString>)> done) override
    {
        done(std::nullopt, std::nullopt);
    }
    void choose_folder(const QString&, std::function<void(std::optional<QString>)> done) override
    {
        done(std::nullopt);
    }
    void confirm(const QString&, const QString&, std::function<void(bool)> done) override
    {
        done(false);
    }
    void open_folder(const QString&) override { }
    void reveal_file(const QString&) override { }
    void open_settings() override { }
    void open_extensions(const std::optional<QString>&) override { }
    void open_feedback(const QString&) override { }
};

} // namespace zrv::ui::workbench
