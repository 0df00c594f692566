// zorv-export-html <package> <out>: reads a mini-program package and writes it as a static HTML
// project into <out>. Exits 0 on success, 1 when the package cannot be loaded or a file cannot
// be written, 2 on a usage error; the reason goes to standard error.
#include <cstdio>

#include "engine/compiler/app_source.h"
#include "engine/compiler/html_target.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "用法：zorv-export-html <小程序目录> <输出目录>\n");
        return 2;
    }
    auto source = zrv::compiler::load_app_source(argv[1]);
    if (source.is_error()) {
        std::fprintf(stderr, "导出失败：%s\n", source.error().message.c_str());
        return 1;
    }
    auto files = zrv::compiler::HtmlTarget().compile(source.value());
    if (files.is_error()) {
        std::fprintf(stderr, "导出失败：%s\n", files.error().message.c_str());
        return 1;
    }
    if (auto written = zrv::compiler::write_files(argv[2], files.value()); written.is_error()) {
        std::fprintf(stderr, "导出失败：%s\n", written.error().message.c_str());
        return 1;
    }
    std::fprintf(stderr, "已导出 %zu 个页面、%zu 个文件到 %s\n", source.value().pages.size(),
        files.value().size(), argv[2]);
    return 0;
}
