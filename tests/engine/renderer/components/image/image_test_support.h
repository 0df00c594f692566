#pragma once

#include "engine/package/assets.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/components/image_clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zrv::components::test {

// A clock the tests move by hand.
struct FakeClock {
    static inline std::atomic<int64_t> ms { 1'000'000 };
    static image_clock::TimePoint now()
    {
        return image_clock::TimePoint(std::chrono::milliseconds(ms.load()));
    }
    static void advance(int64_t by) { ms += by; }
};

// A fresh package root with the fake clock and empty picture state; undone on destruction.
class ImageEnvironment {
public:
    ImageEnvironment()
    {
        m_root = std::filesystem::temp_directory_path()
            / ("zrv-image-test-" + std::to_string(::getpid()) + "-" + std::to_string(s_count++));
        std::filesystem::create_directories(m_root);
        package::assets::set_app_root(m_root);
        image_clock::set_for_testing(&FakeClock::now);
        image::reset_image_state();
    }
    ~ImageEnvironment()
    {
        image::reset_image_state();
        image_clock::set_for_testing(nullptr);
        package::assets::set_app_root({});
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }

    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(m_root / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    static inline int s_count = 0;
    std::filesystem::path m_root;
};

// A 24-bit bottom-up BMP of one colour per pixel from `colour(x, y)` (RGB).
template <typename F> std::vector<uint8_t> bmp(uint32_t width, uint32_t height, F colour)
{
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    const uint32_t size = 54 + stride * height;
    std::vector<uint8_t> b(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    b[26] = 1, b[28] = 24;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t rgb = colour(x, height - 1 - y);
            uint8_t* p = b.data() + 54 + size_t(y) * stride + x * 3;
            p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
        }
    }
    return b;
}

inline std::vector<uint8_t> solid_bmp(uint32_t width, uint32_t height, uint32_t rgb)
{
    return bmp(width, height, [rgb](uint32_t, uint32_t) { return rgb; });
}

// Waits (in real time) until the picture arrives from a background worker.
inline SharedImage wait_for(std::string_view source, int max_ms = 10'000)
{
    for (int waited = 0; waited < max_ms; waited += 5) {
        if (auto image = load::load_image(source)) return image;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

} // namespace zrv::components::test
