// box_gallery <gallery.json> <out.png>: paints a box gallery with the engine.
#include "tests/support/box_gallery/box_gallery.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Exits with 2 on a wrong argument count and with 1 when rendering or saving fails, after printing
// the reason to standard error.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: box_gallery <gallery.json> <out.png>\n");
        return 2;
    }
    // Binary mode hands render the file's bytes without any line ending conversion.
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto canvas = zrv::box_gallery::render(text.str());
    if (!canvas) {
        std::fprintf(stderr, "%s\n", canvas.error().message.c_str());
        return 1;
    }
    if (auto saved = canvas.value().save_png(argv[2]); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().message.c_str());
        return 1;
    }
    return 0;
}
