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
    # The updater's package digest (OpenSSL's libcrypto), used only by the download in the
    # network module: batched with the updater, it would map libcrypto at every launch.
    app/core/app/update_digest.cpp
    # The extensions page in the executable draws Markdown: its passes alone, not the agent and
    # the terminals (libvterm) a batch would bring along.
    app/core/agent/markdown_blocks.cpp
    app/ui/home/home_tiles.cpp # kGap as in home_page.cpp (another value)
    # Test support and tests.
    # SpiderMonkey's headers name members `slots`, which Qt's keyword macro from the batch's
    # other files turns into nothing.
    tests/app/ui/workbench/preview/js_sandbox.cpp
    tests/ffi/scroll_swiper_test.cpp # App, TempDir, kFixtures, launched, frame, EnvVar as in app_api_test.cpp
    tests/engine/renderer/wxml_renderer/page_pass_test.cpp # RecordingPainter, Rect as in other files
)

# Targets compiled file by file even in a unity build (none at present).
set(ZRV_UNITY_EXCLUDED_TARGETS)
