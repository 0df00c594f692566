# Files compiled on their own in a unity build (ZORV_UNITY), relative to the top folder.
# A file goes here when it cannot share a translation unit with the other files of its target
# and renaming what collides is not a small local change; each entry says with what.
set(ZRV_UNITY_EXCLUDED
    # Engine modules.
    engine/canvas/codec/ico.cpp # u16, u32, kInfoHeader as in bmp.cpp
    engine/canvas/codec/png.cpp # Decoded as in jpeg.cpp
    engine/canvas/codec/webp.cpp # embedded_profile as in png.cpp
    engine/ffi/game_api.cpp # non_negative as in canvas_api.cpp
    engine/game/canvas/route.cpp # unbounded as in gpu2d.cpp
    engine/host/frame/memory_report.cpp # kMiB as in kept_canvases.cpp
    engine/host/input/tap.cpp # js_number as in form.cpp
    engine/js/bridge_services.cpp # s_lock as in app_scope.cpp
    engine/net/http_service.cpp # kBodyLimit, on_header, on_write as in fetch.cpp
    engine/renderer/components/inline_flow.cpp # event_attr:: means another namespace after other files
    engine/renderer/wxml_renderer/paint/page_pass.cpp # kCullMargin as in draw.cpp
    engine/renderer/wxml_renderer/paint/sticky.cpp # attr_true as in interactive.cpp
    engine/runtime/page_hooks.cpp # literal as in app_clock.cpp
    engine/text/emoji/colr.cpp # kMissCost as in cbdt.cpp
    engine/text/emoji/sbix.cpp # kMissCost as in cbdt.cpp
    engine/ui/scroll_controller.cpp # round_half_away as in interaction_manager.cpp
    engine/wxfs/image.cpp # codec:: means another namespace after other files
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
    tests/engine/host/core/native_views_fuzz_replay_test.cpp # fuzz::url_holds as in engine_fuzz_replay_test.cpp
    tests/engine/layout/layout_tree_test.cpp # testing:: is ambiguous after another file's using namespace
    tests/engine/parser/template/template_fuzz_replay_test.cpp # testing:: as above
    tests/engine/parser/template/using_components_test.cpp # testing:: as above
    tests/engine/parser/wxss/variables_test.cpp # sheet_of as in cascade_test.cpp
    tests/engine/renderer/component_goldens/word_break_test.cpp # KnownDifference as in line_counts_test.cpp
    tests/engine/renderer/components/form_controls_test.cpp # Built as in canvas_component_test.cpp
    tests/engine/renderer/components/image/image_component_test.cpp # Built as above
    tests/engine/renderer/components/picker_view_style_test.cpp # test:: is ambiguous after another file's using namespace
    tests/engine/renderer/components/registry_test.cpp # element as in another file
    tests/engine/renderer/wxml_renderer/page_fixtures_test.cpp # kPages as in chromium_compare_test.cpp
    tests/engine/renderer/wxml_renderer/page_pass_test.cpp # RecordingPainter as in another file
    tests/engine/renderer/wxml_renderer/paint/paint_layers_test.cpp # kBlue as in offscreen_caches_test.cpp
    tests/engine/renderer/wxml_renderer/paint/paint_walk_test.cpp # kBlue, kWhite as above
    tests/engine/runtime/wxs_host_test.cpp # ready_app as in mini_app_test.cpp
    tests/engine/text/emoji/colr_v1_test.cpp # kFont as in colr_test.cpp
    tests/engine/text/emoji/sbix_test.cpp # kFont as in colr_test.cpp
    tests/engine/wxfs/media_test.cpp # codec:: means another namespace after other files
)

# Targets compiled file by file even in a unity build.
set(ZRV_UNITY_EXCLUDED_TARGETS
    host_frame_test # Package, env_with, Tick, make
)
