#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui::workbench {

// The row over the editor when a remote change meets unsaved edits of the current file:
// keep the local text or take the remote one. Shown only while the path has a conflict.
class ConflictBanner final : public QWidget {
    Q_OBJECT
public:
    ConflictBanner(project::ProjectWorkspace& workspace, QWidget* parent = nullptr);

    void set_path(const QString& path);
    void keep_mine();
    void take_remote();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    QPointer<project::ProjectWorkspace> m_workspace;
    QString m_path;
};

// The editor slot until the code editor lands: the current file as plain text, typing goes
// to the workspace, outside changes of the file reload it, with the conflict banner above.
// UI thread only.
class EditorStandIn final : public QWidget {
    Q_OBJECT
public:
    explicit EditorStandIn(project::ProjectWorkspace& workspace, QWidget* parent = nullptr);

    [[nodiscard]] QPlainTextEdit* text_view() const { return m_text; }
    [[nodiscard]] ConflictBanner* banner() const { return m_banner; }
    [[nodiscard]] const QString& path() const { return m_path; }

private:
    void follow_current();
    void reload();

    QPointer<project::ProjectWorkspace> m_workspace;
    ConflictBanner* m_banner;
    QPlainTextEdit* m_text;
    QLabel* m_note;
    QString m_path;
    bool m_loading { false };
};

} // namespace zrv::ui::workbench
