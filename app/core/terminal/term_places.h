#pragma once

#include "engine/base/result.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::terminal {

// What the terminal hub needs of the open project's workspace: its id, its files, saving
// pending edits, taking in files changed elsewhere and a signal after each save.
// ProjectTermWorkspace gives it over the project's workspace; PlainTermWorkspace holds texts
// in memory. UI thread.
class TermWorkspace {
public:
    virtual ~TermWorkspace() = default;

    [[nodiscard]] virtual QString id() const = 0;
    [[nodiscard]] virtual QMap<QString, QString> files() const = 0;
    virtual void flush(std::function<void()> done) = 0;
    virtual void apply_remote(const QString& path, const QString& text) = 0;
    virtual void apply_remote_deleted(const QString& path) = 0;
    virtual void set_on_saved(std::function<void()> saved) = 0;
};

// The project's local folder the local terminals run in, and the copying between it and the
// project. PlainTermMirror gives the folder and stands in for the copying until the agent's
// local mirror can push and pull.
class TermMirror {
public:
    virtual ~TermMirror() = default;

    [[nodiscard]] virtual QString dir() const = 0;
    // Writes the project's files into the folder.
    [[nodiscard]] virtual Result<void> push_down() = 0;
    // Brings changes made in the folder back into the project; answers a summary
    // "改 a、新增 b、删 c".
    [[nodiscard]] virtual QString pull_up() = 0;
};

// A workspace of texts in memory: saves succeed at once.
class PlainTermWorkspace final : public TermWorkspace {
public:
    PlainTermWorkspace(QString id, QMap<QString, QString> files);

    QString id() const override { return m_id; }
    QMap<QString, QString> files() const override { return m_files; }
    void flush(std::function<void()> done) override;
    void apply_remote(const QString& path, const QString& text) override { m_files[path] = text; }
    void apply_remote_deleted(const QString& path) override { m_files.remove(path); }
    void set_on_saved(std::function<void()> saved) override { m_on_saved = std::move(saved); }

    // An edit that is saved at once: the saved signal follows.
    void save(const QString& path, const QString& text);

private:
    QString m_id;
    QMap<QString, QString> m_files;
    std::function<void()> m_on_saved;
};

// The open project's workspace as the hub sees it: text files only, the saved signal of
// each save that reached the service. The workspace must outlive it.
class ProjectTermWorkspace final : public TermWorkspace {
public:
    explicit ProjectTermWorkspace(project::ProjectWorkspace& workspace);
    ~ProjectTermWorkspace() override;

    QString id() const override;
    QMap<QString, QString> files() const override;
    void flush(std::function<void()> done) override;
    void apply_remote(const QString& path, const QString& text) override;
    void apply_remote_deleted(const QString& path) override;
    void set_on_saved(std::function<void()> saved) override;

private:
    project::ProjectWorkspace& m_workspace;
    QMetaObject::Connection m_saved;
    // The workspace reports outside changes as saves too; the ones the hub applies itself
    // would only start another sync that brings nothing new.
    bool m_applying { false };
};

// A folder that receives the workspace's text files and reports no changes back. Since it
// cannot bring edits made in the folder into the project, it never writes over them: a file
// is written only where it is missing or still holds what was last written there, and only
// when the project's text changed since.
class PlainTermMirror final : public TermMirror {
public:
    // The folder, made when missing, or why it cannot be.
    using Folder = std::function<Result<QString>()>;

    PlainTermMirror(TermWorkspace& workspace, QString dir);
    PlainTermMirror(TermWorkspace& workspace, Folder folder);

    // Empty when the folder cannot be made.
    QString dir() const override;
    Result<void> push_down() override;
    QString pull_up() override;

private:
    TermWorkspace& m_workspace;
    Folder m_folder;
    // The text last written to each file of the folder named.
    QString m_written_dir;
    QMap<QString, QString> m_written;
};

} // namespace zrv::terminal
