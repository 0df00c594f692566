/*
 * Base fixture for the editor tests, with helpers that build a workspace from literal paths and
 * texts. The suite opens a preference store in a temporary directory, each test gets a fresh host
 * widget that is already shown, and a test must call open before it uses the workspace, the
 * controllers or ctx.
 */
#pragma once

#include "app/core/app/prefs.h"
#include "app/core/project/workspace.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/editor_commands.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace zrv::ui::workbench::test {

inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Timers that never fire: the workspace keeps its edits pending.
class StillTimers final : public project::WorkspaceTimers {
public:
    Id start(int, std::function<void()>) override { return ++m_next; }
    void cancel(Id) override { }

private:
    Id m_next = 0;
};

// The caller owns the result unless it passes a parent. A path listed twice keeps its last text.
inline project::ProjectWorkspace* make_workspace(
    std::initializer_list<std::pair<const char*, const char*>> texts, QObject* parent = nullptr)
{
    project::FileMap files;
    for (const auto& [path, text] : texts)
        files[u8(path)] = project::FileData::of_text(u8(text));
    project::ProjectWorkspace::Options options;
    options.timers = std::make_shared<StillTimers>();
    return new project::ProjectWorkspace(
        project::Project(project::Json { { "id", "p1" }, { "name", "demo" } }), std::move(files),
        std::move(options), parent);
}

using zrv::testing::spin_until;

// A workspace with its controllers and a host widget commands can show dialogs in.
class EditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        zrv::testing::qt_app();
        // Preferences are written only once the store is open.
        static QTemporaryDir dir;
        // The store outlives the single test, so a test that changes a preference has to put it
        // back.
        app::Prefs::instance().init(dir.filePath(QStringLiteral("prefs.ini")));
    }

    void SetUp() override
    {
        zrv::testing::qt_app();
        host = std::make_unique<QWidget>();
        host->resize(900, 700);
        host->show();
    }
    void TearDown() override
    {
        // The controllers were built on the workspace by reference, so they go first.
        controllers.reset();
        workspace.reset();
        host.reset();
    }

    void open(std::initializer_list<std::pair<const char*, const char*>> texts)
    {
        workspace.reset(make_workspace(texts));
        controllers = std::make_unique<EditorControllers>(*workspace);
    }
    [[nodiscard]] EditorCtx ctx(const QString& path) const
    {
        // Holds bare pointers, good until the next open or the end of the test.
        return EditorCtx { host.get(), path, controllers.get() };
    }

    std::unique_ptr<QWidget> host;
    std::unique_ptr<project::ProjectWorkspace> workspace;
    std::unique_ptr<EditorControllers> controllers;
};

}
