// The compositor's own source texts, built into the engine so that the verdict cache's engine
// key changes whenever any of them does. The assembler includes each file's bytes; ccache sees
// the include directive and does not cache this object, so it never holds stale texts.

#include "engine/compositor/backend/verdict_cache.h"

#include <vector>

#define ZRV_EMBED(sym, file)                                                                       \
    asm(".pushsection .rodata\n"                                                                   \
        ".hidden " #sym "\n.global " #sym "\n" #sym ":\n"                                          \
        ".incbin \"" ZRV_COMPOSITOR_DIR "/" file "\"\n"                                            \
        ".hidden " #sym "_end\n.global " #sym "_end\n" #sym "_end:\n"                              \
        ".popsection\n");                                                                          \
    extern "C" const char sym[];                                                                   \
    extern "C" const char sym##_end[];

// In a fixed order: the CPU compositor, the layer canvases, the frame layers and backend
// types, the CPU transform layers, the transform compositing and its per-pixel kernel, then the
// pixel steps it calls.
ZRV_EMBED(zrv_compositor_src_0, "frame/cpu_compositor.cpp")
ZRV_EMBED(zrv_compositor_src_1, "frame/page_canvas.cpp")
ZRV_EMBED(zrv_compositor_src_2, "frame/frame_layers.h")
ZRV_EMBED(zrv_compositor_src_3, "backend/backend_types.h")
ZRV_EMBED(zrv_compositor_src_4, "frame/xform.cpp")
ZRV_EMBED(zrv_compositor_src_5, "frame/transform_blit.cpp")
ZRV_EMBED(zrv_compositor_src_6, "frame/transform_blit_avx2.cpp")
ZRV_EMBED(zrv_compositor_src_7, "frame/footprint.cpp")
ZRV_EMBED(zrv_compositor_src_8, "frame/present.cpp")
ZRV_EMBED(zrv_compositor_src_9, "frame/edge_back.cpp")

namespace zrv::backend::verdict {

uint64_t sources_hash()
{
    static const uint64_t s_hash = [] {
        const std::vector<std::string_view> texts {
            { zrv_compositor_src_0, size_t(zrv_compositor_src_0_end - zrv_compositor_src_0) },
            { zrv_compositor_src_1, size_t(zrv_compositor_src_1_end - zrv_compositor_src_1) },
            { zrv_compositor_src_2, size_t(zrv_compositor_src_2_end - zrv_compositor_src_2) },
            { zrv_compositor_src_3, size_t(zrv_compositor_src_3_end - zrv_compositor_src_3) },
            { zrv_compositor_src_4, size_t(zrv_compositor_src_4_end - zrv_compositor_src_4) },
            { zrv_compositor_src_5, size_t(zrv_compositor_src_5_end - zrv_compositor_src_5) },
            { zrv_compositor_src_6, size_t(zrv_compositor_src_6_end - zrv_compositor_src_6) },
            { zrv_compositor_src_7, size_t(zrv_compositor_src_7_end - zrv_compositor_src_7) },
            { zrv_compositor_src_8, size_t(zrv_compositor_src_8_end - zrv_compositor_src_8) },
            { zrv_compositor_src_9, size_t(zrv_compositor_src_9_end - zrv_compositor_src_9) },
        };
        return fold_hashes(texts);
    }();
    return s_hash;
}

} // namespace zrv::backend::verdict
