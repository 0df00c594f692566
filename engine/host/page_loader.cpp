#include "engine/host/page_loader.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/base/file.h"
#include "engine/base/utf8.h"
#include "engine/compiler/snapshot.h"
#include "engine/host/sample_app/sample_app.h"
#include "engine/package/assets.h"
#include "engine/package/builtin_components.h"
#include "engine/package/using_components.h"
#include "engine/parser/template/binding_check.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/style_imports.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/wxml_renderer/profile_detect.h"
#include "engine/runtime/app.h"

namespace zrv::host::page_loader {

namespace fs = std::filesystem;

namespace {

std::shared_mutex s_app_path_lock;
fs::path s_app_path;

constexpr std::string_view kDefaultAppJson
    = R"({"pages":["pages/index/index"],"window":{"navigationBarTitleText":"Mini App"}})";

// Loader warnings go to standard error, one line each: standard output is the host's.
void say(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The whole file as UTF-8 text; none when unreadable or not UTF-8.
std::optional<std::string> read_text(const fs::path& path)
{
    std::optional<std::string> text = read_regular_file(path);
    if (text && !utf8::is_valid(*text)) return std::nullopt;
    return text;
}

// The root with its links resolved; none when that fails, and then nothing counts as inside.
std::optional<fs::path> resolved_root(const fs::path& root)
{
    std::error_code ec;
    fs::path base = fs::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    return base;
}

// Whether `path`, links resolved, lies inside the resolved root `base` (compared component by
// component).
bool stays_inside_resolved(const std::optional<fs::path>& base, const fs::path& path)
{
    if (!base) return false;
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto b = base->begin();
    auto f = full.begin();
    for (; b != base->end(); ++b, ++f)
        if (f == full.end() || *b != *f) return false;
    return true;
}

// The package folder for one load: opened once, and its files looked up beneath it. What the
// kernel's lookup cannot settle (a link leaving the folder, an absolute link, a folder that did
// not open) is settled the slow way, resolving links against the root, itself resolved once
// when first needed.
class PackageFolder {
public:
    explicit PackageFolder(fs::path root)
        : m_root(std::move(root))
        , m_folder(BeneathFolder::open(m_root))
    {
    }

    const fs::path& root() const { return m_root; }

    // What the kernel's lookup of `relative` beneath the root found; `Unsure` also when the
    // root did not open.
    BeneathFolder::Lookup lookup(const std::string& relative) const
    {
        return m_folder ? m_folder->lookup(relative) : BeneathFolder::Lookup::Unsure;
    }

    // Whether `relative`, links resolved as far as it exists, lies inside the root.
    bool stays_inside(const std::string& relative)
    {
        if (m_folder && m_folder->lookup(relative) != BeneathFolder::Lookup::Unsure) return true;
        return stays_inside_resolved(base(), m_root / relative);
    }

    // The file `relative` as UTF-8 text; none when missing, unreadable or not UTF-8, and then
    // `outside` is set when it exists but a link takes it out of the root, and `missing` (when
    // given) when the lookup found nothing there.
    std::optional<std::string> read(
        const std::string& relative, bool& outside, bool* missing = nullptr)
    {
        // Handed over only when read through no link below the root.
        if (auto handed = handed_texts::take((m_root / relative).native())) {
            if (!utf8::is_valid(*handed)) return std::nullopt;
            return handed;
        }
        if (m_folder) {
            BeneathFolder::Text text = m_folder->read(relative);
            if (text.lookup == BeneathFolder::Lookup::Missing) {
                if (missing) *missing = true;
                return std::nullopt;
            }
            if (text.lookup == BeneathFolder::Lookup::Found) {
                if (text.bytes && !utf8::is_valid(*text.bytes)) return std::nullopt;
                return std::move(text.bytes);
            }
        }
        const fs::path file = m_root / relative;
        if (!stays_inside_resolved(base(), file)) {
            std::error_code ec;
            outside = fs::exists(file, ec);
            return std::nullopt;
        }
        return read_text(file);
    }

private:
    const std::optional<fs::path>& base()
    {
        if (!m_base_known) m_base = resolved_root(m_root);
        m_base_known = true;
        return m_base;
    }

    fs::path m_root;
    std::optional<BeneathFolder> m_folder;
    std::optional<fs::path> m_base;
    bool m_base_known { false };
};

std::optional<std::string> safe_route_in(PackageFolder& files, std::string_view route);

// The route's file with the extension of its last segment replaced (or added), relative to
// the root.
std::string route_file(std::string_view route, std::string_view extension)
{
    fs::path file { std::string(route) };
    file.replace_extension(std::string(extension));
    return file.generic_string();
}

// The bindings that do not parse in the templates one load reads. A file that several pages
// or components share is checked once, and each text is printed once, as a load-time warning;
// the next load (a reload after an edit) reports afresh.
class BindingWarnings {
public:
    void check(const fs::path& file, std::string_view source)
    {
        if (m_full || !m_files.insert(file.string()).second) return;
        tmpl::find_unparsable_bindings(file, source, [this](std::string text) {
            if (m_seen.size() >= tmpl::kMaxWarnings) {
                m_full = true;
                return false;
            }
            if (m_seen.insert(text).second) wxml::warn("⚠️ " + text);
            return true;
        });
    }

private:
    std::unordered_set<std::string> m_files;
    std::unordered_set<std::string> m_seen;
    bool m_full { false };
};

// The package root as an absolute path. Component and template paths are resolved against it
// textually, where a leading ".." of a relative root (an app opened as "../app") would be
// dropped and every component, import and include missed.
fs::path package_root()
{
    const fs::path root = get_app_path();
    std::error_code ec;
    fs::path absolute = fs::absolute(root, ec);
    return ec ? root : absolute;
}

// A file of the package named by the package format (app.json, app.js, app.wxss, the custom
// tab bar's files) as UTF-8 text; none when missing or unreadable. One that a link takes out of
// the package reads as missing, with the warning a route leaving it gets.
std::optional<std::string> read_package_file(PackageFolder& files, const std::string& relative)
{
    bool outside = false;
    auto text = files.read(relative, outside);
    if (outside) say(fmt::format("⚠️ 页面路径越出包：{}", relative));
    return text;
}

std::optional<std::string> read_package_file(const std::string& relative)
{
    PackageFolder files(package_root());
    return read_package_file(files, relative);
}

PageMap sample_pages()
{
    PageMap map;
    for (const auto& page : sample_app::pages())
        map.emplace(std::string(page.route),
            PageInfo { std::string(page.route), std::string(page.wxml), std::string(page.wxss),
                std::string(page.js), {}, JsonValue(), false });
    return map;
}

} // namespace

fs::path get_app_path()
{
    std::shared_lock lock(s_app_path_lock);
    return s_app_path;
}

void set_app_path(const fs::path& folder)
{
    // Texts read for another package, or before an edit, are no longer this load's.
    handed_texts::clear();
    package::assets::set_app_root(folder);
    (void)wxml_renderer::detect::configure_for_app(folder);
    std::unique_lock lock(s_app_path_lock);
    s_app_path = folder;
}

void open_app(const fs::path& folder, std::optional<std::string_view> profile)
{
    wxml_renderer::detect::set_host_default(profile);
    set_app_path(folder);
}

AppJson open_package(const fs::path& folder)
{
    handed_texts::clear();
    package::assets::set_app_root(folder);
    {
        std::unique_lock lock(s_app_path_lock);
        s_app_path = folder;
    }
    AppJson app;
    PackageFolder files(package_root());
    bool outside = false;
    std::optional<std::string> text = files.read("app.json", outside);
    if (text)
        if (auto parsed = json::parse(*text); parsed.is_ok()) app.parsed = parsed.release_value();
    (void)wxml_renderer::detect::configure_for_app(folder, app.parsed);
    if (outside) say("⚠️ 页面路径越出包：app.json");
    if (!text) {
        say("⚠️ app.json 不存在，使用默认配置");
        app.text = std::string(kDefaultAppJson);
        app.parsed = json::parse(app.text).release_value();
        return app;
    }
    // The page list is read from it again when the pages load.
    handed_texts::keep((files.root() / "app.json").native(), *text);
    app.text = std::move(*text);
    app.from_file = true;
    return app;
}

std::string load_app_json()
{
    const fs::path file = get_app_path() / "app.json";
    if (auto text = read_package_file("app.json")) {
        // The page list is read from it again when the pages load.
        handed_texts::keep(file.native(), *text);
        return *text;
    }
    say("⚠️ app.json 不存在，使用默认配置");
    return std::string(kDefaultAppJson);
}

std::string load_app_js()
{
    const fs::path file = get_app_path() / "app.js";
    if (auto handed = handed_texts::take(file.native()); handed && utf8::is_valid(*handed))
        return *handed;
    if (auto text = read_package_file("app.js")) return *text;
    say("⚠️ app.js 不存在，使用空脚本");
    return "App({})";
}

std::string load_app_wxss()
{
    return wxml::style_imports::expand(
        package_root(), get_app_path() / "app.wxss", read_package_file("app.wxss").value_or(""));
}

std::optional<std::string> safe_route(const fs::path& root, std::string_view route)
{
    PackageFolder files(root);
    return safe_route_in(files, route);
}

namespace {

std::optional<std::string> safe_route_in(PackageFolder& files, std::string_view route)
{
    auto refuse = [&]() -> std::optional<std::string> {
        say(fmt::format("⚠️ 页面路径越出包：{}", route));
        return std::nullopt;
    };
    if (route.find('\0') != route.npos || route.find('\\') != route.npos) return refuse();
    const fs::path given { std::string(route) };
    if (given.is_absolute() || route.starts_with('/')) return refuse();
    for (const auto& part : given)
        if (part == "..") return refuse();
    std::string normal = given.lexically_normal().generic_string();
    while (normal.ends_with('/'))
        normal.pop_back();
    if (normal.empty() || normal == ".") return refuse();
    if (!files.stays_inside(normal)) return refuse();
    return normal;
}

// The routes to load: the top-level "pages", then each subpackage's pages ("subPackages",
// then "subpackages") under its root without trailing slashes, as the framework's page table
// and the package summary list them. Entries that are not texts are skipped.
std::vector<std::string> page_routes(const JsonValue& app_json, const JsonValue* pages)
{
    std::vector<std::string> routes;
    if (pages)
        for (const JsonValue& entry : *pages)
            if (entry.is_string()) routes.push_back(entry.get_ref<const std::string&>());
    if (!app_json.is_object()) return routes;
    for (const char* key : { "subPackages", "subpackages" }) {
        auto subs = app_json.find(key);
        if (subs == app_json.end() || !subs->is_array()) continue;
        for (const JsonValue& sub : *subs) {
            if (!sub.is_object()) continue;
            auto list = sub.find("pages");
            if (list == sub.end() || !list->is_array()) continue;
            std::string root;
            if (auto r = sub.find("root"); r != sub.end() && r->is_string())
                root = r->get_ref<const std::string&>();
            while (!root.empty() && root.back() == '/')
                root.pop_back();
            for (const JsonValue& page : *list)
                if (page.is_string())
                    routes.push_back(root.empty()
                            ? page.get_ref<const std::string&>()
                            : root + "/" + page.get_ref<const std::string&>());
        }
    }
    return routes;
}

} // namespace

fs::path with_extension(const fs::path& root, std::string_view route, std::string_view extension)
{
    fs::path file = root / fs::path(std::string(route));
    file.replace_extension(std::string(extension));
    return file;
}

PageMap load_all_pages(const JsonValue* given_app_json)
{
    // What the steps before handed over and this load did not take goes with it.
    struct DropHanded {
        ~DropHanded() { handed_texts::clear(); }
    } drop_handed;
    const fs::path root = package_root();
    PageMap map;
    BindingWarnings bindings;
    const wxml::wxml_file::FileVisitor check
        = [&bindings](const fs::path& file, std::string_view text) { bindings.check(file, text); };
    const auto expand = [&check](const fs::path& r, const fs::path& file, std::string_view text) {
        return wxml::wxml_file::expand_source(r, file, text, check);
    };
    JsonValue read_app_json;
    auto app_json_text = handed_texts::take((root / "app.json").native());
    if (!app_json_text) app_json_text = read_package_file("app.json");
    if (auto& text = app_json_text; text && !given_app_json) {
        if (auto parsed = json::parse(*text); parsed.is_ok())
            read_app_json = parsed.release_value();
    }
    const JsonValue& app_json = given_app_json ? *given_app_json : read_app_json;
    const JsonValue* pages = nullptr;
    if (app_json.is_object())
        if (auto it = app_json.find("pages"); it != app_json.end() && it->is_array()) pages = &*it;

    std::optional<bool> app_refresh;
    if (app_json.is_object())
        if (auto w = app_json.find("window"); w != app_json.end() && w->is_object())
            if (auto r = w->find("enablePullDownRefresh"); r != w->end() && r->is_boolean())
                app_refresh = r->get<bool>();

    // The root is opened once for all the routes.
    PackageFolder files(root);
    // Pages share most of their components: each component file is read once for the load.
    package::using_components::ReadScope component_reads;
    // Every page's components include the app's global ones, declared in this same file.
    package::using_components::ReadScope::remember(root, root / "app.json", app_json_text);
    for (const std::string& given : page_routes(app_json, pages)) {
        auto route = safe_route_in(files, given);
        if (!route) continue;
        // A page file that a link takes out of the package refuses the route like a bad one.
        bool outside = false;
        auto wxml_text = files.read(route_file(*route, "wxml"), outside);
        auto wxss_text = files.read(route_file(*route, "wxss"), outside);
        auto js_text = files.read(route_file(*route, "js"), outside);
        bool json_missing = false;
        auto json_text = files.read(route_file(*route, "json"), outside, &json_missing);
        if (outside) {
            say(fmt::format("⚠️ 页面路径越出包：{}", given));
            continue;
        }
        PageInfo info;
        info.path = *route;
        const fs::path wxml_file = with_extension(root, *route, "wxml");
        if (wxml_text) info.wxml = expand(root, wxml_file, *wxml_text);
        info.wxss = wxml::style_imports::expand(
            root, with_extension(root, *route, "wxss"), wxss_text.value_or(""));
        info.js = std::move(js_text).value_or("");
        if (info.wxml.empty()) {
            say(fmt::format("⚠️ 页面 {} 的 WXML 文件不存在或为空", *route));
            continue;
        }
        if (auto parsed = json::parse(json_text.value_or("")); parsed.is_ok())
            info.json = parsed.release_value();
        info.pull_down_refresh = app_refresh.value_or(false);
        // The components are collected from the same JSON file where it is named alike.
        if (json_text || json_missing) {
            fs::path component_json = root / *route;
            component_json += ".json";
            if (component_json == with_extension(root, *route, "json"))
                package::using_components::ReadScope::remember(root, component_json,
                    json_text ? std::optional<std::string>(std::move(*json_text)) : std::nullopt);
        }
        if (info.json.is_object())
            if (auto r = info.json.find("enablePullDownRefresh");
                r != info.json.end() && r->is_boolean())
                info.pull_down_refresh = r->get<bool>();
        info.components = package::using_components::load_page_components(root, *route, expand);
        // A component's sheet passes its imports through; what they bring is scoped like its
        // own rules.
        for (auto& c : info.components) {
            const auto scoped = [&c](std::string sheet) {
                return package::using_components::scope_component_wxss(sheet, c.tag);
            };
            c.wxss = wxml::style_imports::expand(root, root / (c.path + ".wxss"), c.wxss, scoped);
        }
        for (auto& builtin : package::builtin_components::for_page(info.wxml, info.components))
            info.components.push_back(std::move(builtin));
        if (!info.components.empty()) {
            std::string tags;
            for (const auto& c : info.components)
                tags += (tags.empty() ? "" : ", ") + c.tag;
            say(fmt::format(
                "🧩 {} 使用 {} 个自定义组件: {}", *route, info.components.size(), tags));
        }
        map.insert_or_assign(*route, std::move(info));
    }
    if (map.empty()) {
        say("⚠️ 未找到页面，使用内置 sample-app");
        return sample_pages();
    }
    return map;
}

std::optional<wxss::StyleSheet> parse_custom_tabbar_stylesheet(std::string_view app_wxss)
{
    const fs::path root = get_app_path();
    const fs::path own_file = root / "custom-tab-bar" / "index.wxss";
    const std::string own = wxml::style_imports::expand(
        package_root(), own_file, read_package_file("custom-tab-bar/index.wxss").value_or(""));
    std::string text(app_wxss);
    text += '\n';
    text += own;
    wxss::StyleSheet sheet;
    if (wxss::WxssParser(text).parse_into(sheet).is_error()) return std::nullopt;
    sheet.resolve_variables();
    return sheet;
}

wxml::NodeVec in_tabbar_area(const wxml::NodeVec& nodes, float height)
{
    wxml::WxmlNode area = wxml::WxmlNode::new_element("view");
    area.set_attr("style", fmt::format("position:relative;height:{}px", height));
    area.children = nodes;
    wxml::NodeVec out;
    out.push_back(std::move(area));
    return out;
}

Result<std::optional<CustomTabBar>> load_custom_tabbar_with_app_wxss(std::string_view app_wxss)
{
    const fs::path root = package_root();
    const fs::path folder = root / "custom-tab-bar";
    PackageFolder files(root);
    const BeneathFolder::Lookup found = files.lookup("custom-tab-bar");
    if (found == BeneathFolder::Lookup::Missing) return std::optional<CustomTabBar> {};
    if (found == BeneathFolder::Lookup::Unsure) {
        std::error_code ec;
        (void)fs::status(folder, ec);
        if (ec || !fs::exists(folder, ec)) return std::optional<CustomTabBar> {};
        // The folder comes from the package: a link that leaves it is refused like a bad route.
        if (!files.stays_inside("custom-tab-bar")) {
            say("⚠️ 页面路径越出包：custom-tab-bar");
            return std::optional<CustomTabBar> {};
        }
    }
    const fs::path wxml_file = folder / "index.wxml";
    std::string expanded;
    {
        auto text = read_package_file(files, "custom-tab-bar/index.wxml");
        if (!text)
            return Error::make(ErrorKind::Io,
                fmt::format(
                    "读取 custom-tab-bar/index.wxml 失败: 无法读取或不是有效的 UTF-8 文本 {}",
                    wxml::path_text(wxml_file)));
        wxml::ScopedWarningCapture warnings;
        expanded = wxml::wxml_file::expand_source(root, wxml_file, *text);
    }
    CustomTabBar bar;
    bar.js = read_package_file(files, "custom-tab-bar/index.js").value_or("");
    auto nodes = wxml::parse(expanded);
    if (nodes.is_error())
        return Error::make(
            ErrorKind::Parse, fmt::format("Custom TabBar WXML error: {}", nodes.error().message));
    bar.nodes = nodes.release_value();

    std::string text(app_wxss);
    text += '\n';
    text += wxml::style_imports::expand(root, folder / "index.wxss",
        read_package_file(files, "custom-tab-bar/index.wxss").value_or(""));
    if (auto r = wxss::WxssParser(text).parse_into(bar.sheet); r.is_error())
        return Error::make(
            ErrorKind::Parse, fmt::format("Custom TabBar WXSS error: {}", r.error().message));
    bar.sheet.resolve_variables();

    if (auto data = compiler::snapshot_component_data(load_app_js(), bar.js))
        bar.data = std::move(*data);
    return std::optional<CustomTabBar> { std::move(bar) };
}

Result<std::optional<CustomTabBar>> load_custom_tabbar()
{
    return load_custom_tabbar_with_app_wxss("");
}

} // namespace zrv::host::page_loader

namespace zrv::host::custom_tabbar_live {

bool mount(runtime::MiniApp& app, std::string_view js)
{
    (void)app.eval("__setPendingComponentPath('custom-tab-bar')");
    auto loaded = app.load_module_script("custom-tab-bar/index", js);
    (void)app.eval("__setPendingComponentPath('')");
    if (loaded.is_error()) {
        std::fprintf(stderr, "⚠️  custom-tab-bar 的 js 执行失败: %s\n",
            loaded.error().message.c_str());
        return false;
    }
    auto mounted = app.eval("__mountCustomTabBar()");
    return mounted.is_ok() && mounted.value() == "true";
}

std::optional<int64_t> parse_version(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        const uint64_t digit = uint64_t(text[i] - '0');
        if (magnitude > (uint64_t(INT64_MAX) + 1 - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative && magnitude > uint64_t(INT64_MAX)) return std::nullopt;
    if (negative) return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    return int64_t(magnitude);
}

std::optional<JsonValue> take_data(runtime::MiniApp& app, int64_t& version)
{
    auto text = app.eval("__tabBarVersion");
    if (text.is_error()) return std::nullopt;
    auto now = parse_version(text.value());
    if (!now || *now == version) return std::nullopt;
    version = *now;
    auto data = app.call_function("__customTabBarData");
    if (data.is_error()) return std::nullopt;
    auto parsed = json::parse(data.value());
    if (parsed.is_error()) return std::nullopt;
    return parsed.release_value();
}

} // namespace zrv::host::custom_tabbar_live
