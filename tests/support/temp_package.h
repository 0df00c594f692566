#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/temp_folder.h"

namespace zrv::test_support {

// A package written into a fresh folder from (path, text) pairs, with an empty data folder
// beside it; both removed with the value.
class TempPackage {
public:
    explicit TempPackage(const std::map<std::string, std::string>& files, std::string name = "pkg")
        : m_base("zrv-package")
        , m_root(m_base.path() / name)
    {
        std::filesystem::create_directories(m_root);
        for (const auto& [path, text] : files) {
            std::filesystem::create_directories((m_root / path).parent_path());
            std::ofstream(m_root / path, std::ios::binary) << text;
        }
        std::filesystem::create_directories(data());
    }
    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }
    [[nodiscard]] std::filesystem::path data() const { return m_base.path() / "data"; }

private:
    TempFolder m_base;
    std::filesystem::path m_root;
};

} // namespace zrv::test_support
