/*
 * Turns an app's source into the files of a web project and writes them to disk.
 * HtmlTarget::compile only reads the package and gathers the result in memory: shared styles and
 * scripts, the other package scripts, the assets, then the files of each page and the index.
 * write_files is a separate step that creates such a list below an output folder. Both use the
 * path rule of is_inside: asset names it refuses are skipped while collecting, and a refused path
 * stops the writing.
 */
#include "engine/compiler/html_target.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/compiler/html/css.h"
#include "engine/compiler/html/documents.h"
#include "engine/js/api_alias.h"
#include "engine/js/esm.h"
#include "engine/js/mini_app_api.h"
#include "engine/package/about.h"
#include "engine/renderer/components/icon_data.h"

// The browser runtime's text. Its length is not known here, so it must end in a null character for
// the append below to stop.
extern "C" const char zrv_export_text_runtime[];

namespace zrv::compiler {

namespace fs = std::filesystem;

namespace {

// The alias prelude follows the runtime, and the script worked out from the app, page and tab bar
// scripts comes last; both are added only when they exist.
std::string runtime_script(const AppSource& source)
{
    std::string out = components::icon_data::icon_svg_js_table();
    out += '\n';
    out += zrv_export_text_runtime;
    out += '\n';
    if (auto alias = js::prelude_source("api-alias")) out.append(*alias);
    std::vector<std::string_view> scripts { source.app_js };
    for (const auto& page : source.pages)
        scripts.push_back(page.js);
    if (source.custom_tab_bar) scripts.push_back(source.custom_tab_bar->js);
    if (auto guess = js::api_alias::guess_script(scripts)) out += "\n" + *guess + "\n";
    return out;
}

// A package script as the body of a module function: imports and exports become CommonJS, so
// the browser runs it as a classic script with the runtime's require.
std::string module_body(std::string_view script)
{
    // The closing brace goes on a line of its own, otherwise a script ending in a "//" comment
    // would swallow it.
    return "function (module, exports, require) {\n" + js::esm::prepare(script) + "\n}";
}

// The path is written as a JSON string, so quotes or backslashes in it cannot end the literal
// early. For the path app the call begins with __wxRun("app", function.
std::string run_script(std::string_view path, std::string_view script)
{
    std::string name;
    json::write_string(path, name);
    return "__wxRun(" + name + ", " + module_body(script) + ");\n";
}

// Every script of the package that an app or page script may require, defined by path in
// path order. Pages' own scripts and app.js run from their documents; hidden folders and
// node_modules are left out, and links are followed only inside the package.
std::string package_modules(const AppSource& source)
{
    constexpr size_t kMaxModules = 4000;
    constexpr uint64_t kMaxModuleBytes = 4u << 20;
    const fs::path root(source.root);
    std::error_code ec;
    // Links are judged by their real target, so the root has to be resolved as well. Compared with
    // an unresolved root, the package's own files could seem to lie outside when the root is
    // reached through a link.
    const fs::path top = fs::weakly_canonical(root, ec);
    if (ec) return {};
    std::vector<std::string> skip { "app.js" };
    for (const auto& page : source.pages)
        skip.push_back(page.path + ".js");
    std::vector<std::string> paths;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory(ec)) {
            // Stops the walk from going down into this folder; continue alone would skip only the
            // folder entry itself.
            if (name.starts_with('.') || name == "node_modules") it.disable_recursion_pending();
            continue;
        }
        if (!name.ends_with(".js") || !it->is_regular_file(ec)) continue;
        const fs::path rel = it->path().lexically_relative(root);
        const fs::path real = fs::weakly_canonical(it->path(), ec);
        if (ec) continue;
        // A target outside the package gives a path that starts with "..", for example
        // "../other/x.js", and is left out. The module is still named by its path in the package,
        // not by the target's.
        const fs::path inside = real.lexically_relative(top);
        if (inside.empty() || *inside.begin() == "..") continue;
        const std::string path = rel.generic_string();
        if (std::find(skip.begin(), skip.end(), path) != skip.end()) continue;
        paths.push_back(path);
        if (paths.size() >= kMaxModules) break;
    }
    std::sort(paths.begin(), paths.end());
    std::string out;
    for (const std::string& path : paths) {
        auto bytes = read_file_bytes(root / path, kMaxModuleBytes);
        if (bytes.is_error()) continue;
        const std::string_view text(
            reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size());
        std::string name;
        json::write_string(path, name);
        out += "__wxDefine(" + name + ", " + module_body(text) + ");\n";
    }
    return out;
}

// The quoted form used in the writing messages: "\"" and "\\" escaped.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// An emitted path that stays below the output folder: relative, no empty, "." or ".." segment.
bool is_inside(std::string_view path)
{
    return is_safe_page_path(path);
}

// Opens (making when missing) each folder of `relative` below the open folder `dir`, never
// through a link; the descriptor of the last one, or -1 with errno set.
int open_folders(int dir, const std::vector<std::string>& segments)
{
    // Works on a copy of the descriptor, because the loop closes each folder once it is done with
    // it and the caller still needs dir for later files.
    int current = ::dup(dir);
    for (const std::string& segment : segments) {
        if (current < 0) return -1;
        // An existing folder is fine. If the name belongs to a file or a link instead, the open
        // below fails because of O_DIRECTORY and O_NOFOLLOW.
        if (::mkdirat(current, segment.c_str(), 0755) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(current);
            errno = error;
            return -1;
        }
        const int next
            = ::openat(current, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(current);
        errno = error;
        current = next;
    }
    return current;
}

// Splits the path at each "/" and keeps the last part as the file name: "pages/a/index.css" gives
// the folders "pages" and "a" and the name "index.css". Expects a path that is_inside has
// accepted, since the segments are not checked here.
Result<void> write_one(int out_fd, const fs::path& out, const EmittedFile& file)
{
    const fs::path full = out / file.path;
    std::vector<std::string> segments;
    size_t start = 0;
    while (true) {
        const size_t slash = file.path.find('/', start);
        if (slash == std::string::npos) break;
        segments.push_back(file.path.substr(start, slash - start));
        start = slash + 1;
    }
    const std::string name = file.path.substr(start);
    const int dir = open_folders(out_fd, segments);
    if (dir < 0)
        return Error::make(ErrorKind::Io,
            "创建 " + quoted(full.parent_path().string()) + " 失败: " + std::strerror(errno));
    auto fail = [&](int error) {
        return Error::make(
            ErrorKind::Io, "写入 " + quoted(full.string()) + " 失败: " + std::strerror(error));
    };
    // O_TRUNC clears an older file of the same name, and O_NOFOLLOW makes a link in that place an
    // error instead of writing to its target.
    const int fd
        = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        ::close(dir);
        return fail(error);
    }
    ::close(dir);
    // One write may take only part of the data, so the loop goes on from the count written so far.
    // An interrupted call is retried, and a call that takes nothing is reported as EIO rather than
    // repeated forever.
    size_t written = 0;
    while (written < file.contents.size()) {
        const ssize_t n
            = ::write(fd, file.contents.data() + written, file.contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(error);
        }
        written += size_t(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) return fail(errno);
    return {};
}

// The real folders the walk has entered, by device and inode: a link back to a folder already
// walked (a link to ".", or two links to one folder) is entered once.
using Walked = std::set<std::pair<dev_t, ino_t>>;

// Uses stat, which follows links, so a link and its target give the same key. False means already
// walked or not readable, and in both cases the caller stays out.
bool enter_once(const fs::path& folder, Walked& walked)
{
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0) return false;
    return walked.insert({ info.st_dev, info.st_ino }).second;
}

// Calls itself for each subfolder with the name added to prefix, so "assets" and "img" give
// "assets/img". The resolved assets folder is handed down unchanged as top, because link targets
// are measured against it. Folders more than 64 levels down are not read.
void collect_into(const fs::path& folder, const fs::path& top, std::string_view prefix,
    std::vector<EmittedFile>& files, Walked& walked, int depth)
{
    if (depth > 64) return;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        // A link is followed only while its target stays inside the assets folder.
        if (it->is_symlink(ec)) {
            const fs::path target = fs::weakly_canonical(path, ec);
            if (ec) continue;
            const fs::path rel = target.lexically_relative(top);
            if (rel.empty() || *rel.begin() == "..") continue;
        }
        const std::string name = path.filename().string();
        const std::string rel = std::string(prefix) + "/" + name;
        // A name the writer would refuse (a backslash in it) is left out, said once, rather
        // than failing the whole export when its turn to be written comes.
        if (!is_inside(rel)) {
            ZRV_LOG("export", "跳过 {}（文件名不能用在网页项目里）", rel);
            continue;
        }
        if (it->is_directory(ec)) {
            if (enter_once(path, walked)) collect_into(path, top, rel, files, walked, depth + 1);
            continue;
        }
        auto bytes = read_regular_file(path);
        if (!bytes) continue;
        files.push_back(EmittedFile { rel, std::move(*bytes) });
    }
}

} // namespace

namespace html {

// Does nothing when the folder is missing or is itself a link. The folder is recorded in walked
// before the walk starts, so a link back to it is not entered a second time.
void collect_assets(
    const fs::path& folder, std::string_view prefix, std::vector<EmittedFile>& files)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || fs::is_symlink(folder, ec)) return;
    const fs::path top = fs::weakly_canonical(folder, ec);
    if (ec) return;
    Walked walked;
    if (!enter_once(folder, walked)) return;
    collect_into(folder, top, prefix, files, walked, 0);
}

} // namespace html

Result<std::vector<EmittedFile>> HtmlTarget::compile(const AppSource& source) const
{
    std::vector<EmittedFile> files;
    files.push_back(EmittedFile::text("common/base.css", html::css::base_css()));
    files.push_back(EmittedFile::text(
        "common/app.css", "/* 由 app.wxss 编译 */\n" + html::css::wxss_to_css(source.app_wxss)));
    files.push_back(EmittedFile::text(
        "common/app.js", source.app_js.empty() ? std::string() : run_script("app", source.app_js)));
    files.push_back(EmittedFile::text("common/runtime.js", runtime_script(source)));
    files.push_back(EmittedFile::text("common/modules.js", package_modules(source)));
    html::collect_assets(fs::path(source.root) / "assets", "assets", files);

    const html::TabBarSettings settings = html::TabBarSettings::read(source);
    if (source.uses_custom_tab_bar())
        files.push_back(
            EmittedFile::text("common/tabbar.css", html::tabbar_css(*source.custom_tab_bar)));
    const JsonValue about = package::about::about(source.root, source.app_json);

    std::string entries;
    std::string first_document;
    for (const PageSource& page : source.pages) {
        const html::PageContext context = html::page_context(source, page.path);
        // A page in the top folder has an empty dir, which must not leave a leading "/" in the
        // path, as the writer takes only relative paths.
        const std::string stem
            = context.dir.empty() ? context.base : context.dir + "/" + context.base;
        files.push_back(EmittedFile::text(stem + ".css",
            "/* 由 " + context.base + ".wxss 编译 */\n" + html::css::wxss_to_css(page.wxss)));
        if (!page.js.empty())
            files.push_back(EmittedFile::text(stem + ".js", run_script(page.path, page.js)));
        files.push_back(EmittedFile::text(stem + ".html",
            html::page_document(page, context, about, settings, source.custom_tab_bar)));
        entries += html::index_entry(page, context);
        // Keeps the first page in source order, and stays empty when there are no pages.
        if (first_document.empty()) first_document = stem + ".html";
    }
    files.push_back(EmittedFile::text(
        "index.html", html::index_page(source.pages.size(), entries, first_document)));
    return files;
}

// Stops at the first failure and returns it; files written before that stay on disk.
Result<void> write_files(const fs::path& out, const std::vector<EmittedFile>& files)
{
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec)
        return Error::make(
            ErrorKind::Io, "创建 " + quoted(out.string()) + " 失败: " + ec.message());
    const int out_fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out_fd < 0)
        return Error::make(
            ErrorKind::Io, "创建 " + quoted(out.string()) + " 失败: " + std::strerror(errno));
    for (const EmittedFile& file : files) {
        if (!is_inside(file.path)) {
            ::close(out_fd);
            return Error::make(ErrorKind::InvalidArgument,
                "写入 " + quoted((out / file.path).string()) + " 失败: 路径不在输出目录内");
        }
        if (auto written = write_one(out_fd, out, file); written.is_error()) {
            ::close(out_fd);
            return written;
        }
    }
    ::close(out_fd);
    return {};
}

} // namespace zrv::compiler
