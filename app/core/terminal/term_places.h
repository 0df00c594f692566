#pragma once

#include "engine/base/result.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace zrv::terminal {

// What the terminal hub needs of the open project's workspace: its id, its files, saving
// pending edits, taking in files changed elsewhere and a signal after each save. The editor's
// workspace implements it once it lands; PlainTermWorkspace stands in. UI thread.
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

// The project's local folder the local terminals run in. The agent's local mirror implements
// it once it lands; PlainTermMirror stands in.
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

// A folder that receives the workspace's files and reports no changes back.
class PlainTermMirror final : public TermMirror {
public:
    PlainTermMirror(TermWorkspace& workspace, QString dir);

    QString dir() const override { return m_dir; }
    Result<void> push_down() override;
    QString pull_up() override;

private:
    TermWorkspace& m_workspace;
    QString m_dir;
};

} // namespace zrv::terminal
