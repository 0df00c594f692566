// Cloud terminals against the fake service's live model: a real bash per terminal, output
// streamed as the shell writes it, keys and sizes passed through, files synced back.
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/cloud_term.h"
#include "app/core/terminal/term_hub.h"
#include "app/core/terminal/term_places.h"

#include "tests/app/core/terminal/term_test_support.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/cloud_fake/term_service.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace zrv::terminal {
namespace {

using cloud_test::CloudFake;
using cloud_test::FakeProjectStore;
using Json = cloud::Json;

QString screen_text(TermSession& term)
{
    QString out;
    for (int row = 0; row < term.screen().rows(); ++row)
        out += term.screen().row_text(row) + u'\n';
    return out;
}

class CloudLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        cloud_test::ensure_core_app();
        ASSERT_TRUE(m_fake.start());
        m_fake.add_user(QStringLiteral("t@example.com"), QStringLiteral("password1"));
        m_project = m_fake.projects().add(m_fake.user_id(QStringLiteral("t@example.com")),
            QStringLiteral("demo"), QStringLiteral("blank"),
            { { QStringLiteral("app.json"), FakeProjectStore::File { false, "{}" } } });
        auto store = std::make_unique<cloud::MemoryCredentialStore>();
        store->write(QStringLiteral("cookie"),
            QStringLiteral("ide_session=") + m_fake.issue_session(QStringLiteral("t@example.com")));
        cloud::Api::Config config;
        config.base = m_fake.base();
        config.site = QUrl(QStringLiteral("https://site.example"));
        config.extra_ca = CloudFake::test_ca();
        m_api = std::make_unique<cloud::Api>(config);
        bool done = false;
        m_api->init(std::move(store), {}, [&] { done = true; });
        ASSERT_TRUE(testing::spin_until([&] { return done; }));
    }

    Json post(const QString& path, const Json& body)
    {
        std::optional<Json> answer;
        m_api->post(path, body, nullptr, [&](cloud::ApiResult<Json> r) {
            answer = r.is_ok() ? r.release_value()
                               : Json { { "failed", r.error().message.toStdString() } };
        });
        EXPECT_TRUE(testing::spin_until([&] { return answer.has_value(); }));
        return answer.value_or(Json());
    }

    // A new terminal of the project; its id.
    QString open()
    {
        const Json answer
            = post(QStringLiteral("/api/term/") + m_project, { { "cols", 80 }, { "rows", 24 } });
        return QString::fromStdString(answer.value("id", std::string()));
    }

    // Types a command and waits until `want` shows on the screen.
    static bool run(CloudTerm& term, const QString& command, const QString& want)
    {
        term.type(command + u'\r');
        return testing::spin_until([&] { return screen_text(term).contains(want); }, 10000);
    }

    CloudFake m_fake;
    QString m_project;
    std::unique_ptr<cloud::Api> m_api;
};

TEST_F(CloudLive, KeysSizesAndClosingReachARealShell)
{
    const QString id = open();
    ASSERT_FALSE(id.isEmpty());
    CloudTerm term(1, m_project, id, *m_api);
    EXPECT_TRUE(run(term, QStringLiteral("echo hi-$((1+2))"), QStringLiteral("hi-3")))
        << screen_text(term).toStdString();

    const QString resize
        = QStringLiteral("/api/term/") + m_project + u'/' + id + QStringLiteral("/resize");
    term.screen().resize(90, 30);
    term.screen().resize(91, 30);
    testing::spin_until([] { return false; }, 500);
    EXPECT_EQ(m_fake.count(resize), 1);
    EXPECT_TRUE(run(term, QStringLiteral("stty size"), QStringLiteral("30 91")))
        << screen_text(term).toStdString();

    // While an input post is slow, what is typed meanwhile goes in the next one, in order.
    const QString input
        = QStringLiteral("/api/term/") + m_project + u'/' + id + QStringLiteral("/input");
    m_fake.terms().set_input_delay_ms(300);
    const int before = m_fake.count(input);
    term.type(QStringLiteral("e"));
    testing::spin_for(80);
    term.type(QStringLiteral("cho"));
    term.type(QStringLiteral(" co-$((3+3))\r"));
    EXPECT_TRUE(testing::spin_until([&] {
        return screen_text(term).contains(QStringLiteral("\nco-6"));
    })) << screen_text(term).toStdString();
    std::vector<std::string> posts;
    for (const cloud_test::FakeRequest& r : m_fake.requests_to(input))
        posts.push_back(r.json().value("d", std::string()));
    EXPECT_EQ(std::vector<std::string>(posts.begin() + before, posts.end()),
        (std::vector<std::string> { "e", "cho co-$((3+3))\r" }));

    // Closing deletes the terminal: its shell ends.
    term.close();
    EXPECT_TRUE(testing::spin_until([&] { return m_fake.terms().exited(id); }));
    EXPECT_EQ(m_fake.count(QStringLiteral("/api/term/") + m_project + u'/' + id), 1);
}

// The stream drops between an event's id and its data; the terminal opens it again from the
// last event it handled, and its output is the shell's, byte for byte.
TEST_F(CloudLive, ACutStreamResumesWithNoGapOrDuplicate)
{
    const QString id = open();
    m_fake.terms().cut_next_stream_after(3000);
    CloudTerm term(1, m_project, id, *m_api);
    term.type(QStringLiteral("seq 1 4000; echo done-$((6*7))\r"));
    ASSERT_TRUE(testing::spin_until(
        [&] { return term.since(0).contains(QStringLiteral("done-42\r\n")); }, 15000));
    testing::spin_until([] { return false; }, 200);
    const QString stream
        = QStringLiteral("/api/term/") + m_project + u'/' + id + QStringLiteral("/stream");
    EXPECT_GE(m_fake.count(stream), 2);
    EXPECT_EQ(term.since(0).toUtf8(), m_fake.terms().output(id));
    term.close();
}

// A paste larger than the terminal's input queue reaches the program whole, in order.
TEST_F(CloudLive, ALongPasteReachesTheShellWhole)
{
    const QString id = open();
    CloudTerm term(1, m_project, id, *m_api);
    ASSERT_TRUE(
        run(term, QStringLiteral("stty -echo; echo ready-$((4*4))"), QStringLiteral("ready-16")));
    QByteArray pasted;
    for (int line = 0; line < 600; ++line)
        pasted += QByteArray::number(line).rightJustified(99, '.') + '\n';
    term.type(QStringLiteral("cat > pasted.txt\r") + QString::fromLatin1(pasted) + u'\x04');
    EXPECT_TRUE(run(term, QStringLiteral("echo done-$((5*5))"), QStringLiteral("done-25")))
        << screen_text(term).toStdString();
    QFile written(m_fake.terms().folder(m_project) + QStringLiteral("/pasted.txt"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), pasted);
    term.close();
}

TEST_F(CloudLive, EndLinesForExitGoneAndUnknownTerminals)
{
    {
        CloudTerm term(1, m_project, open(), *m_api);
        term.type(QStringLiteral("exit 3\r"));
        ASSERT_TRUE(testing::spin_until([&] { return term.exited(); }));
        EXPECT_TRUE(screen_text(term).contains(QStringLiteral("（shell 已退出，代码 3）")));
    }
    {
        const QString id = open();
        CloudTerm term(1, m_project, id, *m_api);
        ASSERT_TRUE(run(term, QStringLiteral("echo up"), QStringLiteral("up")));
        m_fake.terms().make_gone(id);
        ASSERT_TRUE(testing::spin_until([&] { return term.exited(); }));
        EXPECT_TRUE(screen_text(term).contains(
            QStringLiteral("（这个终端已经关了：闲置太久或执行机重启）")));
    }
    {
        const QString id = open();
        m_fake.terms().refuse(403, QStringLiteral("这个项目的终端不归你"));
        CloudTerm term(1, m_project, id, *m_api);
        ASSERT_TRUE(testing::spin_until([&] { return term.exited(); }));
        EXPECT_TRUE(screen_text(term).contains(QStringLiteral("这个项目的终端不归你")))
            << screen_text(term).toStdString();
        m_fake.terms().refuse(0);
    }
    {
        CloudTerm term(1, m_project, QStringLiteral("t999"), *m_api);
        ASSERT_TRUE(testing::spin_until([&] { return term.exited(); }));
        EXPECT_TRUE(screen_text(term).contains(QStringLiteral("没有这个终端")))
            << screen_text(term).toStdString();
    }
}

TEST_F(CloudLive, SyncBringsInFilesChangedInTheTerminal)
{
    const QString id = open();
    CloudTerm term(1, m_project, id, *m_api);
    ASSERT_TRUE(run(term,
        QStringLiteral("mkdir -p pages node_modules/x && printf 'made' > pages/new.js && "
                       "printf '{\"a\":1}' > app.json && printf 'dep' > node_modules/x/i.js && "
                       "printf '\\377\\000' > blob.bin && echo ok-$((2+2))"),
        QStringLiteral("ok-4")));
    const Json answer
        = post(QStringLiteral("/api/term/") + m_project + QStringLiteral("/sync"), Json::object());
    ASSERT_TRUE(answer.is_object()) << answer.dump();
    Json pulled = answer.value("pulled", Json::array());
    std::sort(pulled.begin(), pulled.end());
    EXPECT_EQ(pulled, Json::array({ "app.json", "pages/new.js" })) << answer.dump();
    EXPECT_EQ(answer["files"].value("pages/new.js", std::string()), "made");
    const auto* project
        = m_fake.projects().find(m_fake.user_id(QStringLiteral("t@example.com")), m_project);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->files.at(QStringLiteral("app.json")).bytes, QByteArray("{\"a\":1}"));
    // Nothing changed since: the next sync reports nothing.
    const Json again
        = post(QStringLiteral("/api/term/") + m_project + QStringLiteral("/sync"), Json::object());
    EXPECT_TRUE(again.value("pulled", Json::array()).empty()) << again.dump();
    term.close();
}

// The hub of a project workspace saved to the fake's store, in cloud mode: a file made in the
// terminal comes into the workspace, and an edit saved in the IDE meanwhile reaches the
// terminal's folder instead of being taken back by the sync.
TEST_F(CloudLive, TheHubSyncsFilesMadeRemotelyAndKeepsTheIdesSaves)
{
    const QString uid = m_fake.user_id(QStringLiteral("t@example.com"));
    const FakeProjectStore::Project& stored = *m_fake.projects().find(uid, m_project);
    project::FileMap files;
    for (const auto& [path, file] : stored.files)
        files[path] = project::FileData::of_text(QString::fromUtf8(file.bytes));
    project::ProjectWorkspace::Options options;
    options.api = m_api.get();
    project::ProjectWorkspace workspace(project::Project(stored.record), std::move(files), options);
    ProjectTermWorkspace term_workspace(workspace);
    QTemporaryDir local;
    PlainTermMirror mirror(term_workspace, local.path());
    TermHub hub(term_workspace, mirror);
    hub.set_api(m_api.get());
    hub.set_cloud(true);
    ASSERT_TRUE(
        testing::spin_until([&] { return hub.current() && !hub.connecting() && !hub.syncing(); }));
    auto* term = qobject_cast<CloudTerm*>(hub.current());
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term->n(), 1);
    for (const cloud_test::FakeRequest& r :
        m_fake.requests_to(QStringLiteral("/api/term/") + m_project)) {
        if (r.method == "POST") {
            EXPECT_EQ(r.json(), (Json { { "cols", 100 }, { "rows", 24 } }));
        }
    }

    ASSERT_TRUE(run(*term,
        QStringLiteral(
            "mkdir -p made && printf 'from the cloud' > made/there.txt && echo ok-$((2+3))"),
        QStringLiteral("ok-5")));
    // A job holding the terminal shows as busy in the service's list.
    term->type(QStringLiteral("cat\r"));
    const auto listed_busy = [&] {
        std::optional<bool> shown;
        hub.refresh_cloud(false, [&](bool any) { shown = any; });
        EXPECT_TRUE(testing::spin_until([&] { return shown.has_value(); }));
        return term->busy();
    };
    EXPECT_TRUE(testing::spin_until(listed_busy, 3000));
    term->type(QStringLiteral("\x04"));
    EXPECT_TRUE(testing::spin_until([&] { return !listed_busy(); }, 3000));

    workspace.set_text(QStringLiteral("app.json"), QStringLiteral("{\"pages\":[]}"));
    hub.sync_now();
    ASSERT_TRUE(hub.syncing());
    ASSERT_TRUE(testing::spin_until([&] { return !hub.syncing(); }));
    EXPECT_EQ(hub.error(), QStringLiteral("终端改的文件已同步到项目"));
    EXPECT_EQ(workspace.text(QStringLiteral("made/there.txt")), QStringLiteral("from the cloud"));
    EXPECT_EQ(workspace.text(QStringLiteral("app.json")), QStringLiteral("{\"pages\":[]}"));
    EXPECT_EQ(stored.files.at(QStringLiteral("app.json")).bytes, QByteArray("{\"pages\":[]}"));
    EXPECT_TRUE(run(
        *term, QStringLiteral("echo \"[$(cat app.json)]\""), QStringLiteral("[{\"pages\":[]}]")))
        << screen_text(*term).toStdString();
    hub.dispose();
}

} // namespace
} // namespace zrv::terminal
