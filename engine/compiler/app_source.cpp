/*
 * Reads a mini-program package from disk into one AppSource, the input of the HTML export.
 * load_app_source takes app.json first, since its page list drives the rest, then the app's style
 * sheet and script, then each page in listed order, and last the custom tab bar. File contents
 * pass through PackageFiles, which keeps reads beneath the package root, while the member helper
 * lets JSON lookups chain without type checks at each step. The AppSource methods work afterwards
 * on the stored app_json and tab bar.
 */
#include "engine/compiler/app_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "engine/base/file.h"
#include "engine/compiler/snapshot.h"
#include "engine/parser/wxml/style_imports.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/parser/wxml/wxml_parser.h"

namespace zrv::compiler {

namespace fs = std::filesystem;

namespace {

// The package's files, read beneath its root: a ".." or a link that leads out of the package
// reads as nothing, so an export never carries a file from elsewhere on the disk. What the
// kernel's lookup cannot settle (an absolute link, a kernel without the lookup) is settled by
// resolving the links against the root.
class PackageFiles {
public:
    // If the folder cannot be opened for beneath-root lookups, m_folder stays empty and read()
    // relies on resolving links alone.
    explicit PackageFiles(const fs::path& root)
        : m_root(root)
        , m_folder(BeneathFolder::open(root))
    {
    }

    const fs::path& root() const { return m_root; }

    // No bytes with `outside` false means the file is absent or could not be read; callers treat
    // the two alike.
    struct Read {
        std::optional<std::string> bytes;
        // The file is there, but a link takes it out of the package.
        bool outside { false };
    };

    Read read(const fs::path& file) const
    {
        // This compares path text only and does not fold inner dots: for root /p, "/p/../x" is
        // refused here, but "/p/a/../../x" yields "a/../../x" and is left to the lookups below.
        const fs::path within = file.lexically_relative(m_root);
        if (within.empty() || *within.begin() == "..") return {};
        const std::string relative = within.generic_string();
        // Found and Missing are final answers. Another lookup result falls through to the slower
        // resolution below.
        if (m_folder) {
            BeneathFolder::Text text = m_folder->read(relative);
            if (text.lookup == BeneathFolder::Lookup::Found) return { std::move(text.bytes) };
            if (text.lookup == BeneathFolder::Lookup::Missing) return {};
        }
        std::error_code ec;
        // The root is resolved too, because it may itself be reached through a link: with /a
        // linking to /b, the file resolves to /b/x and compares as inside only against /b.
        const fs::path top = fs::weakly_canonical(m_root, ec);
        if (ec) return {};
        const fs::path real = fs::weakly_canonical(file, ec);
        // weakly_canonical accepts paths whose tail does not exist, so existence needs its own
        // test; without it a missing file could be reported as outside.
        if (ec || !fs::exists(real, ec)) return {};
        const fs::path inside = real.lexically_relative(top);
        if (inside.empty() || *inside.begin() == "..") return { std::nullopt, true };
        return { read_regular_file(real) };
    }

private:
    fs::path m_root;
    std::optional<BeneathFolder> m_folder;
};

// A missing, unreadable or outside file becomes the same empty string as an empty one, which suits
// optional files such as scripts.
std::string read_or_empty(const PackageFiles& files, const fs::path& path)
{
    return files.read(path).bytes.value_or(std::string());
}

// A style sheet with the sheets it imports put in place of its "@import" statements: the
// exported project carries no ".wxss" file for a browser to fetch.
std::string read_sheet(const PackageFiles& files, const fs::path& path)
{
    // A missing sheet returns before import expansion, so a page without one simply gets an empty
    // style.
    auto text = files.read(path).bytes;
    if (!text) return {};
    return wxml::style_imports::expand(files.root(), path, *text);
}

// The expanded WXML of the file; none when it cannot be read, with `outside` set when a link
// takes it out of the package.
std::optional<std::string> expanded_wxml(
    const PackageFiles& files, const fs::path& file, bool* outside = nullptr)
{
    PackageFiles::Read text = files.read(file);
    // Written on success as well as failure, so the caller's flag reflects this read.
    if (outside) *outside = text.outside;
    if (!text.bytes) return std::nullopt;
    return wxml::wxml_file::expand_source(files.root(), file, *text.bytes);
}

// Returns null for a non-object as well as for a missing key. The pointer borrows from `object`,
// so it holds only while that value lives unchanged.
const JsonValue* member(const JsonValue& object, std::string_view name)
{
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

bool is_safe_page_path(std::string_view path)
{
    // A NUL is refused because C path and print functions would stop at it and see a different,
    // shorter path.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos
        || path.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    // The bound is <= so that a trailing slash is caught: for "a/" the second pass starts at 2,
    // equal to the size, and finds an empty segment. For "a/b" the start ends at 4 and the loop
    // stops.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> AppSource::tab_list() const
{
    std::vector<std::pair<std::string, std::string>> out;
    const JsonValue* bar = member(app_json, "tabBar");
    const JsonValue* list = bar ? member(*bar, "list") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const auto& item : *list) {
        const JsonValue* page = member(item, "pagePath");
        // Skipped items leave no gap, so positions in the result can be lower than those in
        // app.json.
        if (!page || !page->is_string()) continue;
        const JsonValue* text = member(item, "text");
        out.emplace_back(page->get<std::string>(),
            text && text->is_string() ? text->get<std::string>() : std::string());
    }
    return out;
}

// The index counts tab_list() entries, not raw app.json items. The match is exact, and the first
// of duplicate paths wins.
std::optional<size_t> AppSource::tab_index_of(std::string_view page_path) const
{
    const auto list = tab_list();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == page_path) return i;
    return std::nullopt;
}

bool AppSource::uses_custom_tab_bar() const
{
    const JsonValue* bar = member(app_json, "tabBar");
    const JsonValue* custom = bar ? member(*bar, "custom") : nullptr;
    // The flag alone is not enough: the bar's WXML must also have been read and parsed by
    // load_app_source.
    return custom && custom->is_boolean() && custom->get<bool>() && custom_tab_bar.has_value();
}

// An unusable app.json, an empty page list or a page whose WXML does not parse fails the whole
// load. A page with an unsafe path or no readable WXML is reported on stderr and skipped.
Result<AppSource> load_app_source(const fs::path& root, PageData data)
{
    const PackageFiles files(root);
    PackageFiles::Read app_json = files.read(root / "app.json");
    if (app_json.outside) return Error::make(ErrorKind::Io, "读取 app.json 失败: 文件链接到包外");
    auto& text = app_json.bytes;
    if (!text) {
        // Asked again only to name the reason.
        const int fd = ::open((root / "app.json").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // If this open succeeds, errno says nothing, so EISDIR is given as the reason: a directory
        // opens read-only but has no text. The code is saved before close, which may change errno.
        const int error = fd < 0 ? errno : EISDIR;
        if (fd >= 0) ::close(fd);
        return Error::make(
            ErrorKind::Io, std::string("读取 app.json 失败: ") + std::strerror(error));
    }
    auto parsed = json::parse(*text);
    if (parsed.is_error())
        return Error::make(ErrorKind::Parse, "app.json: " + parsed.error().message);

    AppSource source;
    source.root = root.string();
    source.app_json = parsed.release_value();
    std::vector<std::string> page_paths;
    if (const JsonValue* pages = member(source.app_json, "pages"); pages && pages->is_array())
        for (const auto& page : *pages)
            if (page.is_string()) page_paths.push_back(page.get<std::string>());
    // Tested before the paths are vetted, so a load can still succeed with no pages when each one
    // is skipped below.
    if (page_paths.empty()) return Error::make(ErrorKind::InvalidArgument, "app.json 未配置 pages");

    source.app_wxss = read_sheet(files, root / "app.wxss");
    source.app_js = read_or_empty(files, root / "app.js");
    // Points into source.app_json, which must therefore stay unmodified while the pages are built.
    const JsonValue* app_window = member(source.app_json, "window");

    for (const std::string& path : page_paths) {
        if (!is_safe_page_path(path)) {
            std::fprintf(stderr, "  跳过 %s（页面路径不在包内）\n", path.c_str());
            continue;
        }
        const fs::path base = root / path;
        bool outside = false;
        auto expanded = expanded_wxml(files, fs::path(base.string() + ".wxml"), &outside);
        if (!expanded) {
            std::fprintf(stderr,
                outside ? "  跳过 %s（wxml 链接到包外）\n" : "  跳过 %s（无 wxml）\n",
                path.c_str());
            continue;
        }
        PageSource page;
        page.path = path;
        page.wxss = read_sheet(files, base.string() + ".wxss");
        page.js = read_or_empty(files, base.string() + ".js");
        if (data == PageData::Snapshot) {
            // The app script goes in along with the page's own, which is why app_js is read before
            // this loop.
            PageSnapshot snapshot = snapshot_page_data(root, source.app_js, path, page.js);
            if (snapshot.outcome == SnapshotOutcome::Overran)
                std::fprintf(stderr, "  ⏱ %s 的数据快照超过 %lld 毫秒，已中断，页面数据为 {}\n",
                    path.c_str(), static_cast<long long>(kPageSnapshotBudget.count()));
            page.data = std::move(snapshot.data);
        }
        auto nodes = wxml::WxmlParser(*expanded).parse();
        if (nodes.is_error())
            return Error::make(ErrorKind::Parse, path + " WXML: " + nodes.error().message);
        page.nodes = nodes.release_value();

        JsonValue config = JsonValue();
        if (auto json_text = files.read(base.string() + ".json").bytes) {
            if (auto page_json = json::parse(*json_text); !page_json.is_error())
                config = page_json.release_value();
        }
        const JsonValue* page_flag = member(config, "enablePullDownRefresh");
        const JsonValue* app_flag
            = app_window ? member(*app_window, "enablePullDownRefresh") : nullptr;
        // A page's boolean wins even when it is false; a value of another type counts as unset and
        // falls back to the app's.
        if (page_flag && page_flag->is_boolean())
            page.pull_down_refresh = page_flag->get<bool>();
        else if (app_flag && app_flag->is_boolean())
            page.pull_down_refresh = app_flag->get<bool>();
        // Starts from a copy of the app's window so that page keys override it without touching
        // app_json. App {a:1, b:2} with page {b:3} gives {a:1, b:3}; a nested value is replaced
        // whole, not merged.
        page.window = app_window && app_window->is_object() ? *app_window : JsonValue::object();
        if (config.is_object())
            for (const auto& [key, value] : config.items())
                if (key != "usingComponents" && key != "componentGenerics")
                    page.window[key] = value;
        source.pages.push_back(std::move(page));
    }

    // The bar is loaded whatever app.json says about it. Unlike a page, one that fails to parse is
    // dropped silently and leaves custom_tab_bar empty.
    const fs::path bar = root / "custom-tab-bar";
    if (auto expanded = expanded_wxml(files, bar / "index.wxml")) {
        if (auto nodes = wxml::WxmlParser(*expanded).parse(); !nodes.is_error()) {
            TabBarSource tab_bar;
            tab_bar.nodes = nodes.release_value();
            tab_bar.wxss = read_sheet(files, bar / "index.wxss");
            tab_bar.js = read_or_empty(files, bar / "index.js");
            if (data == PageData::Snapshot)
                tab_bar.data = snapshot_component_data(source.app_js, tab_bar.js)
                                   .value_or(JsonValue::object());
            source.custom_tab_bar = std::move(tab_bar);
        }
    }
    return source;
}

} // namespace zrv::compiler
