#pragma once

#include "app/ui/kit/buttons.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPlainTextEdit;

namespace zrv::ui::workbench {

class AiAttachments;
class AiDraft;

// A file handed to the attach controls: its local path, and its bytes when the source gave
// them (else they are read from disk).
struct PickedFile {
    QString path;
    std::optional<QByteArray> bytes;
};

// Attaches the files one after another, each refusal shown as an error toast while `view`
// is on screen. Folders are refused unread.
void add_files(QWidget* view, AiAttachments& attachments, std::vector<PickedFile> files);
// Attaches the files or the image the clipboard holds; false when it holds neither.
bool paste_attachments(QWidget* view, AiAttachments& attachments);
// Pastes attachments, or else the clipboard's text into the input at its selection.
void paste_into(QWidget* view, QPlainTextEdit& input, AiAttachments& attachments);

// The attach button of the composer and its menu: pick files, or paste an image. Tests may
// replace the picker. UI thread only.
class AttachButton final : public IconBtn {
    Q_OBJECT
public:
    using Picker = std::function<void(
        std::function<void(std::vector<PickedFile> files, std::optional<QString> error)>)>;

    explicit AttachButton(AiAttachments& attachments, QWidget* parent = nullptr);
    void set_picker(Picker picker) { m_picker = std::move(picker); }
    // The two menu entries, as the menu runs them.
    void choose_files();
    void paste_image();

private:
    void open_menu();

    QPointer<AiAttachments> m_attachments;
    Picker m_picker;
};

// What is attached, above the composer's input: thumbnails, file chips, the code references
// queued from the editor, each with its remove button, and the save-into-project toggle for
// images in agent mode. Takes no room when nothing is queued. UI thread only.
class AttachTray final : public QWidget {
    Q_OBJECT
public:
    AttachTray(AiAttachments& attachments, AiDraft* draft, std::function<bool()> show_save,
        QWidget* parent = nullptr);

    void rebuild();

private:
    QPointer<AiAttachments> m_attachments;
    QPointer<AiDraft> m_draft;
    std::function<bool()> m_show_save;
};

// Wraps a view and attaches files dropped on it, with an overlay while they hover. UI
// thread only.
class AttachDropZone final : public QWidget {
    Q_OBJECT
public:
    AttachDropZone(AiAttachments& attachments, QWidget* child, QWidget* parent = nullptr);

    [[nodiscard]] bool hovering() const { return m_hovering; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void set_hovering(bool on);

    QPointer<AiAttachments> m_attachments;
    QWidget* m_overlay { nullptr };
    bool m_hovering { false };
};

} // namespace zrv::ui::workbench
