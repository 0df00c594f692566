/*
 * Tests what happens to a message a web page sends to its host, where a page may navigate, and
 * when web views may start. Message tests pass raw text and an expected token to handle_message,
 * then compare the event, its detail and the script that answers the page. Navigation tests need
 * real files and links on disk, because the verdict depends on where a path finally leads. The
 * start test changes environment variables of the whole process and puts them back at the end.
 */
#include "app/engine_client/mini_web_view_box.h"
#include "app/engine_client/web_bridge.h"

#include "fuzz/web_bridge/web_bridge_fuzz.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

using namespace zrv::client;

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(WebBridge, MessagesBecomeComponentEventsAndReplies)
{
    // A case with handled set to false expects no result at all, so its later columns go unused.
    // An unsupported api is still handled: its event is empty, but the page gets a fail reply.
    const struct Case {
        const char* name;
        const char* text;
        bool handled;
        const char* event;
        const char* detail;
        // Zero means no reply, and the script is then empty. Both -1.5 and 18446744073709551615,
        // which is too large for a signed 64-bit integer, end up as 0.
        std::int64_t reply_id;
        const char* reply;
    } cases[] = {
        { "navigation", R"({"id":4,"api":"navigateBack","arg":{"delta":1},"token":"tok"})", true,
            "miniProgram", R"({"api":"navigateBack","arg":{"delta":1}})", 4,
            R"(window.__miniBridgeReply && __miniBridgeReply(4, {errMsg: "navigateBack:ok"}))" },
        { "message without reply",
            R"({"id":0,"api":"postMessage","arg":{"data":[1]},"token":"tok"})", true, "message",
            R"({"data":[1]})", 0, "" },
        { "message without data", R"({"api":"postMessage","token":"tok"})", true, "message",
            R"({"data":null})", 0, "" },
        { "unsupported api", R"({"id":2,"api":"openSetting","token":"tok"})", true, "", "", 2,
            "window.__miniBridgeReply && __miniBridgeReply(2, {errMsg: \"openSetting:fail "
            "\\u4e0d\\u652f\\u6301\"})" },
        { "arg that is no map", R"({"id":1,"api":"reLaunch","arg":"x","token":"tok"})", true,
            "miniProgram", R"({"api":"reLaunch","arg":{}})", 1,
            R"(window.__miniBridgeReply && __miniBridgeReply(1, {errMsg: "reLaunch:ok"}))" },
        { "api text that breaks out of the string", R"({"id":3,"api":"\"});x({\"","token":"tok"})",
            true, "", "", 3,
            R"(window.__miniBridgeReply && __miniBridgeReply(3, {errMsg: "\"});x({\":fail \u4e0d\u652f\u6301"}))" },
        { "negative and fractional ids get no reply", R"({"id":-1.5,"api":"x","token":"tok"})",
            true, "", "", 0, "" },
        { "id past 64 bits", R"({"id":18446744073709551615,"api":"x","token":"tok"})", true, "", "",
            0, "" },
        { "no token", R"({"id":1,"api":"navigateTo","arg":{"url":"/a"}})", false, "", "", 0, "" },
        { "another token", R"({"id":1,"api":"navigateTo","token":"tik"})", false, "", "", 0, "" },
        { "not a map", R"([{"api":"navigateTo","token":"tok"}])", false, "", "", 0, "" },
        { "not JSON", "navigateTo", false, "", "", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = web_bridge::handle_message(c.text, "tok");
        // The assertion ends the whole test at the first mismatch, so the cases after it do not
        // run.
        ASSERT_EQ(out.has_value(), c.handled);
        if (!out) continue;
        EXPECT_EQ(out->event, c.event);
        EXPECT_EQ(out->detail_json, c.detail);
        EXPECT_EQ(out->reply_id, c.reply_id);
        EXPECT_EQ(out->reply_script, c.reply);
    }
}

TEST(WebBridge, ScriptCarriesItsTokenAsAString)
{
    const std::string script = web_bridge::bridge_script("abc123");
    EXPECT_NE(script.find("var token = \"abc123\";"), std::string::npos);
    // This looks at the script's text alone; nothing here runs it.
    EXPECT_NE(script.find("window.top !== window"), std::string::npos);
}

// Each corpus input, replayed on every run without the fuzzer.
TEST(WebBridge, FuzzCorpusHolds)
{
    namespace fs = std::filesystem;
    size_t count = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/web_bridge/corpus")) {
        // Binary mode hands the corpus bytes over unchanged, line endings and zero bytes included.
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(fuzz::web_bridge_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << entry.path();
        ++count;
    }
    // Without a lower bound, an empty corpus folder would pass with nothing checked.
    EXPECT_GE(count, 10u);
}

// A preview folder with a page, a link out of it and a file beside it.
struct LocalFolder {
    // Deletes the folder when this object goes, so a test must keep its LocalFolder alive while it
    // checks paths.
    QTemporaryDir tmp;
    QString root;

    LocalFolder()
    {
        // The root sits one level below the temporary folder, which leaves room for a file outside
        // the root but still in the test's own space.
        root = tmp.filePath(u8("preview"));
        // Must come before the files are made, since opening a file does not create its parent
        // folders.
        QDir().mkpath(root + u8("/pages/doc"));
        for (const QString& path :
            { root + u8("/pages/doc/help.html"), tmp.filePath(u8("secret.txt")) }) {
            QFile f(path);
            (void)f.open(QIODevice::WriteOnly);
        }
        // The link's own path lies inside the root while its target lies outside, so comparing
        // path prefixes alone would wrongly accept it.
        QFile::link(tmp.filePath(u8("secret.txt")), root + u8("/out.txt"));
    }
};

TEST(WebNavigationRules, SchemesAndLocalFiles)
{
    LocalFolder folder;
    const QString root = folder.root;
    const QString help = root + u8("/pages/doc/help.html");
    // A path with ".." may load if it resolves inside the root, as /pages/../pages/doc/help.html
    // does, while /../secret.txt climbs out and is refused. A file that does not exist is refused
    // too.
    const struct {
        QString url;
        WebNavigation expected;
    } cases[] = {
        { u8("https://example.com/a"), WebNavigation::Load },
        { u8("HTTP://example.com"), WebNavigation::Load },
        { u8("about:blank"), WebNavigation::Load },
        { u8("data:text/html,hi"), WebNavigation::Load },
        { QUrl::fromLocalFile(help).toString(), WebNavigation::Load },
        { QUrl::fromLocalFile(root + u8("/pages/../pages/doc/help.html")).toString(),
            WebNavigation::Load },
        { QUrl::fromLocalFile(root + u8("/out.txt")).toString(), WebNavigation::Refuse },
        { QUrl::fromLocalFile(root + u8("/../secret.txt")).toString(), WebNavigation::Refuse },
        { QUrl::fromLocalFile(root + u8("/missing.html")).toString(), WebNavigation::Refuse },
        { u8("file:///etc/hostname"), WebNavigation::Refuse },
        { u8("tel:10086"), WebNavigation::AskDesktop },
        { u8("mailto:a@example.com"), WebNavigation::AskDesktop },
        { u8("javascript:alert(1)"), WebNavigation::Refuse },
        { u8("weixin://dl/business"), WebNavigation::Refuse },
        { u8("intent://x#Intent;end"), WebNavigation::Refuse },
    };
    for (const auto& c : cases)
        EXPECT_EQ(web_navigation(QUrl(c.url), root), c.expected) << c.url.toStdString();
    // Without a folder no file loads.
    EXPECT_EQ(web_navigation(QUrl::fromLocalFile(help), QString()), WebNavigation::Refuse);
}

TEST(WebNavigationRules, LocalAddressesDropQueryAndFragment)
{
    LocalFolder folder;
    // The canonical form is expected because the temporary folder may itself be reached through a
    // link.
    const QString help = QFileInfo(folder.root + u8("/pages/doc/help.html")).canonicalFilePath();
    EXPECT_EQ(
        confined_local_file(folder.root + u8("/pages/doc/help.html?x=1#top"), folder.root), help);
    // The "#" comes first here, so "?b" belongs to the fragment. Cutting at the "?" alone would
    // leave "help.html#a", which names no file.
    EXPECT_EQ(confined_local_file(folder.root + u8("/pages/doc/help.html#a?b"), folder.root), help);
    EXPECT_EQ(confined_local_file(folder.root + u8("/out.txt"), folder.root), QString());
    EXPECT_EQ(confined_local_file(u8("/etc/hostname"), folder.root), QString());
    // A relative path is refused although the same file exists under the root.
    EXPECT_EQ(confined_local_file(u8("pages/doc/help.html"), folder.root), QString());
}

} // namespace

namespace {

// Chromium ends the process when it runs as root with its sandbox on: as root, views start
// only where the sandbox was turned off on purpose.
TEST(WebViewStart, RootNeedsTheSandboxTurnedOffOnPurpose)
{
    // A null result means the variable was unset, which differs from set but empty; the restore
    // below depends on that.
    const QByteArray saved_sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray saved_flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const bool root = ::geteuid() == 0;
    QString why;
    // With both variables cleared, the user alone decides: root gets false and a reason, anyone
    // else gets true and an empty text.
    EXPECT_EQ(web_views_can_start(&why), !root);
    EXPECT_EQ(why.isEmpty(), !root);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    EXPECT_TRUE(web_views_can_start());
    // Cleared first, so that the next check rests on the other variable alone.
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    EXPECT_TRUE(web_views_can_start());
    if (saved_sandbox.isNull())
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    else
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved_sandbox);
    // Nothing to do when it was unset before, because it was already cleared above.
    if (!saved_flags.isNull()) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", saved_flags);
}

} // namespace
