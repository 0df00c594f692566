/*
 * Feeds the output of the three template families to the engine code that reads such files. The
 * first test parses markup, styles and JSON and compiles scripts, picking the check by file
 * suffix, so a file with another suffix passes through it unchecked. The second writes each game
 * template into a temporary folder, starts a game engine on that folder and pumps it with rising
 * times while collecting error events.
 */
#include "app/core/project/templates.h"

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/js/js_runtime.h"
#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace zrv::project {
namespace {

// Every template's page markup and styles parse without an error or a warning, and every
// script compiles, with a name that needs quoting.
TEST(TemplatesInEngine, ParseAndCompileClean)
{
    auto runtime = js::JsRuntime::create_or_die();
    const QString name = QString::fromUtf8("小明's \\ 记账\n本");
    for (const auto* family : { &app_templates(), &general_templates(), &game_templates() }) {
        for (const Template& t : *family) {
            for (const auto& [path, text] : t.files(name)) {
                SCOPED_TRACE(to_std(t.id + u':' + path));
                const std::string source = to_std(text);
                if (path.endsWith(QStringLiteral(".wxml"))) {
                    // The capture has to exist before the parser runs, because a parse that
                    // succeeds can still raise warnings.
                    wxml::ScopedWarningCapture warnings;
                    auto nodes = wxml::WxmlParser(source).parse();
                    EXPECT_TRUE(nodes.is_ok()) << (nodes.is_ok() ? "" : nodes.error().message);
                    EXPECT_TRUE(warnings.lines().empty());
                } else if (path.endsWith(QStringLiteral(".wxss"))) {
                    auto sheet = wxss::WxssParser(source).parse();
                    EXPECT_TRUE(sheet.is_ok()) << (sheet.is_ok() ? "" : sheet.error().message);
                } else if (path.endsWith(QStringLiteral(".js"))) {
                    // The Function constructor compiles the body without running it.
                    auto compiled
                        = runtime->eval("new Function(" + Json(source).dump() + "), 'ok'");
                    // Json(source).dump() makes the script one quoted literal, so its own quotes
                    // and line breaks cannot end the argument. The comma expression then leaves a
                    // plain 'ok' as the value instead of the function object.
                    EXPECT_TRUE(compiled.is_ok())
                        << (compiled.is_ok() ? "" : compiled.error().message);
                } else if (path.endsWith(QStringLiteral(".json"))) {
                    EXPECT_FALSE(Json::parse(source, nullptr, false).is_discarded());
                }
            }
        }
    }
}

// A new game project runs in the game engine: 300 ticks of a 60 Hz display without an error
// event, and it draws something.
TEST(TemplatesInEngine, GamesRunThreeHundredTicksWithoutErrors)
{
    for (const Template& t : game_templates()) {
        SCOPED_TRACE(to_std(t.id));
        // Declared before the engine, so it is destroyed after it and the folder outlives the
        // engine that works in it.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (const auto& [path, text] : t.files(QStringLiteral("星星"))) {
            const QString file = dir.filePath(path);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            // The file closes when out leaves scope at the end of this pass, before the engine is
            // created.
            out.write(text.toUtf8());
        }
        auto options = game::GameOptions::from_json(R"({"fixedClock":true,"appId":"tpl"})");
        ASSERT_TRUE(options.is_ok());
        auto created = game::GameEngine::create(to_std(dir.path()),
            std::filesystem::path(to_std(dir.filePath(QStringLiteral(".data")))), 375, 667,
            options.release_value(), 2.0f);
        ASSERT_TRUE(created.is_ok()) << created.error().message;
        game::GameEngine& engine = *created.value();
        std::vector<std::string> errors;
        uint64_t frames = 0;
        const auto drain = [&] {
            while (auto event = engine.poll_event()) {
                // Malformed JSON comes back discarded instead of throwing, and is_object() then
                // keeps value() from being called on it.
                const Json parsed = Json::parse(*event, nullptr, false);
                if (parsed.is_object() && parsed.value("type", "") == "error")
                    errors.push_back(*event);
            }
        };
        // Picks up events queued during creation, before the first tick.
        drain();
        for (uint64_t tick = 1; tick <= 300; ++tick) {
            // The argument is a running time, not a step: 16667, 33334 and so on up to 5000100.
            if (engine.pump_ex(tick * 16'667) & game::GameEngine::kFrameReady) ++frames;
            drain();
        }
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_GT(frames, 0u);
    }
}

} // namespace
} // namespace zrv::project
