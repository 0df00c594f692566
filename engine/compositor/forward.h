/*
 * Declares the blit thread count alone, without the pool's interface.
 */
#pragma once

#include <cstddef>

namespace zrv::compose {
[[nodiscard]] size_t blit_thread_count();
}
