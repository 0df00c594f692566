#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zrv::test_support {

// A package written into a fresh folder from (path, text) pairs, with an empty data folder
// beside it; both removed with the value.
class TempPackage {
public:
    explicit TempPackage(const std::map<std::string, std::string>& files, std::string name = "pkg")
    {
        static int s_serial = 0;
        m_base = std::filesystem::temp_directory_path()
            / ("zrv-package-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++));
        m_root = m_base / name;
        std::filesystem::create_directories(m_root);
        for (const auto& [path, text] : files) {
            std::filesystem::create_directories((m_root / path).parent_path());
            std::ofstream(m_root / path, std::ios::binary) << text;
        }
        std::filesystem::create_directories(m_base / "data");
    }
    TempPackage(const TempPackage&) = delete;
    TempPackage& operator=(const TempPackage&) = delete;
    ~TempPackage()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_base, ec);
    }
    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }
    [[nodiscard]] std::filesystem::path data() const { return m_base / "data"; }

private:
    std::filesystem::path m_base;
    std::filesystem::path m_root;
};

} // namespace zrv::test_support
