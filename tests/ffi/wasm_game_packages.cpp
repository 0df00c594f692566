// Lays out the WebAssembly and worker fixture games for their zrv_game_run scripts: each game's
// folder with the modules wat2wasm built (the maze game's scorer among them), what the cases
// need beside them (a brotli-compressed module, broken and oversized files, links leading out
// of the package and one staying in) and the scripts, whose relative game folders then name
// these copies.
//
//   wasm_game_packages <fixture games folder> <built modules folder> <out folder> <script>...

#include <brotli/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

bool brotli(std::string_view bytes, std::string& out)
{
    out.assign(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    size_t size = out.size();
    if (!BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
            reinterpret_cast<const uint8_t*>(bytes.data()), &size,
            reinterpret_cast<uint8_t*>(out.data())))
        return false;
    out.resize(size);
    return true;
}

bool lay_out(const fs::path& games, const fs::path& built, const fs::path& out)
{
    fs::remove_all(out);
    fs::create_directories(out / "outside");
    const fs::path wasm = out / "wasm";
    const fs::path worker = out / "worker";
    fs::copy(games / "wasm", wasm, fs::copy_options::recursive);
    fs::copy(games / "worker", worker, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.path().extension() == ".wasm")
            fs::copy_file(entry.path(), wasm / entry.path().filename());

    // The WebAssembly game: module files by every kind of path.
    const std::string core = read_all(wasm / "core.wasm");
    std::string packed;
    if (core.empty() || !brotli(core, packed)) return false;
    write(wasm / "core.wasm.br", packed);
    write(wasm / "bad.wasm.br", "this is no brotli stream");
    write(wasm / "text.wasm", "not a module");
    write(out / "outside" / "core.wasm", core);
    fs::create_directory_symlink(out / "outside", wasm / "a");
    fs::create_symlink(out / "outside" / "core.wasm", wasm / "out.wasm");
    fs::create_symlink("core.wasm", wasm / "in.wasm");
    fs::create_directory(wasm / "dir.wasm");
    {
        // Exactly the size limit once decompressed, and one byte more.
        std::string zeros(268435456, '\0');
        if (!brotli(zeros, packed)) return false;
        write(wasm / "exact.wasm.br", packed);
        zeros.push_back('\0');
        if (!brotli(zeros, packed)) return false;
        write(wasm / "over.wasm.br", packed);
    }
    std::ofstream(wasm / "huge.wasm").close();
    fs::resize_file(wasm / "huge.wasm", 268435457);

    // The worker game: the core module for the worker's own WebAssembly, and a link from the
    // workers folder to a script outside the package.
    fs::copy_file(wasm / "core.wasm", worker / "core.wasm");
    write(out / "outside" / "outside.js", "worker.postMessage('escaped');");
    fs::create_symlink(out / "outside" / "outside.js", worker / "workers" / "link.js");

    // The maze game: its scorer module where the game asks for it.
    const fs::path maze = out / "maze";
    fs::copy(games / "maze", maze, fs::copy_options::recursive);
    fs::create_directories(maze / "wasm");
    fs::copy_file(built / "maze_score.wasm", maze / "wasm" / "score.wasm");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
            "usage: %s <fixture games folder> <built modules folder> <out folder> <script>...\n",
            argv[0]);
        return 2;
    }
    const fs::path out = argv[3];
    try {
        if (!lay_out(argv[1], argv[2], out)) {
            std::fprintf(stderr, "wasm_game_packages: a module could not be read or packed\n");
            return 1;
        }
        for (int i = 4; i < argc; ++i)
            fs::copy_file(
                argv[i], out / fs::path(argv[i]).filename(), fs::copy_options::overwrite_existing);
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "wasm_game_packages: %s\n", e.what());
        return 1;
    }
    return 0;
}
