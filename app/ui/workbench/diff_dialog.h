#pragma once

#include "app/core/editor/diff_rows.h"
#include "engine/base/result.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace zrv::ui::workbench {

// One file's change in one version (0: the uncommitted working copy).
struct FileDiff {
    QString before;
    QString after;
    bool has_before { false };
    bool has_after { false };
    bool bin { false }; // binary: before and after describe the file
    bool big { false };
};

// Where the dialog gets a file's change: the project's versions client. `cached` answers at
// once from what was fetched before; `diff` fetches (and caches) and answers later on the UI
// thread, with the failure's text on failure. UI thread.
class DiffSource {
public:
    virtual ~DiffSource() = default;
    [[nodiscard]] virtual std::optional<FileDiff> cached(int seq, const QString& path) const = 0;
    virtual void diff(
        int seq, const QString& path, std::function<void(Result<FileDiff, QString>)> done)
        = 0;
};

class DiffRowsView;

// The unified line diff of one file in one version, with three lines of context and a row
// for each longer unchanged run. Changes nothing. The diff of texts past 2,000 lines runs on a
// worker thread. Deletes itself when closed; UI thread.
class DiffDialog final : public QDialog {
    Q_OBJECT
public:
    // Shown over `context`'s window, in `context`'s theme.
    DiffDialog(QWidget* context, DiffSource& source, int seq, const QString& path);
    ~DiffDialog() override;

    // What the body shows now: a message, or the empty text while it shows rows.
    [[nodiscard]] QString body_text() const;
    [[nodiscard]] QString version_text() const;
    [[nodiscard]] const std::optional<std::vector<editor::DiffRow>>& rows() const { return m_rows; }
    [[nodiscard]] bool loading() const;

Q_SIGNALS:
    // The rows (or the message standing for them) are in place.
    void ready();

private:
    void set(const FileDiff& diff);
    void set_rows(std::vector<editor::DiffRow> rows);
    void show_message(const QString& text, bool error = false);

    QPointer<QWidget> m_theme;
    QString m_path;
    std::optional<FileDiff> m_diff;
    std::optional<std::vector<editor::DiffRow>> m_rows;
    QLabel* m_version;
    QLabel* m_message;
    DiffRowsView* m_view;
    QStackedWidget* m_body;
};

// Shows the dialog over the context's window and returns it (it deletes itself on close).
DiffDialog* show_diff_dialog(QWidget* context, DiffSource& source, int seq, const QString& path);

} // namespace zrv::ui::workbench
