#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/compiler/app_source.h"

// Turns a loaded package into the files of a static web project, and writes them. The project
// opens from disk in a browser: a document, a style sheet and a script per page, shared files
// under "common/", the package's "assets" and an "index.html" previewing every page.
namespace zrv::compiler {

struct EmittedFile {
    // Relative to the output folder, "/"-separated.
    std::string path;
    std::string contents;

    [[nodiscard]] static EmittedFile text(std::string path, std::string contents)
    {
        return { std::move(path), std::move(contents) };
    }
};

class CompileTarget {
public:
    virtual ~CompileTarget() = default;
    [[nodiscard]] virtual Result<std::vector<EmittedFile>> compile(
        const AppSource& source) const = 0;
};

// The HTML project. Never fails.
class HtmlTarget final : public CompileTarget {
public:
    [[nodiscard]] Result<std::vector<EmittedFile>> compile(const AppSource& source) const override;
};

// Writes the files in order, replacing existing ones, and stops at the first failure. Every
// path must stay inside `out` (no absolute path, no "..", no link leading out); folders are
// made 0755 and files 0644.
[[nodiscard]] Result<void> write_files(
    const std::filesystem::path& out, const std::vector<EmittedFile>& files);

namespace html {

// Appends every file below `folder` as "<prefix>/<name>…", in the order the folder lists them.
// Links are followed only while they stay inside `folder`.
void collect_assets(
    const std::filesystem::path& folder, std::string_view prefix, std::vector<EmittedFile>& files);

} // namespace html

} // namespace zrv::compiler
