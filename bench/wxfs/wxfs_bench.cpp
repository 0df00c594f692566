// The mini program's file system beside its peers, one run: a 50 MB write and read with raw
// byte crossing against base64 crossing; unzip of a 2,000-file archive through the operation,
// the unzip tool and libzip in process (each into an empty folder); readCompressedFile of a
// Brotli file against the brotli tool; the quota's walk over 10,000 files against du;
// getVideoInfo of a sparse 4 GB file whose moov comes last against ffprobe. Inputs are made in a
// temporary folder (archives and Brotli data with the system's python3). Prints each side's best
// time and the ratios; run by hand: build/bench/wxfs/bench_wxfs [raw] [unzip] [brotli] [quota]
// [video]
#include "bench/support/side_by_side.h"
#include "engine/wxfs/codec.h"
#include "engine/wxfs/extra.h"
#include "engine/wxfs/ops.h"
#include "engine/wxfs/video_info.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace {

namespace fs = std::filesystem;
using namespace zrv;

bool tool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

void report(const char* what, double ours, double peer, const char* peer_name)
{
    std::printf("%-34s ours %9.2f ms   %-8s %9.2f ms   ratio %.2fx\n", what, ours * 1e3, peer_name,
        peer * 1e3, peer / ours);
}

void unzip_with_libzip(const fs::path& archive, const fs::path& target)
{
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!z) return;
    std::vector<char> buffer(1 << 16);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const std::string name = zip_get_name(z, zip_uint64_t(i), 0);
        const fs::path out = target / name;
        if (name.ends_with('/')) {
            fs::create_directories(out);
            continue;
        }
        fs::create_directories(out.parent_path());
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (zip_int64_t got; (got = zip_fread(f, buffer.data(), buffer.size())) > 0;)
            (void)!::write(fd, buffer.data(), size_t(got));
        ::close(fd);
        zip_fclose(f);
    }
    zip_close(z);
}

// Best time of `rounds` for each of two bodies in alternation, `reset` run untimed before
// each one.
std::pair<double, double> best_pair_reset(int rounds, const std::function<void()>& reset,
    const std::function<void()>& ours, const std::function<void()>& peer)
{
    double a = 1e30, b = 1e30;
    for (int i = 0; i < rounds; ++i) {
        reset();
        a = std::min(a, bench::seconds(ours));
        reset();
        b = std::min(b, bench::seconds(peer));
    }
    return { a, b };
}

} // namespace

int main(int argc, char** argv)
{
    // Sections named on the command line run alone: raw, unzip, brotli, quota, video.
    const auto wanted = [&](std::string_view section) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (section == argv[i]) return true;
        return false;
    };
    char name[] = "/tmp/zorv-bench-wxfs-XXXXXX";
    const fs::path dir = ::mkdtemp(name);
    fs::create_directories(dir / "pkg");
    const wxfs::ops::Context context { 1, wxfs::Roots { dir / "files", dir / "pkg" } };
    wxfs::extra::set_quota_for_testing(uint64_t(1) << 40);
    std::printf("nproc %u\n", std::thread::hardware_concurrency());

    // Raw against base64 crossing: the write and the read, with the base64 text made and read
    // back as the JSON path must.
    if (wanted("raw")) {
        std::vector<uint8_t> data(50u << 20);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 2654435761u >> 24);
        auto [raw, b64] = bench::best_pair(
            3,
            [&] {
                wxfs::extra::set_raw_in(data);
                (void)wxfs::ops::call(context, "writeFile",
                    R"({"filePath":"wxfile://usr/big","data":{"__raw":true}})");
                (void)wxfs::ops::call(
                    context, "readFile", R"({"filePath":"wxfile://usr/big","raw":true})");
                (void)wxfs::extra::take_raw_out();
            },
            [&] {
                const std::string args = R"({"filePath":"wxfile://usr/big","data":{"__b64":")"
                    + wxfs::codec::b64(data) + "\"}}";
                (void)wxfs::ops::call(context, "writeFile", args);
                const std::string answer
                    = wxfs::ops::call(context, "readFile", R"({"filePath":"wxfile://usr/big"})");
                const size_t at = answer.find("\"b64\":\"") + 7;
                (void)wxfs::codec::unb64(
                    std::string_view(answer).substr(at, answer.find('"', at) - at));
            });
        report("50 MB write+read, raw vs base64", raw, b64, "base64");
    }

    // Archives, Brotli data and 10,000 files for the quota walk.
    const std::string python
        = "/usr/bin/python3 -c \"import zipfile, brotli, os, sys\n"
          "d=sys.argv[1]\n"
          "z=zipfile.ZipFile(d+'/pkg/many.zip','w',zipfile.ZIP_DEFLATED)\n"
          "[z.writestr('f%02d/n%04d.txt' % (i % 40, i), ('line %d of a text file\\n' % i) * 200) "
          "for i in range(2000)]\n"
          "z.close()\n"
          "open(d+'/pkg/data.br','wb').write(brotli.compress(b''.join(b'record %08d some words "
          "here\\n' % i for i in range(600000))))\n"
          "\" ";
    run(python + dir.string());
    if (wanted("unzip")) {
        // Every side extracts into an empty folder each round (the last round's tree removed
        // untimed), so all create the same 2,000 files and the user area holds only this tree.
        const fs::path archive = dir / "pkg/many.zip";
        const auto reset = [&] {
            for (const char* folder : { "files/usr/u", "tool", "libzip" })
                fs::remove_all(dir / folder);
        };
        const auto ours = [&] {
            (void)wxfs::ops::call(
                context, "unzip", R"({"zipFilePath":"many.zip","targetPath":"wxfile://usr/u"})");
        };
        auto [ours1, unzip] = best_pair_reset(5, reset, ours,
            [&] { run("unzip -qq -o " + archive.string() + " -d " + (dir / "tool").string()); });
        report("unzip 2,000 files", ours1, unzip, "unzip");
        auto [ours2, libzip]
            = best_pair_reset(5, reset, ours, [&] { unzip_with_libzip(archive, dir / "libzip"); });
        report("unzip 2,000 files", ours2, libzip, "libzip");
    }
    if (wanted("brotli")) {
        const fs::path file = dir / "pkg/data.br";
        if (tool("brotli")) {
            auto [ours, peer] = bench::best_pair(
                5,
                [&] {
                    (void)wxfs::ops::call(context, "readCompressedFile",
                        R"({"filePath":"data.br","compressionAlgorithm":"br","raw":true})");
                    (void)wxfs::extra::take_raw_out();
                },
                [&] { run("brotli -d -c " + file.string() + " > /dev/null"); });
            report("Brotli decode 20 MB", ours, peer, "brotli");
        } else {
            std::printf("Brotli decode: no brotli tool (scripts/setup installs it)\n");
        }
    }
    if (wanted("quota")) {
        const fs::path usr = dir / "walk";
        for (int i = 0; i < 10000; ++i) {
            if (i % 100 == 0) fs::create_directories(usr / std::to_string(i / 100));
            std::ofstream(usr / std::to_string(i / 100) / std::to_string(i)) << i;
        }
        auto [ours, du] = bench::best_pair(
            5, [&] { (void)wxfs::extra::usr_bytes::walk(usr); },
            [&] { run("du -sb " + usr.string() + " > /dev/null"); });
        report("quota walk, 10,000 files", ours, du, "du");
    }
    if (wanted("video")) {
        // A sparse 4 GB movie whose moov follows the media data.
        const fs::path movie = dir / "pkg/sparse.mp4";
        run("/usr/bin/python3 " ZRV_SOURCE_DIR "/tests/fixtures/fs/make_fixtures.py sparse "
            + movie.string());
        if (tool("ffprobe") && fs::exists(movie)) {
            auto [ours, ffprobe] = bench::best_pair(
                5, [&] { (void)wxfs::video_info::info_json("sparse.mp4", context.roots); },
                [&] {
                    run("ffprobe -v quiet -print_format json -show_format -show_streams "
                        + movie.string() + " > /dev/null");
                });
            report("getVideoInfo, sparse 4 GB", ours, ffprobe, "ffprobe");
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
