/*
 * Builds two modal overlays that report their outcome through done() and then close: one creates a
 * project from a template, the other imports a folder or a ZIP. In the first, picking a kind or
 * template rebuilds the rows, and submit() sends the request, whose callback either finishes or
 * shows the error and allows another try. The second reads on a pool thread in run(), plans and
 * starts the upload in planned() on the UI thread, and redraws through progress() and refresh() on
 * the way. In both, m_finished lets the first outcome win, and callbacks hold a QPointer because
 * the dialog may be gone when they arrive.
 */
#include "app/ui/home/project_dialogs.h"

#include "app/ui/home/home_colors.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/seg.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "app/core/net/api.h"
#include "app/core/project/project_import.h"
#include "app/core/project/projects.h"
#include "app/core/project/templates.h"
#include "app/l10n/l10n.h"
#include "engine/base/numeric.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QThreadPool>
#include <QVBoxLayout>

namespace zrv::ui::home {

using app::t;
using project::Project;

namespace {

// The colour comes from the theme of `context`, as the label itself has no parent yet. It is put
// into the palette once, when the label is made.
QLabel* muted_label(const QString& text, const QWidget* context)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(ui_font(12));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, IdeTheme::ide(context).text_muted);
    label->setPalette(pal);
    return label;
}

QLabel* title_label(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(ui_font(16, 600));
    return label;
}

// A kind other than "game" or "general" counts as an app; color_of, icon_of and default_name fall
// back the same way, so a new kind has to be added to all four. The lists must not be empty, since
// callers take front() as the default template.
const std::vector<project::Template>& templates_of(const QString& kind)
{
    if (kind == u"game") return project::game_templates();
    if (kind == u"general") return project::general_templates();
    return project::app_templates();
}

QColor color_of(const QString& kind)
{
    if (kind == u"game") return kGameColor;
    if (kind == u"general") return kGeneralColor;
    return kAppColor;
}

Icon icon_of(const QString& kind)
{
    if (kind == u"game") return Icon::Play;
    if (kind == u"general") return Icon::Edit;
    return Icon::Smartphone;
}

// Sizes the card to its content and centres it, keeping it at least 20 pixels from the top: in an
// overlay 600 high, a card of 500 lands at y 50, while one of 580 lands at 20 instead of 10. Call
// it again after showing or hiding anything in the card, as the height changes with it.
void place_card(ModalOverlay& overlay, QWidget* card)
{
    card->adjustSize();
    card->move((overlay.width() - card->width()) / 2,
        std::max(20, (overlay.height() - card->height()) / 2));
}

} // namespace

QString NewProjectDialog::default_name(const QString& kind)
{
    if (kind == u"game") return t("我的小游戏");
    if (kind == u"general") return t("我的项目");
    return t("我的小程序");
}

NewProjectDialog::NewProjectDialog(QWidget* parent, cloud::Api& api, const QString& kind)
    : ModalOverlay(parent)
    , m_api(api)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("new-project-dialog"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 20, 20, 18);
    column->setSpacing(10);
    column->addWidget(title_label(t("新建项目")));
    m_seg = new Seg;
    m_seg->set_segments({ { QStringLiteral("app"), t("小程序"), Icon::Smartphone },
        { QStringLiteral("game"), t("小游戏"), Icon::Play },
        { QStringLiteral("general"), t("通用"), Icon::Edit } });
    m_seg->set_value(m_kind);
    // Set after the first value, so the handler cannot run for that value while m_name and
    // m_templates are still unset. A change of kind is ignored while a create request is running.
    m_seg->set_on_changed([this](const QVariant& value) {
        if (!m_busy) set_kind(value.toString());
    });
    column->addWidget(m_seg);
    m_note = muted_label(
        t("不是小程序：让 AI 写文档、做表格和 PPT、分析数据与文件、操作网站、跑脚本"), parent);
    column->addWidget(m_note);
    m_name = new QLineEdit(default_name(m_kind));
    m_name->setObjectName(QStringLiteral("project-name"));
    connect(m_name, &QLineEdit::returnPressed, this, &NewProjectDialog::submit);
    column->addWidget(new Labeled(t("项目名"), m_name));
    auto* label = new QLabel(t("模板"));
    label->setFont(ui_font(12, 600));
    column->addWidget(label);
    m_templates = new QVBoxLayout;
    m_templates->setSpacing(8);
    column->addLayout(m_templates);
    m_error = new QLabel;
    m_error->setWordWrap(true);
    QPalette danger = m_error->palette();
    danger.setColor(QPalette::WindowText, IdeTheme::ide(parent).danger);
    m_error->setPalette(danger);
    m_error->hide();
    column->addWidget(m_error);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = new Btn(t("取消"));
    m_cancel->set_kind(BtnKind::Secondary);
    m_cancel->set_tap([this] { cancel(); });
    actions->addWidget(m_cancel);
    m_create = new Btn(t("创建"));
    m_create->setObjectName(QStringLiteral("create"));
    m_create->set_kind(BtnKind::Primary);
    m_create->set_tap([this] { submit(); });
    actions->addWidget(m_create);
    column->addLayout(actions);
    // A fixed width lets the wrapped subtitles take the height their lines need; a card that
    // may shrink was sized to their one-line width and cut their second line.
    card()->setFixedWidth(460);

    // rebuild_templates() marks the row that matches m_template, so the default is chosen first.
    // It also uses the note, the name field and both buttons, which is why it comes after all of
    // them are made.
    m_template = templates_of(m_kind).front().id;
    rebuild_templates();
    show();
    raise();
    m_name->setFocus();
    m_name->selectAll();
}

bool NewProjectDialog::note_shown() const
{
    // isHidden() tells whether the note itself was hidden, so the answer does not depend on the
    // dialog being on screen.
    return !m_note->isHidden();
}

QString NewProjectDialog::error_text() const
{
    // The label keeps its last text when submit() hides it, so the hidden state decides whether
    // there is an error to report.
    return m_error->isHidden() ? QString() : m_error->text();
}

void NewProjectDialog::set_kind(const QString& kind)
{
    // The name follows the kind only while it is still the suggestion: "我的小程序" becomes "我的小游戏" on
    // a switch to "game", but a name the user typed stays. The comparison needs the old kind, so
    // it must run before m_kind is overwritten.
    if (m_name->text() == default_name(m_kind)) m_name->setText(default_name(kind));
    m_kind = kind;
    m_seg->set_value(kind);
    m_template = templates_of(kind).front().id;
    rebuild_templates();
}

void NewProjectDialog::select_template(const QString& id)
{
    // The mark, its colour and the panel's selected state are set when a row is made, so a new
    // choice is shown by rebuilding the rows. An id that has no row under the current kind leaves
    // none of them marked.
    m_template = id;
    rebuild_templates();
}

void NewProjectDialog::rebuild_templates()
{
    // The old rows leave the layout at once (hidden, so they neither draw nor count) and the
    // new ones are shown before the card is sized: rows added to a visible card show only
    // later, and a card sized without them stays too small for what it holds. A row picked
    // with the keyboard hands the focus to its new self.
    QWidget* focused = window()->focusWidget();
    const bool row_focused = focused && isAncestorOf(focused)
        && focused->objectName().startsWith(QLatin1String("template-"));
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget goes through deleteLater() because this can run inside the tap handler of one of
    // these very rows, which must outlive the call.
    while (QLayoutItem* item = m_templates->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    m_note->setVisible(m_kind == u"general");
    // Start of the tab chain: name field, then the rows from top to bottom, then cancel and
    // create. Each panel is put in the layout before setTabOrder(), which needs both widgets in
    // the same window.
    QWidget* previous = m_name;
    for (const project::Template& entry : templates_of(m_kind)) {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new IconTile(icon_of(m_kind), color_of(m_kind), 32, true));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel(entry.title());
        name->setFont(ui_font(13, 600));
        texts->addWidget(name);
        texts->addWidget(muted_label(entry.desc(), this));
        row->addLayout(texts, 1);
        const bool selected = entry.id == m_template;
        auto* mark = new QLabel(icon_text(selected ? Icon::Success : Icon::Check));
        mark->setFont(icon_font(18));
        QPalette pal = mark->palette();
        pal.setColor(QPalette::WindowText,
            selected ? IdeTheme::ide(this).accent : IdeTheme::ide(this).control_border);
        mark->setPalette(pal);
        row->addWidget(mark);
        auto* panel = new Panel(content);
        panel->setObjectName(QStringLiteral("template-") + entry.id);
        panel->set_padding(QMargins(10, 8, 10, 8));
        panel->set_selected(selected);
        const QString id = entry.id;
        panel->set_on_tap([this, id] { select_template(id); });
        m_templates->addWidget(panel);
        panel->show();
        // The rows are made after the buttons; the keyboard still meets them in reading order.
        QWidget::setTabOrder(previous, panel);
        previous = panel;
        if (row_focused && selected) panel->setFocus(Qt::OtherFocusReason);
    }
    QWidget::setTabOrder(previous, m_cancel);
    QWidget::setTabOrder(m_cancel, m_create);
    place_card(*this, card());
}

// Checks the name, then starts one create request; m_busy turns away a second Enter or tap until
// the first has failed. The name is trimmed before the check, so one made of spaces counts as
// empty and is refused.
void NewProjectDialog::submit()
{
    if (m_busy) return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty() || name.size() > 40) {
        m_error->setText(t("项目名 1 到 40 个字"));
        m_error->show();
        place_card(*this, card());
        return;
    }
    m_busy = true;
    m_error->hide();
    m_create->set_busy(true);
    const project::Template* entry = project::find_template(m_template);
    // An id that find_template() does not know falls back to the first template of the current
    // kind, so entry is not null below.
    if (!entry) entry = &templates_of(m_kind).front();
    QPointer<NewProjectDialog> self(this);
    project::Projects(m_api).create(name, entry->id, entry->files(name), nullptr,
        [self](project::ServiceResult<Project> result) {
            // The user can cancel while the request runs, so the dialog may already be deleted, or
            // finished and about to be. In either case the result is dropped, as done() has gone
            // out without a project.
            if (!self || self->m_finished) return;
            if (result.is_ok()) return self->finish(result.value());
            self->m_error->setText(result.error().message);
            self->m_error->show();
            // After a failure the dialog stays open with its fields as they were, and clearing the
            // busy state lets the user submit again.
            self->m_busy = false;
            self->m_create->set_busy(false);
            place_card(*self, self->card());
        });
}

void NewProjectDialog::cancel()
{
    finish(std::nullopt);
}

void NewProjectDialog::finish(std::optional<Project> project)
{
    if (m_finished) return;
    // Set before the signal, so a slot that calls cancel() in turn cannot make done() go out
    // twice.
    m_finished = true;
    Q_EMIT done(std::move(project));
    close_overlay();
}

QString ImportDialog::source_name(const ImportSource& source)
{
    if (source.zip) return project::import_name_of_zip(QFileInfo(source.path).fileName());
    return project::import_name_of_folder(source.path);
}

// The cancel flag is shared rather than a plain member: the reading thread and the upload hold
// their own references, so it stays valid for them after the dialog is deleted.
ImportDialog::ImportDialog(
    QWidget* parent, cloud::Api& api, ImportSource source, project::UploadOptions options)
    : ModalOverlay(parent)
    , m_api(api)
    , m_source(std::move(source))
    , m_options(std::move(options))
    , m_cancel(std::make_shared<std::atomic<bool>>(false))
    , m_stage(t("查找小程序根目录…"))
{
    setObjectName(QStringLiteral("import-dialog"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 20, 20, 18);
    column->setSpacing(10);
    column->addWidget(title_label(t("导入「{name}」", { { "name", source_name(m_source) } })));
    m_stage_label = new QLabel;
    m_stage_label->setObjectName(QStringLiteral("import-stage"));
    column->addWidget(m_stage_label);
    m_bar = new QProgressBar;
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    column->addWidget(m_bar);
    m_error_label = new QLabel;
    m_error_label->setWordWrap(true);
    QPalette danger = m_error_label->palette();
    danger.setColor(QPalette::WindowText, IdeTheme::ide(parent).danger);
    m_error_label->setPalette(danger);
    column->addWidget(m_error_label);
    m_summary_label = muted_label(QString(), parent);
    column->addWidget(m_summary_label);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_action = new Btn(t("取消"));
    m_action->setObjectName(QStringLiteral("import-action"));
    m_action->set_kind(BtnKind::Ghost);
    m_action->set_tap([this] { cancel(); });
    actions->addWidget(m_action);
    column->addLayout(actions);
    card()->setMinimumWidth(440);
    refresh();
    show();
    raise();
    // run() waits for the event loop, which gives the caller time to connect to done() and
    // stage_reported() first; for a ZIP, run() reports a stage straight away. With `this` as
    // context, the call is dropped if the dialog is deleted before then.
    QTimer::singleShot(0, this, &ImportDialog::run);
}

// Brings the widgets in line with the stage, fraction, summary, error and cancel flag, so callers
// change those first and then call this. A set flag replaces the stage text with the cancelling
// one, while an error hides both stage and bar.
void ImportDialog::refresh()
{
    const bool failed = m_error.has_value();
    m_stage_label->setVisible(!failed);
    m_bar->setVisible(!failed);
    m_stage_label->setText(m_cancel->load() ? t("正在取消…") : m_stage);
    if (m_fraction <= 0) {
        // A range of 0 to 0 makes QProgressBar show a moving busy indicator, used until a real
        // fraction is known. Otherwise the bar counts thousandths: 0.3 gives 300, and 1.2 is held
        // at 1000.
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, 1000);
        m_bar->setValue(std::clamp(saturate_round<int>(m_fraction * 1000.0), 0, 1000));
    }
    m_error_label->setVisible(failed);
    if (failed)
        m_error_label->setText(icon_text(Icon::Error) + QStringLiteral(" ")
            + t("导入失败：{e}", { { "e", *m_error } }));
    m_summary_label->setVisible(!m_summary.isEmpty());
    m_summary_label->setText(m_summary);
    place_card(*this, card());
}

void ImportDialog::progress(const QString& stage, double fraction)
{
    if (m_finished) return;
    m_stage = stage;
    m_fraction = fraction;
    Q_EMIT stage_reported(stage, fraction);
    refresh();
}

// Only raises the flag; the dialog closes later, when the read or the upload notices it and ends
// in finish() without a project. The button loses its action meanwhile, and after a failure this
// does nothing, because the button then closes the dialog.
void ImportDialog::cancel()
{
    if (m_error) return;
    m_cancel->store(true);
    m_action->set_tap({});
    refresh();
}

void ImportDialog::close_failed()
{
    finish(std::nullopt);
}

void ImportDialog::run()
{
    QPointer<ImportDialog> self(this);
    auto cancel = m_cancel;
    // Progress from the reading thread is handed to the UI thread.
    auto report = [self](const QString& stage, double fraction) {
        // Posted to the application object, which does not depend on the dialog's lifetime;
        // whether the dialog still exists is checked on the UI thread, where it is deleted. The
        // read result below takes the same route.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, stage, fraction] {
                if (self) self->progress(stage, fraction);
            },
            Qt::QueuedConnection);
    };
    // A copy, so the pool thread does not touch the dialog's members.
    const ImportSource source = m_source;
    if (source.zip)
        progress(t("正在解压「{name}」…", { { "name", QFileInfo(source.path).fileName() } }), 0.05);
    QThreadPool::globalInstance()->start([self, source, cancel, report] {
        // read_zip() takes neither the cancel check nor the reporter, so a cancel during unpacking
        // takes effect in planned(), and the bar stays at the 0.05 set above.
        auto read = source.zip ? project::read_zip(source.path)
                               : project::read_folder(
                                   source.path, [cancel] { return cancel->load(); }, report);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read = std::move(read)]() mutable {
                if (self) self->planned(std::move(read));
            },
            Qt::QueuedConnection);
    });
}

void ImportDialog::planned(project::ImportResult<project::RawFiles> read)
{
    if (m_finished) return;
    if (!read.is_ok()) {
        if (read.error().cancelled) return finish(std::nullopt);
        return fail(read.error().message);
    }
    // Catches a cancel that came after the reader's last check, before anything is uploaded.
    if (m_cancel->load()) return finish(std::nullopt);
    project::ImportPlan plan = project::plan_import(source_name(m_source), read.value());
    QStringList parts { plan.is_game() ? t("小游戏") : t("小程序"),
        t("{n} 个文件", { { "n", QString::number(plan.files.size()) } }),
        project::fmt_size(plan.bytes()) };
    if (!plan.note.isEmpty()) parts << plan.note;
    // Set before progress(), whose refresh() puts it on the card. Both read the plan, so they must
    // come before it is moved into the upload.
    m_summary = parts.join(QStringLiteral(" · "));
    progress(t("读好了 {n} 个文件", { { "n", QString::number(plan.files.size()) } }), 0.3);

    project::UploadOptions options = m_options;
    auto cancel = m_cancel;
    // This and the progress callback replace whatever the caller's options held for them; the
    // other options pass through unchanged.
    options.cancelled = [cancel] { return cancel->load(); };
    QPointer<ImportDialog> self(this);
    // Calls the dialog directly rather than through a queued call, so it has to be invoked on the
    // UI thread.
    options.progress = [self](const QString& stage, double fraction) {
        if (self) self->progress(stage, fraction);
    };
    project::upload_import(
        m_api, std::move(plan), options, [self](project::ImportResult<Project> result) {
            if (!self || self->m_finished) return;
            if (result.is_ok()) return self->finish(result.value());
            if (result.error().cancelled) return self->finish(std::nullopt);
            self->fail(result.error().message);
        });
}

// Keeps the dialog open to show the message and turns the cancel button into a close button.
// done() is emitted when the user presses it, through close_failed().
void ImportDialog::fail(const QString& message)
{
    m_error = message;
    m_action->set_label(t("关闭"));
    m_action->set_kind(BtnKind::Primary);
    m_action->set_tap([this] { close_failed(); });
    refresh();
}

void ImportDialog::finish(std::optional<Project> project)
{
    if (m_finished) return;
    m_finished = true;
    Q_EMIT done(std::move(project));
    close_overlay();
}

} // namespace zrv::ui::home
