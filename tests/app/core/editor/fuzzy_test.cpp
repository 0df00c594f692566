/*
 * Checks the number fuzzy_score gives a query against a path, one table row at a time. The values
 * fall into tiers that grow as the match gets looser: a hit in the file name, a hit elsewhere in
 * the path, then letters merely found in order.
 */
#include "app/core/editor/fuzzy.h"

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

TEST(FuzzyScore, ScoresNameHitsPathHitsAndLettersInOrder)
{
    struct Case {
        const char* name;
        const char* query;
        const char* path;
        // nullopt means no match; 0 is a real score, given to the empty query.
        std::optional<int> score;
    };
    // The file name hits at its start score the characters left over: index.js is 8 long, minus 5
    // gives 3. The scattered rows fit 1000 + 20 per run + path length: 1000 + 40 + 22 = 1062 and
    // 1000 + 60 + 20 = 1080.
    Case const cases[] = {
        {"EmptyQuery", "", "pages/index/index.js", 0},
        {"NameHitJs", "index", "pages/index/index.js", 3},
        {"NameHitWxml", "index", "pages/index/index.wxml", 5},
        {"NameHitApp", "app", "app.js", 3},
        {"NameHitAppJson", "app", "app.json", 5},
        {"NameHitNested", "app", "pages/app/app.wxml", 5},
        {"UpperCaseQuery", "APP", "app.json", 5},
        {"SpacesIgnored", "in dex", "pages/index/index.js", 3},
        {"PathHit", "pages", "pages/index/index.js", 100},
        {"TwoRuns", "ix", "pages/index/index.wxml", 1062},
        {"ThreeRuns", "idx", "pages/index/index.js", 1080},
        {"NoMatch", "zz", "pages/index/index.js", std::nullopt},
        {"LettersOutOfOrder", "xi", "index", std::nullopt},
        // Counted in UTF-16 units: the emoji takes two.
        {"Utf16Units", "ab", "\xF0\x9F\x98\x80" "ab", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fuzzy_score(QString::fromUtf8(c.query), QString::fromUtf8(c.path)), c.score);
    }
}

}
}
