/*
 * Gives widget tests a workspace built straight from a file map and a shown window to put views
 * in. A test calls make() before anything else, because workspace, window and toasts stay null
 * until then. The dialog helpers search only that window's children, so a dialog has to be
 * parented to it to be found.
 */
#pragma once

#include "app/core/project/workspace.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>

#include <initializer_list>
#include <memory>

namespace zrv::ui::workbench::test {

inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

inline project::FileMap texts(std::initializer_list<const char*> paths)
{
    project::FileMap files;
    // Each file's text is its own path, so the contents differ from file to file: texts({"a.js"})
    // holds a.js with the text "a.js".
    for (const char* path : paths)
        files[u8(path)] = project::FileData::of_text(u8(path));
    return files;
}

// A workspace with no service behind it, and a window with a message area for the views.
class NavTest : public ::testing::Test {
public:
    void SetUp() override { zrv::testing::qt_app(); }

    void make(project::FileMap files)
    {
        workspace = std::make_unique<project::ProjectWorkspace>(
            project::Project(project::Json { { "id", "p1" }, { "name", "P" } }), std::move(files),
            project::ProjectWorkspace::Options {});
        window = std::make_unique<QWidget>();
        window->resize(400, 600);
        toasts = new ToastHost(*window);
        // isVisible() is false for children of a hidden window, and open_dialog() and
        // answer_prompt() depend on it.
        window->show();
    }

    template <typename T> T* open_dialog() const
    {
        for (T* dialog : window->findChildren<T*>()) {
            if (dialog->isVisible()) return dialog;
        }
        return nullptr;
    }

    // The open prompt of the window, answered with `text`; its error when it stays open.
    QString answer_prompt(const QString& text)
    {
        auto* dialog = open_dialog<PromptDialog>();
        if (!dialog) return QStringLiteral("<no prompt>");
        dialog->field()->setText(text);
        dialog->submit();
        // The dialog is read again after submit(), and a null string means that it closed.
        return dialog->isVisible() ? dialog->error_text() : QString();
    }

    // Declared before the window so that it is destroyed after it: views parented to the window
    // keep using the workspace until they go.
    std::unique_ptr<project::ProjectWorkspace> workspace;
    std::unique_ptr<QWidget> window;
    ToastHost* toasts { nullptr };
};

} // namespace zrv::ui::workbench::test
