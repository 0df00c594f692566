#include "engine/base/log.h"
#include "zorvane/zorvane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct AppGone {
    void operator()(ZrvApp* app) const { zrv_app_destroy(app); }
};
using OwnedApp = std::unique_ptr<ZrvApp, AppGone>;

// Sends one file descriptor into a file until taken back, then gives what was written.
class Captured {
public:
    Captured(int fd, fs::path file)
        : m_fd(fd)
        , m_file(std::move(file))
    {
        std::fflush(nullptr);
        m_saved = ::dup(fd);
        const int to = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(to, 0);
        EXPECT_GE(::dup2(to, fd), 0);
        ::close(to);
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    ~Captured() { (void)take(); }
    std::string take()
    {
        if (m_saved >= 0) {
            std::fflush(nullptr);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
        }
        std::ifstream in(m_file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    int m_fd;
    int m_saved { -1 };
    fs::path m_file;
};

void run_app(const char* fixture, const fs::path& data, uint64_t until_ms)
{
    const fs::path package = fs::path(ZRV_FIXTURES_DIR) / "apps" / fixture;
    OwnedApp app(zrv_app_create(package.c_str(), data.c_str(), 375, 667, 2.0f));
    ASSERT_TRUE(app);
    ASSERT_EQ(zrv_app_launch(app.get(), nullptr), 1) << zrv_app_last_error(app.get());
    for (uint64_t ms = 1000; ms <= until_ms; ms += 16) {
        zrv_app_pump_ex(app.get(), ms);
        while (zrv_app_poll_event(app.get())) { }
    }
}

// The host owns standard output: a video that loads and plays, videos that fail, a sound
// output that cannot open and a traced canvas draw all report on standard error alone, even
// with progress chatter on.
TEST(QuietOutput, VideosSoundAndCanvasTracesStayOffStandardOutput)
{
    char pattern[] = "/tmp/zrv_quiet_XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    ::setenv("ZORV_VIDEO_SYNC", "1", 1);
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ::setenv("ZORV_CANVAS_LOG", "1", 1);
    zrv::log::set_verbose(true);
    std::string out, err;
    {
        Captured stderr_file(2, dir / "err.txt");
        Captured stdout_file(1, dir / "out.txt");
        fs::create_directories(dir / "video");
        fs::create_directories(dir / "canvas");
        run_app("video_play", dir / "video", 1400);
        run_app("canvas_page", dir / "canvas", 1048);
        out = stdout_file.take();
        err = stderr_file.take();
    }
    zrv::log::set_verbose(false);
    fs::remove_all(dir);
    EXPECT_EQ(out, "");
    // What was said went to standard error instead.
    for (const char* said : { "Loading video", "Video loaded", "Failed to load video",
             "Audio output error", "execute_canvas_draw" })
        EXPECT_NE(err.find(said), std::string::npos) << said << " missing from\n" << err;
}

} // namespace
