#pragma once

#include "app/core/project/project.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace zrv::project {

// The open project's files as the project side uses them: the pool loads, refreshes and
// caches it, new pages are added through it. The editor's workspace with autosave and
// conflicts implements it; PlainWorkspace stands in until then. UI thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    [[nodiscard]] virtual const Project& project() const = 0;
    // Every file in ascending path order, with unsaved edits.
    [[nodiscard]] virtual const FileMap& files() const = 0;
    // The revision of the file's current content (each change takes the next one).
    [[nodiscard]] virtual qint64 revision(const QString& path) const = 0;
    // Paths with edits not yet saved to the service.
    [[nodiscard]] virtual QSet<QString> edited() const = 0;

    // Creates a text file unless the path is a file or a folder holding files already.
    virtual void create(const QString& path, const QString& text) = 0;
    // Replaces a file's text and marks it edited.
    virtual void set_text(const QString& path, const QString& text) = 0;
    // Opens the file in an editor and makes it the current one.
    virtual void open(const QString& path) = 0;

    // Takes in the service's state: edited files that differ become conflicts, never
    // overwritten.
    virtual void apply_server(
        const Project& project, const FileMap& changed, const QStringList& removed)
        = 0;
    // Saves pending edits; done runs whatever the outcome.
    virtual void flush(std::function<void()> done) = 0;
    // Runs after each successful save.
    virtual void set_on_saved(std::function<void()> saved) = 0;

    [[nodiscard]] bool has_file(const QString& path) const
    {
        return files().find(path) != files().end();
    }
    [[nodiscard]] bool has_folder(const QString& path) const;
};

// A stand-in workspace until the editor's lands: files in memory, edits count as saved when
// flushed (no service calls), no editors (open only records the current path).
class PlainWorkspace final : public Workspace {
public:
    PlainWorkspace(Project project, FileMap files);

    const Project& project() const override { return m_project; }
    const FileMap& files() const override { return m_files; }
    qint64 revision(const QString& path) const override;
    QSet<QString> edited() const override { return m_edited; }
    void create(const QString& path, const QString& text) override;
    void set_text(const QString& path, const QString& text) override;
    void open(const QString& path) override { m_current = path; }
    void apply_server(
        const Project& project, const FileMap& changed, const QStringList& removed) override;
    void flush(std::function<void()> done) override;
    void set_on_saved(std::function<void()> saved) override { m_on_saved = std::move(saved); }

    [[nodiscard]] const QString& current() const { return m_current; }
    [[nodiscard]] const QStringList& conflicts() const { return m_conflicts; }

private:
    void bump(const QString& path) { m_revisions[path] = ++m_counter; }

    Project m_project;
    FileMap m_files;
    std::map<QString, qint64> m_revisions;
    qint64 m_counter { 0 };
    QSet<QString> m_edited;
    QStringList m_conflicts;
    QString m_current;
    std::function<void()> m_on_saved;
};

} // namespace zrv::project
