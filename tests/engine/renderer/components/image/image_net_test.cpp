#include "engine/renderer/components/image_net.h"

#include "engine/renderer/components/image/load.h"
#include "engine/renderer/components/image_state.h"
#include "tests/engine/renderer/components/image/image_test_support.h"
#include "tests/fixtures/image/tiff_header.h"
#include "tests/support/net_peers/http_peer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

extern char** environ;

namespace zrv::components {
namespace {

using test::FakeClock;
using test::ImageEnvironment;
using zrv::test::HttpPeer;

std::string bytes_text(const std::vector<uint8_t>& bytes)
{
    return { bytes.begin(), bytes.end() };
}

// The remote states, a private disk cache folder and trust in the loopback server's
// certificate, on top of a fresh picture state.
class RemoteImages : public testing::Test {
protected:
    RemoteImages()
    {
        m_cache = m_env.root() / "cache";
        image_net::set_cache_folder_for_testing(m_cache);
        image_net::set_ca_file_for_testing(HttpPeer::ca_path());
        (void)image_net::take_dirty();
    }
    ~RemoteImages() override
    {
        wait_idle();
        image_net::set_cache_folder_for_testing(std::nullopt);
        image_net::set_ca_file_for_testing(std::nullopt);
    }

    static void wait_idle()
    {
        for (int i = 0; i < 4000 && image_net::has_pending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    [[nodiscard]] std::filesystem::path cached_file(const std::string& url) const
    {
        return m_cache / image_net::cache_key(url);
    }

    ImageEnvironment m_env;
    std::filesystem::path m_cache;
    HttpPeer m_server { HttpPeer::Scheme::Https };
};

TEST_F(RemoteImages, DownloadsInTheBackgroundAndCachesOnDisk)
{
    m_server.route("/a.bmp", { 200, bytes_text(test::solid_bmp(3, 2, 0xFF8000)) });
    const std::string url = m_server.url("/a.bmp");
    EXPECT_FALSE(load::load_image(url)) << "never waits for the network";
    EXPECT_FALSE(load::load_image(url));
    SharedImage image = test::wait_for(url);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(m_server.hits("/a.bmp"), 1) << "one download for both calls";
    // The worker stores the picture before it announces it (so an announced picture is always
    // there to paint): let it finish announcing.
    wait_idle();
    auto arrived = image_net::take_arrived();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(*arrived, std::vector<std::string> { url });

    struct stat st { };
    ASSERT_EQ(::stat(cached_file(url).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(m_cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(image_state::probe_load(url).state, image_state::Probe::Loaded);
}

// Programs write avatars' addresses with blanks and CJK text, as a browser takes them.
TEST_F(RemoteImages, AnAddressWithBlanksAndCjkTextLoads)
{
    m_server.route("/avatar.bmp", { 200, bytes_text(test::solid_bmp(2, 2, 0x00FF00)) });
    const std::string url = m_server.url("/avatar.bmp") + "?nick=小 明";
    EXPECT_FALSE(load::load_image(url));
    SharedImage image = test::wait_for(url);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(m_server.hits("/avatar.bmp"), 1);
}

TEST_F(RemoteImages, EvictedPictureIsReadAgainFromDisk)
{
    m_server.route("/e.bmp", { 200, bytes_text(test::solid_bmp(2, 2, 0)) });
    const std::string url = m_server.url("/e.bmp");
    ASSERT_TRUE(test::wait_for(url));
    // Remote pixels live in the still cache's budget; once they are gone the next paint starts
    // a new fetch, which the disk cache answers.
    image_cache::clear_image_caches();
    EXPECT_FALSE(load::load_image(url));
    EXPECT_TRUE(test::wait_for(url));
    EXPECT_EQ(m_server.hits("/e.bmp"), 1);
}

TEST_F(RemoteImages, FailuresAreNotCachedOnDisk)
{
    struct Case {
        const char* name;
        const char* path;
        HttpPeer::Response response;
    };
    const std::string big(image_net::kMaxBody + 1, 'x');
    const Case cases[] = {
        { "NotFound", "/missing.png", { 404, "no" } },
        { "HtmlAsImage", "/page.png", { 200, "<!DOCTYPE html><html><body>hi</body></html>" } },
        { "Oversize", "/huge.png", { 200, big } },
        { "RedirectToFile", "/moved.png", { 302, "", { "Location: file:///etc/passwd" } } },
        { "TooManyRedirects", "/loop.png", { 302, "", { "Location: /loop.png" } } },
        // Decoded on a worker: pixel bytes of 2^64 that wrap to 0, and a zero side, fail the
        // picture and leave the process running.
        { "TiffWhosePixelBytesWrapToZero", "/bomb.tif",
            { 200, bytes_text(fixtures::tiff_header(1u << 31, 1u << 31)) } },
        { "TiffZeroWidth", "/flat.tif", { 200, bytes_text(fixtures::tiff_header(0, 5)) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.route(c.path, c.response);
        const std::string url = m_server.url(c.path);
        EXPECT_FALSE(load::load_image(url));
        wait_idle();
        EXPECT_FALSE(load::load_image(url)) << "no retry before the pause";
        EXPECT_FALSE(std::filesystem::exists(cached_file(url)));
        EXPECT_EQ(image_net::peek(url).state, image_net::Peek::NotYet)
            << "one failure is no give-up";
    }
    EXPECT_EQ(m_server.hits("/loop.png"), int(image_net::kMaxRedirects) + 1);
}

TEST_F(RemoteImages, SlowAnswerNeverBlocksAndArrivesLater)
{
    HttpPeer::Response slow { 200, bytes_text(test::solid_bmp(1, 1, 0)) };
    slow.delay_ms = 300;
    m_server.route("/slow.bmp", slow);
    const std::string url = m_server.url("/slow.bmp");
    EXPECT_FALSE(load::load_image(url));
    // Back before the server has even answered: the download is still pending.
    EXPECT_TRUE(image_net::has_pending());
    EXPECT_EQ(image_state::probe_load(url).state, image_state::Probe::NotYet);
    EXPECT_TRUE(test::wait_for(url));
}

TEST_F(RemoteImages, RetriesAfterTwoFourAndEightSecondsThenGivesUp)
{
    m_server.route("/down.png", { 503, "busy" });
    const std::string url = m_server.url("/down.png");
    EXPECT_FALSE(load::load_image(url));
    wait_idle();
    int hits = 1;
    for (int64_t pause : { 2000, 4000, 8000 }) {
        SCOPED_TRACE(pause);
        FakeClock::advance(pause - 1);
        EXPECT_FALSE(load::load_image(url));
        wait_idle();
        EXPECT_EQ(m_server.hits("/down.png"), hits) << "too early";
        FakeClock::advance(1);
        EXPECT_FALSE(load::load_image(url));
        wait_idle();
        EXPECT_EQ(m_server.hits("/down.png"), ++hits);
    }
    EXPECT_EQ(image_net::peek(url).state, image_net::Peek::GivenUp);
    EXPECT_EQ(image_state::probe_load(url).state, image_state::Probe::Failed);
    FakeClock::advance(60'000);
    EXPECT_FALSE(load::load_image(url));
    wait_idle();
    EXPECT_EQ(m_server.hits("/down.png"), 4);

    // A new engine starts over.
    image::reset_image_state();
    EXPECT_EQ(image_state::probe_load(url).state, image_state::Probe::NotYet);
}

TEST_F(RemoteImages, CachedFileThatNoLongerDecodesIsRemoved)
{
    const std::string url = m_server.url("/c.bmp");
    std::filesystem::create_directories(m_cache);
    {
        std::ofstream out(cached_file(url), std::ios::binary);
        out << "garbage that is no picture";
    }
    m_server.route("/c.bmp", { 200, bytes_text(test::solid_bmp(1, 1, 0)) });
    EXPECT_FALSE(load::load_image(url));
    wait_idle();
    EXPECT_FALSE(std::filesystem::exists(cached_file(url)));
    FakeClock::advance(2000);
    EXPECT_TRUE(test::wait_for(url));
    EXPECT_EQ(m_server.hits("/c.bmp"), 1);
}

// The half of SecondProcessReadsTheDiskCache that runs in the child process.
TEST(RemoteImagesChild, ReadsTheDiskCache)
{
    const char* url = std::getenv("ZRV_TEST_IMAGE_URL");
    const char* folder = std::getenv("ZRV_TEST_IMAGE_CACHE");
    if (!url || !folder) GTEST_SKIP() << "run by SecondProcessReadsTheDiskCache";
    image_net::set_cache_folder_for_testing(std::filesystem::path(folder));
    SharedImage image = test::wait_for(url);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 5u);
}

TEST_F(RemoteImages, SecondProcessReadsTheDiskCache)
{
    m_server.route("/shared.bmp", { 200, bytes_text(test::solid_bmp(5, 1, 0x00FF00)) });
    const std::string url = m_server.url("/shared.bmp");
    ASSERT_TRUE(test::wait_for(url));
    ASSERT_EQ(m_server.hits("/shared.bmp"), 1);

    std::vector<std::string> env_texts;
    for (char** e = environ; *e; ++e)
        env_texts.emplace_back(*e);
    env_texts.push_back("ZRV_TEST_IMAGE_URL=" + url);
    env_texts.push_back("ZRV_TEST_IMAGE_CACHE=" + m_cache.string());
    env_texts.push_back("ZORV_IMG_LOG=1");
    std::vector<char*> env;
    for (auto& text : env_texts)
        env.push_back(text.data());
    env.push_back(nullptr);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=RemoteImagesChild.ReadsTheDiskCache";
    char* argv[] = { exe.data(), filter.data(), nullptr };
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(m_server.hits("/shared.bmp"), 1) << "the child found the file on disk";
}

TEST(ImageNetWorkers, RunningOutOfMemoryFailsThatPictureAlone)
{
    ImageEnvironment env;
    image_net::get_or_load(
        "local:oom.png", []() -> Result<image_net::Loaded> { throw std::bad_alloc(); });
    for (int i = 0; i < 4000 && image_net::has_pending(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(image_net::peek("local:oom.png").state, image_net::Peek::GivenUp);
    // The workers carry on.
    env.write("after.bmp", test::solid_bmp(1200, 400, 0x102030));
    EXPECT_FALSE(load::load_image("after.bmp")) << "large enough for the background";
    SharedImage image = test::wait_for("after.bmp");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1200u);
}

TEST(ImageNetCacheKey, HashAndExtension)
{
    struct Case {
        const char* url;
        const char* extension;
    };
    const Case cases[] = {
        { "https://a.example/p/a.PNG?x=1", "PNG" },
        { "https://a.example/p/a.webp#frag", "webp" },
        { "https://a.example/p.d/pic", "bin" },
        { "https://a.example/p/a.jpeg2", "bin" },
        { "https://a.example/p/a.j-g", "bin" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string key = image_net::cache_key(c.url);
        ASSERT_EQ(key.find('.'), 16u);
        EXPECT_EQ(key.substr(17), c.extension);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), 16u);
    }
    EXPECT_NE(image_net::cache_key("https://a/x.png"), image_net::cache_key("https://a/y.png"));
}

TEST(ImageNetArrivals, OverflowKeepsTheFirst256AndAMarker)
{
    (void)image_net::take_dirty();
    EXPECT_FALSE(image_net::take_arrived());
    for (int i = 0; i < 300; ++i)
        image_net::arrived(fmt::format("k{}", i));
    auto taken = image_net::take_arrived();
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->size(), 257u);
    EXPECT_EQ(taken->front(), "k0");
    EXPECT_EQ((*taken)[255], "k255");
    EXPECT_EQ(taken->back(), image_net::kOverflowMarker);
    EXPECT_FALSE(image_net::take_arrived());
}

} // namespace
} // namespace zrv::components
