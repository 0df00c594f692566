#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "engine/base/result.h"
#include "engine/json/json.h"

namespace zrv::game::web {

struct TouchPoint {
    float x { 0 };
    float y { 0 };
    uint32_t id { 0 };
};

// A headless Chromium in a fresh private profile, driven over the DevTools protocol on a pair
// of pipes (descriptors 3 and 4 of the browser, no port any other process could reach): it
// emulates a touch phone screen, opens pages, evaluates scripts, sends touches and takes
// screenshots. Dropping it ends the browser and every process it started, and removes the
// profile. One thread at a time; each call blocks until the browser answers.
class HeadlessBrowser {
public:
    // ZORV_CHROME, else `chromium` on the PATH; none when neither is found.
    [[nodiscard]] static std::optional<std::filesystem::path> browser_path();
    static Result<std::unique_ptr<HeadlessBrowser>> launch(
        uint32_t width, uint32_t height, float scale);
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // The "result" member of the answer, or the error "<method>: <error JSON>".
    Result<JsonValue> send(std::string_view method, JsonValue params);
    Result<void> navigate(std::string_view url);
    // The value of the expression (promises settled), or "页面里抛错：<description>".
    Result<JsonValue> eval(std::string_view expression);
    Result<void> touch(std::string_view type, const std::vector<TouchPoint>& points);
    Result<void> tap(float x, float y);
    Result<std::vector<uint8_t>> screenshot();

    [[nodiscard]] pid_t wrapper_pid() const { return m_pid; }
    [[nodiscard]] const std::filesystem::path& profile() const { return m_profile; }

    // The browser's command line after the executable (tests look at the flags).
    [[nodiscard]] static std::vector<std::string> flags(
        const std::filesystem::path& profile, uint32_t width, uint32_t height);

private:
    HeadlessBrowser() = default;
    Result<JsonValue> request(
        std::string_view method, JsonValue params, bool in_session, int timeout_ms);
    void stop();

    std::filesystem::path m_profile;
    pid_t m_pid { -1 };
    int m_stdin { -1 };
    int m_commands { -1 };
    int m_answers { -1 };
    uint64_t m_next_id { 0 };
    std::string m_session;
    std::string m_buffer;
};

} // namespace zrv::game::web
