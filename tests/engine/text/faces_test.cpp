#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "engine/package/assets.h"
#include "engine/parser/wxss/font_load_queue.h"
#include "engine/parser/wxss/parser.h"
#include "engine/text/faces.h"
#include "engine/text/family.h"
#include "engine/text/text_renderer.h"
#include "engine/text/wxss_font_loads.h"
#include "tests/support/net_peers/http_peer.h"

namespace zrv::text {

namespace fs = std::filesystem;
using faces::Completed;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

const fs::path kFixtures = fs::path(ZRV_FIXTURES_DIR) / "text";

// A package folder with a font inside, a font outside it and a link that points out.
class FacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path()
            / ("zrv-faces-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter));
        fs::create_directories(m_root / "pkg" / "fonts");
        fs::create_directories(m_root / "pkg" / "styles");
        fs::copy_file(
            kFixtures / "dejavu-latin-subset.ttf", m_root / "pkg" / "fonts" / "latin.ttf");
        fs::copy_file(kFixtures / "dejavu-latin-subset.ttf", m_root / "outside.ttf");
        fs::create_symlink(m_root / "outside.ttf", m_root / "pkg" / "fonts" / "escape.ttf");
        std::ofstream(m_root / "pkg" / "fonts" / "page.woff2") << "wOF2\0\0\0\0";
        std::ofstream(m_root / "pkg" / "fonts" / "short.ttf") << "ab";
        std::ofstream(m_root / "pkg" / "app.json") << "{}";
        package::assets::set_app_root(m_root / "pkg");
        m_engine = 1000 + s_counter;
        m_scope.emplace(m_engine);
        faces::configure_engine(m_engine, { m_root / "tmp", {} });
        faces::set_download_limits_for_testing({ 500, 64 * 1024 });
    }

    void TearDown() override
    {
        faces::dispose_engine(m_engine);
        m_scope.reset();
        fs::remove_all(m_root);
    }

    std::vector<Completed> wait_for(size_t count)
    {
        std::vector<Completed> all;
        for (int i = 0; i < 1000 && all.size() < count; ++i) {
            auto got = faces::take_completed();
            all.insert(all.end(), got.begin(), got.end());
            if (all.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return all;
    }

    size_t files_in(const fs::path& folder)
    {
        size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
             ++it)
            ++n;
        return n;
    }

    static inline int s_counter = 0;
    fs::path m_root;
    faces::EngineId m_engine { 0 };
    std::optional<faces::EngineScope> m_scope;
};

} // namespace

TEST_F(FacesTest, PackageSourcesStayInsideThePackage)
{
    struct Case {
        const char* name;
        std::string source;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        { "inside", "fonts/latin.ttf", std::nullopt },
        { "leading slash is the package root", "/fonts/latin.ttf", std::nullopt },
        { "climbs out", "../outside.ttf", "file not found: ../outside.ttf" },
        { "absolute outside", (m_root / "outside.ttf").string(),
            "file not found: " + (m_root / "outside.ttf").string() },
        { "system font", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            "file not found: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" },
        { "link out of the package", "fonts/escape.ttf", "file not found: fonts/escape.ttf" },
        { "capital scheme is a path", "HTTP://example.com/a.ttf",
            "file not found: HTTP://example.com/a.ttf" },
        { "woff2", "fonts/page.woff2",
            "unsupported font format: woff / woff2（只支持 TTF / OTF）" },
        { "too short", "fonts/short.ttf", "failed to fill whole buffer" },
        { "blank source", "   ", "parameter error: family / source is required" },
    };
    uint64_t task = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        faces::load(task, " Fam ", c.source);
        const auto done = faces::take_completed();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0], (Completed { task, "Fam", c.error }));
        ++task;
    }
    faces::load(99, "  ", "fonts/latin.ttf");
    EXPECT_EQ(faces::take_completed(),
        (std::vector<Completed> { { 99, "", "parameter error: family / source is required" } }));
}

TEST_F(FacesTest, RelativeSheetSourceResolvesAgainstSheetFolder)
{
    faces::load(0, "Sheet", "../fonts/latin.ttf", m_root / "pkg" / "styles");
    EXPECT_EQ(faces::take_completed(), (std::vector<Completed> { { 0, "Sheet", std::nullopt } }));
    faces::load(0, "Sheet", "../../outside.ttf", m_root / "pkg" / "styles");
    ASSERT_EQ(faces::take_completed().at(0).error,
        std::optional<std::string>("file not found: ../../outside.ttf"));
}

// `cp` over a font the program uses rewrites the file in place: first cut to nothing, then
// refilled. A mapped file would take the process down with SIGBUS on the next glyph.
TEST_F(FacesTest, PackageFontSurvivesBeingOverwrittenInPlace)
{
    const fs::path path = m_root / "pkg" / "fonts" / "latin.ttf";
    faces::load(1, "Overwritten", "fonts/latin.ttf");
    ASSERT_EQ(
        faces::take_completed(), (std::vector<Completed> { { 1, "Overwritten", std::nullopt } }));
    auto r = family::renderer_for_family("Overwritten");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->main_path(), fs::canonical(path).string());
    const float before = r->measure_text_weighted_uncached("Hamburgefonstiv", 23.5f, false, 0);
    EXPECT_GT(before, 0);

    fs::resize_file(path, 0);
    float after = 0;
    for (char32_t ch = U'A'; ch <= U'z'; ++ch)
        after += static_cast<float>(r->glyph(ch, 31.25f, false).metrics.width);
    EXPECT_GT(after, 0);
    EXPECT_EQ(r->measure_text_weighted_uncached("Hamburgefonstiv", 23.5f, false, 0), before);
}

TEST_F(FacesTest, RegisteredFamilyWinsOverTableAndIsKeptPerEngine)
{
    uint64_t seen = faces::generation();
    faces::load(7, "  Times ", "fonts/latin.ttf");
    ASSERT_FALSE(faces::take_completed().at(0).error);
    EXPECT_TRUE(faces::changed_since(&seen));
    EXPECT_FALSE(faces::changed_since(&seen));
    // Loading the same file again (a re-parsed sheet) changes nothing.
    faces::load(8, "times", "fonts/latin.ttf");
    ASSERT_FALSE(faces::take_completed().at(0).error);
    EXPECT_FALSE(faces::changed_since(&seen));

    auto r = family::renderer_for_family("'times', serif");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->main_path(), fs::canonical(m_root / "pkg" / "fonts" / "latin.ttf").string());

    {
        faces::EngineScope other(m_engine + 5000);
        auto theirs = family::renderer_for_family("'times', serif");
        ASSERT_TRUE(theirs);
        EXPECT_NE(theirs->main_path(), r->main_path());
        EXPECT_FALSE(faces::face_path("times"));
    }
    faces::dispose_engine(m_engine);
    EXPECT_FALSE(faces::face_path("times"));
    EXPECT_FALSE(faces::has_pending());
}

TEST_F(FacesTest, DownloadsAnswerEachCase)
{
    zrv::test::HttpPeer server;
    const std::string ttf = read_file(kFixtures / "dejavu-latin-subset.ttf");
    const std::string otf = read_file(kFixtures / "cjk-regular-subset.otf");
    server.route("/a.TTF", { 200, ttf, {}, std::nullopt });
    server.route("/noext", { 200, otf, {}, std::nullopt });
    server.route(
        "/f.woff2", { 200, std::string("wOF2") + std::string(100, '\0'), {}, std::nullopt });
    server.route("/big.ttf", { 200, ttf + std::string(64 * 1024, 'x'), {}, std::nullopt });
    server.route("/slow.ttf", { 200, ttf, {}, size_t(10) });
    server.route("/to-file", { 302, "", { "Location: file:///etc/passwd" }, std::nullopt });
    server.route("/moved", { 301, "", { "Location: /a.TTF" }, std::nullopt });

    struct Case {
        const char* name;
        std::string url;
        std::optional<std::string> error_starts;
        const char* ext;
    };
    const Case cases[] = {
        { "ttf with query", server.url("/a.TTF?v=3"), std::nullopt, ".ttf" },
        { "blanks and CJK text in the query", server.url("/a.TTF?name=字体 1"), std::nullopt,
            ".ttf" },
        { "otf without extension", server.url("/noext"), std::nullopt, ".ttf" },
        { "redirect to http", server.url("/moved"), std::nullopt, ".ttf" },
        { "missing", server.url("/nothing.ttf"), "HTTP 404", nullptr },
        { "woff2", server.url("/f.woff2"), "unsupported font format: woff / woff2", nullptr },
        { "oversize", server.url("/big.ttf"), "font file too large", nullptr },
        { "slow", server.url("/slow.ttf"), "", nullptr },
        { "redirect to file", server.url("/to-file"), "", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = faces::download(c.url, m_root / "dl");
        if (!c.error_starts) {
            ASSERT_TRUE(got.is_ok()) << got.error().message;
            EXPECT_EQ(fs::path(got.value()).extension(), c.ext);
            EXPECT_EQ(fs::path(got.value()).filename().string().rfind("tmp_", 0), 0u);
            fs::remove(got.value());
        } else {
            ASSERT_TRUE(got.is_error());
            EXPECT_EQ(got.error().message.rfind(*c.error_starts, 0), 0u) << got.error().message;
        }
    }
    // Nothing refused was written.
    EXPECT_EQ(files_in(m_root / "dl"), 0u);
}

TEST_F(FacesTest, RemoteLoadsAreDeduplicatedAndQueuedUntilTaken)
{
    zrv::test::HttpPeer server;
    server.route(
        "/a.ttf", { 200, read_file(kFixtures / "dejavu-latin-subset.ttf"), {}, std::nullopt });
    server.route(
        "/b.ttf", { 200, read_file(kFixtures / "dejavu-latin-subset.ttf"), {}, std::nullopt });

    // The same sheet parsed three times and a script call: one download.
    for (int i = 0; i < 3; ++i)
        faces::load(0, "Remote", server.url("/a.ttf"));
    faces::load(42, "remote", server.url("/a.ttf"));
    EXPECT_TRUE(faces::has_pending());
    auto done = wait_for(4);
    ASSERT_EQ(done.size(), 4u);
    for (const auto& d : done)
        EXPECT_FALSE(d.error);
    EXPECT_EQ(server.hits("/a.ttf"), 1);
    EXPECT_FALSE(faces::has_pending());
    faces::load(0, "Remote", server.url("/a.ttf"));
    EXPECT_EQ(faces::take_completed().size(), 1u);
    EXPECT_EQ(server.hits("/a.ttf"), 1);
    EXPECT_EQ(files_in(m_root / "tmp"), 1u);

    // Pointing the family at another URL replaces the old file instead of keeping both.
    faces::load(0, "Remote", server.url("/b.ttf"));
    ASSERT_EQ(wait_for(1).size(), 1u);
    EXPECT_EQ(files_in(m_root / "tmp"), 1u);
    ASSERT_TRUE(faces::face_path("remote"));
    EXPECT_NE(faces::face_path("remote")->find(m_root.string()), std::string::npos);

    faces::dispose_engine(m_engine);
    EXPECT_EQ(files_in(m_root / "tmp"), 0u);
}

TEST_F(FacesTest, DownloadsCountAgainstTheFileSystemQuota)
{
    zrv::test::HttpPeer server;
    server.route(
        "/a.ttf", { 200, read_file(kFixtures / "dejavu-latin-subset.ttf"), {}, std::nullopt });
    uint64_t charged = 0;
    faces::configure_engine(
        m_engine, { m_root / "tmp", [&](uint64_t bytes) -> Result<void> {
                       charged += bytes;
                       if (charged > 15000)
                           return Error::make(ErrorKind::Limit,
                               "the maximum size of the file storage limit is exceeded");
                       return {};
                   } });
    faces::load(1, "First", server.url("/a.ttf"));
    ASSERT_EQ(wait_for(1), (std::vector<Completed> { { 1, "First", std::nullopt } }));
    faces::load(2, "Second", server.url("/a.ttf?again"));
    ASSERT_EQ(wait_for(1),
        (std::vector<Completed> {
            { 2, "Second", "the maximum size of the file storage limit is exceeded" } }));
    EXPECT_EQ(files_in(m_root / "tmp"), 1u);
}

TEST_F(FacesTest, DeletedDownloadsGiveTheirQuotaBack)
{
    zrv::test::HttpPeer server;
    const std::string ttf = read_file(kFixtures / "dejavu-latin-subset.ttf");
    server.route("/a.ttf", { 200, ttf, {}, std::nullopt });
    server.route("/b.ttf", { 200, ttf + std::string(100, '\0'), {}, std::nullopt });
    std::atomic<uint64_t> charged { 0 };
    std::atomic<uint64_t> released { 0 };
    faces::configure_engine(m_engine,
        { m_root / "tmp",
            [&](uint64_t bytes) -> Result<void> {
                charged += bytes;
                return {};
            },
            [&](uint64_t bytes) { released += bytes; } });
    faces::load(1, "Moving", server.url("/a.ttf"));
    ASSERT_EQ(wait_for(1), (std::vector<Completed> { { 1, "Moving", std::nullopt } }));
    EXPECT_EQ(charged.load(), ttf.size());
    EXPECT_EQ(released.load(), 0u);
    // The family moves to another download: the first file is deleted and its bytes return.
    faces::load(2, "Moving", server.url("/b.ttf"));
    ASSERT_EQ(wait_for(1), (std::vector<Completed> { { 2, "Moving", std::nullopt } }));
    EXPECT_EQ(charged.load(), 2 * ttf.size() + 100);
    EXPECT_EQ(released.load(), ttf.size());
    faces::dispose_engine(m_engine);
    EXPECT_EQ(files_in(m_root / "tmp"), 0u);
    EXPECT_EQ(released.load(), charged.load());
}

// The quota callbacks belong to the engine: disposing it waits for a call in progress, and
// downloads that finish later never call them.
TEST_F(FacesTest, QuotaCallbacksNeverOutliveTheEngine)
{
    zrv::test::HttpPeer server;
    const std::string ttf = read_file(kFixtures / "dejavu-latin-subset.ttf");
    for (const char* path : { "/1.ttf", "/2.ttf", "/3.ttf" })
        server.route(path, { 200, ttf, {}, std::nullopt });
    std::mutex lock;
    std::condition_variable changed;
    int entered = 0;
    bool go = false;
    std::atomic<bool> disposed { false };
    std::atomic<int> calls_after_dispose { 0 };
    faces::configure_engine(m_engine, { m_root / "tmp", [&](uint64_t) -> Result<void> {
                                           if (disposed) ++calls_after_dispose;
                                           std::unique_lock held(lock);
                                           ++entered;
                                           changed.notify_all();
                                           changed.wait_for(
                                               held, std::chrono::seconds(5), [&] { return go; });
                                           return {};
                                       } });
    // Two downloads hold the two workers inside the callback; the third waits for a worker.
    faces::load(1, "One", server.url("/1.ttf"));
    faces::load(2, "Two", server.url("/2.ttf"));
    faces::load(3, "Three", server.url("/3.ttf"));
    {
        std::unique_lock held(lock);
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(5), [&] { return entered >= 1; }));
    }
    std::atomic<bool> returned { false };
    std::thread disposer([&] {
        faces::dispose_engine(m_engine);
        disposed = true;
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load()) << "dispose_engine returned while a quota call was running";
    {
        std::lock_guard held(lock);
        go = true;
    }
    changed.notify_all();
    disposer.join();
    // Let the downloads run to their end: whatever one wrote is deleted as it finishes.
    for (int i = 0; i < 500 && files_in(m_root / "tmp") > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls_after_dispose.load(), 0);
    EXPECT_TRUE(faces::take_completed().empty());
    EXPECT_EQ(files_in(m_root / "tmp"), 0u);
}

TEST_F(FacesTest, DisposedEngineDropsCompletionsOfRunningDownloads)
{
    zrv::test::HttpPeer server;
    server.route(
        "/slow.ttf", { 200, read_file(kFixtures / "dejavu-latin-subset.ttf"), {}, size_t(10) });
    faces::load(5, "Slow", server.url("/slow.ttf"));
    EXPECT_TRUE(faces::has_pending());
    faces::dispose_engine(m_engine);
    EXPECT_FALSE(faces::has_pending());
    // The download times out after the engine is gone; its failure goes nowhere.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(faces::take_completed().empty());
    EXPECT_FALSE(faces::has_pending());
}

TEST_F(FacesTest, StyleSheetFontFaceRegistersTheFamily)
{
    faces::install_wxss_font_loads();
    auto sheet = wxss::WxssParser(
        "@font-face { font-family: 'Brand Font'; src: url('/fonts/latin.ttf'); }")
                     .parse();
    ASSERT_TRUE(sheet.is_ok());
    EXPECT_EQ(
        faces::take_completed(), (std::vector<Completed> { { 0, "Brand Font", std::nullopt } }));
    auto r = family::renderer_for_family("\"brand font\", sans-serif");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->main_path(), fs::canonical(m_root / "pkg" / "fonts" / "latin.ttf").string());
}

// A sheet in a sub-folder names its fonts relative to itself; the package still confines them.
TEST_F(FacesTest, StyleSheetRelativeSourcesResolveAgainstTheSheetFolder)
{
    faces::install_wxss_font_loads();
    const char* text = "@font-face { font-family: Up; src: url('../fonts/latin.ttf'); }"
                       "@media (min-width: 1px) { @font-face { font-family: Nested; src: "
                       "url(../fonts/latin.ttf) } }"
                       "@font-face { font-family: Out; src: url('../../outside.ttf'); }";
    ASSERT_TRUE(wxss::WxssParser(text).set_sheet_folder("styles").parse().is_ok());
    EXPECT_EQ(faces::take_completed(),
        (std::vector<Completed> { { 0, "Up", std::nullopt }, { 0, "Nested", std::nullopt },
            { 0, "Out", "file not found: ../../outside.ttf" } }));
    auto r = family::renderer_for_family("Up");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->main_path(), fs::canonical(m_root / "pkg" / "fonts" / "latin.ttf").string());

    // Loads recorded before the loader was installed keep their folder.
    wxss::install_font_load_queue(nullptr);
    ASSERT_TRUE(
        wxss::WxssParser("@font-face { font-family: Late; src: url('../fonts/latin.ttf'); }")
            .set_sheet_folder("styles")
            .parse()
            .is_ok());
    faces::install_wxss_font_loads();
    EXPECT_EQ(faces::take_completed(), (std::vector<Completed> { { 0, "Late", std::nullopt } }));
}

// A font written inline: the ';' of "data:font/ttf;base64," is part of the URL, the bytes are
// saved once under a name of their own, and a sheet parsed again registers the same file.
TEST_F(FacesTest, StyleSheetDataUrlRegistersTheInlineFont)
{
    faces::install_wxss_font_loads();
    const std::string font = read_file(kFixtures / "dejavu-latin-subset.ttf");
    static constexpr char kAlphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < font.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(font[i])) << 16;
        if (i + 1 < font.size()) v |= uint32_t(uint8_t(font[i + 1])) << 8;
        if (i + 2 < font.size()) v |= uint8_t(font[i + 2]);
        b64 += kAlphabet[v >> 18 & 63];
        b64 += kAlphabet[v >> 12 & 63];
        b64 += i + 1 < font.size() ? kAlphabet[v >> 6 & 63] : '=';
        b64 += i + 2 < font.size() ? kAlphabet[v & 63] : '=';
    }
    const std::string sheet = "@font-face { font-family: 'Inline'; src: url(\"data:font/ttf;base64,"
        + b64
        + "\") format('truetype'); font-weight: 400; }"
          "@font-face { font-family: Broken; src: url(data:font/ttf;base64,!!!!); }"
          "@font-face { font-family: NotAFont; src: url('data:font/ttf;base64,AAAAAAAA'); }";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(wxss::WxssParser(sheet).parse().is_ok());
        auto done = faces::take_completed();
        ASSERT_EQ(done.size(), 3u);
        EXPECT_EQ(done[0], (Completed { 0, "Inline", std::nullopt }));
        EXPECT_EQ(done[1].family, "Broken");
        EXPECT_TRUE(done[1].error && done[1].error->starts_with("data URI: ")) << *done[1].error;
        EXPECT_EQ(done[2].family, "NotAFont");
        EXPECT_EQ(done[2].error, "unsupported font format");
        auto r = family::renderer_for_family("Inline");
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->main_path());
        EXPECT_EQ(read_file(*r->main_path()), font);
        EXPECT_EQ(files_in(m_root / "tmp"), 1u) << "one saved copy";
    }
    const uint64_t before = faces::generation();
    ASSERT_TRUE(wxss::WxssParser(sheet).parse().is_ok());
    (void)faces::take_completed();
    EXPECT_EQ(faces::generation(), before) << "nothing changed, nothing to lay out again";
    faces::dispose_engine(m_engine);
    EXPECT_EQ(files_in(m_root / "tmp"), 0u) << "deleted with the engine";
}

TEST(FamilyNames, NormalizeAndTable)
{
    EXPECT_EQ(family::normalize("  \"PingFang SC\"  "), "pingfang sc");
    EXPECT_EQ(family::normalize("'Songti SC'"), "songti sc");
    EXPECT_EQ(family::normalize(" \"'Mixed'\" "), "mixed");
    EXPECT_EQ(family::parse_cache_max("0"), 2u);
    EXPECT_EQ(family::parse_cache_max("many"), 2u);
    EXPECT_EQ(family::parse_cache_max(" +5 "), 5u);
    struct Case {
        const char* name;
        const char* file_part;
    };
    const Case cases[] = { { "宋体", "NotoSerifCJK-Regular.ttc" }, { "Kaiti", "ukai.ttc" },
        { "PingFang SC", "NotoSansCJK-Regular.ttc" }, { "Georgia", "LiberationSerif-Regular.ttf" },
        { "helvetica", "LiberationSans-Regular.ttf" },
        { "Courier New", "LiberationMono-Regular.ttf" }, { "Menlo", "DejaVuSansMono.ttf" },
        { "monospace", "DejaVuSansMono.ttf" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = family::family_font_path(c.name);
        ASSERT_TRUE(path);
        EXPECT_NE(path->find(c.file_part), std::string::npos);
    }
    EXPECT_FALSE(family::family_font_path("Comic Sans"));
    EXPECT_EQ(family::candidates_for("pingfang sc").at(0).regular.index, 2u);
}

TEST(FamilyResolve, GenericNamesStopTheListAndResultsAreCached)
{
    family::clear_caches();
    EXPECT_FALSE(family::renderer_for_family(std::nullopt));
    EXPECT_FALSE(family::renderer_for_family("   "));
    EXPECT_FALSE(family::renderer_for_family("system-ui"));
    EXPECT_FALSE(family::renderer_for_family("sans-serif, 'PingFang SC'"));
    EXPECT_TRUE(family::loaded_font_files().empty());
    auto pingfang = family::renderer_for_family("'PingFang SC', sans-serif");
    ASSERT_TRUE(pingfang);
    EXPECT_EQ(pingfang->main().index(), 2u);
    EXPECT_TRUE(pingfang->has_bold_face());
    // Case of ASCII letters does not make a new entry; quoting does, and resolves alike.
    const size_t before = family::resolved_stack_count();
    EXPECT_EQ(family::renderer_for_family("'PINGFANG SC', SANS-SERIF"), pingfang);
    EXPECT_EQ(family::resolved_stack_count(), before);
    EXPECT_EQ(family::renderer_for_family("\"PingFang SC\", sans-serif"), pingfang);
    EXPECT_EQ(family::resolved_stack_count(), before + 1);
    EXPECT_FALSE(family::renderer_for_family("Comic Sans, Unknown"));
}

TEST(FamilyResolve, FileCacheEvictsLeastRecentlyUsed)
{
    family::clear_caches();
    ASSERT_EQ(family::max_cached_fonts(), 2u);
    auto a = family::renderer_for_family("arial");
    auto b = family::renderer_for_family("courier");
    auto c = family::renderer_for_family("georgia");
    ASSERT_TRUE(a && b && c);
    auto loaded = family::loaded_font_files();
    ASSERT_EQ(loaded.size(), 2u);
    // Courier and Georgia stay; Arial, the least recently used, is gone.
    EXPECT_NE(loaded[0].find("LiberationMono"), std::string::npos) << loaded[0];
    EXPECT_NE(loaded[1].find("LiberationSerif"), std::string::npos) << loaded[1];
    for (const auto& f : loaded)
        EXPECT_EQ(f.find("LiberationSans"), std::string::npos);
    // The list cache still holds the evicted renderer; the file cache reloads it on use.
    EXPECT_EQ(family::renderer_for_family("arial"), a);
    auto again = family::renderer_for_path(
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    EXPECT_NE(again, a);
    loaded = family::loaded_font_files();
    ASSERT_EQ(loaded.size(), 2u);
    for (const auto& f : loaded)
        EXPECT_EQ(f.find("LiberationMono"), std::string::npos);
}

TEST(FamilyResolve, ResolvedListCacheIsBounded)
{
    family::clear_caches();
    // A canvas that writes a new font string every frame.
    for (size_t i = 0; i < family::kMaxResolvedStacks + 100; ++i)
        (void)family::renderer_for_family("frame-" + std::to_string(i) + ", sans-serif");
    EXPECT_EQ(family::resolved_stack_count(), family::kMaxResolvedStacks);
}

} // namespace zrv::text
