/*
 * Checks which fonts the plugin picks by letting it choose in a forked child and reading back the
 * variables it set. The parent builds data folders under a temporary root; the child clears the
 * font variables, applies the case's setup, calls install() and writes the outcome to a file that
 * the parent turns into a map. The font files hold only the word "font", so what these tests check
 * for the engine's faces is where they are found, not what they contain. System fonts come from
 * the machine's fontconfig, and what is expected of them is looser for that reason.
 */
#include "plugin/zorv_fonts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace zrv::plugin {
namespace {

namespace fs = std::filesystem;

// Used both to clear the child's environment and to report it. A variable left out here would leak
// in from the shell that runs the tests, and its value would not reach the assertions.
constexpr const char* kVariables[] = { "ZORV_EMOJI_FONT", "ZORV_SYMBOL_FONT", "ZORV_MAIN_FONT",
    "ZORV_BOLD_FONT", "ZORV_LATIN_FONT", "ZORV_LATIN_BOLD_FONT", "ZORV_LINE_BOX" };

// Where a child's choices go: its own environment, which the child reports back (it has no
// other threads).
void into_environment(const char* name, const std::string& value)
{
    ::setenv(name, value.c_str(), 1);
}

// A variable that is not set has no entry in `env`, which keeps "unset" apart from "set to
// nothing".
struct Child {
    std::map<std::string, std::string> env;
    std::string stderr_text;
};

// install() chooses once per process, so each case runs in a child of its own: `setup` prepares the
// child's environment, then `body` runs; the child reports the font variables and what it wrote to
// standard error.
Child run_in_child(const std::function<void()>& setup, const std::function<void()>& body)
{
    // mkstemp writes the final name into the array, so these must be writable arrays, and they
    // name the files for reading and unlinking later.
    char err_path[] = "/tmp/zrv_fonts_err_XXXXXX";
    char env_path[] = "/tmp/zrv_fonts_env_XXXXXX";
    const int err_fd = ::mkstemp(err_path);
    const int env_fd = ::mkstemp(env_path);
    const pid_t pid = ::fork();
    // Standard error is redirected before anything else runs, so whatever the setup and the body
    // print is caught. The child leaves through _exit: it must not go on with the parent's test
    // run or flush output buffers copied by the fork.
    if (pid == 0) {
        ::dup2(err_fd, 2);
        // Cleared before `setup`, which may then set some of them itself.
        for (const char* name : kVariables)
            ::unsetenv(name);
        setup();
        body();
        // One NAME=value line per variable that is set, so a value must not contain a line break.
        std::string out;
        for (const char* name : kVariables)
            if (const char* value = std::getenv(name))
                out += std::string(name) + "=" + value + "\n";
        (void)!::write(env_fd, out.data(), out.size());
        ::_exit(0);
    }
    // Waiting for the child first makes sure both files are complete before they are read.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(err_fd);
    ::close(env_fd);
    Child child;
    // Opened anew by name, so reading starts at the top; the descriptor shares its position with
    // the child, whose write moved it to the end.
    std::ifstream env_in(env_path);
    for (std::string line; std::getline(env_in, line);) {
        // Splits at the first '=', so a value may contain that sign itself.
        const size_t eq = line.find('=');
        child.env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    std::ifstream err_in(err_path);
    child.stderr_text.assign(std::istreambuf_iterator<char>(err_in), {});
    ::unlink(err_path);
    ::unlink(env_path);
    // A crash in the child shows up here. Expectations inside `setup` or `body` would not: they
    // would fail in the child's copy of the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return child;
}

class ZorvFontsTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zrv_fonts_XXXXXX";
        m_root = ::mkdtemp(pattern);
        fs::create_directories(m_root / "empty");
        fs::create_directories(m_root / "with_fonts" / "zorvane" / "fonts");
        fs::create_directories(m_root / "regular_only" / "zorvane" / "fonts");
        // "regular_only" gets no bold face, which lets a case have the two faces found in
        // different folders or the bold one missing.
        for (const char* file : { "with_fonts/zorvane/fonts/ZorvaneSans-Regular.ttf",
                 "with_fonts/zorvane/fonts/ZorvaneSans-Bold.ttf",
                 "regular_only/zorvane/fonts/ZorvaneSans-Regular.ttf" })
            std::ofstream(m_root / file) << "font";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // $XDG_DATA_DIRS naming the given folders of the test root.
    std::function<void()> data_dirs(std::string folders) const
    {
        // Root and folder list are copied, so the function does not depend on the fixture or the
        // argument when the child runs it.
        return [root = m_root, folders] {
            std::string value;
            size_t start = 0;
            // For "empty:regular_only" the first pass takes characters 0 to 4 and goes on at 6;
            // the second finds no colon, so `end` becomes the length, 18, and `start` moves to 19
            // and ends the loop.
            while (start <= folders.size()) {
                const size_t end = std::min(folders.find(':', start), folders.size());
                if (!value.empty()) value += ":";
                value += (root / folders.substr(start, end - start)).string();
                start = end + 1;
            }
            ::setenv("XDG_DATA_DIRS", value.c_str(), 1);
        };
    }

    fs::path m_root;
};

TEST_F(ZorvFontsTest, EngineFacesFromTheDataFolders)
{
    // The faces are looked for one by one: in the second case the regular face comes from
    // "regular_only" and the bold one from the later "with_fonts". The third shows that a missing
    // bold face does not hold back the rest.
    struct Case {
        const char* name;
        std::string folders;
        float dpr;
        std::string main, bold, line_box;
    } cases[] = {
        { "both faces", "with_fonts", 2, "with_fonts/zorvane/fonts/ZorvaneSans-Regular.ttf",
            "with_fonts/zorvane/fonts/ZorvaneSans-Bold.ttf", "ios@2" },
        { "first folder that has it", "empty:regular_only:with_fonts", 1.5f,
            "regular_only/zorvane/fonts/ZorvaneSans-Regular.ttf",
            "with_fonts/zorvane/fonts/ZorvaneSans-Bold.ttf", "ios@1.5" },
        { "no bold face", "regular_only", 3, "regular_only/zorvane/fonts/ZorvaneSans-Regular.ttf",
            "", "ios@3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Child child = run_in_child(
            data_dirs(c.folders), [&] { ZorvFonts::install(c.dpr, into_environment); });
        auto value = [&](const char* name) {
            auto it = child.env.find(name);
            return it == child.env.end() ? std::string() : it->second;
        };
        EXPECT_EQ(value("ZORV_MAIN_FONT"), (m_root / c.main).string());
        // The empty name is handled apart because joining it to the root gives the root folder's
        // path, not an empty string.
        EXPECT_EQ(value("ZORV_BOLD_FONT"), c.bold.empty() ? "" : (m_root / c.bold).string());
        EXPECT_EQ(value("ZORV_LINE_BOX"), c.line_box);
        const std::string latin = value("ZORV_LATIN_FONT");
        // Only the ending is checked, since the file depends on the fonts of the machine. It must
        // hold before going on: the next line cuts off exactly these 7 characters and puts
        // "@700@17" in their place, so both weights must name the same file.
        ASSERT_TRUE(latin.ends_with("@400@17")) << latin;
        EXPECT_EQ(value("ZORV_LATIN_BOLD_FONT"), latin.substr(0, latin.size() - 7) + "@700@17");
        EXPECT_EQ(child.stderr_text, "");
    }
}

TEST_F(ZorvFontsTest, MissingEngineFaceSetsNoneOfItsFour)
{
    // The folder exists but holds no fonts, so the search itself works and finds nothing.
    const Child child
        = run_in_child(data_dirs("empty"), [] { ZorvFonts::install(2, into_environment); });
    for (const char* name :
        { "ZORV_MAIN_FONT", "ZORV_BOLD_FONT", "ZORV_LATIN_FONT", "ZORV_LINE_BOX" })
        EXPECT_EQ(child.env.count(name), 0u) << name;
    // The usual case, not a problem to report at every start.
    EXPECT_EQ(child.stderr_text, "");
}

TEST_F(ZorvFontsTest, NeverReplacesWhatIsSet)
{
    auto setup = data_dirs("with_fonts");
    // The user's values are set after the clearing in run_in_child and before install(), as if
    // they had come from the shell.
    const Child child = run_in_child(
        [&] {
            setup();
            ::setenv("ZORV_MAIN_FONT", "/user/main.ttf", 1);
            ::setenv("ZORV_EMOJI_FONT", "/user/emoji.ttf", 1);
        },
        [] { ZorvFonts::install(2, into_environment); });
    EXPECT_EQ(child.env.at("ZORV_MAIN_FONT"), "/user/main.ttf");
    EXPECT_EQ(child.env.at("ZORV_EMOJI_FONT"), "/user/emoji.ttf");
    // The user's main face means no engine face is looked up, and so no Latin face or line box.
    for (const char* name : { "ZORV_BOLD_FONT", "ZORV_LATIN_FONT", "ZORV_LINE_BOX" })
        EXPECT_EQ(child.env.count(name), 0u) << name;
}

TEST_F(ZorvFontsTest, OnlyTheFirstInstallCounts)
{
    const Child child = run_in_child(data_dirs("with_fonts"), [] {
        ZorvFonts::install(2, into_environment);
        ::unsetenv("ZORV_LINE_BOX");
        ZorvFonts::install(1.5f, into_environment);
    });
    EXPECT_EQ(child.env.count("ZORV_LINE_BOX"), 0u);
}

// The system fonts count only when fontconfig answers with that very family.
TEST_F(ZorvFontsTest, SystemEmojiAndSymbolFontsAreThoseFamilies)
{
    const Child child
        = run_in_child(data_dirs("empty"), [] { ZorvFonts::install(2, into_environment); });
    for (auto [name, stem] : { std::pair { "ZORV_EMOJI_FONT", "NotoColorEmoji" },
             std::pair { "ZORV_SYMBOL_FONT", "NotoSansSymbols2" } }) {
        SCOPED_TRACE(name);
        auto it = child.env.find(name);
        if (it == child.env.end()) continue; // that family is not installed here
        EXPECT_NE(it->second.find(stem), std::string::npos) << it->second;
        // The path ends at a '#' when there is one. Without it find() gives npos, and substr then
        // takes the whole value.
        EXPECT_TRUE(fs::exists(it->second.substr(0, it->second.find('#'))));
    }
}

// A system whose fontconfig knows only DejaVu: emoji and symbol requests come back as
// substitutes, which are refused; the user-interface font is whatever "sans-serif" gives.
TEST_F(ZorvFontsTest, SubstitutesAreRefused)
{
    // The cache folder lies under the test root too, so it is removed with the rest and the user's
    // own cache is not used.
    const fs::path config = m_root / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?><fontconfig>"
                             "<dir>/usr/share/fonts/truetype/dejavu</dir>"
                             "<cachedir>"
                          << (m_root / "fc-cache").string() << "</cachedir></fontconfig>";
    auto setup = data_dirs("with_fonts");
    // FONTCONFIG_FILE is set in the child ahead of install(), because fontconfig reads it when it
    // loads its configuration.
    const Child child = run_in_child(
        [&] {
            setup();
            ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
        },
        [] { ZorvFonts::install(2, into_environment); });
    EXPECT_EQ(child.env.count("ZORV_EMOJI_FONT"), 0u);
    EXPECT_EQ(child.env.count("ZORV_SYMBOL_FONT"), 0u);
    // Stops the test here when the variable is missing, since at() on the next line would throw.
    // The test needs fonts in the DejaVu folder named above.
    ASSERT_EQ(child.env.count("ZORV_LATIN_FONT"), 1u);
    EXPECT_NE(child.env.at("ZORV_LATIN_FONT").find("/dejavu/"), std::string::npos);
}

TEST(ZorvFontsLineBox, RatioWrittenLikePercentG)
{
    EXPECT_EQ(ZorvFonts::line_box(2), "ios@2");
    EXPECT_EQ(ZorvFonts::line_box(1.5f), "ios@1.5");
    EXPECT_EQ(ZorvFonts::line_box(2.75f), "ios@2.75");
}

} // namespace
} // namespace zrv::plugin
