#include "app/main/font_warm_up.h"
#include "app/main/start_font_matches.h"

#include "tests/support/qt_app.h"

#include <fontconfig/fontconfig.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// The start as the runner makes it, twice over in one process: the requests a start keeps are
// the ones Qt's font engines make, the next start's answers are taken for exactly those, and
// they carry what fontconfig itself answers.
TEST(StartFontMatches, QtsEnginesTakeTheAnswersPreparedFromTheStartBefore)
{
    const Face face = regular_face("DejaVu Sans");
    if (face.file.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    const QString store = cache.filePath(QStringLiteral("tobrin-ide/start-font-matches"));
    ASSERT_TRUE(QDir().mkpath(cache.filePath(QStringLiteral("tobrin-ide"))));
    {
        // What the start before kept: the face at 17 and 23 px, a line that is no request,
        // and a face no engine asks for this time.
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray tail = "\t" + QByteArray::number(face.index) + "\t"
            + QByteArray::fromStdString(face.family) + "\t" + QByteArray::fromStdString(face.file)
            + "\n";
        file.write("17" + tail + "23" + tail + "garbage\tline\n" + "31" + tail);
    }

    FontWarmUp::start();
    zrv::testing::qt_app();
    bool filled = false;
    FontWarmUp::when_filled([&] { filled = true; });
    ASSERT_TRUE(zrv::testing::spin_until([&] { return filled; }, 20'000));
    // Joins the font threads: the answers are prepared by now.
    FontWarmUp::wait();

    const auto engine = [&](int pixels) {
        QFont font(QString::fromStdString(face.family));
        font.setPixelSize(pixels);
        return QFontMetrics(font).height();
    };
    EXPECT_GT(engine(17), 0);
    EXPECT_GT(engine(23), 0);
    // Not foreseen: fontconfig answers it as before.
    EXPECT_GT(engine(19), 0);
    EXPECT_EQ(StartFontMatches::answered(), 2);

    // The one left is answered to any caller whose pattern is the same, with what fontconfig
    // answers once the first frame is up.
    const auto substituted = [&](double pixels) {
        FcPattern* p = FcPatternCreate();
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.family.c_str()));
        FcPatternAddString(p, FC_FILE, reinterpret_cast<const FcChar8*>(face.file.c_str()));
        FcPatternAddInteger(p, FC_INDEX, face.index);
        FcPatternAddDouble(p, FC_PIXEL_SIZE, pixels);
        FcConfigSubstitute(nullptr, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        return p;
    };
    FcPattern* pattern = substituted(31);
    FcResult result = FcResultNoMatch;
    FcPattern* prepared = FcFontMatch(nullptr, pattern, &result);
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(result, FcResultMatch);
    EXPECT_EQ(StartFontMatches::answered(), 3);

    StartFontMatches::finish();
    FcPattern* fresh = FcFontMatch(nullptr, pattern, &result);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(StartFontMatches::answered(), 3);
    EXPECT_TRUE(FcPatternEqual(prepared, fresh));
    EXPECT_EQ(settings_of(prepared), settings_of(fresh));
    FcChar8* matched_file = nullptr;
    ASSERT_EQ(FcPatternGetString(prepared, FC_FILE, 0, &matched_file), FcResultMatch);
    EXPECT_EQ(reinterpret_cast<const char*>(matched_file), face.file);
    FcPatternDestroy(fresh);
    FcPatternDestroy(prepared);
    FcPatternDestroy(pattern);

    // Kept for the next start: this start's requests in the order they came, the line that
    // was none gone.
    ASSERT_TRUE(zrv::testing::spin_until(
        [&] {
            QFile file(store);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("19\t");
        },
        5'000));
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    const char* sizes[] = { "17\t", "23\t", "19\t", "31\t" };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(lines[i].startsWith(sizes[i])) << lines[i].toStdString();
    qunsetenv("XDG_CACHE_HOME");
}

} // namespace
} // namespace zrv::app
