// Unsaved typing survives a killed IDE: a project window in a child process types into the
// editor and gets SIGKILL inside the autosave delay, while the service holds its save, or after
// the service applied the save but the answer was lost. A second child on the same data folder
// shows the edit again and brings it to the service.

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/project/pending_journal.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#ifndef ZRV_AUTOSAVE_CHILD
#error "the kill tests need the child's path"
#endif

namespace zrv::ui::workbench {
namespace {

using cloud_test::CloudFake;
using cloud_test::wait_until;

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// One child process and the lines it printed.
class Child {
public:
    Child(const QStringList& args)
    {
        m_process.setProgram(QStringLiteral(ZRV_AUTOSAVE_CHILD));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The rest of the first line starting with the word, once printed.
    std::optional<QByteArray> line(const QByteArray& word, int timeout_ms = 30'000)
    {
        std::optional<QByteArray> found;
        wait_until(
            [&] {
                m_out += m_process.readAllStandardOutput();
                for (const QByteArray& l : m_out.split('\n'))
                    if (l == word || l.startsWith(word + ' ')) found = l.mid(word.size() + 1);
                return found.has_value() || m_process.state() == QProcess::NotRunning;
            },
            timeout_ms);
        return found;
    }
    void kill_hard()
    {
        m_process.kill(); // SIGKILL: no handler, no flush, no quit hooks
        m_process.waitForFinished(5000);
    }
    bool finished_cleanly(int timeout_ms = 10'000)
    {
        wait_until([&] { return m_process.state() == QProcess::NotRunning; }, timeout_ms);
        return m_process.state() == QProcess::NotRunning
            && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

QString text_of(const std::optional<QByteArray>& base64)
{
    return base64 ? QString::fromUtf8(QByteArray::fromBase64(base64->split(' ').value(0)))
                  : u8("<none>");
}

enum class KillAt { InDebounce, HeldSave, AnswerLost };

struct KillCase {
    const char* name;
    KillAt at;
};

void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorkbenchKill : public ::testing::TestWithParam<KillCase> { };

TEST_P(WorkbenchKill, TypedTextComesBackAndReachesTheService)
{
    const KillCase& c = GetParam();
    zrv::testing::qt_app();
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Inside the debounce the autosave must not win the race; otherwise, and after the restart,
    // save at once.
    auto set_autosave = [&](int ms) {
        app::PrefStore::set_path(data.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        app::Prefs::instance().set_auto_save_ms(ms);
        app::Prefs::instance().flush();
        app::PrefStore::set_path({});
    };
    set_autosave(c.at == KillAt::InDebounce ? 5000 : 300);

    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    const QString path = u8("pages/index/index.wxml");
    const QString id = fake.projects().add(uid, u8("小店"), u8("blank"),
        { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
            { path, { false, "<view>hi</view>" } } });
    const QString put = u8("/api/projects/") + id + u8("/files");
    auto server_text
        = [&] { return QString::fromUtf8(fake.projects().find(uid, id)->files.at(path).bytes); };
    const QStringList args { fake.base().toString(), CloudFake::test_ca_path(),
        u8("ann@example.com"), u8("secret-pass"), data.path(), id };
    auto journal
        = project::PendingJournal::create(data.path() + u8("/pcache/") + uid + u8("/pending"), id);
    ASSERT_TRUE(journal);
    auto journal_text = [&]() -> QString {
        const auto contents = journal->read();
        if (!contents) return {};
        for (const auto& edit : contents->edited)
            if (edit.path == path) return edit.file.text.value_or(QString());
        return {};
    };
    const QString typed = u8("<view>hi</view><text>kept</text>");

    if (c.at == KillAt::HeldSave) fake.hold_next("PUT", put);
    if (c.at == KillAt::AnswerLost) fake.cut_next("PUT", put);
    {
        // The editor closes the tag as its ">" is typed.
        Child first(args + QStringList { u8("<text>kept") });
        ASSERT_EQ(text_of(first.line("ready")), u8("<view>hi</view>")) << c.name;
        ASSERT_TRUE(first.line("typed")) << c.name;
        switch (c.at) {
        case KillAt::InDebounce:
            ASSERT_TRUE(wait_until([&] { return journal_text() == typed; }, 10'000)) << c.name;
            EXPECT_EQ(fake.count(put), 0) << c.name;
            break;
        case KillAt::HeldSave:
            ASSERT_TRUE(wait_until([&] { return fake.held_count("PUT", put) == 1; }, 10'000));
            break;
        case KillAt::AnswerLost:
            ASSERT_TRUE(wait_until([&] { return server_text() == typed; }, 10'000));
            break;
        }
        first.kill_hard();
    }
    // The journal was written before the save went out and stays until it is answered.
    EXPECT_EQ(journal_text(), typed) << c.name;
    EXPECT_EQ(server_text() == typed, c.at == KillAt::AnswerLost) << c.name;

    const int puts_before = fake.count(put);
    set_autosave(300);
    Child second(args);
    EXPECT_EQ(text_of(second.line("ready")), typed) << c.name << ": the edit is back";
    const auto saved = second.line("saved");
    ASSERT_TRUE(saved) << c.name;
    EXPECT_EQ(text_of(saved), typed) << c.name;
    EXPECT_EQ(saved->split(' ').value(1), "0") << c.name << ": no conflict";
    EXPECT_TRUE(second.finished_cleanly()) << c.name;
    EXPECT_EQ(server_text(), typed) << c.name;
    if (c.at != KillAt::AnswerLost) {
        EXPECT_GE(fake.count(put), puts_before + 1) << c.name;
    }
    EXPECT_FALSE(journal->read()) << c.name << ": nothing left pending";
}

INSTANTIATE_TEST_SUITE_P(Kill, WorkbenchKill,
    ::testing::Values(KillCase { "inside the debounce", KillAt::InDebounce },
        KillCase { "while the service holds the save", KillAt::HeldSave },
        KillCase { "after the service applied it, answer lost", KillAt::AnswerLost }),
    [](const auto& info) {
        switch (info.param.at) {
        case KillAt::InDebounce:
            return std::string("InDebounce");
        case KillAt::HeldSave:
            return std::string("HeldSave");
        case KillAt::AnswerLost:
            return std::string("AnswerLost");
        }
        return std::string();
    });

} // namespace
} // namespace zrv::ui::workbench
