#pragma once

// The benchmarks reach the DevTools peer the tests use under their own namespace.
#include "tests/support/devtools_peer.h"

namespace zrv::bench {
using devtools::DevToolsPeer;
using devtools::have_chromium;
using devtools::json;
} // namespace zrv::bench
