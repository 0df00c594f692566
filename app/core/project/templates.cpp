/*
 * Builds the starter files of a new project, and guesses from a user's idea which kind of project
 * it is and what to call it. Three static tables pair an id and text keys with a builder; a
 * builder takes the project name and returns path and text pairs, made of its family's base files
 * plus its own. JSON files leave the escaping of the name to the serializer, while script literals
 * take it through js_quote. The guessing functions work on word patterns alone and are independent
 * of the tables.
 */
#include "app/core/project/templates.h"

#include "app/core/app/u8.h"
#include "app/l10n/l10n.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace zrv::project {

namespace {

// The mini-program base: app.json, app.js, app.wxss, sitemap.json and project.config.json.
TemplateFiles app_base(const QString& name, const QStringList& pages, const Json* tab_bar)
{
    // The order is kept because a mini program starts on the first page listed, so callers put
    // their home page first.
    Json page_list = Json::array();
    for (const QString& page : pages)
        page_list.push_back(to_std(page));
    Json app = Json::object();
    app["pages"] = std::move(page_list);
    app["window"] = Json { { "navigationBarTitleText", to_std(name) },
        { "navigationBarBackgroundColor", "#ffffff" }, { "navigationBarTextStyle", "black" },
        { "backgroundColor", "#f6f7fb" } };
    // Without a tab bar the key is left out altogether rather than written as null.
    if (tab_bar) app["tabBar"] = *tab_bar;
    app["style"] = "v2";
    // Has to name the sitemap file returned below; renaming one means renaming the other.
    app["sitemapLocation"] = "sitemap.json";

    Json sitemap = Json::object();
    // The * covers every page with one rule. Json::array keeps rules a list even though it holds a
    // single object.
    sitemap["rules"] = Json::array({ Json { { "action", "allow" }, { "page", "*" } } });

    Json config = Json::object();
    config["appid"] = "touristappid";
    config["projectname"] = to_std(name);
    config["compileType"] = "miniprogram";
    config["setting"] = Json { { "es6", true } };

    return {
        { u8("app.json"), json_file_text(app) },
        { u8("app.js"),
            u8("App({\n  globalData: {},\n  onLaunch() {\n    console.log('小程序启动了')\n  "
               "},\n})\n") },
        { u8("app.wxss"),
            u8("page {\n  background: #f6f7fb;\n  color: #1f2329;\n  font-size: 28rpx;\n}\n") },
        { u8("sitemap.json"), json_file_text(sitemap) },
        { u8("project.config.json"), json_file_text(config) },
    };
}

// Takes the second list by value so that a temporary from page_files can be moved from entry by
// entry. Paths are not compared: one present in both lists would end up in the result twice.
void append(TemplateFiles& to, TemplateFiles more)
{
    for (auto& entry : more)
        to.push_back(std::move(entry));
}

TemplateFiles blank_files(const QString& name)
{
    // The page path has no extension. It must be the same here, where it is registered in
    // app.json, as in the page_files call that writes the page's four files.
    TemplateFiles files = app_base(name, { u8("pages/index/index") }, nullptr);
    // The project name doubles as the page's title. count starts at 0, which wx:if treats as
    // false, so the counter line appears only after the first tap; setData is what makes the page
    // redraw with the new number.
    append(files,
        page_files(u8("pages/index/index"), name,
            u8("<view class=\"page\">\n"
               "  <text class=\"title\">{{title}}</text>\n"
               "  <text class=\"desc\">改左边的代码，停手 0.3 秒右边就重画</text>\n"
               "  <button type=\"primary\" bindtap=\"onTap\">点我</button>\n"
               "  <text class=\"count\" wx:if=\"{{count}}\">点了 {{count}} 次</text>\n"
               "</view>\n"),
            u8(".page {\n"
               "  display: flex;\n"
               "  flex-direction: column;\n"
               "  gap: 24rpx;\n"
               "  padding: 48rpx 32rpx;\n"
               "}\n"
               ".title {\n"
               "  font-size: 44rpx;\n"
               "  font-weight: 600;\n"
               "}\n"
               ".desc {\n"
               "  color: #8a8f99;\n"
               "}\n"
               ".count {\n"
               "  color: #07c160;\n"
               "  text-align: center;\n"
               "}\n"),
            u8("Page({\n"
               "  data: {\n"
               "    title: '你好，小程序',\n"
               "    count: 0,\n"
               "  },\n"
               "  onLoad() {\n"
               "    console.log('首页 onLoad')\n"
               "  },\n"
               "  onTap() {\n"
               "    this.setData({ count: this.data.count + 1 })\n"
               "  },\n"
               "})\n")));
    return files;
}

// Three pages behind a bottom bar. The home and mine pages work together through one storage key,
// visits: the first counts it up and the second deletes it, so the key has to be spelled alike in
// both scripts.
TemplateFiles tabbar_files(const QString& name)
{
    // Each pagePath must also be in the page list given to app_base. A mini program's bar takes
    // two to five entries; these have text and no icons.
    Json list = Json::array();
    list.push_back(Json { { "pagePath", "pages/index/index" }, { "text", "首页" } });
    list.push_back(Json { { "pagePath", "pages/explore/explore" }, { "text", "发现" } });
    list.push_back(Json { { "pagePath", "pages/mine/mine" }, { "text", "我的" } });
    Json tab_bar = Json::object();
    tab_bar["color"] = "#8a8f99";
    tab_bar["selectedColor"] = "#07c160";
    tab_bar["backgroundColor"] = "#ffffff";
    tab_bar["list"] = std::move(list);

    // The address of the local tab_bar is needed only during this call, since app_base copies the
    // object into app.json.
    TemplateFiles files = app_base(name,
        { u8("pages/index/index"), u8("pages/explore/explore"), u8("pages/mine/mine") }, &tab_bar);
    // The name is spliced between single quotes in the script, so it goes through js_quote first;
    // the markup then shows it by binding to data. onShow runs whenever the page comes to the
    // front, so returning from another tab counts as a visit too. With nothing stored, undefined
    // || 0 gives 0 and the first visit shows 1.
    append(files,
        page_files(u8("pages/index/index"), u8("首页"),
            u8("<view class=\"hero\">\n"
               "  <text class=\"h1\">欢迎来到 {{name}}</text>\n"
               "  <text class=\"sub\">今天打开了 {{visits}} 次</text>\n"
               "</view>\n"
               "<view class=\"card\" wx:for=\"{{news}}\" wx:key=\"id\">\n"
               "  <text class=\"t\">{{item.title}}</text>\n"
               "  <text class=\"d\">{{item.desc}}</text>\n"
               "</view>\n"),
            u8(".hero {\n"
               "  display: flex;\n"
               "  flex-direction: column;\n"
               "  gap: 12rpx;\n"
               "  padding: 48rpx 32rpx;\n"
               "  background: linear-gradient(135deg, #07c160, #10aeff);\n"
               "  color: #ffffff;\n"
               "}\n"
               ".h1 {\n"
               "  font-size: 40rpx;\n"
               "  font-weight: 600;\n"
               "}\n"
               ".card {\n"
               "  display: flex;\n"
               "  flex-direction: column;\n"
               "  gap: 8rpx;\n"
               "  margin: 24rpx 32rpx 0;\n"
               "  padding: 24rpx;\n"
               "  background: #ffffff;\n"
               "  border-radius: 16rpx;\n"
               "}\n"
               ".t {\n"
               "  font-weight: 600;\n"
               "}\n"
               ".d {\n"
               "  color: #8a8f99;\n"
               "  font-size: 24rpx;\n"
               "}\n"),
            u8("Page({\n"
               "  data: {\n"
               "    name: '")
                + js_quote(name)
                + u8("',\n"
                     "    visits: 0,\n"
                     "    news: [\n"
                     "      { id: 1, title: '第一条', desc: '用 wx:for 渲染的列表' },\n"
                     "      { id: 2, title: '第二条', desc: '改 data 里的数组，列表跟着变' },\n"
                     "      { id: 3, title: '第三条', desc: '底部 tab 切换到「发现」「我的」' },\n"
                     "    ],\n"
                     "  },\n"
                     "  onShow() {\n"
                     "    const visits = (wx.getStorageSync('visits') || 0) + 1\n"
                     "    wx.setStorageSync('visits', visits)\n"
                     "    this.setData({ visits })\n"
                     "  },\n"
                     "})\n")));
    // wx:key="*this" uses the tag text itself as the key, so the tags must be distinct. A tap
    // carries its tag in data-tag, which pick reads from currentTarget, the cell, even when the
    // inner text was touched. An empty picked is false in the markup and shows the hint instead.
    append(files,
        page_files(u8("pages/explore/explore"), u8("发现"),
            u8("<view class=\"grid\">\n"
               "  <view class=\"cell\" wx:for=\"{{tags}}\" wx:key=\"*this\" bindtap=\"pick\" "
               "data-tag=\"{{item}}\">\n"
               "    <text class=\"{{item === picked ? 'on' : ''}}\">{{item}}</text>\n"
               "  </view>\n"
               "</view>\n"
               "<view class=\"tip\">选中了：{{picked || '还没选'}}</view>\n"),
            u8(".grid {\n"
               "  display: flex;\n"
               "  flex-wrap: wrap;\n"
               "  gap: 20rpx;\n"
               "  padding: 32rpx;\n"
               "}\n"
               ".cell {\n"
               "  padding: 16rpx 32rpx;\n"
               "  background: #ffffff;\n"
               "  border-radius: 999rpx;\n"
               "}\n"
               ".on {\n"
               "  color: #07c160;\n"
               "  font-weight: 600;\n"
               "}\n"
               ".tip {\n"
               "  padding: 0 32rpx;\n"
               "  color: #8a8f99;\n"
               "}\n"),
            u8("Page({\n"
               "  data: {\n"
               "    tags: ['咖啡', '读书', '跑步', '摄影', '旅行', '美食', '电影', '音乐'],\n"
               "    picked: '',\n"
               "  },\n"
               "  pick(e) {\n"
               "    this.setData({ picked: e.currentTarget.dataset.tag })\n"
               "  },\n"
               "})\n")));
    // initial is a value of its own, not taken from nick, so changing one means changing the
    // other. clear deletes the stored visits; the home page's next onShow then starts from 0 and
    // shows 1.
    append(files,
        page_files(u8("pages/mine/mine"), u8("我的"),
            u8("<view class=\"me\">\n"
               "  <view class=\"avatar\">{{initial}}</view>\n"
               "  <text class=\"nick\">{{nick}}</text>\n"
               "</view>\n"
               "<view class=\"list\">\n"
               "  <view class=\"row\">\n"
               "    <text>深色模式</text>\n"
               "    <switch checked=\"{{dark}}\" bindchange=\"toggle\" />\n"
               "  </view>\n"
               "  <view class=\"row\" bindtap=\"clear\">\n"
               "    <text>清除访问次数</text>\n"
               "    <text class=\"arrow\">›</text>\n"
               "  </view>\n"
               "</view>\n"),
            u8(".me {\n"
               "  display: flex;\n"
               "  flex-direction: column;\n"
               "  align-items: center;\n"
               "  gap: 16rpx;\n"
               "  padding: 48rpx 0;\n"
               "}\n"
               ".avatar {\n"
               "  width: 96rpx;\n"
               "  height: 96rpx;\n"
               "  line-height: 96rpx;\n"
               "  border-radius: 50%;\n"
               "  background: #07c160;\n"
               "  color: #ffffff;\n"
               "  font-size: 44rpx;\n"
               "  text-align: center;\n"
               "}\n"
               ".list {\n"
               "  background: #ffffff;\n"
               "}\n"
               ".row {\n"
               "  display: flex;\n"
               "  justify-content: space-between;\n"
               "  align-items: center;\n"
               "  padding: 28rpx 32rpx;\n"
               "  border-bottom: 1rpx solid #eee;\n"
               "}\n"
               ".arrow {\n"
               "  color: #c0c4cc;\n"
               "}\n"),
            u8("Page({\n"
               "  data: {\n"
               "    nick: '小程序用户',\n"
               "    initial: '小',\n"
               "    dark: false,\n"
               "  },\n"
               "  toggle(e) {\n"
               "    this.setData({ dark: e.detail.value })\n"
               "  },\n"
               "  clear() {\n"
               "    wx.removeStorageSync('visits')\n"
               "    wx.showToast({ title: '已清除' })\n"
               "  },\n"
               "})\n")));
    return files;
}

// A list that opens a detail page, with both pages reading one data module. Only the id travels
// between them, and the detail page looks the record up again.
TemplateFiles list_detail_files(const QString& name)
{
    // The list comes first as the start page. The detail page must be registered as well, or
    // navigateTo could not open it.
    TemplateFiles files
        = app_base(name, { u8("pages/list/list"), u8("pages/detail/detail") }, nullptr);
    // Added directly because it is a plain module, not a page with four files. Both pages load it
    // as ../../utils/data.js, two folders up from pages/list or pages/detail, so moving it means
    // changing both scripts.
    files.emplace_back(u8("utils/data.js"),
        u8("module.exports = [\n"
           "  { id: 1, name: '拿铁', price: 28, desc: '浓缩咖啡加上牛奶，口感顺滑' },\n"
           "  { id: 2, name: '美式', price: 22, desc: '浓缩咖啡加热水，清爽不腻' },\n"
           "  { id: 3, name: '摩卡', price: 32, desc: '咖啡、巧克力与奶油的组合' },\n"
           "]\n"));
    // The ids serve as wx:key and so must be unique. A tap on the second item reads 2 from data-id
    // and opens /pages/detail/detail?id=2.
    append(files,
        page_files(u8("pages/list/list"), name,
            u8("<view class=\"item\" wx:for=\"{{items}}\" wx:key=\"id\" bindtap=\"open\" "
               "data-id=\"{{item.id}}\">\n"
               "  <view class=\"left\">\n"
               "    <text class=\"name\">{{item.name}}</text>\n"
               "    <text class=\"desc\">{{item.desc}}</text>\n"
               "  </view>\n"
               "  <text class=\"price\">¥{{item.price}}</text>\n"
               "</view>\n"),
            u8(".item {\n"
               "  display: flex;\n"
               "  justify-content: space-between;\n"
               "  align-items: center;\n"
               "  margin: 24rpx 32rpx 0;\n"
               "  padding: 28rpx;\n"
               "  background: #ffffff;\n"
               "  border-radius: 16rpx;\n"
               "}\n"
               ".left {\n"
               "  display: flex;\n"
               "  flex-direction: column;\n"
               "  gap: 8rpx;\n"
               "}\n"
               ".name {\n"
               "  font-weight: 600;\n"
               "}\n"
               ".desc {\n"
               "  color: #8a8f99;\n"
               "  font-size: 24rpx;\n"
               "}\n"
               ".price {\n"
               "  color: #fa5151;\n"
               "  font-weight: 600;\n"
               "}\n"),
            u8("const items = require('../../utils/data.js')\n"
               "\n"
               "Page({\n"
               "  data: { items },\n"
               "  open(e) {\n"
               "    wx.navigateTo({ url: '/pages/detail/detail?id=' + e.currentTarget.dataset.id "
               "})\n"
               "  },\n"
               "})\n")));
    // Query values arrive as strings, hence String(it.id): for ?id=2 the number 2 becomes '2' and
    // matches under ===. An unknown id gives null, so wx:if hides the box and the bar keeps the
    // title from the page's config; a found item puts its own name there.
    append(files,
        page_files(u8("pages/detail/detail"), u8("详情"),
            u8("<view class=\"box\" wx:if=\"{{item}}\">\n"
               "  <text class=\"name\">{{item.name}}</text>\n"
               "  <text class=\"price\">¥{{item.price}}</text>\n"
               "  <text class=\"desc\">{{item.desc}}</text>\n"
               "  <button type=\"primary\" bindtap=\"buy\">加入购物车</button>\n"
               "</view>\n"),
            u8(".box {\n"
               "  display: flex;\n"
               "  flex-direction: column;\n"
               "  gap: 20rpx;\n"
               "  margin: 32rpx;\n"
               "  padding: 32rpx;\n"
               "  background: #ffffff;\n"
               "  border-radius: 16rpx;\n"
               "}\n"
               ".name {\n"
               "  font-size: 40rpx;\n"
               "  font-weight: 600;\n"
               "}\n"
               ".price {\n"
               "  color: #fa5151;\n"
               "  font-size: 36rpx;\n"
               "}\n"
               ".desc {\n"
               "  color: #8a8f99;\n"
               "}\n"),
            u8("const items = require('../../utils/data.js')\n"
               "\n"
               "Page({\n"
               "  data: { item: null },\n"
               "  onLoad(options) {\n"
               "    const item = items.find((it) => String(it.id) === options.id) || null\n"
               "    this.setData({ item })\n"
               "    if (item) wx.setNavigationBarTitle({ title: item.name })\n"
               "  },\n"
               "  buy() {\n"
               "    wx.showToast({ title: '已加入' })\n"
               "  },\n"
               "})\n")));
    return files;
}

// Serves both as the base of the other general templates and, having a builder's signature, as the
// builder of the blank one. A file added here therefore shows up in all three.
TemplateFiles general_base(const QString& name)
{
    // The {name} mark is filled in below. The folders described here are the ones the placeholder
    // files create, so the text and that list have to change together.
    QString readme = u8("# {name}\n\n这是一个**通用项目**：不是小程序，用来让 AI 帮你做事——\n\n"
                        "- 写文档：报告、方案、周报、PPT、Word / PDF\n"
                        "- 分析：表格（Excel / CSV）、日志、PDF、代码仓库\n"
                        "- 网站：打开网页、登录、填表、批量采集（装「网站自动化」插件）\n"
                        "- 脚本：Python / Node 小工具，在你电脑上直接跑\n\n目录约定：\n\n"
                        "- `data/` 放要分析的资料（拖进文件树就上传）\n"
                        "- `docs/` 放参考文档\n"
                        "- `output/` AI 生成的文档、表格、图表、报告都放这里\n\n"
                        "在桌面版里，这个项目在你电脑上有一份文件夹（Agent "
                        "模式输入框上面「工作空间」能看到、能换成你自己的文件夹），\n"
                        "AI 的命令在那里跑，改了的文件会同步回来。\n");
    // The name goes in as it is, without Markdown escaping. Inserted text is not searched again,
    // so a name that itself contains {name} is not expanded twice.
    readme.replace(u8("{name}"), name);
    // A template is a list of files and cannot hold an empty folder, so an empty .gitkeep stands
    // in each folder to make it exist.
    return { { u8("README.md"), readme }, { u8("data/.gitkeep"), QString() },
        { u8("docs/.gitkeep"), QString() }, { u8("output/.gitkeep"), QString() } };
}

TemplateFiles general_data_files(const QString& name)
{
    TemplateFiles files = general_base(name);
    // The amount sold is not a column but has to be worked out as units times price: the first row
    // gives 120 × 19.9 = 2388. The rows spread over three months, three regions and two products,
    // which gives the questions in analysis.md something to compare.
    files.emplace_back(u8("data/sales.csv"),
        u8("date,region,product,units,price\n"
           "2026-10-01,华东,记账本 Pro,120,19.9\n"
           "2026-10-01,华南,记账本 Pro,86,19.9\n"
           "2026-10-08,华东,天气助手,64,9.9\n"
           "2026-10-15,华北,记账本 Pro,140,19.9\n"
           "2026-10-22,华南,天气助手,51,9.9\n"
           "2026-11-01,华东,记账本 Pro,175,19.9\n"
           "2026-11-08,华北,天气助手,90,9.9\n"
           "2026-11-15,华南,记账本 Pro,110,19.9\n"
           "2026-11-22,华东,天气助手,73,9.9\n"
           "2026-12-01,华北,记账本 Pro,160,19.9\n"));
    // Refers to the table by its path, so renaming data/sales.csv means editing this text too. The
    // report it asks for goes to output, a folder general_base has already made.
    files.emplace_back(u8("analysis.md"),
        u8("# 分析任务\n\n对 `data/sales.csv`：\n\n1. 按月、按地区的销量与销售额\n2. "
           "哪个产品涨得最快\n"
           "3. 出两张图，结论写进 `output/report.md`\n\n把这段话发给 "
           "AI，或者直接说你想知道什么。\n"));
    return files;
}

TemplateFiles general_docs_files(const QString& name)
{
    TemplateFiles files = general_base(name);
    // Goes into the docs folder that general_base sets up, next to its placeholder file. The
    // headings are left empty on purpose, as the closing line asks the user to fill in a few
    // points.
    files.emplace_back(u8("docs/outline.md"),
        u8("# 文档大纲\n\n## 背景\n\n## 目标\n\n## 方案\n\n## 计划与分工\n\n## 风险\n\n"
           "（写几句要点，让 AI 扩成完整的文档，再导出 Word / PDF）\n"));
    return files;
}

// Returns only the two configuration files. A mini game also needs a game.js as its entry script,
// which each game builder adds itself.
TemplateFiles game_base(const QString& name)
{
    Json game = Json::object();
    // The scripts read the window size once at the start and lay everything out from it; a fixed
    // orientation keeps those numbers true.
    game["deviceOrientation"] = "portrait";
    game["showStatusBar"] = false;
    Json config = Json::object();
    config["appid"] = "touristappid";
    config["projectname"] = to_std(name);
    // This value marks the project as a mini game; app_base writes miniprogram in the same place.
    config["compileType"] = "game";
    config["setting"] = Json { { "es6", true } };
    return { { u8("game.json"), json_file_text(game) },
        { u8("project.config.json"), json_file_text(config) } };
}

// Opening part of every game.js here, giving the code after it W, H, dpr, top, canvas and ctx;
// being constants in the same script, they must not be declared again. Sizing a canvas resets its
// context, so scale comes after the size is set. From then on drawing uses window units: with W =
// 375 and dpr = 3 the canvas is 1125 pixels wide and x = 375 is its right edge, in step with touch
// coordinates. top falls from the safe area to the status bar height to 20, skipping a 0 as well.
const char kGamePreamble[] = "const info = wx.getSystemInfoSync()\n"
                             "const W = info.windowWidth\n"
                             "const H = info.windowHeight\n"
                             "const dpr = info.pixelRatio || 2\n"
                             "const top = (info.safeArea && info.safeArea.top) || "
                             "info.statusBarHeight || 20\n"
                             "\n"
                             "// 第一次调用 wx.createCanvas() 得到的就是上屏的那块画布\n"
                             "const canvas = wx.createCanvas()\n"
                             "canvas.width = W * dpr\n"
                             "canvas.height = H * dpr\n"
                             "const ctx = canvas.getContext('2d')\n"
                             "ctx.scale(dpr, dpr)\n"
                             "\n";

TemplateFiles game_blank_files(const QString& name)
{
    TemplateFiles files = game_base(name);
    // The ball covers 15% of the remaining distance in each frame: from x = 100 towards 200 it
    // goes to 115, then 127.75, slowing as it nears. Touches only set the target, and frame does
    // the moving and drawing, repainting the whole background first so that no earlier ball
    // remains. The script uses W, H, top and ctx without declaring them, as they come from the
    // preamble.
    QString game
        = u8("const NAME = '__NAME__'\n"
             "const ball = { x: W / 2, y: H / 2, tx: W / 2, ty: H / 2, r: 28 }\n"
             "let taps = 0\n"
             "\n"
             "wx.onTouchStart((e) => {\n"
             "  const t = e.touches[0]\n"
             "  ball.tx = t.clientX\n"
             "  ball.ty = t.clientY\n"
             "  taps += 1\n"
             "})\n"
             "\n"
             "function frame() {\n"
             "  ball.x += (ball.tx - ball.x) * 0.15\n"
             "  ball.y += (ball.ty - ball.y) * 0.15\n"
             "  ctx.fillStyle = '#10243e'\n"
             "  ctx.fillRect(0, 0, W, H)\n"
             "  ctx.textAlign = 'center'\n"
             "  ctx.fillStyle = '#ffffff'\n"
             "  ctx.font = '600 22px sans-serif'\n"
             "  ctx.fillText(NAME, W / 2, top + 48)\n"
             "  ctx.fillStyle = '#8fa3bf'\n"
             "  ctx.font = '15px sans-serif'\n"
             "  ctx.fillText(taps ? '点了 ' + taps + ' 次' : '点屏幕任意位置', W / 2, top + 76)\n"
             "  ctx.fillStyle = '#07c160'\n"
             "  ctx.beginPath()\n"
             "  ctx.arc(ball.x, ball.y, ball.r, 0, Math.PI * 2)\n"
             "  ctx.fill()\n"
             "  requestAnimationFrame(frame)\n"
             "}\n"
             "\n"
             "frame()\n");
    // The mark sits between single quotes in the script, so a raw quote in the name would end the
    // literal early; js_quote removes it.
    game.replace(u8("__NAME__"), js_quote(name));
    // The preamble has to come first: its constants cannot be used before their declaration has
    // run, and the first lines of the game already read W and H.
    files.emplace_back(u8("game.js"), u8(kGamePreamble) + game);
    return files;
}

// The name reaches only the project configuration through game_base; this script does not show it.
// A touch after the end calls reset and returns, so the touch that restarts the game does not also
// move the paddle. Several stars can be missed in one update and take lives below 0, which is why
// draw clamps it before repeat, a call that throws on a negative count.
TemplateFiles game_catch_files(const QString& name)
{
    TemplateFiles files = game_base(name);
    // dt is in seconds, 0 on the first frame and at most 0.05, so a pause does not make the stars
    // leap: at speed 240 a star moves 12 units at most, within the 34-unit band of heights, H -
    // 100 to H - 66, where it can be caught. The game speeds up with the score: at 10 a new star
    // comes every 0.9 - 0.2 = 0.7 seconds and falls at 220 to 300; from 28 on the gap stays at
    // 0.35. Caught and missed stars are left out of kept, so each counts once.
    files.emplace_back(u8("game.js"),
        u8(kGamePreamble)
            + u8("const paddle = { w: 96, h: 14, x: W / 2 - 48, y: H - 90 }\n"
                 "let stars = []\n"
                 "let score = 0\n"
                 "let lives = 3\n"
                 "let over = false\n"
                 "let last = 0\n"
                 "let spawn = 0\n"
                 "let best = wx.getStorageSync('best') || 0\n"
                 "\n"
                 "function reset() {\n"
                 "  stars = []\n"
                 "  score = 0\n"
                 "  lives = 3\n"
                 "  over = false\n"
                 "  spawn = 0\n"
                 "}\n"
                 "\n"
                 "function movePaddle(x) {\n"
                 "  paddle.x = Math.max(0, Math.min(W - paddle.w, x - paddle.w / 2))\n"
                 "}\n"
                 "\n"
                 "wx.onTouchStart((e) => {\n"
                 "  if (over) {\n"
                 "    reset()\n"
                 "    return\n"
                 "  }\n"
                 "  movePaddle(e.touches[0].clientX)\n"
                 "})\n"
                 "wx.onTouchMove((e) => movePaddle(e.touches[0].clientX))\n"
                 "\n"
                 "function update(dt) {\n"
                 "  spawn -= dt\n"
                 "  if (spawn <= 0) {\n"
                 "    stars.push({ x: 20 + Math.random() * (W - 40), y: -20, "
                 "speed: 160 + 6 * score + Math.random() * 80 })\n"
                 "    spawn = Math.max(0.35, 0.9 - 0.02 * score)\n"
                 "  }\n"
                 "  const kept = []\n"
                 "  for (const s of stars) {\n"
                 "    s.y += s.speed * dt\n"
                 "    const caught = s.y + 10 >= paddle.y && s.y - 10 <= paddle.y + paddle.h\n"
                 "      && s.x >= paddle.x - 8 && s.x <= paddle.x + paddle.w + 8\n"
                 "    if (caught) {\n"
                 "      score += 1\n"
                 "    } else if (s.y > H + 20) {\n"
                 "      lives -= 1\n"
                 "      if (lives <= 0) {\n"
                 "        over = true\n"
                 "        if (score > best) {\n"
                 "          best = score\n"
                 "          wx.setStorageSync('best', best)\n"
                 "        }\n"
                 "      }\n"
                 "    } else {\n"
                 "      kept.push(s)\n"
                 "    }\n"
                 "  }\n"
                 "  stars = kept\n"
                 "}\n"
                 "\n"
                 "function drawStar(x, y, r) {\n"
                 "  ctx.beginPath()\n"
                 "  for (let i = 0; i < 10; i++) {\n"
                 "    const a = -Math.PI / 2 + i * Math.PI / 5\n"
                 "    const d = i % 2 === 0 ? r : r * 0.45\n"
                 "    const px = x + Math.cos(a) * d\n"
                 "    const py = y + Math.sin(a) * d\n"
                 "    // 路径先移到第一个顶点，否则会从上一条路径的终点连一条线过来\n"
                 "    if (i === 0) ctx.moveTo(px, py)\n"
                 "    else ctx.lineTo(px, py)\n"
                 "  }\n"
                 "  ctx.closePath()\n"
                 "  ctx.fill()\n"
                 "}\n"
                 "\n"
                 "function draw() {\n"
                 "  ctx.fillStyle = '#0f1b2d'\n"
                 "  ctx.fillRect(0, 0, W, H)\n"
                 "  ctx.fillStyle = '#ffd54a'\n"
                 "  for (const s of stars) drawStar(s.x, s.y, 12)\n"
                 "  ctx.fillStyle = '#4fc3f7'\n"
                 "  ctx.fillRect(paddle.x, paddle.y, paddle.w, paddle.h)\n"
                 "  ctx.fillStyle = '#ffffff'\n"
                 "  ctx.font = '600 18px sans-serif'\n"
                 "  ctx.textAlign = 'left'\n"
                 "  ctx.fillText('得分 ' + score, 20, top + 30)\n"
                 "  ctx.textAlign = 'right'\n"
                 "  ctx.fillText('♥'.repeat(Math.max(0, lives)), W - 20, top + 30)\n"
                 "  ctx.textAlign = 'center'\n"
                 "  ctx.fillStyle = '#8fa3bf'\n"
                 "  ctx.font = '13px sans-serif'\n"
                 "  ctx.fillText('最高 ' + best, W / 2, top + 30)\n"
                 "  if (over) {\n"
                 "    ctx.fillStyle = 'rgba(0, 0, 0, 0.55)'\n"
                 "    ctx.fillRect(0, 0, W, H)\n"
                 "    ctx.fillStyle = '#ffffff'\n"
                 "    ctx.font = '600 26px sans-serif'\n"
                 "    ctx.fillText('游戏结束', W / 2, H / 2 - 16)\n"
                 "    ctx.font = '16px sans-serif'\n"
                 "    ctx.fillText('得分 ' + score + ' · 点一下重来', W / 2, H / 2 + 18)\n"
                 "  }\n"
                 "}\n"
                 "\n"
                 "function loop(now) {\n"
                 "  const dt = last ? Math.min(0.05, (now - last) / 1000) : 0\n"
                 "  last = now\n"
                 "  if (!over) update(dt)\n"
                 "  draw()\n"
                 "  requestAnimationFrame(loop)\n"
                 "}\n"
                 "\n"
                 "reset()\n"
                 "requestAnimationFrame(loop)\n"));
    return files;
}

} // namespace

// Looked up on each call, so the static tables hold only keys and do not fix a language when they
// are first built.
QString Template::title() const
{
    return app::t(title_key);
}
QString Template::desc() const
{
    return app::t(desc_key);
}

// The table is built on the first call and lives until the program ends. It is never changed
// afterwards, so references and pointers to its entries stay valid.
const std::vector<Template>& app_templates()
{
    // Each row gives the id, the title key, the description key and the builder. The Chinese texts
    // are lookup keys as well as wording, so editing one also changes the key passed to app::t.
    static const std::vector<Template> list {
        { u8("blank"), "空白项目", "一个首页：数据绑定、点按钮 setData。从这里开始写",
            blank_files },
        { u8("tabbar"), "多页面 + tabBar", "首页 / 发现 / 我的三个 tab，wx:for 列表、storage 记数",
            tabbar_files },
        { u8("list-detail"), "列表与详情",
            "列表页点进详情页：navigateTo 带参数、onLoad 取参数、改标题", list_detail_files },
    };
    return list;
}

const std::vector<Template>& general_templates()
{
    // general_base is used directly for the blank entry, as it already returns a complete project.
    static const std::vector<Template> list {
        { u8("general"), "空白通用项目",
            "README + data / docs / output 三个目录：让 AI 写文档、做分析、跑脚本、操作网站",
            general_base },
        { u8("general-data"), "数据分析", "带一份示例销售表：让 AI 统计、出图、写分析报告",
            general_data_files },
        { u8("general-docs"), "写文档",
            "带一份大纲：让 AI 扩成完整的方案 / 报告，再导出 Word、PDF、PPT", general_docs_files },
    };
    return list;
}

const std::vector<Template>& game_templates()
{
    // The ids carry the game- prefix, which keeps the blank game apart from the blank app: both
    // are found through the same search.
    static const std::vector<Template> list {
        { u8("game-blank"), "空白小游戏",
            "一块全屏画布：每帧重画、点哪儿小球飞到哪儿。从这里开始写游戏", game_blank_files },
        { u8("game-catch"), "接星星",
            "手指拖板子接下落的星星：计分、漏三个结束、最高分存 storage、点一下重开",
            game_catch_files },
    };
    return list;
}

// Compares ids exactly, case included, and returns null for an unknown one. Tables are searched in
// the order app, general, game and the first hit wins, so an id must be unique across all three.
// The result points into a static table and must not be deleted.
const Template* find_template(const QString& id)
{
    // The list holds pointers to the tables rather than copies; the address of an entry in a copy
    // would dangle once the loop was over.
    for (const auto* family : { &app_templates(), &general_templates(), &game_templates() })
        for (const Template& entry : *family)
            if (entry.id == id) return &entry;
    return nullptr;
}

// Makes the four files of a page, which share one path and differ in extension: pages/list/list
// gives list.json, list.wxml, list.wxss and list.js in pages/list. It does not register the page;
// the caller has to put the same path into the list for app_base.
TemplateFiles page_files(const QString& path, const QString& title, const QString& wxml,
    const QString& wxss, const QString& js)
{
    Json config = Json::object();
    config["navigationBarTitleText"] = to_std(title);
    // Written as an explicit empty object, since a default Json value would come out as null.
    config["usingComponents"] = Json::object();
    return { { path + u8(".json"), json_file_text(config) }, { path + u8(".wxml"), wxml },
        { path + u8(".wxss"), wxss }, { path + u8(".js"), js } };
}

QString json_file_text(const Json& value)
{
    return to_qt(value.dump(2, ' ', false, Json::error_handler_t::replace)) + u'\n';
}

// Makes a name fit between single quotes in a script by dropping characters, not escaping them:
// Tom's becomes Toms. The quotes themselves are left to the caller. Double quotes and backticks
// stay, so the result suits no other kind of literal.
QString js_quote(const QString& name)
{
    QString out;
    // Characters are only ever removed, so the input's size is enough room.
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // A quote would end the literal, a backslash would start an escape, and a line break is
        // not allowed inside it; U+2028 and U+2029 count as line breaks in older JavaScript. None
        // of these values is half of a surrogate pair, so emoji pass through whole.
        if (u == '\'' || u == '\\' || u == '\r' || u == '\n' || u == 0x2028 || u == 0x2029)
            continue;
        out += c;
    }
    return out;
}

// True when the idea has a word for general work and none for a mini program or game: 写周报
// qualifies, while 做一个表格小程序 has 表格 but is ruled out by 小程序.
bool looks_like_general(const QString& idea)
{
    // Words that veto the general kind. They match anywhere in the text and in either case, so App
    // counts like app. Being static, the pattern is built once and reused by later calls.
    static const QRegularExpression mini(
        u8("小程序|小游戏|游戏|页面|tabbar|app"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression general(
        u8("报告|文档|方案书|周报|月报|总结|word|docx|pdf|ppt|演示文稿|幻灯片|excel|xlsx|表格|csv|"
           "数据分析|分析一下|统计|图表|爬虫|爬取|采集|抓取|调研|整理|脚本|自动化|批量|网页操作|"
           "自动登录|填表|bot|日志|翻译|邮件|简历|论文|合同"),
        QRegularExpression::CaseInsensitiveOption);
    return general.match(idea).hasMatch() && !mini.match(idea).hasMatch();
}

bool looks_like_game(const QString& text)
{
    // A single hit is enough, and no other word can veto it. That makes this test broader than the
    // one for general work, and its place in guess_kind matters.
    static const QRegularExpression words(
        u8("游戏|小游戏|game|打砖块|跑酷|射击|飞机|消除|跳一跳|贪吃蛇|俄罗斯方块|弹球|闯关|关卡|"
           "塔防|赛车|捕鱼|2048|flappy"),
        QRegularExpression::CaseInsensitiveOption);
    return words.match(text).hasMatch();
}

// Order decides when both tests would hit: 统计飞机数据 contains 统计 and also the game word 飞机, and comes
// out as general because that test runs first. An idea with 游戏 in it fails the general test and so
// reaches the game test. Whatever matches neither, an empty idea included, is an app.
QString guess_kind(const QString& idea)
{
    if (looks_like_general(idea)) return u8("general");
    if (looks_like_game(idea)) return u8("game");
    return u8("app");
}

// Takes the first line, strips a polite request from its front, cuts at the first punctuation mark
// and limits the length. 帮我做一个记账小程序，要能导出 loses 帮我, 做 and 一个, is cut at the comma and becomes
// 记账小程序.
QString name_from_idea(const QString& idea)
{
    // Each group is optional but their order is fixed. The pattern also matches nothing at all, in
    // which case the captured length is 0 and the line stays whole. The anchor keeps the same
    // words later in the line untouched.
    static const QRegularExpression request(
        u8("^(请|麻烦)?(帮我|给我|我想|我要|想要)?"
           "(做|写|开发|搞|设计|创建|生成|弄)?(一个|个|一款|款)?"));
    // Both full-width and ASCII marks end the name, opening brackets too: 计算器 (v2) becomes 计算器
    // once the space left over is trimmed.
    static const QString stops = u8("，。,.!！？?；;：:（(");

    // Trimming comes before the search for a line break, so blank lines at the top do not produce
    // an empty first line.
    const QString whole = idea.trimmed();
    const qsizetype line_end = whole.indexOf(u'\n');
    QString line = line_end < 0 ? whole : whole.left(line_end);
    const auto match = request.match(line);
    if (match.hasMatch()) line = line.mid(match.capturedLength());

    // Stays at the full length when the line has no stop character.
    qsizetype cut = line.size();
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (stops.contains(line.at(i))) {
            cut = i;
            break;
        }
    }
    QString head = line.left(cut).trimmed();
    // An idea made up of request words alone, such as 做一个, leaves nothing after stripping, so the
    // whole trimmed idea is used instead.
    if (head.isEmpty()) head = whole;

    // Cut on grapheme clusters, so an emoji with its modifier is never split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    int clusters = 0;
    while (finder.toNextBoundary() >= 0) {
        // Text with 20 clusters is cut after the 16th. With exactly 16 the finder already stands
        // at the end, so the loop stops and the name is kept whole.
        if (++clusters == 16) {
            // position() counts UTF-16 units, as left() does, so the two fit together even where
            // one cluster takes several units.
            if (finder.position() < head.size()) return head.left(finder.position());
            break;
        }
    }
    // Still empty only when the idea was blank from the start; a default name is used then.
    return head.isEmpty() ? app::t("新项目") : head;
}

} // namespace zrv::project
