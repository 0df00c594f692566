#pragma once

namespace zrv::text::faces {

// Makes `@font-face` rules of parsed style sheets load through faces::load for the engine
// current on the parsing thread; loads recorded before installation are started then.
void install_wxss_font_loads();

} // namespace zrv::text::faces
