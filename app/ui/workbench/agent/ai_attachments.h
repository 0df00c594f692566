#pragma once

#include "app/core/agent/chat_msg.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zrv::ui::workbench {

// One file queued beside a prompt: an image (encoded bytes, data URL and thumbnail) or a text
// file (its text, maybe cut).
struct AiAttachment {
    enum class Kind { Image, Text };
    Kind kind { Kind::Text };
    QString name;
    QString text;
    QByteArray bytes;
    QString data_url;
    QString thumb;
    qint64 size { 0 };
    bool truncated { false };
    std::optional<QString> saved_as;
    // Tells attachments apart for removal; never reused within a process.
    quint64 serial { 0 };
};

// What a file's name says it is.
enum class FileClass { Image, Text, Office, Archive, Other };
[[nodiscard]] FileClass file_class(const QString& name);

// An image made ready to send: its data URL, the bytes it holds and a small JPEG thumbnail.
struct EncodedImage {
    QString data_url;
    QByteArray bytes;
    QString thumb;
};
// Decodes, caps and re-encodes an image (the work of encode_image, on the calling thread).
[[nodiscard]] std::optional<EncodedImage> encode_image_now(
    const QByteArray& bytes, const QString& name);
// The same in a background task; the answer comes back on the caller's thread through
// `context` (dropped when it is gone).
void encode_image(QObject* context, QByteArray bytes, QString name,
    std::function<void(std::optional<EncodedImage>)> done);

// A file name for a pasted image taken at `time`: "截图-153012.png".
[[nodiscard]] QString shot_name(QTime time = QTime::currentTime());
// A byte count for people: "1KB" up to "1023KB", then "2.5MB".
[[nodiscard]] QString kb_text(qint64 bytes);
// Where an image goes in the project: "images/" + its cleaned name, numbered before its
// extension while `taken` says the path is used.
[[nodiscard]] QString image_path(
    const QString& name, const std::function<bool(const QString&)>& taken);

// The files queued beside the prompt of one project window. Notifies on every change. UI
// thread only; owned by the project window.
class AiAttachments final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxImages = 6;
    static constexpr qsizetype kMaxText = 204'800;
    static constexpr qsizetype kMaxAllText = 614'400;

    struct Taken {
        std::vector<agent::Attachment> shown;
        QString text;
        QStringList images;
        std::map<QString, QByteArray> saved;
    };

    using QObject::QObject;

    [[nodiscard]] const std::vector<AiAttachment>& items() const { return m_items; }
    [[nodiscard]] bool is_empty() const { return m_items.empty(); }
    [[nodiscard]] bool has_images() const;
    [[nodiscard]] bool save_images() const;
    void set_save(bool on);

    // Attaches a file; answers none, or the refusal to show the user.
    void add(const QString& name, const QByteArray& bytes,
        std::function<void(std::optional<QString>)> done);
    // Empties the queue and answers what goes with the message: `save` lets images be put
    // into the project (agent mode), where `exists` tells which paths are taken.
    Taken take(bool save, const std::function<bool(const QString&)>& exists);
    void remove(quint64 serial);
    void clear();

Q_SIGNALS:
    void changed();

private:
    void append(AiAttachment item);

    std::vector<AiAttachment> m_items;
};

// A piece of code the user sent from the editor to go with the next prompt.
struct AiRef {
    QString name;
    QString lang;
    QString code;

    // The fenced block the prompt carries.
    [[nodiscard]] QString block() const;
};

// The code references queued beside the prompt of one project window, and the counter that
// asks the composer to take the keyboard focus. Notifies on every change. UI thread only;
// owned by the project window.
class AiDraft final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] const std::vector<AiRef>& refs() const { return m_refs; }
    [[nodiscard]] int focus() const { return m_focus; }
    void raise_focus();

    // Replaces a reference to the same place.
    void add(AiRef ref);
    // The blocks of every reference in order ("" for none); empties the queue.
    QString take();
    void remove(const QString& name);

Q_SIGNALS:
    void changed();
    void focus_changed(int focus);

private:
    std::vector<AiRef> m_refs;
    int m_focus { 0 };
};

} // namespace zrv::ui::workbench
