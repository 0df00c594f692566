/*
 * Reports a failed check on stderr, flushing before the abort, and never returns to the caller.
 */
#include "engine/base/assert.h"

#include <cstdio>
#include <cstdlib>

namespace zrv::detail {

void assertion_failed(const char* expr, const char* file, int line)
{
    std::fprintf(stderr, "[zorvane] 断言失败: %s (%s:%d)\n", expr, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace zrv::detail
