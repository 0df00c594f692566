#pragma once

#include "app/core/project/import_upload.h"
#include "app/core/project/project.h"
#include "app/ui/dialogs/dialogs.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace zrv::cloud {
class Api;
}

namespace zrv::ui {
class Btn;
class Seg;
} // namespace zrv::ui

namespace zrv::ui::home {

// Creates a project from a template: kind, name and template, then "创建". Emits done() once
// with the new project, or none when closed without one. Deletes itself; UI thread only.
class NewProjectDialog : public ModalOverlay {
    Q_OBJECT
public:
    NewProjectDialog(QWidget* parent, cloud::Api& api, const QString& kind);

    // The suggested name of a kind, translated.
    [[nodiscard]] static QString default_name(const QString& kind);

    void set_kind(const QString& kind);
    void select_template(const QString& id);
    void submit();
    void cancel();

    [[nodiscard]] const QString& kind() const { return m_kind; }
    [[nodiscard]] const QString& template_id() const { return m_template; }
    [[nodiscard]] QLineEdit* name_field() const { return m_name; }
    [[nodiscard]] QString error_text() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool note_shown() const;

Q_SIGNALS:
    void done(std::optional<zrv::project::Project> project);

protected:
    void on_dismiss() override { cancel(); }

private:
    void rebuild_templates();
    void finish(std::optional<project::Project> project);

    cloud::Api& m_api;
    QString m_kind;
    QString m_template;
    Seg* m_seg;
    QLabel* m_note;
    QLineEdit* m_name;
    QVBoxLayout* m_templates;
    QLabel* m_error;
    Btn* m_cancel;
    Btn* m_create;
    bool m_busy = false;
    bool m_finished = false;
};

// Where an import reads from: a folder or a ZIP file.
struct ImportSource {
    QString path;
    bool zip { false };
};

// Runs one import (read, plan, upload) and shows its stage, progress and summary; cancel stops
// it at the importer's next check. A tap outside does not close it. Emits done() once with the
// new project, or none after a cancel or "关闭". Deletes itself; UI thread only.
class ImportDialog : public ModalOverlay {
    Q_OBJECT
public:
    ImportDialog(
        QWidget* parent, cloud::Api& api, ImportSource source, project::UploadOptions options = {});

    // The title's name of a source: a folder's last segment or a ZIP's name without ".zip".
    [[nodiscard]] static QString source_name(const ImportSource& source);

    void cancel();
    void close_failed();
    [[nodiscard]] const QString& stage() const { return m_stage; }
    [[nodiscard]] double fraction() const { return m_fraction; }
    [[nodiscard]] const QString& summary() const { return m_summary; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool cancelled() const { return m_cancel->load(); }

Q_SIGNALS:
    void done(std::optional<zrv::project::Project> project);
    // Every stage reported, in order (tests and the Xvfb run watch it).
    void stage_reported(const QString& stage, double fraction);

protected:
    void on_dismiss() override { }

private:
    void run();
    void progress(const QString& stage, double fraction);
    void planned(project::ImportResult<project::RawFiles> read);
    void fail(const QString& message);
    void finish(std::optional<project::Project> project);
    void refresh();

    cloud::Api& m_api;
    ImportSource m_source;
    project::UploadOptions m_options;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QString m_stage;
    double m_fraction = 0;
    QString m_summary;
    std::optional<QString> m_error;
    QLabel* m_stage_label;
    QProgressBar* m_bar;
    QLabel* m_error_label;
    QLabel* m_summary_label;
    Btn* m_action;
    bool m_finished = false;
};

} // namespace zrv::ui::home
