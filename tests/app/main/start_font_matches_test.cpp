#include "app/main/font_warm_up.h"
#include "app/main/start_font_matches.h"

#include "tests/support/qt_app.h"

#include <fontconfig/fontconfig.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace zrv::app {
namespace {

struct Face {
    std::string family;
    std::string file;
    int index = 0;
};

// An installed regular face, as fontconfig lists it.
Face regular_face(const char* family)
{
    Face face;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    if (FcFontSet* found = FcFontList(nullptr, pattern, wanted)) {
        FcChar8* file = nullptr;
        if (found->nfont > 0
            && FcPatternGetString(found->fonts[0], FC_FILE, 0, &file) == FcResultMatch) {
            face.family = family;
            face.file = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(found->fonts[0], FC_INDEX, 0, &face.index);
        }
        FcFontSetDestroy(found);
    }
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return face;
}

// The rendering settings Qt reads from a match.
std::string settings_of(FcPattern* match)
{
    std::string out;
    for (const char* object : { FC_HINT_STYLE, FC_RGBA, FC_LCD_FILTER }) {
        int value = -1;
        FcPatternGetInteger(match, object, 0, &value);
        out += std::string(object) + "=" + std::to_string(value) + " ";
    }
    for (const char* object : { FC_ANTIALIAS, FC_AUTOHINT, FC_HINTING, FC_EMBOLDEN }) {
        FcBool value = FcDontCare;
        FcPatternGetBool(match, object, 0, &value);
        out += std::string(object) + "=" + std::to_string(value) + " ";
    }
    return out;
}

QString cache_dir()
{
    return qEnvironmentVariable("TOBRIN_TEST_FONT_CACHE");
}

// A start as the runner makes it, up to its first frame: the fonts listed, then a line drawn
// in the face at each of `pixels`. Answers so far.
int start_and_draw(const Face& face, std::initializer_list<int> pixels)
{
    qputenv("XDG_CACHE_HOME", cache_dir().toUtf8());
    FontWarmUp::start();
    zrv::testing::qt_app();
    bool filled = false;
    FontWarmUp::when_filled([&] { filled = true; });
    if (!zrv::testing::spin_until([&] { return filled; }, 20'000)) return -1;
    // Joins the font threads: what there was to prepare is prepared by now.
    FontWarmUp::wait();
    for (int px : pixels) {
        QFont font(QString::fromStdString(face.family));
        font.setPixelSize(px);
        // The Han character is not in the face: its family's fallbacks are asked for too.
        if (QFontMetrics(font).horizontalAdvance(QStringLiteral("Tobrin \u4e2d")) <= 0) return -1;
    }
    return StartFontMatches::answered();
}

QString store_path()
{
    return QDir(cache_dir()).filePath(QStringLiteral("tobrin-ide/start-font-matches"));
}

// The first start finds nothing to answer, keeps what its engines asked for, and ends.
void first_start(const Face& face)
{
    if (start_and_draw(face, { 17, 23, 31 }) != 0) std::_Exit(2);
    StartFontMatches::finish();
    if (!zrv::testing::spin_until([] { return QFile::exists(store_path()); }, 5'000)) std::_Exit(3);
    std::_Exit(0);
}

// What Qt's engine asks fontconfig about a face, before the substitutions.
FcPattern* engine_request(const Face& face, double pixels)
{
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.family.c_str()));
    FcPatternAddString(p, FC_FILE, reinterpret_cast<const FcChar8*>(face.file.c_str()));
    FcPatternAddInteger(p, FC_INDEX, face.index);
    FcPatternAddDouble(p, FC_PIXEL_SIZE, pixels);
    return p;
}

std::string text_of(FcPattern* p)
{
    FcChar8* text = FcNameUnparse(p);
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    FcStrFree(text);
    return out;
}

// Runs `checks` and ends this (child) process: 0 when every check held, else 1 after the
// failed checks' messages on standard error, which the parent's failure shows.
template <typename Checks> [[noreturn]] void check_and_exit(Checks&& checks)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        checks();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
            r.message());
    }
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);
}

// The next start: its engines take the answers prepared from what the first start's engines
// asked, a request the first did not make is left to fontconfig, and an answer handed out is
// what fontconfig itself answers.
void next_start(const Face& face)
{
    // 17 and 23 px: each engine's substitution and match, and the family's fallback list,
    // all answered.
    const int answered = start_and_draw(face, { 17, 23 });
    EXPECT_GE(answered, 5);
    QFont other(QString::fromStdString(face.family));
    other.setPixelSize(19);
    EXPECT_GT(QFontMetrics(other).height(), 0);
    EXPECT_EQ(StartFontMatches::answered(), answered);

    // The 31 px request, as Qt's engine would make it: answered, then the same asked of
    // fontconfig once the first frame is up.
    FcPattern* prepared = engine_request(face, 31);
    FcConfigSubstitute(nullptr, prepared, FcMatchPattern);
    FcDefaultSubstitute(prepared);
    FcResult result = FcResultNoMatch;
    FcPattern* prepared_match = FcFontMatch(nullptr, prepared, &result);
    ASSERT_NE(prepared_match, nullptr);
    EXPECT_EQ(result, FcResultMatch);
    EXPECT_EQ(StartFontMatches::answered(), answered + 2);

    StartFontMatches::finish();
    FcPattern* fresh = engine_request(face, 31);
    FcConfigSubstitute(nullptr, fresh, FcMatchPattern);
    FcDefaultSubstitute(fresh);
    FcPattern* fresh_match = FcFontMatch(nullptr, fresh, &result);
    ASSERT_NE(fresh_match, nullptr);
    EXPECT_EQ(StartFontMatches::answered(), answered + 2);
    EXPECT_EQ(text_of(prepared), text_of(fresh));
    EXPECT_TRUE(FcPatternEqual(prepared, fresh));
    EXPECT_EQ(text_of(prepared_match), text_of(fresh_match));
    EXPECT_EQ(settings_of(prepared_match), settings_of(fresh_match));
    for (FcPattern* p : { prepared, prepared_match, fresh, fresh_match })
        FcPatternDestroy(p);
}

// Two starts in one folder, each in a process of its own as the runner's starts are: the
// matches are one start's state, which this process's other tests (the IDE's entry, any
// text drawn) may have used up before this one runs.
TEST(StartFontMatches, TheNextStartAnswersWhatTheStartBeforeAsked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Face face = regular_face("DejaVu Sans");
    if (face.file.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    // Each child runs this test again from the top: it must find the parent's folder.
    QTemporaryDir dir;
    if (cache_dir().isEmpty()) qputenv("TOBRIN_TEST_FONT_CACHE", dir.path().toUtf8());
    EXPECT_EXIT(first_start(face), ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(QFile::exists(store_path()));
    EXPECT_EXIT(check_and_exit([&] { next_start(face); }), ::testing::ExitedWithCode(0), "");
    qunsetenv("TOBRIN_TEST_FONT_CACHE");
}

} // namespace
} // namespace zrv::app
