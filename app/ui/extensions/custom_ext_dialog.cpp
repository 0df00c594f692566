/*
 * Builds a modal form for adding a skill, an MCP server or a plugin manifest, and reports once
 * whether something was added. The input widgets live as long as the dialog, while rebuild()
 * throws away and remakes the layout around them whenever the kind or transport changes. save()
 * sends either the raw manifest text or the JSON from fields() to the catalogue; a failure puts
 * its message in the form and allows another try, and success goes through finish(), as a cancel
 * does. Callbacks hold a QPointer to the dialog, since it may be gone when they run.
 */
#include "app/ui/extensions/custom_ext_dialog.h"

#include "app/ui/extensions/ext_widgets.h"

#include "app/core/net/api.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/seg.h"
#include "app/ui/kit/wrap_row.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace zrv::ui::extensions {

using app::t;

namespace {

// Pasted into the manifest field as it stands, so it has to remain valid JSON. In a raw literal
// the \n and \t of the snippet body stay two-character JSON escapes. The text must not contain a
// closing parenthesis directly followed by a double quote, which would end the literal.
constexpr const char* kExample = R"({
  "id": "zig-support",
  "name": "Zig 语言支持",
  "desc": "Zig 文件的高亮、注释、zig fmt 格式化、zig run 运行，加 main 片段",
  "version": "1.0.0",
  "category": "语言支持",
  "languages": [
    {
      "id": "zig",
      "name": "Zig",
      "extensions": ["zig", "zon"],
      "highlight": "rust",
      "comment": "//",
      "tabSize": 4,
      "format": "zig fmt ${file}",
      "run": "zig run ${file}"
    }
  ],
  "snippets": [
    {
      "language": "zig",
      "prefix": "main",
      "desc": "main 函数",
      "body": "pub fn main() !void {\n\t${}\n}"
    }
  ]
}
)";

// Makes a monospace editor that is at least `lines` and at most `max_lines` text lines tall, plus
// 12 px. The font is set first because the heights come from its line spacing: at 15 px a line, 8
// and 14 lines give 132 and 222 px. The editor has no parent yet, so the caller must give it one.
QPlainTextEdit* multi_line(int lines, int max_lines, double pixel)
{
    auto* edit = new QPlainTextEdit;
    QFont mono(QStringLiteral("Menlo"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(int(pixel));
    edit->setFont(mono);
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(line * lines + 12);
    edit->setMaximumHeight(line * max_lines + 12);
    return edit;
}

}

CustomExtDialog::CustomExtDialog(
    QWidget* parent, cloud::Api& api, ext::Extensions& catalogue, const QString& kind)
    : ModalOverlay(parent)
    , m_api(api)
    , m_catalogue(catalogue)
    , m_kind(kind)
    , m_name(new QLineEdit(this))
    , m_desc(new QLineEdit(this))
    , m_body(multi_line(8, 14, 13))
    , m_url(new QLineEdit(this))
    , m_cmd(new QLineEdit(this))
    , m_manifest(multi_line(10, 18, 12))
{
    setObjectName(QStringLiteral("custom-ext-dialog"));
    m_name->setObjectName(QStringLiteral("custom-name"));
    m_desc->setObjectName(QStringLiteral("custom-desc"));
    m_url->setObjectName(QStringLiteral("custom-url"));
    m_cmd->setObjectName(QStringLiteral("custom-cmd"));
    // multi_line() returns these two without a parent; from here on the dialog owns them.
    m_body->setParent(this);
    m_manifest->setParent(this);
    m_manifest->setPlaceholderText(
        QStringLiteral(R"({ "id": "…", "name": "…", "languages": [ … ] })"));
    for (QWidget* input :
        std::initializer_list<QWidget*> { m_name, m_desc, m_body, m_url, m_cmd, m_manifest })
        input->hide();

    const IdeColors& c = IdeTheme::ide(parent);
    card()->setFixedWidth(560);
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(20, 20, 20, 18);
    outer->setSpacing(12);
    outer->addWidget(make_label(t("自定义技能 / MCP / 插件"), ui_font(15, 600)));
    m_kind_seg = new Seg;
    m_kind_seg->set_segments({
        { QStringLiteral("skill"), t("技能"), std::nullopt },
        { QStringLiteral("mcp"), QStringLiteral("MCP"), std::nullopt },
        { QStringLiteral("plugin"), t("插件清单"), std::nullopt },
    });
    m_kind_seg->set_value(m_kind);
    // The handlers below test this pointer first, so one that runs after the dialog is deleted
    // does nothing.
    QPointer<CustomExtDialog> self(this);
    m_kind_seg->set_on_changed([self](const QVariant& v) {
        if (self) self->set_kind(v.toString());
    });
    outer->addWidget(m_kind_seg, 0, Qt::AlignLeft);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_fields_box = new QWidget;
    m_fields = new QVBoxLayout(m_fields_box);
    m_fields->setContentsMargins(0, 0, 0, 0);
    m_fields->setSpacing(10);
    scroll->setWidget(m_fields_box);
    // The card's ground shows through the scrolling fields.
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns this property on, so it can only be switched off after that
    // call.
    m_fields_box->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    m_error_label = make_label(QString(), ui_font(12.5), c.danger);
    m_error_label->setObjectName(QStringLiteral("custom-error"));
    m_error_label->hide();
    outer->addWidget(m_error_label);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel_btn = new Btn(t("取消"));
    cancel_btn->set_kind(BtnKind::Ghost);
    cancel_btn->set_tap([self] {
        if (self) self->cancel();
    });
    buttons->addWidget(cancel_btn);
    m_save = new Btn;
    m_save->setObjectName(QStringLiteral("custom-save"));
    m_save->set_tap([self] {
        if (self) self->save();
    });
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    // Needs the field layout, the error label and the save button, so it comes after all of them
    // are made.
    rebuild();
    // The height is fixed once and the fields scroll inside it when a kind needs more room. An
    // overlay 600 px tall gives a 560 px card with 20 px above and below; from 680 px up the card
    // stays at 640.
    card()->setFixedHeight(std::min(height() - 40, 640));
    card()->move((width() - card()->width()) / 2, (height() - card()->height()) / 2);
    show();
    raise();
    m_name->setFocus();
}

void CustomExtDialog::set_kind(const QString& kind)
{
    if (kind == m_kind) return;
    // Stored before the switch is updated: if set_value() reports the change back here, the check
    // above ends the call instead of building twice.
    m_kind = kind;
    m_kind_seg->set_value(kind);
    rebuild();
}

void CustomExtDialog::set_transport(const QString& transport)
{
    if (transport == m_transport) return;
    m_transport = transport;
    // The transport switch needs no update here, unlike the kind switch in set_kind(): it is part
    // of the rebuilt fields and is made anew with m_transport selected.
    rebuild();
}

void CustomExtDialog::rebuild()
{
    // The inputs belong to the dialog and only move between builds, so their texts stay.
    for (QWidget* input :
        std::initializer_list<QWidget*> { m_name, m_desc, m_body, m_url, m_cmd, m_manifest }) {
        input->hide();
        // Takes the input out of the Labeled wrapper of the last build. Left inside, it would be
        // deleted together with that wrapper below, and the member pointer would dangle.
        input->setParent(this);
    }
    // The transport switch that asked for this build is among the old widgets: they go once
    // its handler has returned.
    while (QLayoutItem* item = m_fields->takeAt(0)) {
        QWidget* widget = item->widget();
        // The manifest editor goes into the layout without a wrapper, so an input can itself be a
        // layout item and must be kept. A stretch item has no widget at all.
        const bool input = widget == m_manifest || widget == m_body || widget == m_name
            || widget == m_desc || widget == m_url || widget == m_cmd;
        if (widget && !input) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the item, and deleting it does not delete its widget.
        delete item;
    }
    const IdeColors& c = IdeTheme::ide(this);
    QPointer<CustomExtDialog> self(this);
    auto field = [&](const QString& label, QWidget* input, const QString& hint = {}) {
        // Every input was hidden at the start of the build, so those in use have to be shown
        // again.
        input->show();
        m_fields->addWidget(new Labeled(label, input, hint));
    };
    if (m_kind == u"plugin") {
        auto* note = make_label(
            t("把插件清单（JSON）贴在下面，或选一个 .json 文件。同一个 id 再导入一次就是升级。"),
            ui_font(12.5), c.text_muted);
        m_fields->addWidget(note);
        m_manifest->show();
        m_fields->addWidget(m_manifest);
        auto* row = new WrapRow(WrapRow::Rows::Start, 8);
        auto* choose = new Btn(t("选择 .json 文件…"));
        choose->setObjectName(QStringLiteral("custom-pick"));
        choose->set_kind(BtnKind::Secondary);
        choose->set_icon(Icon::FolderOpen);
        if (!m_busy)
            choose->set_tap([self] {
                if (self) self->pick();
            });
        row->add(choose);
        auto* example = new Btn(t("填入示例"));
        example->set_kind(BtnKind::Ghost);
        example->set_tap([self] {
            if (self) self->fill_example();
        });
        row->add(example);
        auto* docs = new Btn(t("插件开发文档"));
        docs->set_kind(BtnKind::Ghost);
        docs->set_icon(Icon::OpenInNew);
        docs->set_tap([self] {
            if (self) open_web_address(self->m_api.site_url(QStringLiteral("/docs/plugins")));
        });
        row->add(docs);
        m_fields->addWidget(row);
    } else {
        field(t("名字"), m_name,
            m_kind == u"mcp" ? t("例：公司知识库") : t("例：我们公司的周报格式"));
        field(t("一句话说明（AI 据此判断什么时候用）"), m_desc);
        if (m_kind == u"skill") {
            field(t("做法（Markdown：什么时候用、一步步怎么做、注意什么）"), m_body);
        } else {
            auto* seg = new Seg;
            seg->setObjectName(QStringLiteral("custom-transport"));
            seg->set_segments({ { QStringLiteral("stdio"), t("本机命令（stdio）"), std::nullopt },
                { QStringLiteral("http"), t("远程地址（https）"), std::nullopt } });
            seg->set_value(m_transport);
            seg->set_on_changed([self](const QVariant& v) {
                if (self) self->set_transport(v.toString());
            });
            m_fields->addWidget(seg, 0, Qt::AlignLeft);
            if (m_transport == u"http")
                field(t("MCP 服务地址"), m_url, QStringLiteral("https://…/mcp"));
            else
                field(
                    t("启动命令"), m_cmd, t("例：npx -y @modelcontextprotocol/server-everything"));
        }
    }
    m_fields->addStretch(1);
    m_save->set_label(m_kind == u"plugin" ? t("导入") : t("添加"));
    // The busy state and the error are kept in members, so a build during a save or after a
    // failure shows them again.
    m_save->set_busy(m_busy);
    m_error_label->setVisible(m_error.has_value());
    m_error_label->setText(m_error.value_or(QString()));
}

void CustomExtDialog::set_error(std::optional<QString> error)
{
    m_error = std::move(error);
    m_error_label->setVisible(m_error.has_value());
    m_error_label->setText(m_error.value_or(QString()));
}

void CustomExtDialog::fill_example()
{
    m_manifest->setPlainText(QString::fromUtf8(kExample));
}

void CustomExtDialog::pick()
{
    if (m_busy) return;
    QPointer<CustomExtDialog> self(this);
    // open() returns at once, so the chosen path arrives later through fileSelected, and the
    // chooser deletes itself when closed. The name filter only narrows the list; take_file() does
    // the checks on size and encoding.
    auto* chooser = new QFileDialog(this, QString(), QString(), QStringLiteral("JSON (*.json)"));
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self) self->take_file(path);
    });
    chooser->open();
}

// Loads a manifest file into the editor without importing it; that waits for save(). Each failure
// shows its message and returns before setPlainText(), so text already in the editor survives.
void CustomExtDialog::take_file(const QString& path)
{
    // The size is checked before anything is read, so a huge file never reaches memory.
    const QFileInfo info(path);
    if (info.size() > kMaxManifestBytes) return set_error(t("清单最大 512KB"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return set_error(file.errorString());
    // Asks for one byte over the limit, so a file that grew after the size check, or whose
    // reported size was too small, is still caught: exactly the limit passes, one more byte fails.
    const QByteArray bytes = file.read(kMaxManifestBytes + 1);
    if (bytes.size() > kMaxManifestBytes) return set_error(t("清单最大 512KB"));
    QStringDecoder decode(QStringDecoder::Utf8);
    // The decoder runs when its result is converted to QString, so hasError() means something only
    // after this line.
    const QString text = decode(bytes);
    if (decode.hasError()) return set_error(t("文件不是 UTF-8 文本"));
    m_manifest->setPlainText(text);
    set_error(std::nullopt);
}

// Builds the JSON for add_custom() from the inputs of the current kind, and leaves out text typed
// for another kind or transport. save() handles a plugin before calling this, so whatever is not
// "mcp" here is a skill.
ext::Json CustomExtDialog::fields() const
{
    ext::Json out = ext::Json::object();
    out["kind"] = m_kind == u"mcp" ? "mcp" : "skill";
    out["name"] = m_name->text().trimmed().toStdString();
    out["desc"] = m_desc->text().trimmed().toStdString();
    if (m_kind != u"mcp") {
        // Not trimmed, unlike the one-line inputs: leading spaces can carry meaning in Markdown.
        out["body"] = m_body->toPlainText().toStdString();
        return out;
    }
    out["transport"] = m_transport.toStdString();
    if (m_transport == u"http") {
        out["url"] = m_url->text().trimmed().toStdString();
        return out;
    }
    // No quoting rules: an argument cannot hold a space.
    const QStringList words = m_cmd->text().trimmed().split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // "npx -y pkg" becomes command "npx" with args ["-y", "pkg"], and a lone "npx" gets an empty
    // args array. A blank command line leaves both keys out.
    if (!words.isEmpty()) {
        out["command"] = words.front().toStdString();
        ext::Json args = ext::Json::array();
        for (qsizetype i = 1; i < words.size(); ++i)
            args.push_back(words[i].toStdString());
        out["args"] = std::move(args);
    }
    return out;
}

void CustomExtDialog::save()
{
    // One request at a time: m_busy stays set until a failure clears it, and after success
    // finish() closes the dialog with it still set.
    if (m_busy || m_finished) return;
    m_busy = true;
    set_error(std::nullopt);
    m_save->set_busy(true);
    QPointer<CustomExtDialog> self(this);
    // Shared by both requests below. It undoes the busy state before showing the message, so the
    // user can correct the input and save again.
    auto failed = [self](const QString& message) {
        if (!self) return;
        self->m_busy = false;
        self->m_save->set_busy(false);
        self->set_error(message);
    };
    if (m_kind == u"plugin") {
        m_catalogue.import_manifest(
            m_manifest->toPlainText(), this, [self, failed](cloud::ApiResult<QString> r) {
                if (r.is_error()) return failed(r.error().message);
                if (self) self->finish(true);
            });
        return;
    }
    m_catalogue.add_custom(fields(), this, [self, failed](cloud::ApiVoid r) {
        if (r.is_error()) return failed(r.error().message);
        // If the dialog was cancelled while the request ran, either self is null or finish()
        // returns early, so done() is not emitted again.
        if (self) self->finish(true);
    });
}

void CustomExtDialog::cancel()
{
    finish(false);
}

void CustomExtDialog::finish(bool added)
{
    if (m_finished) return;
    // Set before the signal, so a listener that cancels or saves again from within done() gets no
    // second answer.
    m_finished = true;
    Q_EMIT done(added);
    // Comes after the signal, so listeners run before the overlay starts to close.
    close_overlay();
}

CustomExtDialog* show_custom_ext(
    QWidget* parent, cloud::Api& api, ext::Extensions& catalogue, std::function<void(bool)> done)
{
    // The constructor already shows the dialog but emits nothing, so connecting afterwards misses
    // no answer. The dialog deletes itself once closed, so a caller that keeps the returned
    // pointer should hold it in a QPointer.
    auto* dialog = new CustomExtDialog(parent, api, catalogue);
    QObject::connect(dialog, &CustomExtDialog::done, dialog, [done = std::move(done)](bool added) {
        if (done) done(added);
    });
    return dialog;
}

}
