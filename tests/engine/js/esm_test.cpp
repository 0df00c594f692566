/*
 * Converts ES module source to CommonJS text, compares that text exactly, and runs converted
 * modules in a real runtime. to_cjs gives nothing when it finds no statement to convert, and
 * prepare then passes the source through unchanged. The lexer is also tested by itself, through
 * the number of tokens it returns and through unfinished input it must refuse. The rewritten text
 * keeps the line count of its source, which the tests check for each rewrite.
 */
#include "engine/js/esm.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "engine/js/mini_app_api.h"
#include "tests/engine/js/js_test_support.h"

namespace zrv::js {
namespace {

using testing::make_runtime;
using testing::ok;

size_t line_count(std::string_view s)
{
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

TEST(Esm, LeavesOrdinaryScriptsAlone)
{
    // None of these has a complete import or export statement at top level: the words stand in a
    // string, a dynamic import, import.meta or a template. The last two are cut off, and are also
    // left alone instead of being half converted.
    for (const char* src : { "var a = require('x'); module.exports = a;",
             "var s = 'import x from \"y\"';", "function f(){ import('x'); }", "import.meta",
             "x = `${import('y')}`;", "export", "import x from" }) {
        SCOPED_TRACE(src);
        EXPECT_FALSE(esm::to_cjs(src).has_value());
    }
    EXPECT_EQ(esm::prepare("plain()"), "plain()");
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct RewriteCase {
    const char* name;
    const char* source;
    const char* expected;
};

class EsmRewrites : public ::testing::TestWithParam<RewriteCase> { };

TEST_P(EsmRewrites, ProducesTheFactoryBody)
{
    auto out = esm::to_cjs(GetParam().source);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, GetParam().expected);
    // Added code goes on the first line and removed statements leave blanks, so a line number in a
    // script error still fits the source.
    EXPECT_EQ(line_count(*out), line_count(GetParam().source));
}

// Requires move to the front and the import statement is overwritten with as many spaces as it had
// characters, 18 for the polyfill import. The helpers __esmD and __esmN are added just where a
// default or a namespace import needs them. Exported names become getters, while a default
// expression is a plain assignment. In the destructuring case b: c exports the local name c, and
// the comma inside f(1, 2) does not start another declaration.
INSTANTIATE_TEST_SUITE_P(Esm, EsmRewrites,
    ::testing::Values(
        RewriteCase { "DefaultAndNamespace", "import a, * as ns from './m'\nuse(a, ns);",
            "\"use strict\";function __esmD(m){return m&&m.__esModule?m.default:m;}"
            "function __esmN(m){if(m&&m.__esModule)return m;var o={default:m};if(m!==null&&(typeof "
            "m===\"object\"||typeof m===\"function\")){for(var k in m)o[k]=m[k];}return o;}"
            "var __esm1=require(\"./m\");var a=__esmD(__esm1);var ns=__esmN(__esm1);"
            "                            \nuse(a, ns);" },
        RewriteCase { "NamedList", "import {x as y, default as z} from 'm';",
            "\"use strict\";function __esmD(m){return m&&m.__esModule?m.default:m;}"
            "var __esm1=require(\"m\");var y=__esm1[\"x\"];var z=__esmD(__esm1);"
            "                                       " },
        RewriteCase { "SideEffect", "import 'polyfill';\nimport b from \"b\";",
            "\"use strict\";function __esmD(m){return m&&m.__esModule?m.default:m;}"
            "require(\"polyfill\");var __esm1=require(\"b\");var b=__esmD(__esm1);"
            "                  \n                  " },
        RewriteCase { "SingleQuotedSpecifierWithEscapedQuotes", "import 'a\\\"b\\'c\"d';",
            "\"use strict\";require(\"a\\\"b'c\\\"d\");                   " },
        RewriteCase { "ExportDefaultExpression", "export default 42;",
            "\"use "
            "strict\";Object.defineProperty(exports,\"__esModule\",{value:true});exports.default = "
            "42;" },
        RewriteCase { "ExportDefaultNamedFunction", "export default function named() {}",
            "\"use strict\";Object.defineProperty(exports,\"__esModule\",{value:true});"
            "Object.defineProperty(exports,\"default\",{enumerable:true,get:function(){return "
            "named;}});"
            "               function named() {}" },
        RewriteCase { "ExportDestructuring",
            "export const {a, b: c, d = 1, ...r} = o, e = f(1, 2);",
            "\"use strict\";Object.defineProperty(exports,\"__esModule\",{value:true});"
            "Object.defineProperty(exports,\"a\",{enumerable:true,get:function(){return a;}});"
            "Object.defineProperty(exports,\"c\",{enumerable:true,get:function(){return c;}});"
            "Object.defineProperty(exports,\"d\",{enumerable:true,get:function(){return d;}});"
            "Object.defineProperty(exports,\"e\",{enumerable:true,get:function(){return e;}});"
            "       const {a, b: c, d = 1, ...r} = o, e = f(1, 2);" },
        RewriteCase { "ImportAttributes",
            "import data from './d.json' with { type: 'json' };\nx();",
            "\"use strict\";function __esmD(m){return m&&m.__esModule?m.default:m;}"
            "var __esm1=require(\"./d.json\");var data=__esmD(__esm1);"
            "                                                  \nx();" },
        RewriteCase { "Shebang", "#!/usr/bin/env node\nexport function f() {}",
            "\"use strict\";Object.defineProperty(exports,\"__esModule\",{value:true});"
            "Object.defineProperty(exports,\"f\",{enumerable:true,get:function(){return f;}});"
            "#!/usr/bin/env node\n       function f() {}" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Esm, ConvertedModulesRunInTheModuleSystem)
{
    auto rt = make_runtime();
    // The module prelude has to run first, as the modules defined below are loaded through its
    // require.
    ok(rt->eval(*prelude_source("module")));
    // In c, counter was copied as 0, and two bumps make the live value 2. In b the local a wins
    // over the one from export *, which also leaves out the default, so B.default is undefined.
    struct Module {
        const char* path;
        const char* source;
    } modules[] = {
        { "a",
            "export const a = 1;\nexport let counter = 0;\nexport function bump() { counter++; "
            "}\nexport default 'A';" },
        { "b",
            "export * from './a';\nexport const a = 'local';\nexport { bump as inc } from './a';" },
        { "c",
            "import A, { counter, bump } from './a';\nimport * as B from './b';\n"
            "bump(); bump();\nexport const seen = [A, counter, require('./a').counter, B.a, typeof "
            "B.inc, B.default === undefined].join();" },
        { "d", "let x = 1\nfoo()\nexport { x }\nfunction foo() { x = 2 }" },
        // An anonymous default function or class is a declaration: what follows it, on the
        // same line or in parentheses on the next, is a statement of its own.
        { "e", "export default function () { return 'e' } export const after = 1" },
        { "f",
            "export default class { n() { return 'f' } }\n(function () { globalThis.ran = 'f' "
            "})()" },
        { "g", "export default async function* () {} export let g = typeof globalThis.ran" },
    };
    for (auto& m : modules) {
        SCOPED_TRACE(m.path);
        ASSERT_TRUE(rt->define_module(m.path, esm::prepare(m.source)).is_ok());
    }
    // Imported bindings are copies taken at start; exports through getters stay live.
    EXPECT_EQ(ok(rt->eval("require('c').seen")), "A,0,2,local,function,true");
    // The source of d has no semicolons, so the export has to be recognised by its line. foo runs
    // before it and sets x to 2, which the getter then reports.
    EXPECT_EQ(ok(rt->eval("require('d').x")), "2");
    // The order of the elements matters: requiring f sets globalThis.ran, and g looks at its type
    // while loading. With g first, its answer would be undefined instead of string.
    EXPECT_EQ(ok(rt->eval(
                  "[require('e').default(), require('e').after, new (require('f').default)().n(), "
                  "globalThis.ran, require('g').g, typeof require('g').default].join()")),
        "e,1,f,f,string,function");
}

TEST(Esm, NestedImportsAreNotStatements)
{
    // An import inside braces is not a top-level statement, and neither is a property named
    // import, even at the start of a line.
    EXPECT_FALSE(esm::to_cjs("function f() {\nimport x from 'y'\n}").has_value());
    EXPECT_FALSE(esm::to_cjs("var o = {\nimport: 1 };").has_value());
    auto t = esm::tokenize("a = /re[/]x/g; `t${ {b:1}.b }` 1e+5");
    ASSERT_TRUE(t.has_value());
    // The six are a, the equals sign, the regex, the semicolon, the template and the number. A
    // slash within a character class does not end the regex, and the sign in 1e+5 belongs to the
    // number.
    EXPECT_EQ(t->size(), 6u);
    EXPECT_FALSE(esm::tokenize("'open").has_value());
    EXPECT_FALSE(esm::tokenize("/* open").has_value());
}

// Templates inside substitutions inside templates: the lexer follows them without recursion,
// so depth costs memory, not native stack.
TEST(Esm, NestedTemplatesAtAnyDepth)
{
    struct Case {
        const char* name;
        const char* source;
        size_t tokens; // 0: the lexer must refuse it
    };
    // A template counts as one token together with all that its substitutions hold, so the first
    // case has three: template, slash and 2. Braces, backticks and slashes inside must not end it
    // early. In OpenNestedTemplate the last backtick closes the inner template, which leaves the
    // outer one open.
    const Case cases[] = {
        { "TemplateInSubstitution", "`a${ `b${ c }d` }e` / 2", 3 },
        { "BracesInSubstitution", "`${ { a: `}` }.a }` x", 2 },
        { "RegexAtSubstitutionStart", "`${ /}/.source }`", 1 },
        { "DivisionAfterNestedTemplate", "`${ `x` / 2 }`", 1 },
        { "CommentInSubstitution", "`${ /* } ` */ 1 }`", 1 },
        { "OpenNestedTemplate", "`${ `x }`", 0 },
        { "OpenSubstitution", "`${ 1 `", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = esm::tokenize(c.source);
        // The result must be present exactly when tokens are expected, which also makes the size
        // check below reachable for all valid cases.
        ASSERT_EQ(t.has_value(), c.tokens != 0);
        if (t) {
            EXPECT_EQ(t->size(), c.tokens);
        }
    }

    // Each level adds three characters in front of m and two behind it, so the source nests 60,000
    // templates. The import before them must still be converted.
    constexpr size_t kDepth = 60'000;
    std::string deep = "import m from 'm';\nx = ";
    for (size_t i = 0; i < kDepth; ++i)
        deep += "`${";
    deep += "m";
    for (size_t i = 0; i < kDepth; ++i)
        deep += "}`";
    deep += ";\n";
    auto out = esm::to_cjs(deep);
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(out->find("require(\"m\")"), std::string::npos);
    // The four characters cut off are the last closing brace, its backtick, the semicolon and the
    // newline, so just the outermost template stays open.
    deep.resize(deep.size() - 4); // one substitution left open
    EXPECT_FALSE(esm::tokenize(deep).has_value());
}

} // namespace
} // namespace zrv::js
