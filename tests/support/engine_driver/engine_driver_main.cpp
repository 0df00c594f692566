// Runs one engine fixture and prints, or checks against, its golden text.
//
//   engine_driver <fixture>                    prints the run
//   engine_driver --check <fixture> <golden>   compares the run with the golden file
//   engine_driver --update <fixture> <golden>  writes the golden file

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tests/support/engine_driver/engine_driver.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 2 || ((mode == "--check" || mode == "--update") && argc < 4)) {
        std::fprintf(stderr, "usage: engine_driver [--check|--update] <fixture> [golden]\n");
        return 2;
    }
    const bool check = mode == "--check";
    const bool update = mode == "--update";
    const fs::path fixture = fs::absolute(check || update ? argv[2] : argv[1]);
    // Each run writes its data (storage, debug marker) into a fresh folder of its own.
    fs::path data = fs::temp_directory_path() / ("zrv-engine-driver-" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    const auto outcome = zrv::engine_driver::run(fixture, data);
    fs::remove_all(data);
    if (!check && !update) {
        std::cout << outcome.text;
        return outcome.stacks_differed ? 1 : 0;
    }
    const fs::path golden = argv[3];
    if (update) {
        std::ofstream(golden, std::ios::binary) << outcome.text;
        return 0;
    }
    std::ifstream in(golden, std::ios::binary);
    std::ostringstream want;
    want << in.rdbuf();
    if (want.str() != outcome.text) {
        std::cerr << "golden differs: " << golden << "\n--- got ---\n" << outcome.text;
        return 1;
    }
    if (outcome.stacks_differed) {
        std::cerr << "the engine's and the script's page stacks differ after a tick\n";
        return 1;
    }
    return 0;
}
