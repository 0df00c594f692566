#include "app/ui/workbench/workbench_agent.h"

#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"

namespace zrv::ui::workbench {

using app::t;

ProjectKind project_kind(const project::Workspace& workspace)
{
    if (workspace.has_file(QStringLiteral("app.json"))) return ProjectKind::Program;
    if (workspace.has_file(QStringLiteral("game.json"))) return ProjectKind::Game;
    return ProjectKind::General;
}

std::vector<Starter> starter_prompts(ProjectKind kind)
{
    switch (kind) {
    case ProjectKind::General:
        return {
            { Icon::Edit, t("写一份报告"), t("帮我写一份关于「」的报告：结构清楚、结论先行，存到 output/ 下，再导出一份 Word") },
            { Icon::Search, t("分析表格数据"), t("分析 data/ 里的表格：主要趋势、异常、对比，出两三张图，结论写进 output/report.md") },
            { Icon::Play, t("做一份 PPT"), t("帮我做一份关于「」的 PPT，10 页左右，先给我看大纲，确认后生成 .pptx") },
            { Icon::OpenInNew, t("网页自动化"), t("打开 ，把列表里的标题、链接、时间采集下来存成 output/data.csv（需要的话先装「网站自动化」插件）") },
            { Icon::Info, t("分析一个文件"), t("分析一下这个文件：，告诉我它是什么、关键内容和要注意的地方") },
            { Icon::Terminal, t("写个小脚本"), t("写一个 Python 脚本：，在我电脑上跑一遍确认能用") },
        };
    case ProjectKind::Game:
        return {
            { Icon::Success, t("加计分与最高分"), t("给游戏加上计分：屏幕上方显示当前分数，结束时显示本局分数和历史最高分（存在本地）") },
            { Icon::Play, t("开始 / 结束界面"), t("加一个开始界面（标题、「点击开始」）和游戏结束界面（分数、「再来一局」），画面要好看") },
            { Icon::Light, t("换一套画风"), t("把游戏的配色和画面换成清新的扁平风格：背景渐变、圆角色块、柔和的阴影") },
            { Icon::Warning, t("检查报错并修好"), t("用预览看看控制台有没有报错，有就找到原因改好，改完再确认一遍") },
        };
    case ProjectKind::Program:
        break;
    }
    return {
        { Icon::Add, t("加一个新页面"), t("加一个「关于我们」页面（标题、简介、联系方式），登记进 app.json，并在首页加一个入口") },
        { Icon::Light, t("把界面做漂亮"), t("把首页重新设计得更好看：统一配色、卡片圆角与留白、标题层级清楚，适配不同屏幕") },
        { Icon::Copy, t("生成示例数据"), t("给列表生成 20 条贴近真实的示例数据（标题、简介、图片占位、时间），放进本地 JS 数据文件并在页面里用上") },
        { Icon::Warning, t("检查报错并修好"), t("用预览看看控制台有没有报错，有就找到原因改好，改完再确认一遍") },
        { Icon::Smartphone, t("用预览测一遍"), t("用预览工具把主要页面和交互测一遍：点按钮、切 tab、往输入框打字，发现问题直接改") },
        { Icon::Edit, t("写使用说明"), t("看完项目后写一份 README.md：这个小程序做什么、有哪些页面、数据放在哪、怎么改") },
    };
}

} // namespace zrv::ui::workbench
