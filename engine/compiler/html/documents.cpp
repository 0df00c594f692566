#include "engine/compiler/html/documents.h"

#include "engine/compiler/html/css.h"
#include "engine/compiler/html/emit.h"

namespace zrv::compiler::html {

namespace {

using emit::escape_attr;
using emit::escape_text;

const JsonValue* member(const JsonValue& object, std::string_view name)
{
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::string text_member(const JsonValue* object, std::string_view name, std::string_view fallback)
{
    const JsonValue* value = object ? member(*object, name) : nullptr;
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

constexpr std::string_view kHomeIcon
    = "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\"><path d=\"M3 10.5 12 3l9 7.5\"/><path "
      "d=\"M5 9.5V21h14V9.5\"/></svg>";
constexpr std::string_view kGridIcon
    = "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
      "stroke-linejoin=\"round\"><rect x=\"3\" y=\"3\" width=\"7\" height=\"7\" rx=\"1\"/><rect "
      "x=\"14\" y=\"3\" width=\"7\" height=\"7\" rx=\"1\"/><rect x=\"3\" y=\"14\" width=\"7\" "
      "height=\"7\" rx=\"1\"/><rect x=\"14\" y=\"14\" width=\"7\" height=\"7\" rx=\"1\"/></svg>";
constexpr std::string_view kCartIcon
    = "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\"><circle cx=\"9\" cy=\"20\" "
      "r=\"1.4\"/><circle cx=\"18\" cy=\"20\" r=\"1.4\"/><path d=\"M2 3h3l2.2 "
      "12h11l1.8-8H6\"/></svg>";
constexpr std::string_view kPersonIcon
    = "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\"><circle cx=\"12\" cy=\"8\" "
      "r=\"4\"/><path "
      "d=\"M4 21c0-4 3.5-6.5 8-6.5s8 2.5 8 6.5\"/></svg>";

std::string_view tab_icon(std::string_view text, size_t position)
{
    auto has = [&](std::string_view word) { return text.find(word) != std::string_view::npos; };
    if (has("首页") || has("主页")) return kHomeIcon;
    if (has("分类") || has("类目")) return kGridIcon;
    if (has("购物车") || has("车")) return kCartIcon;
    if (has("我") || has("用户") || has("个人")) return kPersonIcon;
    if (position > 2) return kPersonIcon;
    constexpr std::string_view kByPosition[] = { kHomeIcon, kGridIcon, kCartIcon };
    return kByPosition[position];
}

// A link target written into a page: a page path of the package relative to the page, never an
// address with a scheme, a host or a way out of the project.
std::string page_href(std::string_view prefix, std::string_view page_path)
{
    while (page_path.starts_with('/'))
        page_path.remove_prefix(1);
    if (!is_safe_page_path(page_path) || page_path.find(':') != std::string_view::npos) return {};
    return std::string(prefix) + std::string(page_path) + ".html";
}

constexpr std::string_view kCustomBarScript
    = "(function(){var s=document.currentScript;var bar=s&&s.previousElementSibling;"
      "if(!bar||!bar.classList.contains('wx-custom-tabbar'))bar=document.querySelector('.wx-"
      "custom-tabbar');if(!bar)return;bar.addEventListener('click',function(e){var "
      "el=e.target&&e.target.closest?e.target.closest('[data-tabbar-href]'):null;if(!el||!bar."
      "contains(el))return;var href=el.getAttribute('data-tabbar-href');if(!href)return;e."
      "preventDefault();e.stopPropagation();window.location.href=href;},true);})();";

} // namespace

TabBarSettings TabBarSettings::read(const AppSource& source)
{
    TabBarSettings settings;
    const JsonValue* bar = member(source.app_json, "tabBar");
    settings.color = text_member(bar, "color", settings.color);
    settings.selected_color = text_member(bar, "selectedColor", settings.selected_color);
    settings.background = text_member(bar, "backgroundColor", settings.background);
    settings.items = source.tab_list();
    return settings;
}

PageContext page_context(const AppSource& source, std::string_view page_path)
{
    PageContext context;
    const size_t slash = page_path.rfind('/');
    if (slash == std::string_view::npos) {
        context.base = page_path;
    } else {
        context.dir = page_path.substr(0, slash);
        context.base = page_path.substr(slash + 1);
        size_t segments = 1;
        for (char c : context.dir)
            segments += c == '/' ? 1 : 0;
        for (size_t i = 0; i < segments; ++i)
            context.prefix += "../";
    }
    context.tab_index = source.tab_index_of(page_path);
    context.custom_tab_bar = context.tab_index && source.uses_custom_tab_bar();
    return context;
}

std::string builtin_tab_bar(
    const TabBarSettings& settings, std::string_view page_path, std::string_view prefix)
{
    std::string items;
    for (size_t i = 0; i < settings.items.size(); ++i) {
        const auto& [path, text] = settings.items[i];
        const std::string href = page_href(prefix, path);
        items += "<a class=\"wx-tabbar-item\" href=\"" + escape_attr(href.empty() ? "#" : href)
            + "\" style=\"color:"
            + escape_attr(path == page_path ? settings.selected_color : settings.color) + "\">";
        items.append(tab_icon(text, i));
        items += "<span class=\"wx-tabbar-text\">" + escape_text(text) + "</span></a>";
    }
    return "<nav class=\"wx-tabbar\" style=\"background:" + escape_attr(settings.background) + "\">"
        + items + "</nav>";
}

std::string custom_tab_bar_markup(
    const TabBarSource& bar, size_t tab_index, const PageContext& context)
{
    const std::string_view prefix = context.prefix;
    JsonValue data = bar.data;
    if (data.is_object()) data["selected"] = tab_index;
    const std::string html = emit::wxml_to_html(bar.nodes, data, { prefix, context.dir });
    constexpr std::string_view kPathAttr = " data-ds-path=\"";
    std::string rewritten;
    size_t pos = 0;
    while (true) {
        const size_t found = html.find(kPathAttr, pos);
        if (found == std::string::npos) break;
        const size_t value_start = found + kPathAttr.size();
        const size_t value_end = html.find('"', value_start);
        if (value_end == std::string::npos) break;
        rewritten.append(html, pos, value_end + 1 - pos);
        const std::string href = page_href(
            prefix, std::string_view(html).substr(value_start, value_end - value_start));
        if (!href.empty()) rewritten += " data-tabbar-href=\"" + href + "\"";
        pos = value_end + 1;
    }
    rewritten.append(html, pos);
    return "<nav class=\"wx-custom-tabbar\">" + rewritten + "</nav>\n<script>\n"
        + std::string(kCustomBarScript) + "\n</script>";
}

std::string capsule_markup(const JsonValue& window)
{
    const bool white = text_member(&window, "navigationBarTextStyle", "") == "white";
    const std::string_view fill = white ? "rgba(0,0,0,.149)" : "rgba(255,255,255,.6)";
    const std::string_view border = white ? "rgba(255,255,255,.251)" : "rgba(0,0,0,.078)";
    const std::string_view divider = white ? "rgba(255,255,255,.251)" : "rgba(0,0,0,.2)";
    const std::string_view ink = white ? "#fff" : "#000";
    std::string out
        = "<style>.wx-capsule{position:fixed;top:24px;left:50%;margin-left:93.5px;width:87px;"
          "height:32px;z-index:4000;display:flex;}.wx-capsule svg{position:absolute;left:0;top:0;"
          "pointer-events:none;}.wx-capsule i{flex:1;cursor:pointer;}</style>\n";
    out += "<div class=\"wx-capsule\" data-wx-capsule><svg width=\"87\" height=\"32\" "
           "viewBox=\"0 0 87 32\"><rect width=\"87\" height=\"32\" rx=\"16\" fill=\"";
    out.append(fill);
    out += "\"/><rect x=\".25\" y=\".25\" width=\"86.5\" height=\"31.5\" rx=\"15.75\" "
           "fill=\"none\" stroke=\"";
    out.append(border);
    out += "\" stroke-width=\".5\"/><rect x=\"43.25\" y=\"7\" width=\".5\" height=\"18\" fill=\"";
    out.append(divider);
    out += "\"/><g fill=\"";
    out.append(ink);
    out += "\"><circle cx=\"15.55\" cy=\"16\" r=\"1.7\"/><circle cx=\"21.75\" cy=\"16\" "
           "r=\"2.4\"/><circle cx=\"27.95\" cy=\"16\" r=\"1.7\"/><circle cx=\"65.25\" cy=\"16\" "
           "r=\"2.7\"/></g><circle cx=\"65.25\" cy=\"16\" r=\"6.45\" fill=\"none\" stroke=\"";
    out.append(ink);
    out += "\" stroke-width=\"1.9\"/></svg><i data-act=\"menu\" title=\"关于\"></i><i "
           "data-act=\"close\" title=\"返回\"></i></div>";
    return out;
}

std::string tabbar_css(const TabBarSource& bar)
{
    return "/* 由 custom-tab-bar/index.wxss 编译 */\n" + css::wxss_to_css(bar.wxss)
        + "\n/* 自定义 tabBar 固定在视口底部（对齐 375 宽） */\n"
          ".wx-custom-tabbar{position:fixed;left:50%;transform:translateX(-50%);bottom:0;width:"
          "375px;max-width:100%;z-index:500;}\n";
}

std::string page_document(const PageSource& page, const PageContext& context,
    const JsonValue& about, const TabBarSettings& settings,
    const std::optional<TabBarSource>& custom_bar)
{
    const std::string& prefix = context.prefix;
    const bool custom = context.tab_index && context.custom_tab_bar && custom_bar;
    std::string out
        = "<!doctype html>\n<html lang=\"zh\">\n<head>\n  <meta charset=\"utf-8\">\n"
          "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "  <title>" + escape_text(page.path) + "</title>\n";
    out += "  <link rel=\"stylesheet\" href=\"" + prefix + "common/base.css\">\n";
    out += "  <link rel=\"stylesheet\" href=\"" + prefix + "common/app.css\">\n";
    out += "  <link rel=\"stylesheet\" href=\"./" + escape_attr(context.base) + ".css\">\n";
    if (custom) out += "  <link rel=\"stylesheet\" href=\"" + prefix + "common/tabbar.css\">\n";
    out += "  <style>\n    #app{width:375px;min-height:100vh;margin:0 auto;background:#f5f6f8;"
           "position:relative;overflow:hidden;";
    if (context.tab_index) out += "padding-bottom:50px;";
    out += "}\n  </style>\n</head>\n<body>\n<div id=\"app\">\n";
    out += emit::wxml_to_html_pretty(page.nodes, page.data, { prefix, context.dir });
    out += "</div>\n";
    if (context.tab_index)
        out += custom ? custom_tab_bar_markup(*custom_bar, *context.tab_index, context)
                      : builtin_tab_bar(settings, page.path, prefix);
    const JsonValue* style = member(page.window, "navigationStyle");
    if (style && style->is_string() && *style == "custom") out += capsule_markup(page.window);
    out += "\n<script>\n";
    std::string route;
    json::write_string(page.path, route);
    out += "window.__PAGE_ROUTE__ = " + script_safe_json(route) + ";\n";
    out += std::string("window.__PAGE_PULL_DOWN__ = ") + (page.pull_down_refresh ? "true" : "false")
        + ";\n";
    out += "window.__APP_ABOUT__ = " + script_safe_json(json::write(about)) + ";\n";
    out += "window.__WXML__ = " + nodes_to_script_json(page.nodes) + ";\n";
    out += "</script>\n";
    out += "<script src=\"" + prefix + "common/runtime.js\"></script>\n";
    out += "<script src=\"" + prefix + "common/modules.js\"></script>\n";
    out += "<script src=\"" + prefix + "common/app.js\"></script>\n";
    if (!page.js.empty())
        out += "<script src=\"./" + escape_attr(context.base) + ".js\"></script>\n";
    out += "</body>\n</html>\n";
    return out;
}

std::string index_entry(const PageSource& page, const PageContext& context)
{
    const std::string src
        = context.dir.empty() ? context.base + ".html" : context.dir + "/" + context.base + ".html";
    return "<button class=\"nav-item\" data-src=\"" + escape_attr(src) + "\">"
        + escape_text(page.path) + "</button>\n";
}

std::string index_page(size_t page_count, std::string_view entries, std::string_view first_document)
{
    std::string out = R"(<!doctype html>
<html lang="zh">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Mini App · HTML 工程</title>
<style>
*{box-sizing:border-box;}
body{margin:0;display:flex;min-height:100vh;background:#1c1f26;color:#e8eaed;font-family:-apple-system,"PingFang SC","Noto Sans CJK SC",sans-serif;}
.side{width:260px;flex:none;padding:24px 16px;border-right:1px solid #2c313c;overflow-y:auto;}
.side h1{font-size:18px;margin:0 0 8px;}
.side p{font-size:13px;color:#9aa0a6;margin:0 0 16px;}
.nav-item{display:block;width:100%;text-align:left;margin:0 0 6px;padding:8px 10px;border:0;border-radius:6px;background:#2a2f3a;color:#e8eaed;font-size:13px;cursor:pointer;word-break:break-all;}
.nav-item:hover{background:#343a47;}
.nav-item.active{background:#07c160;color:#fff;}
.main{flex:1;display:flex;flex-direction:column;align-items:center;justify-content:center;padding:24px;}
.phone{width:390px;height:800px;background:#000;border-radius:44px;padding:12px;box-shadow:0 10px 40px rgba(0,0,0,.5);}
.phone iframe{width:100%;height:100%;border:0;border-radius:32px;background:#fff;}
.hint{margin-top:16px;font-size:12px;color:#9aa0a6;text-align:center;line-height:1.6;}
</style>
</head>
<body>
<div class="side">
<h1>Mini App · HTML 工程</h1>
<p>共 )";
    out += std::to_string(page_count);
    out += " 个页面 · 点击预览</p>\n";
    out.append(entries);
    out += "</div>\n<div class=\"main\">\n<div class=\"phone\"><iframe id=\"preview\" src=\"";
    out += escape_attr(first_document);
    out += R"("></iframe></div>
<div class="hint">结构化 HTML 工程：common/ 公共资源 · pages/ 各页面(html·css·js) · assets/ 静态资源。<br>页面内支持事件、setData 响应式重渲染、model 双向绑定与 wx 跳转。</div>
</div>
<script>
(function(){
  var buttons = document.querySelectorAll('.nav-item');
  var frame = document.getElementById('preview');
  if (buttons.length) buttons[0].classList.add('active');
  Array.prototype.forEach.call(buttons, function(button){
    button.addEventListener('click', function(){
      Array.prototype.forEach.call(buttons, function(b){ b.classList.remove('active'); });
      button.classList.add('active');
      frame.src = button.getAttribute('data-src');
    });
  });
})();
</script>
</body>
</html>
)";
    return out;
}

} // namespace zrv::compiler::html
