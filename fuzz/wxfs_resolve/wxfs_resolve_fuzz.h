#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/wxfs/confine.h"
#include "engine/wxfs/resolve.h"

namespace zrv::fuzz {

// A sandbox made once per process: a file root with its areas, a package, and links planted in
// both that point outside and across areas.
struct ResolveSandbox {
    std::filesystem::path dir;
    wxfs::Roots roots;
    ResolveSandbox()
    {
        char name[] = "/tmp/zorv-fuzz-resolve-XXXXXX";
        dir = ::mkdtemp(name);
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const char* folder :
            { "files/usr/sub", "files/tmp", "files/store", "pkg/data", "outside" })
            fs::create_directories(dir / folder, ec);
        fs::create_symlink(dir / "outside", dir / "files/usr/out_abs", ec);
        fs::create_symlink("../../outside", dir / "files/usr/out_rel", ec);
        fs::create_symlink("../tmp", dir / "files/usr/to_tmp", ec);
        fs::create_symlink(dir / "outside", dir / "pkg/out_abs", ec);
        fs::create_symlink("..", dir / "pkg/up", ec);
        roots = wxfs::Roots { dir / "files", dir / "pkg" };
    }
};

inline bool real_inside(int fd, const std::filesystem::path& folder)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    if (n < 0) return true;
    const std::string real(buf, std::size_t(n));
    const std::string base = std::filesystem::canonical(folder).string();
    return real == base || real.starts_with(base + "/");
}

// One path text: what resolves lies under its confining folder (the user area when writable),
// and what opens is really inside it, links followed. Shared by the libFuzzer target and the
// corpus replay test.
inline bool wxfs_resolve_input_holds(const std::uint8_t* data, std::size_t size)
{
    static ResolveSandbox sandbox;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto r = wxfs::resolve(text, sandbox.roots);
    if (!r) return true;
    const std::string base = r->base.lexically_normal().string();
    if (r->host.lexically_normal().string().rfind(base, 0) != 0) return false;
    if (r->writable && r->base != sandbox.roots.files / "usr") return false;
    wxfs::confine::Fd fd = wxfs::confine::open(*r, O_PATH);
    return !fd || real_inside(fd.get(), r->base);
}

} // namespace zrv::fuzz
