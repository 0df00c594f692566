/*
 * Checks the stored font choices in three layers: the text form through serialise and
 * parse_choices, the stamp through path_state and stamp_holds, and the cache file through
 * load_font_choices. The text tests work in memory on one sample value, while the stamp and cache
 * tests change real files in a temporary folder and see whether an earlier answer still counts.
 * The cache test compares against a direct ask_fontconfig call, so it needs a host where
 * fontconfig finds a CJK face.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/text/font_choices.h"
#include "tests/support/temp_folder.h"

namespace zrv::text::system {

namespace {

namespace fs = std::filesystem;

using test_support::TempFolder;

// The stream is a temporary, so the file is flushed and closed when the statement ends, and a
// path_state call right after it sees the final contents. Parent folders are not created.
void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened reads as an empty string, which parse_choices refuses, so a cache
// that was never written fails the test instead of passing unseen.
std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

StampedChoices sample()
{
    // The values are picked to strain the text form: a path with spaces, a context too large for a
    // signed 64-bit number, numbers of 19 digits that a double could not keep, and a watched path
    // that does not exist.
    StampedChoices s;
    s.choices.cjk = FaceSpec { "/fonts/Noto Sans CJK.ttc", 2, 0, 0 };
    s.choices.cjk_bold = FaceSpec { "/fonts/bold.ttc", 2, 0, 0 };
    s.choices.color_emoji = "/fonts/emoji.ttf";
    s.stamp.context = 0xfedcba9876543210ull;
    s.stamp.paths.push_back(
        { "/etc/fonts/fonts.conf", true, 2800, 1700000000123456789, 1700000000123456789, 4242 });
    s.stamp.paths.push_back({ "/home/u/.fonts.conf", false, 0, 0, 0, 0 });
    return s;
}

} // namespace

TEST(FontChoicesFile, RoundTripsEveryField)
{
    const StampedChoices full = sample();
    // The other extreme has no face chosen at all, plus a negative number that must keep its sign.
    StampedChoices bare;
    bare.stamp.context = 1;
    bare.stamp.paths.push_back({ "/a b/c", true, 1, -5, 7, 9 });
    for (const auto& s : { full, bare }) {
        const auto text = serialise(s);
        ASSERT_TRUE(text);
        const auto back = parse_choices(*text);
        ASSERT_TRUE(back) << *text;
        EXPECT_EQ(back->choices, s.choices);
        EXPECT_EQ(back->stamp, s.stamp);
    }
}

TEST(FontChoicesFile, RefusesPathsThatCannotBeWritten)
{
    StampedChoices s = sample();
    // Written raw, this path would end its own line and start another that reads as a face line,
    // so serialise has to give no text at all.
    s.stamp.paths.push_back({ "/etc/fonts/a\nface cjk 0 /evil.ttf", true, 1, 1, 1, 1 });
    EXPECT_FALSE(serialise(s));
    s = sample();
    s.choices.color_emoji = "/fonts/emoji\r.ttf";
    EXPECT_FALSE(serialise(s));
}

TEST(FontChoicesFile, RefusesMalformedText)
{
    const std::string good = *serialise(sample());
    // Removes the first match of the prefix through the end of its line. The match may be anywhere
    // in the text, so the paths in sample() must not contain words such as "end", "context" or
    // "face".
    const auto without_line = [&](std::string_view prefix) {
        std::string out = good;
        const auto at = out.find(prefix);
        out.erase(at, out.find('\n', at) + 1 - at);
        return out;
    };
    // Most cases cut the good text before its end line, add one bad line and close it with a new
    // end line, so the added line is the only reason to refuse it. "face twice" relies on sample()
    // already having a cjk face.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        { "empty", "" },
        { "other version", "zorvane-font-choices 1" + good.substr(good.find('\n')) },
        { "cut short", good.substr(0, good.size() - 4) },
        { "no end line", without_line("end") },
        { "no context", without_line("context") },
        { "text after end", good + "path 1 1 1 1 1 /x\n" },
        { "two contexts",
            good.substr(0, good.find("face")) + "context 1\n" + good.substr(good.find("face")) },
        { "unknown line", good.substr(0, good.find("end")) + "what 1\nend\n" },
        { "unknown face role", good.substr(0, good.find("end")) + "face thin 0 /x\nend\n" },
        { "face twice", good.substr(0, good.find("end")) + "face cjk 0 /x\nend\n" },
        { "relative face", good.substr(0, good.find("end")) + "face sans 0 x.ttf\nend\n" },
        { "bad index", good.substr(0, good.find("end")) + "face sans -1 /x\nend\n" },
        { "bad exists flag", good.substr(0, good.find("end")) + "path 2 1 1 1 1 /x\nend\n" },
        { "bad number", good.substr(0, good.find("end")) + "path 1 1x 1 1 1 /x\nend\n" },
        { "missing path", good.substr(0, good.find("end")) + "path 1 1 1 1 1 \nend\n" },
    };
    // Without this check, a parser that refused everything would pass all the cases below.
    ASSERT_TRUE(parse_choices(good));
    for (const auto& c : cases)
        EXPECT_FALSE(parse_choices(c.text)) << c.name;
}

TEST(FontChoicesStamp, BreaksWhenAWatchedPathChanges)
{
    TempFolder dir;
    const std::string conf = dir.file("fonts.conf");
    const std::string later = dir.file("local.conf");
    write(conf, "<fontconfig/>");
    ChoiceStamp stamp;
    stamp.context = fontconfig_context();
    // The second path is stamped while absent, so its absence is part of what the stamp records.
    stamp.paths = { path_state(conf), path_state(later) };
    EXPECT_TRUE(stamp.paths[0].exists);
    EXPECT_FALSE(stamp.paths[1].exists);
    EXPECT_TRUE(stamp_holds(stamp));

    ChoiceStamp other_context = stamp;
    // Flipping one bit gives a context that is sure to differ, while the paths still match.
    other_context.context ^= 1;
    EXPECT_FALSE(stamp_holds(other_context));
    // A stamp that watches no path does not hold, even with the right context.
    EXPECT_FALSE(stamp_holds(ChoiceStamp { stamp.context, {} }));

    write(later, "<fontconfig/>");
    EXPECT_FALSE(stamp_holds(stamp)) << "a file made where none was";
    fs::remove(later);
    EXPECT_TRUE(stamp_holds(stamp));
    // The text grows from 13 to 46 bytes, so the rewrite changes the size as well as the time.
    write(conf, "<fontconfig><dir>/opt/fonts</dir></fontconfig>");
    EXPECT_FALSE(stamp_holds(stamp)) << "a file rewritten";
}

TEST(FontChoicesCache, AnswersFromAHoldingStampAndAsksAgainOtherwise)
{
    const auto asked = ask_fontconfig();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(asked->choices.cjk);
    EXPECT_FALSE(asked->stamp.paths.empty());

    TempFolder dir;
    const std::string cache = dir.file("cache/zorvane/font-choices");
    // A missing file: fontconfig answers, and the file is written for the next process.
    EXPECT_EQ(load_font_choices(cache), asked->choices);
    const auto written = parse_choices(read(cache));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->choices, asked->choices);
    EXPECT_TRUE(stamp_holds(written->stamp));
    // The folder must be 0700 and the file below 0600; the mask leaves only the nine permission
    // bits to compare.
    EXPECT_EQ(
        fs::status(dir.file("cache/zorvane")).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);

    // A file whose stamp holds is taken as it stands, without asking fontconfig.
    const std::string watched = dir.file("watched.conf");
    write(watched, "1");
    StampedChoices planted;
    // A made-up path that fontconfig would not return, so getting it back proves that the answer
    // came from the file.
    planted.choices.sans = FaceSpec { "/planted/sans.ttf", 1, 0, 0 };
    planted.stamp.context = fontconfig_context();
    planted.stamp.paths = { path_state(watched) };
    // This works only because the first load_font_choices call has already created the folders.
    write(cache, *serialise(planted));
    EXPECT_EQ(load_font_choices(cache), planted.choices);

    // Once a watched file changes, fontconfig answers again and the file is rewritten.
    write(watched, "22");
    EXPECT_EQ(load_font_choices(cache), asked->choices);
    EXPECT_EQ(parse_choices(read(cache))->choices, asked->choices);

    // So does a damaged file.
    write(cache, "zorvane-font-choices 2\ncontext 1\nface cjk");
    EXPECT_EQ(load_font_choices(cache), asked->choices);
    // The damaged text has no end line, so a file that parses now must have been written anew.
    EXPECT_TRUE(parse_choices(read(cache)));

    // No file at all.
    EXPECT_EQ(load_font_choices(""), asked->choices);
}

} // namespace zrv::text::system
