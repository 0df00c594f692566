# Files compiled on their own in a unity build (ZORV_UNITY), relative to the top folder.
# A file goes here when it cannot share a translation unit with the other files of its target
# and renaming what collides is not a small local change; each entry says with what.
set(ZRV_UNITY_EXCLUDED
    # Engine modules.
    # The IDE and the plugin.
    # The IDE executable defines these files' functions itself, loading their modules on first
    # use: each stays an archive member of its own, which the executable never pulls in.
    app/core/app/update_download.cpp # fetch_update (runner/net_loader.cpp)
    app/core/net/api_transport_default.cpp # make_api_transport (runner/net_loader.cpp)
    app/ui/workbench/workbench_entry.cpp # make_page (runner/workbench_loader.cpp)
    # Qt Network's users in libraries the IDE executable links: batched with code it links,
    # they would map Qt Network at launch instead of with the network module.
    app/core/net/network_transport.cpp
    app/core/net/tls_warm_up.cpp
    # The extensions page in the executable draws Markdown: its passes alone, not the agent and
    # the terminals (libvterm) a batch would bring along.
    app/core/agent/markdown_blocks.cpp
    app/ui/home/home_tiles.cpp # kGap as in home_page.cpp (another value)
    # Test support and tests.
    # SpiderMonkey's headers name members `slots`, which Qt's keyword macro from the batch's
    # other files turns into nothing.
    tests/app/ui/workbench/preview/js_sandbox.cpp
    tests/ffi/scroll_swiper_test.cpp # App, TempDir, kFixtures as in app_api_test.cpp
    tests/engine/compositor/frame/present_test.cpp # kMarker as in cpu_compositor_test.cpp
    tests/engine/game/engine/game_engine_test.cpp # eval as in game_canvas_test.cpp
    tests/engine/game/engine/webaudio_game_test.cpp # kFrameUs, Game as in sound_game_test.cpp
    tests/engine/renderer/wxml_renderer/page_fixtures_test.cpp # kPages as in chromium_compare_test.cpp
    tests/engine/renderer/wxml_renderer/page_pass_test.cpp # RecordingPainter as in another file
    tests/engine/renderer/wxml_renderer/paint/paint_layers_test.cpp # kBlue as in offscreen_caches_test.cpp
    tests/engine/renderer/wxml_renderer/paint/paint_walk_test.cpp # kBlue, kWhite as above
)

# Targets compiled file by file even in a unity build.
set(ZRV_UNITY_EXCLUDED_TARGETS
    host_frame_test # Package, env_with, Tick, make
)
