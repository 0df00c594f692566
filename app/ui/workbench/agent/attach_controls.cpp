/*
 * Feeds local files and clipboard images into the prompt's attachment queue and shows what is
 * queued. Lists of paths from the picker, a paste or a drop go through add_files, which hands them
 * to AiAttachments::add one at a time, while a clipboard image is encoded and added directly. The
 * queue's changed signal then makes AttachTray build its row afresh, so the tray keeps no list of
 * its own, and its remove buttons act on the queue rather than on widgets. Answers can arrive
 * after a widget or the queue has been destroyed, which is why both are held through QPointer and
 * tested before use.
 */
#include "app/ui/workbench/agent/attach_controls.h"

#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/wrap_row.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/agent/ai_attachments.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace zrv::ui::workbench {

namespace {

using app::t;

// The QPointer turns null when the widget is destroyed, so a late callback can ask this about a
// view that is already gone. A view inside a hidden parent also counts as off screen.
bool on_screen(const QPointer<QWidget>& view)
{
    return view && view->isVisible();
}

void error_toast(const QPointer<QWidget>& view, const QString& text)
{
    if (on_screen(view)) toast(view.data(), text, std::nullopt, true);
}

// An attached item with its round remove button over the top-right corner, 6 px outside.
class TrayItem final : public QWidget {
public:
    // The item is sized by hand from the body's size hint, without a layout. A 52 by 52 thumbnail
    // sits at (0, 6), its button at x = 52 - 18 + 6 = 40, y = 0, and the whole item is 58 by 58,
    // so the overhang stays inside the item and is not clipped.
    TrayItem(QWidget* body, std::function<void()> remove, const QString& tooltip)
    {
        constexpr int kOut = 6;
        body->setParent(this);
        body->move(0, kOut);
        const QSize size = body->sizeHint();
        body->resize(size);
        setToolTip(tooltip);
        // Made after the body has become a child, so it is stacked above the body and gets the
        // clicks where the two overlap.
        auto* close = new IconBtn(Icon::Close, t("移除"), this);
        close->setObjectName(QStringLiteral("attach-remove"));
        close->set_size(12);
        close->setFixedSize(18, 18);
        close->move(size.width() - 18 + kOut, 0);
        close->set_tap(std::move(remove));
        setFixedSize(size.width() + kOut, size.height() + kOut);
    }
};

class Thumb final : public QWidget {
public:
    // Scales the image once here so that painting never handles the full-size picture. Bytes that
    // don't decode leave m_image null, and then only the border is drawn.
    explicit Thumb(const QByteArray& bytes)
    {
        QImage image;
        image.loadFromData(bytes);
        if (!image.isNull())
            m_image
                = image.scaled(120, 120, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        setFixedSize(52, 52);
    }
    QSize sizeHint() const override { return { 52, 52 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The half pixel inset puts the 1 px outline on pixel centres, inside the widget; on the
        // bare edge half of its width would fall outside.
        clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setClipPath(clip);
        if (!m_image.isNull()) {
            // Cropped to fill.
            const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            // The overflow is split evenly between both sides. A 240 by 120 image scales to 104 by
            // 52 in the 52 px square, so it starts at x = (52 - 104) / 2 = -26 and the middle
            // shows.
            const QRect target(
                QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            p.drawImage(target, m_image);
        }
        // The clip follows the same path as the outline, so leaving it on would cut away the outer
        // half of the stroke.
        p.setClipping(false);
        p.setPen(QPen(c.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
    }

private:
    QImage m_image;
};

// Builds a bordered chip with a short bold tag before the name. The chip has no parent yet;
// TrayItem adopts it and reads its size hint.
QWidget* chip(const QString& tag, const QString& name)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("attach-chip"));
    box->setFixedHeight(30);
    const IdeColors& c = IdeColors::dark();
    box->setStyleSheet(QStringLiteral("#attach-chip { border: 1px solid %1; border-radius: 6px; }"
                                      "#attach-chip:hover { background: %2; }")
                           .arg(c.border.name(), c.hover.name()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    auto* ext = new QLabel(tag);
    QFont bold = ext->font();
    bold.setPointSize(10);
    bold.setBold(true);
    ext->setFont(bold);
    QPalette accent = ext->palette();
    accent.setColor(QPalette::WindowText, c.accent);
    ext->setPalette(accent);
    row->addWidget(ext);
    auto* label = new QLabel;
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    // Cut with the label's own font, so the ellipsis falls within the 200 px limit. The tray puts
    // the full name in the tooltip.
    label->setText(QFontMetrics(font).elidedText(name, Qt::ElideRight, 200));
    label->setMaximumWidth(200);
    row->addWidget(label);
    return box;
}

} // namespace

// Adding files.

void add_files(QWidget* view, AiAttachments& attachments, std::vector<PickedFile> files)
{
    // One at a time, each after the one before has been encoded.
    auto queue = std::make_shared<std::vector<PickedFile>>(std::move(files));
    // The step function is shared so that a callback which runs later can call it again for the
    // next index.
    auto next = std::make_shared<std::function<void(size_t)>>();
    // The function captures itself only weakly. A strong capture would be a cycle, and neither the
    // function nor the queued files would ever be freed.
    std::weak_ptr<std::function<void(size_t)>> weak = next;
    QPointer<QWidget> shown(view);
    QPointer<AiAttachments> target(&attachments);
    *next = [queue, weak, shown, target](size_t i) {
        // A strong reference for the length of this step, which the callback below takes over
        // while the file is being added.
        auto self = weak.lock();
        // The chain ends here when the attachment queue is gone or the list is used up; an empty
        // list stops at index 0.
        if (!self || !target || i >= queue->size()) return;
        const PickedFile& file = (*queue)[i];
        const QFileInfo info(file.path);
        // Only an entry without bytes is checked on disk. A folder is reported and the chain goes
        // on with the next entry, so one folder among the files doesn't stop the rest.
        if (!file.bytes && info.isDir()) {
            error_toast(shown, t("文件夹请在首页用「导入文件夹」导入成项目"));
            return (*self)(i + 1);
        }
        // An entry that came with bytes may have no path, and the queue needs some name to show.
        QString name = info.fileName();
        if (name.isEmpty()) name = shot_name();
        QByteArray bytes;
        if (file.bytes) {
            bytes = *file.bytes;
        } else {
            QFile in(file.path);
            if (in.open(QIODevice::ReadOnly)) bytes = in.readAll();
        }
        // The next file starts only when this one has been answered, accepted or refused, which
        // keeps the order of the list. Holding `self` here is what keeps the chain alive in
        // between; if the callback is dropped unrun, the chain is freed with it.
        target->add(name, bytes, [self, shown, i](std::optional<QString> refusal) {
            if (refusal) error_toast(shown, *refusal);
            (*self)(i + 1);
        });
    };
    // Past this call the chain lives in the callbacks of the files still being added.
    (*next)(0);
}

// True means the clipboard held something to attach, not that it was accepted: a refusal comes
// later as a toast. File URLs are tried before image data, so when a clipboard offers both, the
// files are taken.
bool paste_attachments(QWidget* view, AiAttachments& attachments)
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime) return false;
    std::vector<PickedFile> files;
    // Links that aren't local files are passed over, so a copied web address ends up as plain text
    // in paste_into.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files.push_back({ url.toLocalFile(), std::nullopt });
    if (!files.empty()) {
        // With the view hidden nothing is added, yet the answer is still true, so paste_into won't
        // insert the paths as text instead.
        if (view && view->isVisible()) add_files(view, attachments, std::move(files));
        return true;
    }
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        // False lets the caller fall back to the clipboard's text when the image can't be
        // converted.
        if (image.isNull()) return false;
        // The clipboard gives a decoded image while the queue takes the bytes of a file, so it is
        // encoded as PNG in memory first.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QPointer<QWidget> shown(view);
        attachments.add(shot_name(), png, [shown](std::optional<QString> refusal) {
            if (refusal) error_toast(shown, *refusal);
        });
        return true;
    }
    return false;
}

void paste_into(QWidget* view, QPlainTextEdit& input, AiAttachments& attachments)
{
    // Attachments win over text: when the clipboard carries both, the text is not inserted.
    if (paste_attachments(view, attachments)) return;
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return;
    // This is a copy of the input's cursor. insertText replaces its selection, and the copy has to
    // be set back for the caret to land after the pasted text.
    QTextCursor cursor = input.textCursor();
    if (cursor.isNull()) {
        cursor = QTextCursor(input.document());
        cursor.movePosition(QTextCursor::End);
    }
    cursor.insertText(text);
    input.setTextCursor(cursor);
}

// AttachButton.

AttachButton::AttachButton(AiAttachments& attachments, QWidget* parent)
    : IconBtn(Icon::Add, t("添加图片或文件（也可以直接粘贴、拖进来）"), parent)
    , m_attachments(&attachments)
{
    setObjectName(QStringLiteral("attach-button"));
    set_color(IdeTheme::ide(this).text_muted);
    set_tap([this] { open_menu(); });
}

void AttachButton::open_menu()
{
    QMenu menu(this);
    const QColor tone = IdeTheme::ide(this).text_muted;
    menu.addAction(
        icon_image(Icon::Folder, tone), t("选择图片或文件…"), this, [this] { choose_files(); });
    menu.addAction(
        icon_image(Icon::Copy, tone), t("粘贴剪贴板里的图片"), this, [this] { paste_image(); });
    // Opens upwards: the menu's top left corner is put its own height above the button's, so its
    // bottom edge meets the button's top. With the button at y = 800 and a menu 70 px high it is
    // placed at y = 730.
    menu.exec(mapToGlobal(QPoint(0, 0)) - QPoint(0, menu.sizeHint().height()));
}

void AttachButton::choose_files()
{
    // A replaced picker may answer at any later time, so the button and its queue are both tested
    // again when the answer comes.
    QPointer<AttachButton> self(this);
    auto picked = [self](std::vector<PickedFile> files, std::optional<QString> error) {
        if (!self || !self->m_attachments) return;
        if (error) return error_toast(self.data(), *error);
        add_files(self, *self->m_attachments, std::move(files));
    };
    if (m_picker) return m_picker(std::move(picked));
    std::vector<PickedFile> files;
    // A cancelled dialog gives an empty list, for which add_files does nothing.
    for (const QString& path : QFileDialog::getOpenFileNames(this, t("选择图片或文件…")))
        files.push_back({ path, std::nullopt });
    picked(std::move(files), std::nullopt);
}

void AttachButton::paste_image()
{
    if (!m_attachments) return;
    // The toast is only for a clipboard with nothing to attach; a refused file or image is
    // reported by the callback given to the queue.
    if (!paste_attachments(this, *m_attachments)) error_toast(this, t("剪贴板里没有图片或文件"));
}

// AttachTray.

AttachTray::AttachTray(
    AiAttachments& attachments, AiDraft* draft, std::function<bool()> show_save, QWidget* parent)
    : QWidget(parent)
    , m_attachments(&attachments)
    , m_draft(draft)
    , m_show_save(std::move(show_save))
{
    setObjectName(QStringLiteral("attach-tray"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 6);
    connect(&attachments, &AiAttachments::changed, this, &AttachTray::rebuild);
    // The draft is optional. Without one the tray shows attachments only.
    if (draft) connect(draft, &AiDraft::changed, this, &AttachTray::rebuild);
    rebuild();
}

// Throws away the whole row and builds it again from the queue and the draft. It runs on their
// changed signals, but nothing here watches `m_show_save`, so whoever changes its answer has to
// call this.
void AttachTray::rebuild()
{
    QLayout* column = layout();
    while (QLayoutItem* item = column->takeAt(0)) {
        // A rebuild can start from a click on a button inside the old row, by way of remove and
        // the changed signal. Deleting at once would destroy that button during its own click, so
        // it waits for the event loop.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const bool refs = m_draft && !m_draft->refs().empty();
    if (!m_attachments || (m_attachments->is_empty() && !refs)) {
        // Takes no room at all.
        setVisible(false);
        return;
    }
    const IdeColors& c = IdeTheme::ide(this);
    auto* row = new WrapRow(WrapRow::Rows::Start, 6, this);
    QPointer<AiAttachments> attachments = m_attachments;
    for (const AiAttachment& a : m_attachments->items()) {
        // The callback keeps the serial and not a reference or an index, since the vector may have
        // shifted or lost the item by the time of the click.
        const quint64 serial = a.serial;
        QWidget* body = nullptr;
        if (a.kind == AiAttachment::Kind::Image) {
            body = new Thumb(a.bytes);
            body->setObjectName(QStringLiteral("attach-thumb"));
        } else {
            // The tag is what follows the last dot, in capitals: "page.wxml" gives "WXML",
            // "a.tar.gz" gives "GZ", and a name without a dot gives an empty tag.
            const qsizetype dot = a.name.lastIndexOf(u'.');
            body = chip(dot < 0 ? QString() : a.name.mid(dot + 1).toUpper(), a.name);
        }
        const QString tooltip = a.name + QStringLiteral(" · ") + kb_text(a.size)
            + (a.truncated ? t("（太长，只带前 200KB）") : QString());
        row->add(new TrayItem(
            body,
            [attachments, serial] {
                if (attachments) attachments->remove(serial);
            },
            tooltip));
    }
    if (m_draft) {
        QPointer<AiDraft> draft = m_draft;
        for (const AiRef& ref : m_draft->refs()) {
            // References have no serial; their name is the key AiDraft removes them by, copied
            // here because the row can outlive the entry.
            const QString name = ref.name;
            row->add(new TrayItem(
                chip(QStringLiteral("</>"), ref.name),
                [draft, name] {
                    if (draft) draft->remove(name);
                },
                ref.name));
        }
    }
    if (m_attachments->has_images() && m_show_save && m_show_save()) {
        const bool on = m_attachments->save_images();
        auto* toggle = new QPushButton(t("图片放进项目 images/"));
        toggle->setIcon(icon_image(on ? Icon::Check : Icon::Add, IdeTheme::ide(this).text_muted));
        toggle->setObjectName(QStringLiteral("attach-save"));
        toggle->setFlat(true);
        toggle->setCheckable(true);
        toggle->setChecked(on);
        toggle->setToolTip(t("AI 能在 WXML 里直接用这些图（Agent 模式）"));
        QPalette palette = toggle->palette();
        palette.setColor(QPalette::ButtonText, on ? c.accent : c.text_muted);
        toggle->setPalette(palette);
        // Asks for the opposite of the state this button was built with. The queue's change signal
        // then replaces it with a button showing the new state.
        connect(toggle, &QPushButton::clicked, this, [attachments, on] {
            if (attachments) attachments->set_save(!on);
        });
        row->add(toggle);
    }
    column->addWidget(row);
    setVisible(true);
}

// AttachDropZone.

namespace {

// The hint painted over the wrapped view while files hover. Lets mouse events through to the view
// beneath and starts hidden; AttachDropZone gives it its size.
class DropOverlay final : public QWidget {
public:
    explicit DropOverlay(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("attach-drop-overlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.setPen(QPen(c.accent, 1.5));
        p.setBrush(with_alpha(c.accent, 0.08));
        p.drawRoundedRect(box, 12, 12);
        p.setPen(c.accent);
        p.setFont(icon_font(22));
        // Icon and text are placed around the centre line: with the centre at y = 100 the icon
        // fills 70 to 98 and the text 102 to 126.
        const QRectF icon(box.center().x() - 16, box.center().y() - 30, 32, 28);
        p.drawText(icon, Qt::AlignCenter, icon_text(Icon::Add));
        // The painter still holds the icon font, so the text needs the application's font put
        // back.
        QFont font = p.font();
        font = QApplication::font();
        font.setPointSize(13);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.drawText(QRectF(box.left(), box.center().y() + 2, box.width(), 24), Qt::AlignCenter,
            t("松手添加到对话（图片、代码、文字文件）"));
    }
};

} // namespace

AttachDropZone::AttachDropZone(AiAttachments& attachments, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , m_attachments(&attachments)
{
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(child);
    m_overlay = new DropOverlay(this);
}

// The overlay is in no layout, so it is fitted to the zone here, and raised so that it covers the
// child.
void AttachDropZone::set_hovering(bool on)
{
    m_hovering = on;
    m_overlay->setGeometry(rect());
    m_overlay->setVisible(on);
    if (on) m_overlay->raise();
}

void AttachDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags without URLs, such as selected text, are not accepted and show no overlay. Web links
    // do get this far, but dropEvent keeps local files only.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    set_hovering(true);
}

void AttachDropZone::dragLeaveEvent(QDragLeaveEvent*)
{
    set_hovering(false);
}

void AttachDropZone::dropEvent(QDropEvent* event)
{
    // A drop ends the drag without a leave event, so the overlay must be hidden here too, and
    // before the early return below.
    set_hovering(false);
    if (!m_attachments) return;
    std::vector<PickedFile> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.push_back({ url.toLocalFile(), std::nullopt });
    event->acceptProposedAction();
    add_files(this, *m_attachments, std::move(files));
}

void AttachDropZone::resizeEvent(QResizeEvent*)
{
    // Follows a resize by hand, so the overlay still covers the view if the size changes during a
    // drag.
    m_overlay->setGeometry(rect());
}

} // namespace zrv::ui::workbench
