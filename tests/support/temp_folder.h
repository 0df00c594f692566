#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zrv::test_support {

// A fresh, empty folder under the system's temporary folder, removed with its contents when the
// value goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "zrv-temp")
    {
        static int s_serial = 0;
        m_path = std::filesystem::temp_directory_path()
            / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++));
        std::filesystem::create_directories(m_path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    // The path of `name` inside the folder (nothing is made).
    [[nodiscard]] std::string file(const std::string& name) const
    {
        return (m_path / name).string();
    }

private:
    std::filesystem::path m_path;
};

} // namespace zrv::test_support
