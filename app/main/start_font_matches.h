#pragma once

#include <string>

namespace zrv::app {

// fontconfig's answers for the font faces the first screen draws with, worked out on a font
// thread while Qt lists the fonts, so the UI thread does not work them out again as it builds
// the screen.
//
// Each of Qt's font engines asks fontconfig for its face's rendering settings (hinting,
// antialiasing, subpixel order) through the configuration's substitutions and one full match
// over every installed font, and each family's fallbacks through a sorted list of every
// font; on the first screen those were the largest piece of the UI thread's text work. Until
// `finish`, the program's FcConfigSubstitute, FcFontMatch and FcFontSort (below) answer such
// a request from a prepared answer whose pattern equals it exactly (every value and binding,
// under the same configuration and application fonts), and otherwise ask fontconfig. Which
// requests to prepare is learnt from the start before: the UI thread's requests until the
// first frame are kept in a small file and prepared at the next start. A request the file did
// not foresee, or a file that is missing or stale, only costs the work the UI thread would
// have done anyway.
class StartFontMatches {
public:
    // Where the requests are kept between starts (empty: not kept); the calling thread's
    // requests are the ones noted. UI thread, before `prepare` can run.
    static void set_store(std::string path);
    // Reads the previous start's requests and works out their answers. A font thread, once
    // fontconfig has loaded its configuration.
    static void prepare();
    // Once the first frame is up: answers nobody asked for are dropped, this start's
    // requests are kept for the next one when they differ, and every later match goes to
    // fontconfig. Later calls do nothing. UI thread.
    static void finish();
    // How many substitutions, matches and sorts were answered from prepared ones.
    static int answered();
};

} // namespace zrv::app
