// webaudio_render <fixture.json> <out.f32> [answers.txt]: renders a WebAudio fixture offline
// at 48000 Hz stereo through the game audio object and writes the samples as raw floats.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "tests/support/webaudio_render/webaudio_render.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: webaudio_render fixture.json out.f32 [answers.txt]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process id in the name keeps runs going on at the same time out of each other's scratch
    // folder.
    const std::filesystem::path scratch = std::filesystem::temp_directory_path()
        / ("webaudio_render." + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    auto r = zrv::test::webaudio::render(text, scratch.string());
    // Removed before the result is checked, so a render that returns an error leaves no folder
    // behind either.
    std::filesystem::remove_all(scratch);
    if (!r) {
        std::fprintf(stderr, "webaudio_render: %s\n", r.error().message.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    // Four bytes per float, in the machine's byte order and with no header: one second of 48000 Hz
    // stereo is 96000 samples, or 384000 bytes.
    out.write(reinterpret_cast<const char*>(r.value().samples.data()),
        std::streamsize(r.value().samples.size() * 4));
    if (argc > 3) {
        std::ofstream ans(argv[3]);
        for (const std::string& line : r.value().answers)
            ans << line << "\n";
    }
    return 0;
}
