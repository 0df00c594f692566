/*
 * Brings a plugin's code into a project and afterwards offers it to the platform's plugin library.
 * The banner opens the import dialog for the first missing plugin; the dialog takes a path from
 * the DevTools cache or from a picker, and all these routes end in the same import step. That step
 * records the file count and accepts the dialog, whose finished signal starts the follow-up: the
 * caller's callback, the contribution question, a toast and a reload of the preview. Answers can
 * arrive after a widget or the hub is gone, so the callbacks that wait for them hold QPointers and
 * test them first.
 */
#include "app/ui/workbench/preview/plugin_dialog.h"

#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace zrv::ui::preview {

using app::t;
namespace core = zrv::preview;

namespace {

const QColor kAmber(0xD0, 0x8A, 0x0E);

// Both calls block in a modal dialog and run `done` before they return. Pickers that answer later
// work as well, because PluginDialog stays busy until `done` runs.
class SystemPickers final : public PluginPickers {
public:
    void pick_folder(QWidget* parent, Picked done) override
    {
        const QString dir = QFileDialog::getExistingDirectory(parent, t("导入"));
        // Qt reports a cancelled dialog as an empty string; it becomes nullopt here, which callers
        // treat as "no choice" and not as a path that failed.
        done(dir.isEmpty() ? std::nullopt : std::optional<QString>(dir));
    }
    void pick_file(QWidget* parent, Picked done) override
    {
        // Only the word before the parentheses is translated. Qt matches files on the patterns
        // inside them, so those stay outside t().
        const QString file = QFileDialog::getOpenFileName(
            parent, QString(), QString(), t("插件") + QStringLiteral(" (*.js *.wxapkg)"));
        done(file.isEmpty() ? std::nullopt : std::optional<QString>(file));
    }
};

// Creates the slot on first use, which avoids any static initialisation order, and returns a
// reference so that set_plugin_pickers() can assign through it. It starts out null, and
// PluginDialog's constructor reads null as the system pickers.
std::shared_ptr<PluginPickers>& current_pickers()
{
    static std::shared_ptr<PluginPickers> pickers;
    return pickers;
}

QString names_of(const std::vector<core::GamePlugin>& plugins)
{
    QStringList names;
    for (const auto& p : plugins)
        names << p.name;
    return names.join(QStringLiteral("、"));
}

QString plugin_label(const core::GamePlugin& p)
{
    return t("{name}（{provider} {version}）",
        { { "name", p.name }, { "provider", p.provider }, { "version", p.version } });
}

// Names the confirm button of a question so it can be found from outside.
void name_confirm(ConfirmDialog* dialog, const QString& label, const QString& name)
{
    // Buttons are matched by their visible label, so the caller must pass the very string it gave
    // to confirm(). That is why both questions keep the translated text in `yes` instead of
    // translating it twice.
    if (!dialog) return;
    for (Btn* b : dialog->findChildren<Btn*>())
        if (b->label() == label) b->setObjectName(name);
}

} // namespace

// Installs nothing itself: the answer goes from the question straight to `done`, and the caller
// acts on it.
void ask_plugin_install(
    QWidget* parent, const std::vector<core::GamePlugin>& plugins, std::function<void(bool)> done)
{
    QStringList items;
    for (const auto& p : plugins)
        items << plugin_label(p);
    const QString yes = t("安装");
    name_confirm(confirm(parent, t("安装插件"),
                     t("game.json 用了项目里没有的插件：{plugins}。要从平台插件库装进这个项目吗？",
                         { { "plugins", items.join(QStringLiteral("、")) } }),
                     yes, false, std::move(done)),
        yes, QStringLiteral("plugin-install-yes"));
}

void ask_plugin_contribution(
    QWidget* parent, const core::GamePlugin& plugin, std::function<void(bool)> done)
{
    // Serves as the question's title and as its button label. Only Btn children are searched for
    // the name, so a title shown in another kind of widget is not renamed.
    const QString yes = t("交给平台插件库");
    // clang-format off
    name_confirm(confirm(parent, yes,
                     t("把插件 {name}（{provider} {version}）的代码交给平台插件库吗？交了以后，别人的项目也能自动装上。",
                         { { "name", plugin.name }, { "provider", plugin.provider }, { "version", plugin.version } }),
                     yes, false, std::move(done)),
        yes, QStringLiteral("plugin-contribute-yes"));
    // clang-format on
}

std::shared_ptr<PluginPickers> system_plugin_pickers()
{
    return std::make_shared<SystemPickers>();
}

// Affects later imports only: a dialog that is already open keeps the pickers it was built with
// through its own shared_ptr.
void set_plugin_pickers(std::shared_ptr<PluginPickers> pickers)
{
    current_pickers() = std::move(pickers);
}

// Keeps its own copy of the plugin, so the caller's object may go away while the dialog is open.
// The hub is not owned and is held by a QPointer for the same reason.
PluginDialog::PluginDialog(core::PreviewHub& hub, core::GamePlugin plugin,
    std::shared_ptr<PluginPickers> pickers, QWidget* parent)
    : QDialog(parent)
    , m_hub(&hub)
    , m_plugin(std::move(plugin))
    , m_pickers(pickers ? std::move(pickers) : system_plugin_pickers())
{
    setObjectName(QStringLiteral("plugin-dialog"));
    setWindowTitle(t("导入插件 {name}", { { "name", m_plugin.name } }));
    // With the width fixed, the wrapped labels that appear later can only make the window taller.
    setFixedWidth(520);
    const IdeColors& colors = IdeTheme::ide(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(10);
    auto* title_row = new QHBoxLayout;
    auto* puzzle = new QLabel(icon_text(Icon::Extension), this);
    puzzle->setFont(icon_font(20));
    puzzle->setStyleSheet(QStringLiteral("color: %1").arg(kAmber.name()));
    title_row->addWidget(puzzle);
    auto* title = new QLabel(t("导入插件 {name}", { { "name", m_plugin.name } }), this);
    QFont semi = title->font();
    semi.setPixelSize(15);
    semi.setWeight(QFont::DemiBold);
    title->setFont(semi);
    title_row->addWidget(title, 1);
    auto* close = new IconBtn(Icon::Close, t("关闭"), this);
    // Rejecting leaves m_imported empty, which is how the finished handler knows that nothing was
    // imported.
    close->set_tap([this] { reject(); });
    title_row->addWidget(close);
    column->addLayout(title_row);

    // clang-format off
    auto* explain = new QLabel(
        t("game.json 用了插件 {name}（{provider} {version}），平台插件库里还没有。插件代码由微信下发给微信和开发者工具；导入一次放进项目的 {dir}/，预览、网页 IDE 和真机调试都能用，也会收进平台插件库，之后别的项目自动装上。",
            { { "name", m_plugin.name }, { "provider", m_plugin.provider },
                { "version", m_plugin.version }, { "dir", m_plugin.dir() } }),
        this);
    // clang-format on
    explain->setWordWrap(true);
    QFont small = explain->font();
    small.setPixelSize(12);
    explain->setFont(small);
    explain->setStyleSheet(QStringLiteral("color: %1").arg(colors.text_muted.name()));
    column->addWidget(explain);

    auto* devtools = new Btn(t("从微信开发者工具的缓存导入"), this);
    devtools->setObjectName(QStringLiteral("plugin-devtools"));
    devtools->set_kind(BtnKind::Primary);
    devtools->set_expand(true);
    devtools->set_tap([this] { from_devtools(); });
    column->addWidget(devtools);
    auto* row = new QHBoxLayout;
    auto* folder = new Btn(t("选择插件文件夹…"), this);
    folder->setObjectName(QStringLiteral("plugin-folder"));
    folder->set_expand(true);
    folder->set_tap([this] { pick_folder(); });
    auto* file = new Btn(t("选择插件文件（.js / .wxapkg）…"), this);
    file->setObjectName(QStringLiteral("plugin-file"));
    file->set_expand(true);
    file->set_tap([this] { pick_file(); });
    row->addWidget(folder);
    row->addWidget(file);
    column->addLayout(row);
    // The DevTools button must stay first: set_busy() shows the busy mark on the front element.
    m_buttons = { devtools, folder, file };

    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("plugin-info"));
    m_info->setWordWrap(true);
    m_info->hide();
    column->addWidget(m_info);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("plugin-error"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1").arg(colors.danger.name()));
    m_error->hide();
    column->addWidget(m_error);
}

// The flag blocks a second action and the disabled buttons show it. Each action sets it at its
// start and clears it on cancel or failure; after a successful import it stays set, because the
// dialog is closing.
void PluginDialog::set_busy(bool busy)
{
    m_busy = busy;
    for (Btn* b : m_buttons)
        b->setEnabled(!busy);
    static_cast<Btn*>(m_buttons.front())->set_busy(busy);
}

// The optional is the state that info() reports, and the label mirrors it. Nullopt hides the
// label, while an empty string would still show it.
void PluginDialog::set_info(std::optional<QString> text)
{
    m_info_text = std::move(text);
    m_info->setText(m_info_text.value_or(QString()));
    m_info->setVisible(m_info_text.has_value());
}

void PluginDialog::set_error(std::optional<QString> text)
{
    m_error_text = std::move(text);
    m_error->setText(m_error_text.value_or(QString()));
    m_error->setVisible(m_error_text.has_value());
}

bool PluginDialog::from(const QString& path)
{
    // Read first, then tested: `files` is empty when nothing could be read, and the && order keeps
    // it from being dereferenced in that case.
    const auto files = core::read_plugin_source(path);
    if (files && core::plugin_has_main(*files) && m_hub) {
        const Result<int> written = core::import_plugin(m_hub->workspace(), m_plugin, *files);
        // A failed import shows its own reason and stops here, so the "not recognised" text below
        // does not replace it.
        if (written.is_error()) {
            set_error(QString::fromStdString(written.error().message));
            return false;
        }
        // Must be set before done(), which emits finished at once; the handler in
        // show_plugin_import() reads imported() during that call.
        m_imported = written.value();
        done(QDialog::Accepted);
        return true;
    }
    // clang-format off
    set_error(t("{path} 里没认出插件：要有 index.js（或 plugin.json 写的 main），或者是开发者工具的 .wxapkg 包",
        { { "path", path } }));
    // clang-format on
    return false;
}

void PluginDialog::from_devtools()
{
    // The action is public and can be called without its button, so disabling the buttons alone
    // would not stop a second run.
    if (m_busy) return;
    set_busy(true);
    set_error(std::nullopt);
    const QStringList candidates = core::find_in_devtools(m_plugin);
    // Two cases share the empty list: no DevTools data directory on this computer, or a cache that
    // does not hold the plugin yet. The second tells the user how to fill it.
    if (candidates.isEmpty()) {
        // clang-format off
        set_info(core::devtools_cache_dirs().isEmpty()
                ? t("这台电脑上没找到微信开发者工具的数据目录。")
                : t("开发者工具的缓存里还没有这个插件：先在微信开发者工具里打开这个游戏、运行一次（它会下载插件），再点一次。"));
        // clang-format on
        set_busy(false);
        return;
    }
    // The first candidate with a recognisable entry decides. With A lacking one and B and C having
    // one, A is skipped, B goes to from(), and C is not tried even when B's import fails.
    for (const QString& candidate : candidates) {
        const auto files = core::read_plugin_source(candidate);
        if (files && core::plugin_has_main(*files)) {
            const bool ok = from(candidate);
            // On success from() has already closed the dialog; only a failure gives the buttons
            // back for another try.
            if (!ok) set_busy(false);
            return;
        }
    }
    // clang-format off
    set_info(t("缓存里有 {n} 处带这个插件 AppID 的文件，但都认不出入口（可能是加密包）。",
        { { "n", QString::number(candidates.size()) } }));
    // clang-format on
    set_busy(false);
}

void PluginDialog::pick_folder()
{
    if (m_busy) return;
    set_busy(true);
    set_error(std::nullopt);
    // The dialog may be destroyed before the picker answers, so the callback must not rely on a
    // bare `this`.
    QPointer<PluginDialog> self(this);
    m_pickers->pick_folder(this, [self](std::optional<QString> path) {
        if (!self) return;
        // Cancelling clears the busy state without an error; a path that fails has had its error
        // set by from(). The || order keeps an empty path from being read.
        if (!path || !self->from(*path)) self->set_busy(false);
    });
}

// Takes the same steps as pick_folder(): from() accepts a folder or a file, so only the picker
// call differs.
void PluginDialog::pick_file()
{
    if (m_busy) return;
    set_busy(true);
    set_error(std::nullopt);
    QPointer<PluginDialog> self(this);
    m_pickers->pick_file(this, [self](std::optional<QString> path) {
        if (!self) return;
        if (!path || !self->from(*path)) self->set_busy(false);
    });
}

void show_plugin_import(QWidget* context, core::PreviewHub& hub, const core::GamePlugin& plugin,
    std::function<void(std::optional<int>)> done)
{
    auto* dialog = new PluginDialog(hub, plugin, current_pickers(), context);
    // The dialog frees itself after closing. Qt defers that deletion to the event loop, so the
    // finished handler can still read from it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> alive(context);
    QPointer<core::PreviewHub> live_hub(&hub);
    QObject::connect(
        dialog, &QDialog::finished, dialog, [dialog, alive, live_hub, plugin, done](int) {
            const std::optional<int> count = dialog->imported();
            // Runs first and for every outcome, including a rejected dialog, where the count is
            // nullopt.
            if (done) done(count);
            // An accepted import of 0 files ends here too: the caller has been told 0, but there
            // is no question, toast or reload.
            if (!count || *count <= 0 || !alive || !live_hub) return;
            // Copied out because the answers below can come after the dialog has been deleted.
            const int n = *count;
            // The plugin's code leaves the project only when the user says so.
            ask_plugin_contribution(alive, plugin, [alive, live_hub, plugin, n](bool yes) {
                // The common end of every answer. A refusal passes nullopt, and any status other
                // than the two named ones falls back to the plain "imported" message.
                const auto finish = [alive, live_hub, plugin, n](std::optional<QString> status) {
                    const QString name = plugin.name;
                    const QString files = QString::number(n);
                    QString message;
                    // clang-format off
                    if (status == QLatin1String("approved"))
                        message = t("已导入插件 {name}（{n} 个文件），并收进平台插件库：之后所有项目自动装上",
                            { { "name", name }, { "n", files } });
                    else if (status == QLatin1String("pending"))
                        message = t("已导入插件 {name}（{n} 个文件）；也交给了平台插件库，管理员通过后别人的项目也能自动装上",
                            { { "name", name }, { "n", files } });
                    else
                        message = t("已导入插件 {name}（{n} 个文件）", { { "name", name }, { "n", files } });
                    // clang-format on
                    if (alive) ui::toast(alive, message);
                    // Independent of the library's answer: the files are already in the project,
                    // so the preview has to pick them up even after a "no".
                    if (live_hub) live_hub->reload();
                };
                if (!yes || !live_hub) return finish(std::nullopt);
                core::contribute_plugin(live_hub->workspace(), plugin, live_hub, finish);
            });
        });
    // Returns at once; results reach the caller only through `done`.
    dialog->open();
}

PluginBanner::PluginBanner(
    core::PreviewHub& hub, std::vector<core::GamePlugin> missing, QWidget* parent)
    : QWidget(parent)
    , m_hub(&hub)
    , m_missing(std::move(missing))
{
    setObjectName(QStringLiteral("game-plugin-banner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 10, 8);
    auto* warn = new QLabel(icon_text(Icon::Warning), this);
    warn->setFont(icon_font(18));
    warn->setStyleSheet(QStringLiteral("color: %1").arg(kAmber.name()));
    row->addWidget(warn, 0, Qt::AlignTop);
    m_text = new QLabel(text(), this);
    m_text->setObjectName(QStringLiteral("game-plugin-banner-text"));
    m_text->setWordWrap(true);
    m_text->setStyleSheet(QStringLiteral("color: white"));
    // Room for two lines plus 2 px: a line spacing of 17 gives 36. resizeEvent() shortens the text
    // to fit this cap.
    m_text->setMaximumHeight(m_text->fontMetrics().lineSpacing() * 2 + 2);
    row->addWidget(m_text, 1);
    auto* open_import = new Btn(t("导入插件"), this);
    open_import->setObjectName(QStringLiteral("game-plugin-import"));
    open_import->set_kind(BtnKind::Primary);
    open_import->set_small(true);
    open_import->set_tap([this] {
        if (m_hub && !m_missing.empty()) show_plugin_import(this, *m_hub, m_missing.front());
    });
    row->addWidget(open_import, 0, Qt::AlignVCenter);
}

// The full text with all names. The label may hold a shortened form, so measuring starts from here
// and names cut in a narrow banner return when it widens.
QString PluginBanner::text() const
{
    return t("缺插件 {names}，游戏跑不起来", { { "names", names_of(m_missing) } });
}

void PluginBanner::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Places the children now; otherwise the label would still report its width from before this
    // resize.
    layout()->activate();
    // At most two lines: the second one ends in an ellipsis when the names run on.
    const int width = m_text->contentsRect().width();
    const QString full = text();
    if (width <= 0) return m_text->setText(full);
    QTextLayout lines(full, m_text->font());
    lines.beginLayout();
    QList<int> starts;
    for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine()) {
        // The width has to be set before the next createLine(), which starts where this line
        // ended.
        line.setLineWidth(width);
        starts << line.textStart();
    }
    lines.endLayout();
    if (starts.size() <= 2) return m_text->setText(full);
    // Everything from the second line on is cut to one line's width. With starts 0, 14 and 28, the
    // first 14 characters stay whole and the rest, third line included, is elided.
    const QString second = full.mid(starts[1]);
    m_text->setText(
        full.left(starts[1]) + m_text->fontMetrics().elidedText(second, Qt::ElideRight, width));
}

// The width is ignored because the label's height cap already bounds the text.
int PluginBanner::heightForWidth(int) const
{
    return sizeHint().height();
}

void PluginBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kAmber, 1));
    p.setBrush(QColor(0x22, 0x22, 0x22, 0xF0));
    // The half-pixel inset centres the 1 px pen on pixels, so the border stays sharp and is not
    // clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace zrv::ui::preview
