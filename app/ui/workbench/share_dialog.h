#pragma once

#include "app/core/project/shares.h"
#include "app/ui/dialogs/dialogs.h"

#include <QCloseEvent>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui {
class Btn;
class Seg;
} // namespace zrv::ui

namespace zrv::ui::workbench {

// Opens a web address in the system's browser; the dialogs take one so tests can record.
using WebOpener = std::function<void(const QUrl&)>;
[[nodiscard]] WebOpener system_web_opener();
// The address when it parses as an absolute http or https address with a host; none
// otherwise (a mere "http" prefix is not enough).
[[nodiscard]] std::optional<QUrl> web_address(const QString& text);

// "MM-dd HH:mm" of a local time.
[[nodiscard]] QString share_when(const QDateTime& time);
// What copying a link puts on the clipboard: its address, and the password it was just made
// with when there is one.
[[nodiscard]] QString share_copy_text(
    const project::ShareLink& link, const std::optional<std::pair<QString, QString>>& fresh);

// One link of the list: address with copy, open and delete, then its state line. Dimmed when
// expired. Owned by the dialog.
class ShareRow final : public QWidget {
    Q_OBJECT
public:
    ShareRow(const project::ShareLink& link, bool fresh, QWidget* parent = nullptr);
    [[nodiscard]] const project::ShareLink& link() const { return m_link; }
    [[nodiscard]] bool fresh() const { return m_fresh; }
    [[nodiscard]] bool dimmed() const;
    [[nodiscard]] QString pass_text() const;
    [[nodiscard]] QString state_text() const;
    [[nodiscard]] QString views_text() const;
    [[nodiscard]] Btn* copy_button() const { return m_copy; }
    [[nodiscard]] Btn* open_button() const { return m_open; }
    [[nodiscard]] QWidget* delete_button() const { return m_delete; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    project::ShareLink m_link;
    bool m_fresh;
    QWidget* m_content;
    QLabel* m_pass;
    QLabel* m_state;
    QLabel* m_views;
    Btn* m_copy;
    Btn* m_open;
    QWidget* m_delete;
};

// The share dialog of the open project: makes links with an optional password and a period,
// lists the project's links with their state, copies, opens and deletes them. A password is
// copied with its link only while the dialog that made it is open. Modal over the window;
// deletes itself when closed; UI thread only.
class ShareDialog final : public ModalOverlay {
    Q_OBJECT
public:
    struct Deps {
        WebOpener open;
    };

    ShareDialog(QWidget* parent, project::ProjectWorkspace& workspace, Deps deps = {});
    ~ShareDialog() override;

    void make();
    void drop(const project::ShareLink& link);
    void copy(const project::ShareLink& link);
    void set_days(int days);

    [[nodiscard]] int days() const { return m_days; }
    [[nodiscard]] QLineEdit* password_field() const { return m_password; }
    [[nodiscard]] Btn* create_button() const { return m_create; }
    [[nodiscard]] Seg* days_control() const { return m_seg; }
    [[nodiscard]] const std::optional<std::vector<project::ShareLink>>& links() const
    {
        return m_links;
    }
    [[nodiscard]] const std::optional<QString>& list_error() const { return m_list_error; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool busy() const { return m_busy; }
    // The text shown in place of the list (loading, error, none yet), empty with rows.
    [[nodiscard]] QString list_text() const;
    [[nodiscard]] QList<ShareRow*> rows() const;
    [[nodiscard]] ConfirmDialog* question() const { return m_question; }

Q_SIGNALS:
    // The list was loaded (or failed), or a creation or deletion ended.
    void settled();

protected:
    void on_dismiss() override { close_overlay(); }
    // Answers that arrive once the dialog is closed change nothing, even before it is gone.
    void closeEvent(QCloseEvent* event) override
    {
        m_closed = true;
        ModalOverlay::closeEvent(event);
    }
    bool eventFilter(QObject*, QEvent*) override;

private:
    void paint_list(std::function<void()> then = {});
    void rebuild();
    void place();
    [[nodiscard]] project::Shares* ensure_shares();

    bool m_closed { false };
    QPointer<project::ProjectWorkspace> m_workspace;
    Deps m_deps;
    QPointer<project::Shares> m_shares;
    int m_days { 7 };
    std::optional<std::vector<project::ShareLink>> m_links;
    std::optional<QString> m_list_error;
    std::optional<QString> m_error;
    bool m_busy { false };
    std::optional<std::pair<QString, QString>> m_fresh;

    QLineEdit* m_password;
    Seg* m_seg;
    Btn* m_create;
    QLabel* m_error_label;
    QLabel* m_list_label;
    QWidget* m_rows;
    QVBoxLayout* m_rows_layout;
    QPointer<ConfirmDialog> m_question;
};

// Opens the share dialog over the context's window.
ShareDialog* show_share_dialog(
    QWidget* context, project::ProjectWorkspace& workspace, ShareDialog::Deps deps = {});

} // namespace zrv::ui::workbench
