#include "app/core/app/settings_registry.h"

#include "app/core/app/app_constants.h"
#include "app/core/app/prefs.h"
#include "app/core/metrics/metrics.h"
#include "app/l10n/l10n.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zrv::app {

namespace {

QString str(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Label and hint functions that translate at every use.
std::function<QString()> tr_fn(const char* source)
{
    return [source] { return t(source); };
}

std::function<std::vector<SOption>()> tr_options(
    std::vector<std::pair<const char*, const char*>> pairs)
{
    return [pairs] {
        std::vector<SOption> out;
        out.reserve(pairs.size());
        for (const auto& [value, label] : pairs)
            out.emplace_back(str(value), t(label));
        return out;
    };
}

Setting toggle(const char* key, const char* group, const char* label, const char* hint,
    const char* words, std::function<bool()> get, std::function<void(bool)> set)
{
    Setting s;
    s.key = str(key);
    s.group = str(group);
    s.label = tr_fn(label);
    if (hint) s.hint = tr_fn(hint);
    s.kind = SKind::Toggle;
    s.words = str(words);
    s.get = [get] { return QVariant(get()); };
    // Whatever is not the boolean true stores false.
    s.set = [set](const QVariant& v) { set(v.typeId() == QMetaType::Bool && v.toBool()); };
    return s;
}

Setting choice(const char* key, const char* group, const char* label, const char* hint,
    const char* words, std::function<std::vector<SOption>()> options, std::function<QString()> get,
    std::function<void(const QString&)> set)
{
    Setting s;
    s.key = str(key);
    s.group = str(group);
    s.label = tr_fn(label);
    if (hint) s.hint = tr_fn(hint);
    s.kind = SKind::Choice;
    s.words = str(words);
    s.options = std::move(options);
    s.get = [get] { return QVariant(get()); };
    s.set = [set](const QVariant& v) { set(v.toString()); };
    return s;
}

Prefs& prefs()
{
    return Prefs::instance();
}

// The updater until the real one is installed: idle, and a check says this build has no
// update channel.
class IdleUpdateSource final : public UpdateSource {
public:
    void check(bool, std::function<void()> done) override
    {
        m_error = t("这个版本还没有接入在线更新");
        if (done) done();
    }
    std::optional<QString> error() const override { return m_error; }
    std::optional<QString> offered() const override { return std::nullopt; }
    QString state() const override
    {
        return m_error ? QStringLiteral("error") : QStringLiteral("idle");
    }

private:
    std::optional<QString> m_error;
};

IdleUpdateSource& idle_updater()
{
    static IdleUpdateSource source;
    return source;
}

UpdateSource* g_update_source = nullptr;
LandscapeHook g_landscape_hook;
std::vector<SOption> g_model_options;

QString version_text()
{
    return QStringLiteral("%1 (%2)").arg(QLatin1String(kVersion)).arg(kBuildNumber);
}

std::vector<Setting> build_settings()
{
    std::vector<Setting> out;
    out.reserve(26);
    out.push_back(choice(
        "theme", "general", "主题", nullptr, "theme dark light 外观 暗色 亮色 夜间",
        tr_options({ { "system", "跟随系统" }, { "dark", "深色" }, { "light", "浅色" } }),
        [] { return theme_mode_name(prefs().theme_mode()); },
        [](const QString& v) {
            ThemeMode mode = ThemeMode::Dark;
            if (v == QLatin1String("system"))
                mode = ThemeMode::System;
            else if (v == QLatin1String("light"))
                mode = ThemeMode::Light;
            prefs().set_theme(mode);
        }));
    out.push_back(choice(
        "language", "general", "语言", nullptr, "language 语言 中文 english",
        [] {
            // The two language names read the same in both UI languages.
            return std::vector<SOption> { { QString(), t("跟随系统") },
                { QStringLiteral("zh"), str("简体中文") },
                { QStringLiteral("en"), QStringLiteral("English") } };
        },
        [] { return L10n::instance().choice(); },
        [](const QString& v) { L10n::instance().choose(v); }));
    out.push_back(choice(
        "bench.mode", "general", "打开项目时进入",
        "Agent：对话 + 实时预览，说一句 AI 就改；IDE：文件树 + 代码编辑器。打开后标题栏上随时能切",
        "agent ide mode 模式 workbench",
        tr_options({ { "agent", "Agent 模式" }, { "ide", "IDE 模式" } }),
        [] { return prefs().bench_mode(); }, [](const QString& v) { prefs().set_bench_mode(v); }));
    out.push_back(toggle(
        "home.reopen", "general", "启动时打开上次的项目", nullptr, "startup reopen 启动 上次",
        [] { return prefs().reopen_last(); }, [](bool on) { prefs().set_reopen_last(on); }));
    {
        Setting s;
        s.key = QStringLiteral("editor.fontSize");
        s.group = QStringLiteral("editor");
        s.label = tr_fn("字号");
        s.kind = SKind::Slider;
        s.words = str("font size 字体 大小");
        s.get = [] { return QVariant(prefs().font_size()); };
        s.set = [](const QVariant& v) { prefs().set_font_size(v.toDouble()); };
        s.min = 12;
        s.max = 20;
        out.push_back(std::move(s));
    }
    out.push_back(toggle(
        "editor.wordWrap", "editor", "自动换行", nullptr, "wrap 换行 折行",
        [] { return prefs().word_wrap(); }, [](bool on) { prefs().set_word_wrap(on); }));
    out.push_back(choice(
        "editor.tabSize", "editor", "缩进", "对之后打开的文件生效", "tab indent 缩进 空格",
        tr_options({ { "2", "2 个空格" }, { "4", "4 个空格" } }),
        [] { return QString::number(prefs().tab_size()); },
        [](const QString& v) {
            bool ok = false;
            const int n = v.toInt(&ok);
            prefs().set_tab_size(ok ? n : 2);
        }));
    out.push_back(choice(
        "editor.autoSave", "editor", "停手多久自动保存", "对之后打开的项目生效",
        "save autosave 保存",
        tr_options(
            { { "500", "0.5 秒" }, { "800", "0.8 秒" }, { "1500", "1.5 秒" }, { "3000", "3 秒" } }),
        [] { return QString::number(prefs().auto_save_ms()); },
        [](const QString& v) {
            bool ok = false;
            const int n = v.toInt(&ok);
            prefs().set_auto_save_ms(ok ? n : 800);
        }));
    out.push_back(toggle(
        "editor.completion", "editor", "代码补全", "WXML 组件与属性、wx.* 接口、WXSS 属性",
        "completion autocomplete intellisense 补全 提示", [] { return prefs().completion(); },
        [](bool on) { prefs().set_completion(on); }));
    out.push_back(toggle(
        "editor.autoCloseTag", "editor", "自动补结束标签", "WXML 里敲完 <view> 自动补上 </view>",
        "close tag 标签 闭合", [] { return prefs().auto_close_tag(); },
        [](bool on) { prefs().set_auto_close_tag(on); }));
    out.push_back(toggle(
        "editor.formatOnSave", "editor", "保存时格式化",
        "按 Ctrl+S 时先把当前文件格式化（JSON、WXSS、WXML、JS）", "format save 格式化 保存",
        [] { return prefs().format_on_save(); }, [](bool on) { prefs().set_format_on_save(on); }));
    out.push_back(toggle(
        "preview.live", "preview", "存好后自动重新编译", "关掉后要点「运行」才刷新预览",
        "live reload hot 实时 编译 刷新", [] { return prefs().live_reload(); },
        [](bool on) { prefs().set_live_reload(on); }));
    out.push_back(toggle(
        "preview.landscape", "preview", "手机横着放", "小程序预览横屏（小游戏按 game.json）",
        "landscape orientation 横屏 竖屏 方向", [] { return prefs().preview_landscape(); },
        [](bool on) {
            // A live preview of a mini program turns the phone and stores the flag itself.
            if (g_landscape_hook && g_landscape_hook(on)) return;
            prefs().set_preview_landscape(on);
        }));
    out.push_back(choice(
        "ai.model", "ai", "默认模型", nullptr, "model 模型",
        [] {
            if (!g_model_options.empty()) return g_model_options;
            const QString id = prefs().model();
            return std::vector<SOption> { { id, id.isEmpty() ? t("自动") : id } };
        },
        [] { return prefs().model(); }, [](const QString& v) { prefs().set_model(v); }));
    out.push_back(choice(
        "ai.mode", "ai", "默认怎么做", nullptr, "agent plan chat 方案 对话",
        tr_options({ { "agent", "直接做（Agent）" }, { "plan", "先出方案" },
            { "chat", "只回答（对话）" } }),
        [] { return prefs().ai_mode(); }, [](const QString& v) { prefs().set_ai_mode(v); }));
    out.push_back(choice(
        "ai.think", "ai", "思考深度", "模型支持思考时才有用；越深越慢", "think reasoning 思考 推理",
        tr_options({ { "", "模型默认" }, { "off", "不思考" }, { "low", "浅" }, { "mid", "中" },
            { "high", "深" } }),
        [] { return prefs().think(); }, [](const QString& v) { prefs().set_think(v); }));
    out.push_back(toggle(
        "ai.preview", "ai", "改完用预览自己测一遍", "AI 能截图、点按钮、看控制台，发现报错接着改",
        "test preview 测试 截图 自测", [] { return prefs().ai_preview(); },
        [](bool on) { prefs().set_ai_preview(on); }));
    out.push_back(toggle(
        "ai.cloud", "ai", "云端工具",
        "服务器上的工具：读网页、调接口（内置），云端 Python 沙箱，后台接入的 MCP 服务",
        "cloud python mcp 云端 脚本 沙箱", [] { return prefs().cloud_tools(); },
        [](bool on) { prefs().set_cloud_tools(on); }));
    // The platform predicates of entries 19, 21, 22, 24 and 25 all hold on the desktop.
    const auto desktop = [] { return true; };
    out.push_back(toggle(
        "record.mic", "general", "录屏时收麦克风声音",
        "录教学视频时一起录下你的讲解；标题栏「录屏」开始、再点一下停下",
        "record video mic 录屏 录制 麦克风 视频", [] { return prefs().record_mic(); },
        [](bool on) { prefs().set_record_mic(on); }));
    out.back().visible = desktop;
    out.push_back(toggle(
        "privacy.stats", "about", "发送使用数据与崩溃报告",
        "功能用了几次、卡在哪、哪里崩了（不含代码与对话内容），帮我们改进；关了就什么都不发",
        "privacy analytics crash 隐私 统计 崩溃 数据",
        [] {
            auto* metrics = metrics::Metrics::instance();
            return metrics == nullptr || metrics->enabled();
        },
        [](bool on) {
            // Switching off also drops the queued events (the metrics service does that).
            if (auto* metrics = metrics::Metrics::instance()) metrics->set_enabled(on);
        }));
    out.push_back(toggle(
        "ai.local", "ai", "本机工具",
        "在这台电脑上跑命令（node、python、git…）、读写本机文件；项目会同步到本机文件夹",
        "local shell terminal command 命令 终端 本机", [] { return prefs().local_tools(); },
        [](bool on) { prefs().set_local_tools(on); }));
    out.back().visible = desktop;
    out.push_back(choice(
        "ai.approve", "ai", "AI 执行本机工具",
        "默认直接执行：只有 AI 自己判断有风险的（删项目外的文件、改系统、对外发布…）才先问你",
        "approve permission 权限 确认 允许",
        tr_options({ { "smart", "AI 判断：有风险的才问（推荐）" }, { "auto", "全部直接执行" },
            { "ask", "每次问我" } }),
        [] { return prefs().local_approval(); },
        [](const QString& v) { prefs().set_local_approval(v); }));
    out.back().visible = desktop;
    out.push_back(choice(
        "ai.send", "ai", "发送消息", nullptr, "send enter 发送 回车",
        tr_options({ { "enter", "回车发送，Shift + 回车换行" }, { "mod", "Ctrl + 回车发送" } }),
        [] { return prefs().send_key(); }, [](const QString& v) { prefs().set_send_key(v); }));
    out.push_back(toggle(
        "update.auto", "update", "启动时检查更新", nullptr, "update 更新 升级 版本",
        [] { return prefs().auto_update(); }, [](bool on) { prefs().set_auto_update(on); }));
    out.back().visible = desktop;
    {
        Setting s;
        s.key = QStringLiteral("update.check");
        s.group = QStringLiteral("update");
        s.label = tr_fn("检查更新");
        s.kind = SKind::Action;
        s.words = str("update check 检查 更新 新版本");
        s.visible = desktop;
        s.run = [](TextDone done) {
            update_source().check(false, [done] {
                const UpdateSource& up = update_source();
                if (const auto error = up.error())
                    done(t("检查失败：{e}", { { "e", *error } }));
                else if (const auto offered = up.offered())
                    done(t("有新版本 {v}", { { "v", *offered } }));
                else
                    done(t("已经是最新版（{v}）", { { "v", QLatin1String(kVersion) } }));
            });
        };
        out.push_back(std::move(s));
    }
    {
        Setting s;
        s.key = QStringLiteral("update.version");
        s.group = QStringLiteral("update");
        s.label = tr_fn("当前版本");
        s.kind = SKind::Info;
        s.words = str("version 版本");
        s.get = [] { return QVariant(version_text()); };
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<bool> parse_flag(const QString& lowered)
{
    static const QStringList yes { "true", "1", "on", "yes", str("开"), str("打开"), str("开启"),
        str("是") };
    static const QStringList no { "false", "0", "off", "no", str("关"), str("关闭"), str("关掉"),
        str("否") };
    if (yes.contains(lowered)) return true;
    if (no.contains(lowered)) return false;
    return std::nullopt;
}

QString shown_number(double v)
{
    if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    return QString::number(v);
}

QString refused(const Setting& s, const QString& value)
{
    return str("「") + s.label() + str("」不认得这个值：") + value;
}

// How strict an approval mode is: the agent may only move towards asking more.
int approval_rank(const QString& mode)
{
    if (mode == QLatin1String("ask")) return 2;
    if (mode == QLatin1String("auto")) return 0;
    return 1;
}

} // namespace

std::optional<QVariant> Setting::parse(const QString& text) const
{
    const QString trimmed = text.trimmed();
    switch (kind) {
    case SKind::Toggle:
        if (const auto flag = parse_flag(trimmed.toLower())) return QVariant(*flag);
        return std::nullopt;
    case SKind::Choice: {
        const std::vector<SOption> list = options ? options() : std::vector<SOption> {};
        const QString lowered = trimmed.toLower();
        for (const auto& [value, label] : list) {
            if (value == trimmed || label == trimmed || label.toLower() == lowered)
                return QVariant(value);
        }
        return std::nullopt;
    }
    case SKind::Slider: {
        bool ok = false;
        const double v = trimmed.toDouble(&ok);
        if (!ok || std::isnan(v)) return std::nullopt;
        return QVariant(std::clamp(v, min, max));
    }
    case SKind::Action:
    case SKind::Info:
        break;
    }
    return std::nullopt;
}

QString Setting::display() const
{
    const QVariant value = get ? get() : QVariant();
    switch (kind) {
    case SKind::Toggle:
        return value.toBool() ? t("开") : t("关");
    case SKind::Choice: {
        const QString text = value.toString();
        if (options) {
            for (const auto& [v, label] : options()) {
                if (v == text) return label;
            }
        }
        return text;
    }
    case SKind::Slider:
        return shown_number(value.toDouble());
    case SKind::Action:
    case SKind::Info:
        break;
    }
    return value.isValid() ? value.toString() : QString();
}

bool Setting::matches(const QString& search) const
{
    if (search.isEmpty()) return true;
    QStringList parts { label(), hint_text(), words, key };
    QStringList option_labels;
    if (options) {
        for (const auto& option : options())
            option_labels << option.second;
    }
    parts << option_labels.join(QLatin1Char(' '));
    const QString haystack = parts.join(QLatin1Char(' ')).toLower();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList pieces = search.toLower().split(blanks, Qt::SkipEmptyParts);
    return std::all_of(
        pieces.begin(), pieces.end(), [&](const QString& p) { return haystack.contains(p); });
}

const std::vector<Setting>& settings()
{
    static const std::vector<Setting> registry = build_settings();
    return registry;
}

const std::vector<SettingSection>& setting_sections()
{
    static const std::vector<SettingSection> sections {
        { QStringLiteral("general"), tr_fn("通用") },
        { QStringLiteral("editor"), tr_fn("编辑器") },
        { QStringLiteral("preview"), tr_fn("预览") },
        { QStringLiteral("ai"), tr_fn("AI 与工具") },
        { QStringLiteral("storage"), tr_fn("存储与缓存") },
        { QStringLiteral("update"), tr_fn("更新") },
        { QStringLiteral("keys"), tr_fn("快捷键") },
        { QStringLiteral("account"), tr_fn("账号") },
        { QStringLiteral("about"), tr_fn("关于") },
    };
    return sections;
}

const Setting* setting_of(const QString& key)
{
    for (const Setting& s : settings()) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

const std::vector<SOption>& ai_model_options()
{
    return g_model_options;
}

void set_ai_model_options(std::vector<SOption> options)
{
    g_model_options = std::move(options);
}

void apply_setting(const QString& key, const QString& value, TextDone done)
{
    const Setting* s = setting_of(key);
    if (s == nullptr || !s->shown()) {
        done(str("没有这个设置：") + key + str("（先用 ide_settings 看有哪些）"));
        return;
    }
    if (s->kind == SKind::Action) {
        if (!s->run) {
            done(str("这一项不能执行"));
            return;
        }
        s->run(std::move(done));
        return;
    }
    const auto parsed = s->parse(value);
    if (!parsed || !s->set) {
        done(refused(*s, value));
        return;
    }
    s->set(*parsed);
    // One turn of the event loop lets the owning service take the change before it is read.
    QTimer::singleShot(0, [s, done = std::move(done)] {
        done(str("已把「") + s->label() + str("」改成「") + s->display() + str("」"));
    });
}

void apply_setting_for_agent(const QString& key, const QString& value, TextDone done)
{
    const Setting* s = setting_of(key);
    if (s != nullptr && s->shown()) {
        const auto parsed = s->parse(value);
        bool lifts = false;
        if (parsed && s->get) {
            const QVariant now = s->get();
            if (key == QLatin1String("ai.approve")) {
                lifts = approval_rank(parsed->toString()) < approval_rank(now.toString());
            } else if (key == QLatin1String("ai.local") || key == QLatin1String("ai.cloud")) {
                lifts = parsed->toBool() && !now.toBool();
            }
        }
        if (lifts) {
            done(str("「") + s->label() + str("」只能由你本人在设置页里放宽，AI 不能改成：")
                + value);
            return;
        }
    }
    apply_setting(key, value, std::move(done));
}

QString settings_for_ai()
{
    const QString bar = str("｜");
    QString out;
    for (const Setting& s : settings()) {
        if (!s.shown() || s.kind == SKind::Info) continue;
        QString allowed;
        switch (s.kind) {
        case SKind::Toggle:
            allowed = QStringLiteral("true / false");
            break;
        case SKind::Choice: {
            QStringList list;
            for (const auto& [value, label] : s.options())
                list << value + QLatin1Char('=') + label;
            allowed = list.join(QStringLiteral(", "));
            break;
        }
        case SKind::Slider:
            allowed = shown_number(std::round(s.min)) + QLatin1Char('~')
                + shown_number(std::round(s.max));
            break;
        case SKind::Action:
            allowed = QStringLiteral("run");
            break;
        case SKind::Info:
            break;
        }
        const QString shown = s.kind == SKind::Action ? QString() : s.display();
        out += s.key + bar + s.label() + bar + shown + bar + allowed + QLatin1Char('\n');
    }
    return out;
}

UpdateSource& update_source()
{
    return g_update_source ? *g_update_source : idle_updater();
}

void set_update_source(UpdateSource* source)
{
    g_update_source = source;
}

void set_landscape_hook(LandscapeHook hook)
{
    g_landscape_hook = std::move(hook);
}

} // namespace zrv::app
