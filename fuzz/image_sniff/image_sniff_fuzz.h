#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/wxfs/image.h"

namespace zrv::fuzz {

// One picture file, named as an icon and as a bitmap: the information answers a size or an
// error, and a small compression of it answers a temporary file or an error. Shared by the
// libFuzzer target and the corpus replay test.
inline bool image_sniff_input_holds(const std::uint8_t* data, std::size_t size)
{
    struct Folder {
        std::filesystem::path dir;
        Folder()
        {
            char name[] = "/tmp/zorv-fuzz-image-XXXXXX";
            dir = ::mkdtemp(name);
            std::filesystem::create_directories(dir / "pkg");
        }
    };
    static Folder folder;
    const wxfs::Roots roots { folder.dir / "files", folder.dir / "pkg" };
    for (const char* name : { "x.ico", "x.bmp" }) {
        std::ofstream(folder.dir / "pkg" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
        auto info = nlohmann::json::parse(wxfs::image::info(name, roots), nullptr, false);
        if (!info.is_object()
            || !(info.contains("err") || (info.contains("width") && info.contains("height"))))
            return false;
        auto made
            = nlohmann::json::parse(wxfs::image::compress(name, 50, 8, 0, roots), nullptr, false);
        if (!made.is_object() || !(made.contains("err") || made.contains("tempFilePath")))
            return false;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder.dir / "files/tmp", ec);
    return true;
}

} // namespace zrv::fuzz
