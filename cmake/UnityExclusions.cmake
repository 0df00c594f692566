# Files compiled on their own in a unity build (ZORV_UNITY), relative to the top folder.
# A file goes here when it cannot share a translation unit with the other files of its target
# and renaming what collides is not a small local change; each entry says with what.
set(ZRV_UNITY_EXCLUDED
    # Engine modules.
    engine/canvas/codec/ico.cpp # u16, u32, kInfoHeader as in bmp.cpp
    engine/canvas/codec/webp.cpp # embedded_profile as in png.cpp
    engine/game/canvas/route.cpp # unbounded as in gpu2d.cpp
    engine/js/bridge_services.cpp # s_lock as in app_scope.cpp
    engine/net/http_service.cpp # kBodyLimit, on_header, on_write as in fetch.cpp
    engine/renderer/components/inline_flow.cpp # event_attr:: means another namespace after other files
    engine/runtime/page_hooks.cpp # literal as in app_clock.cpp
    engine/text/emoji/colr.cpp # kMissCost as in cbdt.cpp
    engine/ui/scroll_controller.cpp # round_half_away as in interaction_manager.cpp
    engine/wxfs/image.cpp # codec:: means another namespace after other files
    # The IDE and the plugin.
    plugin/game_host.cpp # post_main and the other posting helpers of engine_host.cpp
    app/core/project/versions.cpp # entry as in shares.cpp
    app/core/project/project_services.cpp # s_instance as in project_pool.cpp
    app/core/project/project_thumbs.cpp # s_instance as in project_pool.cpp
    app/ui/extensions/ext_looks.cpp # the colour constants of ext_detail.cpp
    app/ui/extensions/ext_mcp_section.cpp # the colour constants of ext_detail.cpp
    # Test support and tests.
    tests/support/cloud_fake/cloud_fake.cpp # utf8 as in ai_service.cpp
    tests/support/cloud_fake/ext_market.cpp # text_of as in ai_service.cpp
    tests/support/cloud_fake/fake_market.cpp # utf8 as in ai_service.cpp
    tests/support/cloud_fake/project_store.cpp # utf8, text_of as in ai_service.cpp
    tests/app/core/net/cookie_fuzz_replay_test.cpp # fuzz::run_input as in cloud_reply_fuzz_replay_test.cpp
    tests/app/ui/theme_test.cpp # testing:: is ambiguous after another file's using namespace zrv
    tests/engine/compositor/frame/present_test.cpp # kMarker as in cpu_compositor_test.cpp
    tests/engine/layout/layout_tree_test.cpp # testing:: is ambiguous after another file's using namespace
    tests/engine/parser/template/template_fuzz_replay_test.cpp # testing:: as above
    tests/engine/parser/template/using_components_test.cpp # testing:: as above
    tests/engine/parser/wxss/variables_test.cpp # sheet_of as in cascade_test.cpp
    tests/engine/renderer/component_goldens/word_break_test.cpp # KnownDifference as in line_counts_test.cpp
    tests/engine/renderer/components/form_controls_test.cpp # Built as in canvas_component_test.cpp
    tests/engine/renderer/components/image/image_component_test.cpp # Built as above
    tests/engine/renderer/components/picker_view_style_test.cpp # test:: is ambiguous after another file's using namespace
    tests/engine/runtime/wxs_host_test.cpp # ready_app as in mini_app_test.cpp
    tests/engine/text/emoji/colr_v1_test.cpp # kFont as in colr_test.cpp
    tests/engine/text/emoji/sbix_test.cpp # kFont as in colr_test.cpp
    tests/engine/wxfs/media_test.cpp # codec:: means another namespace after other files
)
