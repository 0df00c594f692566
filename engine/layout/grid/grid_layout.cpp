#include "engine/layout/compute/layout_pass.h"

namespace zrv::layout::detail {

LayoutOutput compute_grid(LayoutPass& pass, std::uint32_t node, const LayoutInput& in)
{
    (void)pass;
    (void)node;
    (void)in;
    return {};
}

} // namespace zrv::layout::detail
