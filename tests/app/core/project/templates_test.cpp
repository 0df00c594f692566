/*
 * Checks the template code without an engine: how a project name and kind are derived from a typed
 * idea, and what text the templates generate from a name. The idea tests are tables of input and
 * expected result. The template tests call files(name) and look up single files through file_of,
 * or walk the three families in a fixed order. The last test compares the whole output with copies
 * on disk, or rewrites those copies when an environment variable is set.
 */
#include "app/core/app/u8.h"
#include "app/core/project/templates.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace zrv::project {
namespace {

// A missing path records a failure and gives an empty string, so the calling test goes on and its
// own check on the text usually fails too.
QString file_of(const TemplateFiles& files, const QString& path)
{
    for (const auto& [p, text] : files)
        if (p == path) return text;
    ADD_FAILURE() << "no file " << path.toStdString();
    return {};
}

TEST(IdeaNames, NameFromIdea)
{
    struct Case {
        const char* name;
        QString idea;
        QString expected;
    };
    // One visible character made of two code points, which take four UTF-16 units.
    const QString emoji = u8("👍🏽");
    // The length limit counts visible characters: fifteen letters and the emoji make 16, although
    // the QString holds 19 units. In FirstAlternativeOnly just 我想 is dropped, so 要 stays in the
    // name. When nothing usable is left before the bracket or line break, the whole idea becomes
    // the name, and a blank idea gives the default.
    const Case cases[] = {
        { "DropsRequestAndClause", u8("帮我做一个记账本，能记收入支出"), u8("记账本") },
        { "AllGroups", u8("请帮我开发一款飞机大战游戏"), u8("飞机大战游戏") },
        { "FirstAlternativeOnly", u8("我想要一个番茄钟"), u8("要一个番茄钟") },
        { "EmptyHeadFallsBack", u8("做一个（测试）"), u8("做一个（测试）") },
        { "OnlyRequestLine", u8("帮我做一个\n记账"), u8("帮我做一个\n记账") },
        { "CutTo16", u8("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"),
            u8("一二三四五六七八九十一二三四五六") },
        { "EmojiNeverSplit", QString(15, u'a') + emoji + u8("bbb"), QString(15, u'a') + emoji },
        { "Empty", u8("   "), u8("新项目") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_from_idea(c.idea), c.expected);
    }
}

TEST(IdeaNames, GuessKind)
{
    // Where an idea names an app and also a document format, as in "pdf app", the app wins. An
    // empty idea is an app too.
    const std::pair<const char*, const char*> cases[]
        = { { "写一份周报", "general" }, { "做一个小程序统计步数", "app" },
              { "Flappy bird", "game" }, { "请帮我开发一款飞机大战游戏", "game" }, { "", "app" },
              { "做一个记账小程序，能导出 Excel", "app" }, { "pdf app", "app" },
              { "帮我写周报", "general" } };
    for (const auto& [idea, kind] : cases)
        EXPECT_EQ(guess_kind(u8(idea)), u8(kind)) << idea;
    EXPECT_TRUE(looks_like_game(u8("FLAPPY")));
    EXPECT_FALSE(looks_like_general(u8("pdf app")));
}

TEST(Templates, FamiliesInOrder)
{
    QStringList ids;
    for (const auto* family : { &app_templates(), &general_templates(), &game_templates() })
        for (const Template& t : *family)
            ids << t.id;
    EXPECT_EQ(ids.join(u','),
        u8("blank,tabbar,list-detail,general,general-data,general-docs,game-blank,game-catch"));
    EXPECT_EQ(find_template(u8("tabbar"))->title(), u8("多页面 + tabBar"));
    EXPECT_EQ(find_template(u8("nope")), nullptr);
}

TEST(Templates, NameIsQuotedInJavaScriptAndEscapedInJson)
{
    // Holds a quote, a backslash, a line feed and U+2028, each of which would break or alter a
    // single-quoted script string in at least some engines. Scripts drop all four, which leaves
    // two spaces where the backslash stood; JSON keeps the name whole by escaping.
    const QString name = u8("It's a \\ b\nc\u2028d");
    const TemplateFiles tabbar = find_template(u8("tabbar"))->files(name);
    EXPECT_TRUE(file_of(tabbar, u8("pages/index/index.js")).contains(u8("name: 'Its a  bcd',")));
    const Json app = Json::parse(to_std(file_of(tabbar, u8("app.json"))));
    EXPECT_EQ(to_qt(app["window"]["navigationBarTitleText"].get<std::string>()), name);
    // The expected order is not alphabetical, so this also fails if the Json type starts sorting
    // its keys.
    QStringList keys;
    for (auto it = app.begin(); it != app.end(); ++it)
        keys << to_qt(it.key());
    EXPECT_EQ(keys.join(u','), u8("pages,window,tabBar,style,sitemapLocation"));
    const Json config = Json::parse(to_std(file_of(tabbar, u8("project.config.json"))));
    EXPECT_EQ(to_qt(config["projectname"].get<std::string>()), name);

    const TemplateFiles game = find_template(u8("game-blank"))->files(name);
    EXPECT_TRUE(file_of(game, u8("game.js")).contains(u8("const NAME = 'Its a  bcd'")));
}

TEST(Templates, JsonWriter)
{
    // "b" goes in before "a" to show that insertion order survives. The expected text also fixes
    // that an empty object stays on one line and that non-ASCII text is not escaped.
    Json value = Json::object();
    value["b"] = Json::object();
    value["a"] = Json::array({ 1, "中" });
    EXPECT_EQ(
        json_file_text(value), u8("{\n  \"b\": {},\n  \"a\": [\n    1,\n    \"中\"\n  ]\n}\n"));
}

TEST(Templates, GeneratedTextFilesEndWithALineBreak)
{
    for (const auto* family : { &app_templates(), &general_templates(), &game_templates() }) {
        for (const Template& t : *family) {
            for (const auto& [path, text] : t.files(u8("演示"))) {
                SCOPED_TRACE(to_std(t.id + u':' + path));
                if (path.endsWith(u8(".gitkeep")))
                    EXPECT_TRUE(text.isEmpty());
                else
                    EXPECT_TRUE(text.endsWith(u'\n'));
            }
        }
    }
    EXPECT_TRUE(file_of(find_template(u8("general"))->files(u8("周报")), u8("README.md"))
                    .startsWith(u8("# 周报\n")));
    EXPECT_FALSE(file_of(find_template(u8("general-data"))->files(u8("周报")), u8("README.md"))
                     .contains(u8("{name}")));
}

// Every template made with a fixed name matches its reviewed copy in
// tests/fixtures/project/templates/<id>/. ZRV_UPDATE_GOLDENS=1 rewrites them.
TEST(Templates, Goldens)
{
    const QString root = QStringLiteral(ZRV_FIXTURES_DIR "/project/templates");
    // Being set is enough, whatever the value: even 0 or an empty string rewrites the copies.
    const bool update = qEnvironmentVariableIsSet("ZRV_UPDATE_GOLDENS");
    for (const auto* family : { &app_templates(), &general_templates(), &game_templates() }) {
        for (const Template& t : *family) {
            QStringList listed;
            for (const auto& [path, text] : t.files(u8("演示项目"))) {
                listed << path;
                QFile file(root + u'/' + t.id + u'/' + path);
                if (update) {
                    QDir().mkpath(QFileInfo(file).absolutePath());
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    file.write(text.toUtf8());
                    // In update mode nothing is compared, so such a run can fail only on opening a
                    // file.
                    continue;
                }
                ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
                EXPECT_EQ(QString::fromUtf8(file.readAll()), text) << file.fileName().toStdString();
            }
            // The list of paths is stored beside the template's folder. It catches a file that is
            // no longer generated, or a changed order, which the comparison of single files above
            // cannot notice.
            QFile order(root + u'/' + t.id + QStringLiteral(".order"));
            if (update) {
                ASSERT_TRUE(order.open(QIODevice::WriteOnly));
                order.write((listed.join(u'\n') + u'\n').toUtf8());
            } else {
                ASSERT_TRUE(order.open(QIODevice::ReadOnly));
                EXPECT_EQ(QString::fromUtf8(order.readAll()), listed.join(u'\n') + u'\n');
            }
        }
    }
}

} // namespace
} // namespace zrv::project
