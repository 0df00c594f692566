#include "app/core/project/templates.h"

#include "engine/js/js_runtime.h"
#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"

#include <gtest/gtest.h>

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
                    EXPECT_TRUE(compiled.is_ok())
                        << (compiled.is_ok() ? "" : compiled.error().message);
                } else if (path.endsWith(QStringLiteral(".json"))) {
                    EXPECT_FALSE(Json::parse(source, nullptr, false).is_discarded());
                }
            }
        }
    }
}

} // namespace
} // namespace zrv::project
