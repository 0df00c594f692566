#include "engine/game/webgl/args.h"

namespace zrv::game::webgl {

Result<bool> ops_texture(GlCtx&, uint32_t, const A&, Out)
{
    return false;
}

} // namespace zrv::game::webgl
