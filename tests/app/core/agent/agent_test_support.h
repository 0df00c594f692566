/*
 * Gives each agent test its own temporary folder for preferences and HOME, and puts the old HOME
 * back afterwards. Derived fixtures call this SetUp() first and this TearDown() last.
 */
#pragma once

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace zrv::agent::test {

// QCoreApplication keeps references to argc and argv, so they are static like the instance and are
// made before it.
inline QCoreApplication& core_app()
{
    static int argc = 1;
    static char name[] = "agent_core_test";
    static char* argv[] = { name, nullptr };
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Preferences in a fresh file and HOME in a fresh folder for each test.
class AgentTest : public ::testing::Test {
public:
    void SetUp() override
    {
        core_app();
        ASSERT_TRUE(dir.isValid());
        app::PrefStore::set_path(dir.filePath(QStringLiteral("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        // Saved before HOME is replaced, for TearDown() to restore.
        old_home = qgetenv("HOME");
        home = dir.filePath(QStringLiteral("home"));
        qputenv("HOME", home.toUtf8());
    }
    void TearDown() override
    {
        qputenv("HOME", old_home);
        app::PrefStore::set_path({});
    }

    QTemporaryDir dir;
    QString home;
    QByteArray old_home;
};

} // namespace zrv::agent::test
