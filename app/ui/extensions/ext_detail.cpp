/*
 * Draws the detail page of one extension and runs the actions its buttons start. The page is never
 * patched in place: rebuild() makes the whole content anew from the row, the busy flag and the
 * review record, while the form's inputs and the MCP section are carried over from build to build.
 * Install, uninstall, switch, save and submit share run(), which marks the page busy, redraws it,
 * hands the catalogue a callback and redraws when the reply comes. Replies and button taps hold a
 * QPointer to the page, because it can be gone by the time they fire.
 */
#include "app/ui/extensions/ext_detail.h"

#include "app/ui/extensions/ext_looks.h"
#include "app/ui/extensions/ext_mcp_section.h"
#include "app/ui/extensions/ext_widgets.h"

#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/seg.h"
#include "app/ui/kit/wrap_row.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/agent/markdown_view.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace zrv::ui::extensions {

using app::t;
using app::t_count;

namespace {

// Makes a coloured label for the hero's tag row; without an icon the badge keeps its plain text
// form.
Badge* tag(const QString& text, const QColor& color, std::optional<Icon> icon = std::nullopt)
{
    auto* badge = new Badge(Badge::Kind::Tag, text);
    badge->set_color(color);
    if (icon) badge->set_icon(icon);
    return badge;
}

// A card of the plugin grids: a leading mark, a title and a subtitle, an optional trailing mark.
QWidget* mini(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing,
    const IdeColors& c)
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(leading, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = make_label(title, ui_font(13, 600), {}, false);
    name->setObjectName(QStringLiteral("ext-mini-title"));
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* sub = make_label(subtitle, ui_font(12), c.text_muted);
        // Caps the subtitle at two lines, so one long description can't stretch its card: with a
        // line spacing of 16 the limit is 16 * 2 + 2 = 34 pixels.
        sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignTop);
    auto* panel = new Panel(body);
    panel->set_padding(QMargins(10, 10, 10, 10));
    return panel;
}

}

// Returns false for a refused address as well as when the desktop fails to open it. Surrounding
// blanks are trimmed first, and "example.com" is refused because it parses without a scheme.
bool open_web_address(const QString& address)
{
    // Addresses come from extension manifests: only web pages open, never a local file or
    // another program's scheme.
    const QUrl url(address.trimmed());
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")
        || url.host().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

// Creates the inputs and the scroll frame once, then leaves everything visible to rebuild(). The
// inputs must exist before that first build, since config_section() only places fields it finds in
// m_fields.
ExtDetail::ExtDetail(
    ext::Extensions& catalogue, ext::ExtRow row, std::optional<QString> folder, QWidget* parent)
    : QWidget(parent)
    , m_catalogue(catalogue)
    , m_row(std::move(row))
    , m_folder(std::move(folder))
{
    setObjectName(QStringLiteral("ext-detail"));
    for (const ext::ExtEnv& env : m_row.item.env()) {
        // A manifest may declare a key twice. The first declaration wins, because m_fields holds
        // one input per key and a second one would replace the pointer to the first.
        if (m_fields.contains(env.key)) continue;
        auto* field = new QLineEdit(m_row.config.value(env.key), this);
        field->setObjectName(QStringLiteral("ext-field-") + env.key);
        if (env.secret) field->setEchoMode(QLineEdit::Password);
        // Starts hidden as a direct child of the page, otherwise it would show at the page's
        // corner when no section places it. config_section() shows it again.
        field->hide();
        m_fields.insert(env.key, field);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    // Holds a single widget, m_content, which rebuild() swaps; the scroll area and this layout
    // stay for the page's life.
    m_column = new QVBoxLayout(holder);
    m_column->setContentsMargins(24, 20, 24, 40);
    m_column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(holder);
    outer->addWidget(scroll);
    rebuild();
    // Only the user's own extensions can have a review record. The reply comes through a callback
    // that rebuilds again, so the page is first drawn without the note.
    if (m_row.item.custom()) load_submission();
}

// The inputs are not refilled from the new row's config, which is what keeps unsaved typing. They
// are also not added to: a key that first appears in the newer row has no input, and
// config_section() skips it.
void ExtDetail::set_row(ext::ExtRow row)
{
    m_row = std::move(row);
    rebuild();
}

// Reads the live inputs rather than m_row.config, so unsaved text is included. A field left blank
// yields its key with an empty string, not a missing key.
ext::ExtConfig ExtDetail::form_values() const
{
    ext::ExtConfig out;
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        out.insert(it.key(), it.value()->text().trimmed());
    return out;
}

void ExtDetail::changeEvent(QEvent* event)
{
    // Texts and colours are fixed when the widgets are made, so a new language or palette can only
    // be shown by building them again.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        rebuild();
}

// Replaces the page's content in three steps: rescue the widgets that must survive, retire the old
// content, then build and insert the new one. The rescue has to come first, because deleting
// m_content also deletes whatever is still parented below it.
void ExtDetail::rebuild()
{
    // The form's fields outlive each build, so typed values survive a refresh.
    for (QLineEdit* field : std::as_const(m_fields)) {
        field->hide();
        // Takes the input out of the old content's widget tree. Without this it would be destroyed
        // with that content and m_fields would keep a dangling pointer.
        field->setParent(this);
    }
    // Null until the first build of an MCP row; after that the section needs the same rescue as
    // the inputs.
    if (m_mcp) {
        m_mcp->hide();
        m_mcp->setParent(this);
    }
    // A button of the old build may be the one whose tap runs this: it goes once the tap ends.
    if (m_content) {
        m_column->removeWidget(m_content);
        // Deletion waits for the event loop, so the old content is hidden now or it would stay on
        // screen over the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    m_content->setMaximumWidth(kMaxWidth);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    const IdeColors& c = IdeTheme::ide(this);
    const ext::ExtItem& it = m_row.item;

    column->addWidget(hero());
    // Shown only once a record was found for this extension. A status other than "approved" or
    // "rejected", including an empty one, is shown as still waiting.
    if (m_submission) {
        const QString status = ext::json_text((*m_submission).value("status", ext::Json()));
        if (status == u"approved")
            column->addWidget(callout(kGreen, t("已通过审核，在扩展市场里上架了")));
        else if (status == u"rejected")
            column->addWidget(callout(kAmber,
                t("审核退回：{why}",
                    { { "why", ext::json_text((*m_submission).value("reason", ext::Json())) } })));
        else
            column->addWidget(callout(kBlue, t("已提交，等平台审核")));
    }
    if (!m_row.by.isEmpty()) {
        // The plugin that brought this extension may not be in the catalogue, in which case its id
        // stands in for the name.
        const std::optional<ext::ExtRow> by = m_catalogue.row_of(m_row.by);
        column->addWidget(callout(c.text_muted,
            t("跟着插件「{name}」装上的", { { "name", by ? by->item.name() : m_row.by } })));
    }
    if (!it.env().empty()) column->addWidget(config_section());
    if (it.kind() == u"plugin") add_plugin_sections(*column);
    if (it.kind() == u"mcp") {
        if (!m_mcp)
            // Made inside the page, so that its parts take the page's theme.
            m_mcp = new ExtMcpSection(m_row, m_folder, this);
        else
            m_mcp->set_row(m_row);
        // Adding it to the column reparents the section into the new content. It was hidden during
        // the rescue, so it has to be shown explicitly.
        column->addWidget(m_mcp);
        m_mcp->show();
    }
    if (it.kind() == u"skill") {
        // The same Markdown the chat draws, so a skill reads here as the AI's answers do.
        auto* body = new workbench::MarkdownView(it.body());
        // Object names like this one are stable handles for finding the widget, independent of the
        // displayed language.
        body->setObjectName(QStringLiteral("ext-skill-body"));
        auto* panel = new Panel(body);
        panel->set_padding(QMargins(14, 12, 14, 12));
        column->addWidget(ext_section(t("技能内容（AI 做相关的事时会先读它）"), panel));
    }
    m_column->addWidget(m_content);
}

// Builds the top block: icon, name, tags, facts, description and the action buttons. Which buttons
// appear depends on the row, and whether most of them respond depends on m_busy at the time of the
// build, so a change of either needs a rebuild().
QWidget* ExtDetail::hero()
{
    const IdeColors& c = IdeTheme::ide(this);
    const ext::ExtItem& it = m_row.item;
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new ExtIcon(it, 72), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);

    auto* name_line = new QHBoxLayout;
    name_line->setSpacing(6);
    auto* name = make_label(it.name(), ui_font(20, 700));
    name->setObjectName(QStringLiteral("ext-detail-name"));
    // Limits a long name to two lines with a little slack: a line spacing of 26 gives 26 * 2 + 4 =
    // 56 pixels.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    name_line->addWidget(name);
    if (ext_official(it)) {
        auto* mark = make_label(QString(ext_glyph(0xE241)), icon_font(18), c.accent, false);
        mark->setToolTip(t("官方"));
        mark->setObjectName(QStringLiteral("ext-official"));
        name_line->addWidget(mark, 0, Qt::AlignVCenter);
    }
    name_line->addStretch(1);
    column->addLayout(name_line);

    auto* tags = new WrapRow(WrapRow::Rows::Start, 6);
    tags->add(tag(ext_kind(it.kind()), ext_kind_color(it.kind())));
    // Local running is tested first, so an MCP server that runs on this machine gets the local tag
    // and not the cloud one.
    if (it.local_only())
        tags->add(tag(t("本机运行"), kSlate, Icon::Terminal));
    else if (it.kind() == u"mcp")
        tags->add(tag(t("云端代连"), kTeal, Icon::Language));
    if (it.custom()) tags->add(tag(t("自定义"), kAmber));
    // Empty facts are left out before joining, so no stray separator appears: an author "Ann", no
    // category and version "1.2" give "Ann  ·  v1.2".
    QStringList facts;
    if (!it.author().isEmpty()) facts << it.author();
    if (!it.category().isEmpty()) facts << it.category();
    if (!it.version().isEmpty()) facts << QStringLiteral("v") + it.version();
    if (!facts.isEmpty()) {
        auto* line
            = make_label(facts.join(QStringLiteral("  ·  ")), ui_font(12), c.text_muted, false);
        line->setObjectName(QStringLiteral("ext-facts"));
        tags->add(line);
    }
    column->addWidget(tags);
    if (!it.desc().isEmpty()) column->addWidget(make_label(it.desc(), ui_font(13), c.text_muted));

    auto* actions = new WrapRow(WrapRow::Rows::Start, 8);
    // The taps capture this guarded pointer instead of the raw page, and do nothing once the page
    // is gone.
    QPointer<ExtDetail> self(this);
    if (m_row.installed) {
        auto* pill = new QWidget;
        auto* pill_row = new QHBoxLayout(pill);
        pill_row->setContentsMargins(4, 4, 8, 4);
        pill_row->setSpacing(6);
        auto* toggle = new Toggle;
        toggle->setObjectName(QStringLiteral("ext-enable"));
        // The position comes from the row, not from the last click. After a failed switch the
        // closing rebuild() therefore puts the toggle back to the row's state.
        toggle->set_value(m_row.enabled);
        // While an action runs the toggle gets no handler; the rebuild() at the end of run() makes
        // a fresh one that has it.
        if (!m_busy)
            toggle->set_on_changed([self](bool on) {
                if (self) self->set_enabled(on);
            });
        pill_row->addWidget(toggle);
        pill_row->addWidget(m_row.enabled
                ? make_label(t("已启用"), ui_font(12.5), c.text, false)
                : make_label(t("已停用"), ui_font(12.5), c.text_muted, false));
        actions->add(pill);
        auto* remove = new Btn(t("卸载"));
        remove->setObjectName(QStringLiteral("ext-uninstall"));
        remove->set_kind(BtnKind::Secondary);
        remove->set_icon(Icon::Delete);
        if (!m_busy)
            remove->set_tap([self] {
                if (self) self->uninstall();
            });
        actions->add(remove);
    } else {
        auto* add = new Btn(t("安装"));
        add->setObjectName(QStringLiteral("ext-install"));
        add->set_icon(Icon::Add);
        // Unlike the other actions this button shows the busy state itself. Its tap stays
        // connected, and install() returns at once when busy.
        add->set_busy(m_busy);
        add->set_tap([self] {
            if (self) self->install();
        });
        actions->add(add);
    }
    // An extension that came along with a plugin is not offered for submission on its own, even
    // when it is a custom one.
    if (it.custom() && m_row.by.isEmpty()) {
        // Only an approved record changes the label to a new version; a pending, rejected or
        // absent one keeps the first-time wording.
        const bool approved = m_submission
            && ext::json_text((*m_submission).value("status", ext::Json())) == u"approved";
        auto* send = new Btn(approved ? t("提交新版本") : t("提交到扩展市场"));
        send->setObjectName(QStringLiteral("ext-submit"));
        send->set_kind(BtnKind::Secondary);
        send->set_icon(Icon::OpenInNew);
        if (!m_busy)
            send->set_tap([self] {
                if (self) self->submit();
            });
        actions->add(send);
    }
    if (!it.homepage().isEmpty()) {
        auto* home = new Btn(t("主页"));
        home->setObjectName(QStringLiteral("ext-homepage"));
        home->set_kind(BtnKind::Ghost);
        home->set_icon(Icon::Home);
        // Copied so that the tap needs neither the page nor the row, which set_row() may replace.
        const QString address = it.homepage();
        home->set_tap([address] { open_web_address(address); });
        actions->add(home);
    }
    column->addWidget(actions);
    row->addLayout(column, 1);
    return box;
}

// Lays the long-lived inputs out in a fresh panel, in the order the manifest declares them, with
// the save button and the notice about a missing value below.
QWidget* ExtDetail::config_section()
{
    const IdeColors& c = IdeTheme::ide(this);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QSet<QString> placed;
    for (const ext::ExtEnv& env : m_row.item.env()) {
        QLineEdit* field = m_fields.value(env.key);
        // Skips keys without an input and repeats of a key already placed, since one widget can
        // sit in only one spot. This mirrors the first-wins rule of the constructor.
        if (!field || placed.contains(env.key)) continue;
        placed.insert(env.key);
        field->show();
        column->addWidget(new Labeled(
            env.required ? env.label + QStringLiteral(" *") : env.label, field, env.hint));
    }
    auto* note_row = new QHBoxLayout;
    note_row->setSpacing(6);
    note_row->addWidget(make_label(icon_text(Icon::Info), icon_font(14), c.text_muted, false));
    note_row->addWidget(make_label(t("密钥只存在你的账号里、只给这个服务用，列表里打码显示"),
                            ui_font(11.5), c.text_muted),
        1);
    // Before installation there is nothing to save to: install() sends the same form values
    // itself.
    if (m_row.installed) {
        auto* save = new Btn(t("保存配置"));
        save->setObjectName(QStringLiteral("ext-save"));
        save->set_small(true);
        save->set_icon(Icon::Check);
        QPointer<ExtDetail> self(this);
        if (!m_busy)
            save->set_tap([self] {
                if (self) self->save_config();
            });
        note_row->addWidget(save);
    }
    column->addLayout(note_row);
    // Asked of the row, not of the inputs, so typing a value does not remove this line; it takes a
    // newer row.
    if (const std::optional<QString> missing = m_row.missing()) {
        auto* line
            = make_label(t("还要填「{f}」才能用", { { "f", *missing } }), ui_font(12.5), kAmber);
        line->setObjectName(QStringLiteral("ext-missing"));
        column->addWidget(line);
    }
    auto* panel = new Panel(body);
    panel->set_padding(QMargins(14, 12, 14, 12));
    return ext_section(t("配置"), panel);
}

// Adds one section each for included extensions, languages, snippets and prompts, and leaves out
// those the manifest has no entries for.
void ExtDetail::add_plugin_sections(QVBoxLayout& column)
{
    const IdeColors& c = IdeTheme::ide(this);
    const ext::ExtItem& it = m_row.item;
    if (const QStringList includes = it.includes(); !includes.isEmpty()) {
        std::vector<QWidget*> cards;
        for (const QString& id : includes) {
            // An included id may be unknown to the catalogue. Its card then shows the bare id, no
            // description and the generic icon.
            const std::optional<ext::ExtRow> row = m_catalogue.row_of(id);
            QWidget* leading = row ? new ExtIcon(row->item, 32) : new ExtIcon(32);
            // The trailing mark is made only for installed items; mini() accepts null and leaves
            // the space out.
            QWidget* check = m_catalogue.is_installed(id)
                ? make_label(icon_text(Icon::Success), icon_font(16), kGreen, false)
                : nullptr;
            cards.push_back(mini(leading, row ? row->item.name() : id,
                row ? row->item.desc() : QString(), check, c));
        }
        // The width threshold is 560, the same for this grid and the prompts' one below, so both
        // change their column count together.
        auto* grid = new CardGrid(cards, kTwoColumnsFrom);
        grid->setObjectName(QStringLiteral("ext-includes"));
        column.addWidget(ext_section(t_count(qint64(includes.size()), "包含 1 项", "包含 {n} 项",
                                         { { "n", QString::number(includes.size()) } }),
            grid));
    }
    if (const std::vector<ext::Json> languages = it.languages(); !languages.empty()) {
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        for (const ext::Json& entry : languages) {
            // Wraps the raw JSON entry to reuse the item accessors for reading its fields; the
            // entry is not an extension of its own.
            const ext::ExtItem lang(entry);
            QStringList files;
            for (QString e : lang.l("extensions")) {
                // Manifests may write an extension with or without its dot. One leading dot is
                // dropped and one added back, so "py" and ".py" both read ".py".
                if (e.startsWith(u'.')) e.remove(0, 1);
                files << QStringLiteral(".") + e;
            }
            // Whole file names, such as "Makefile", follow the extensions unchanged and get no
            // dot.
            files << lang.l("filenames");
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(
                make_label(icon_text(Icon::Code), icon_font(16), kTeal, false), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            // The id serves as the heading when the language has no name.
            QString first = lang.name().isEmpty() ? lang.s("id") : lang.name();
            QString rest = QStringLiteral("   ") + files.join(u' ');
            if (!lang.s("highlight").isEmpty())
                rest += QStringLiteral("   ") + t("高亮按 {h}", { { "h", lang.s("highlight") } });
            auto* head = new QHBoxLayout;
            head->setSpacing(0);
            head->addWidget(make_label(first, ui_font(13, 600), {}, false));
            head->addWidget(make_label(rest, ui_font(12), c.text_muted, false), 1);
            texts->addLayout(head);
            // Pairs a caption to translate with the manifest key to read. A language without a
            // command for a key gets no line for it.
            for (auto [label, key] :
                { std::pair { "格式化", "format" }, std::pair { "运行", "run" } }) {
                if (lang.s(key).isEmpty()) continue;
                auto* extra = make_label(t(label) + QStringLiteral("  ") + lang.s(key),
                    QFont(QStringLiteral("monospace"), 11), c.text_muted);
                // Lets the user select the command with the mouse and copy it.
                extra->setTextInteractionFlags(Qt::TextSelectableByMouse);
                texts->addWidget(extra);
            }
            line->addLayout(texts, 1);
            rows->addLayout(line);
        }
        auto* panel = new Panel(body);
        panel->set_padding(QMargins(14, 12, 14, 12));
        column.addWidget(ext_section(t("语言支持（编辑器按扩展名认出来）"), panel));
    }
    if (const std::vector<ext::Json> snippets = it.snippets(); !snippets.empty()) {
        auto* chips = new WrapRow(WrapRow::Rows::Start, 6);
        chips->setObjectName(QStringLiteral("ext-snippets"));
        int shown = 0;
        for (const ext::Json& entry : snippets) {
            // Compares before counting up, so the chips numbered 0 to 79 are added and the loop
            // stops at the 81st entry. The rest are dropped without a notice.
            if (shown++ == kMaxSnippetChips) break;
            const ext::ExtItem snippet(entry);
            auto* chip = new Badge(Badge::Kind::Kbd,
                snippet.s("language") + QStringLiteral(" · ") + snippet.s("prefix"));
            chip->setToolTip(snippet.s("desc"));
            chips->add(chip);
        }
        column.addWidget(ext_section(t("代码片段（敲前缀，补全里出）"), chips));
    }
    if (const std::vector<ext::ExtPrompt> prompts = it.prompts(); !prompts.empty()) {
        std::vector<QWidget*> cards;
        for (const ext::ExtPrompt& prompt : prompts) {
            auto* mark = make_label(icon_text(Icon::Code), icon_font(16), kAmber, false);
            mark->setFixedSize(32, 32);
            mark->setAlignment(Qt::AlignCenter);
            QColor tint = kAmber;
            tint.setAlphaF(c.is_dark ? 0.20 : 0.12);
            // A label does not paint its background by default; without this the tint set in the
            // palette below would not be seen.
            mark->setAutoFillBackground(true);
            QPalette pal = mark->palette();
            pal.setColor(QPalette::Window, tint);
            mark->setPalette(pal);
            cards.push_back(mini(mark, prompt.name, prompt.desc, nullptr, c));
        }
        column.addWidget(ext_section(
            t("快捷指令（输入框里点「快捷指令」）"), new CardGrid(cards, kTwoColumnsFrom)));
    }
}

// The common course of every action. Sets the busy flag and redraws first, so the page is already
// inert when the action starts, then passes itself as context along with the callback. An empty ok
// means that success is silent, as for the enable switch; an error is always reported.
void ExtDetail::run(Action action, std::optional<QString> ok)
{
    m_busy = true;
    rebuild();
    QPointer<ExtDetail> self(this);
    action(this, [self, ok](cloud::ApiVoid result) {
        // The reply can arrive after the page was closed; nothing of it may be touched then.
        if (!self) return;
        if (result.is_error())
            toast(self, result.error().message, std::nullopt, true);
        else if (ok)
            toast(self, *ok);
        // Must be cleared before the rebuild, which connects most buttons only when the page is
        // idle. The signal goes out last, so its listeners see a page that is idle and redrawn.
        self->m_busy = false;
        self->rebuild();
        Q_EMIT self->action_done();
    });
}

// Starts the installation with whatever the form holds now. The success text is composed up front;
// for a plugin with 3 included items it names the plugin and the count 3.
void ExtDetail::install()
{
    if (m_busy) return;
    const ext::ExtItem& it = m_row.item;
    const QString ok = it.kind() == u"plugin"
        ? t_count(qint64(it.includes().size()), "已安装「{name}」和它带的 1 项",
            "已安装「{name}」和它带的 {n} 项",
            { { "name", it.name() }, { "n", QString::number(it.includes().size()) } })
        : t("已安装「{name}」", { { "name", it.name() } });
    // Stays empty for an extension that declares no settings, which differs from sending a form
    // whose fields are blank.
    std::optional<ext::ExtConfig> config;
    if (!it.env().empty()) config = form_values();
    // Id, config and catalogue pointer are captured separately, so the action does not depend on
    // m_row, which may be replaced meanwhile.
    const QString id = it.id();
    ext::Extensions* catalogue = &m_catalogue;
    run(
        [catalogue, id, config](QObject* context, ext::Extensions::Done done) {
            catalogue->install(id, config, context, std::move(done));
        },
        ok);
}

// Asks first and acts only on a yes. The wording differs for a plugin, because its included skills
// and MCP servers go with it.
void ExtDetail::uninstall()
{
    if (m_busy) return;
    const ext::ExtItem& it = m_row.item;
    const QString body = it.kind() == u"plugin"
        ? t("跟着这个插件装上的技能与 MCP 一起卸掉（单独装过的留着）。")
        : t("卸掉后 AI 就不再用它。");
    QPointer<ExtDetail> self(this);
    // Taken before the question is shown, so the answer applies to the extension named in the
    // dialog.
    const QString id = it.id();
    confirm(this, t("卸载「{name}」", { { "name", it.name() } }), body, t("卸载"), true,
        [self, id](bool yes) {
            // The dialog may be answered after the page is gone, so the page is checked along with
            // the answer.
            if (!self || !yes) return;
            ext::Extensions* catalogue = &self->m_catalogue;
            self->run(
                [catalogue, id](QObject* context, ext::Extensions::Done done) {
                    catalogue->uninstall(id, context, std::move(done));
                },
                t("已卸载"));
        });
}

// Passes no success text, since the redrawn toggle and its caption already show the outcome.
void ExtDetail::set_enabled(bool on)
{
    if (m_busy) return;
    const QString id = m_row.item.id();
    ext::Extensions* catalogue = &m_catalogue;
    run(
        [catalogue, id, on](QObject* context, ext::Extensions::Done done) {
            catalogue->set_enabled(id, on, context, std::move(done));
        },
        std::nullopt);
}

// Sends every declared key, blank ones included, so clearing a field is passed on as an empty
// value.
void ExtDetail::save_config()
{
    if (m_busy) return;
    const QString id = m_row.item.id();
    const ext::ExtConfig values = form_values();
    ext::Extensions* catalogue = &m_catalogue;
    run(
        [catalogue, id, values](QObject* context, ext::Extensions::Done done) {
            catalogue->set_config(id, values, context, std::move(done));
        },
        t("已保存"));
}

// Asks for a note to the reviewers, sends the extension and then refreshes the review note on the
// page.
void ExtDetail::submit()
{
    if (m_busy) return;
    QPointer<ExtDetail> self(this);
    PromptOptions options;
    options.hint = t("写给审核的话（可不填）：做什么用、怎么测");
    options.ok = t("提交");
    prompt(this, t("提交到扩展市场"), options, [self](std::optional<QString> note) {
        // No value means the prompt was cancelled. An empty note does have a value and is
        // submitted, as the note is optional.
        if (!self || !note) return;
        const QString id = self->m_row.item.id();
        ext::Extensions* catalogue = &self->m_catalogue;
        self->run(
            [catalogue, id, note = *note](QObject* context, ext::Extensions::Done done) {
                // The catalogue answers with a JSON record while run() expects a plain success or
                // error, so the record is dropped and only the error is carried over.
                catalogue->submit(id, note, context, [done](cloud::ApiResult<ext::Json> r) {
                    done(r.is_error() ? cloud::ApiVoid(r.error()) : cloud::ApiVoid {});
                });
            },
            t("已提交，审核通过后会出现在扩展市场里"));
        // The review note shows the new state once the service has it.
        QPointer<ExtDetail> again(self);
        // Connected for one emission, so later actions on the page don't reload the record again.
        // The signal also follows a failed submission, and the reload happens then too.
        connect(
            self, &ExtDetail::action_done, self,
            [again] {
                if (again) again->load_submission();
            },
            Qt::SingleShotConnection);
    });
}

// Fetches the user's submissions and keeps the one for this extension. On an error the earlier
// note stays as it was, and the follow-up is not called.
void ExtDetail::load_submission(std::function<void()> then)
{
    QPointer<ExtDetail> self(this);
    const QString id = m_row.item.id();
    m_catalogue.submissions(this, [self, id, then](cloud::ApiResult<std::vector<ext::Json>> r) {
        if (!self || r.is_error()) return;
        std::optional<ext::Json> found;
        for (const ext::Json& record : r.value()) {
            // Records are matched by the id inside their "item" object; a record without one is
            // read as an empty object instead. The first match in the list wins.
            if (ext::ExtItem(record.value("item", ext::Json::object())).id() == id) {
                found = record;
                break;
            }
        }
        // Assigned even when nothing matched, so a record that no longer exists also disappears
        // from the page.
        self->m_submission = found;
        self->rebuild();
        if (then) then();
    });
}

}
