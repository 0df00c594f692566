// page_dump <folder> [--width W] [--height H] [--scale S] [--profile skyline|webview] [--styles]
// Writes the laid-out render tree of a fixture page as JSON to standard output. On bad
// input it writes one message naming the file and line to standard error, nothing to
// standard output, and exits with status 1.

#include "tests/support/page_dump/page_dump.h"

#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/text/text_renderer.h"

#include <cstdio>
#include <string_view>
#include <unistd.h>

int main(int argc, char** argv)
{
    zrv::page_dump::Options options;
    bool have_folder = false;
    bool html = false;
    auto number = [&](int& i, float& out) {
        if (i + 1 >= argc) return false;
        auto v = zrv::components::css_text::number(argv[++i]);
        if (!v || !(*v > 0)) return false;
        out = *v;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool ok = true;
        if (arg == "--width")
            ok = number(i, options.width);
        else if (arg == "--height")
            ok = number(i, options.height);
        else if (arg == "--scale")
            ok = number(i, options.scale);
        else if (arg == "--profile" && i + 1 < argc)
            options.profile = argv[++i];
        else if (arg == "--styles")
            options.styles = true;
        else if (arg == "--html")
            html = true;
        else if (!arg.starts_with("--") && !have_folder) {
            options.folder = std::string(arg);
            have_folder = true;
        } else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "page_dump: 参数有误：%s\n", argv[i]);
            return 2;
        }
    }
    if (!have_folder) {
        std::fprintf(stderr,
            "用法：page_dump <目录> [--width W] [--height H] [--scale S] [--profile "
            "skyline|webview] [--styles] [--html]\n");
        return 2;
    }
    // The font loader announces its main font on standard output; that line must not
    // land in the dump.
    {
        std::fflush(stdout);
        const int saved = dup(1);
        dup2(2, 1);
        (void)zrv::text::shared_fonts();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    if (html) {
        auto page = zrv::page_dump::load_page(options.folder);
        if (page.is_error()) {
            std::fprintf(stderr, "%s\n", page.error().message.c_str());
            return 1;
        }
        zrv::components::layout_profile::set_active("skyline");
        auto renderer = zrv::wxml_renderer::WxmlRenderer::create(page.value().sheet, 375, 667);
        renderer->set_component_templates(page.value().components);
        (void)renderer->update_layout_if_needed(
            page.value().templ, page.value().data, zrv::wxml_renderer::Viewport { 0, 667 });
        const std::string text = zrv::page_dump::html_of(page.value(), *renderer);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    auto dump = zrv::page_dump::dump_folder(options);
    if (dump.is_error()) {
        std::fprintf(stderr, "%s\n", dump.error().message.c_str());
        return 1;
    }
    std::fwrite(dump.value().data(), 1, dump.value().size(), stdout);
    return 0;
}
