/*
 * Turns attached files and code refs into the parts of a chat message: images become base64 data
 * URLs with small thumbnails, text files and refs become fenced blocks. AiAttachments sorts a file
 * by its extension, queues text at once and encodes images on the global thread pool, adding them
 * when the result is back. Its take() builds the message parts from the queue and empties it;
 * images to be kept are returned as a map of path to bytes, not written here. AiDraft holds refs
 * by name and is drained the same way. Both emit changed() after their list changes.
 */
#include "app/ui/workbench/agent/ai_attachments.h"

#include "app/core/app/prefs.h"
#include "app/core/project/project_paths.h"
#include "app/l10n/l10n.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace zrv::ui::workbench {

namespace {

using app::t;

// Limits for an image sent with its original bytes: longest side in pixels, and file size before
// base64, which adds about a third.
constexpr int kMaxSide = 1568;
constexpr qsizetype kMaxSentBytes = 1'572'864;
constexpr int kThumbSide = 96;

// Shared by all AiAttachments objects and raised before use, so the first serial is 1 and none
// repeats within a run.
std::atomic<quint64> s_serial { 0 };

// Expects a lower-case name and extensions without the dot. The dot is added here, so "music" does
// not match "c" while "main.c" does.
bool ends_with_any(const QString& lower, std::initializer_list<const char*> exts)
{
    for (const char* ext : exts)
        if (lower.endsWith(u'.' + QLatin1String(ext))) return true;
    return false;
}

// Scales the longer side down to `side` and keeps the proportions: 3136x1000 with side 1568
// becomes 1568x500. A smaller image is returned as it is, never enlarged.
QImage fit(const QImage& image, int side)
{
    if (std::max(image.width(), image.height()) <= side) return image;
    return image.width() >= image.height() ? image.scaledToWidth(side, Qt::SmoothTransformation)
                                           : image.scaledToHeight(side, Qt::SmoothTransformation);
}

// Returns an empty array when the writer fails. A quality of -1 leaves the choice to the format's
// default.
QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) return {};
    return out;
}

QString data_url(const char* type, const QByteArray& bytes)
{
    return QStringLiteral("data:") + QLatin1String(type) + QStringLiteral(";base64,")
        + QString::fromLatin1(bytes.toBase64());
}

// Cuts to `n` UTF-16 units without splitting a surrogate pair.
QString cut(const QString& text, qsizetype n)
{
    // For "ab" plus an emoji and n = 3, unit 2 is the emoji's high surrogate, so n drops to 2 and
    // the result is "ab".
    if (text.size() <= n) return text;
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

} // namespace

// Goes by the name alone, not the content. Case does not matter, and the last extension decides:
// "a.tar.gz" matches "gz". SVG counts as text, so it is sent as source and not as a picture.
FileClass file_class(const QString& name)
{
    const QString lower = name.toLower();
    if (ends_with_any(lower, { "png", "jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif" }))
        return FileClass::Image;
    if (ends_with_any(lower,
            { "js", "ts", "jsx", "tsx", "mjs", "cjs", "wxml", "wxss", "wxs", "json", "md", "txt",
                "css", "less", "scss", "html", "vue", "xml", "yml", "yaml", "csv", "log", "ini",
                "env", "sh", "py", "go", "java", "kt", "swift", "c", "cpp", "h", "sql", "svg" }))
        return FileClass::Text;
    if (ends_with_any(lower, { "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx" }))
        return FileClass::Office;
    if (ends_with_any(lower, { "zip", "rar", "7z", "tar", "gz" })) return FileClass::Archive;
    return FileClass::Other;
}

// Returns nullopt when the bytes can't be decoded or the re-encoding gives nothing. It touches no
// shared state, as encode_image runs it on a pool thread.
std::optional<EncodedImage> encode_image_now(const QByteArray& bytes, const QString& name)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format the bytes really hold: a JPEG named .png is still sent as a JPEG.
    const QByteArray format = reader.format().toLower();
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    const int side = std::max(image.width(), image.height());

    EncodedImage out;
    const bool common = format == "png" || format == "jpeg" || format == "jpg" || format == "gif"
        || format == "webp";
    // Small files in a common format pass through untouched, which avoids a second lossy
    // compression and keeps a GIF's animation. The rest, such as a BMP of any size or a 1000x800
    // JPEG of 2 MB, is encoded again.
    if (side <= kMaxSide && bytes.size() <= kMaxSentBytes && common) {
        out.bytes = bytes;
        const char* type = format == "png" ? "image/png"
            : format == "gif"              ? "image/gif"
            : format == "webp"             ? "image/webp"
                                           : "image/jpeg";
        out.data_url = data_url(type, bytes);
    } else {
        const QImage sized = fit(image, kMaxSide);
        // PNG is kept just for a .png name whose image has an alpha channel; anything else becomes
        // JPEG, which has no transparency.
        const bool png = image.hasAlphaChannel() && name.toLower().endsWith(QLatin1String(".png"));
        out.bytes = png ? encoded(sized, "png", -1) : encoded(sized, "jpeg", 85);
        if (out.bytes.isEmpty()) return std::nullopt;
        out.data_url = data_url(png ? "image/png" : "image/jpeg", out.bytes);
    }
    const QByteArray thumb = encoded(fit(image, kThumbSide), "jpeg", 70);
    out.thumb = data_url("image/jpeg", thumb);
    return out;
}

// Encodes on a pool thread and calls `done` in the thread `context` lives in. If `context` is gone
// by then, `done` is never called.
void encode_image(QObject* context, QByteArray bytes, QString name,
    std::function<void(std::optional<EncodedImage>)> done)
{
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start(
        [guard, bytes = std::move(bytes), name = std::move(name), done = std::move(done)] {
            auto result = encode_image_now(bytes, name);
            if (!guard) return;
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, done, result = std::move(result)] {
                    // Tested again because `context` may be destroyed between the posting of this
                    // call and its run.
                    if (guard) done(result);
                },
                Qt::QueuedConnection);
        });
}

// 14:05:09 gives the time part 140509.
QString shot_name(QTime time)
{
    return t("截图-{time}.{ext}",
        { { "time", time.toString(QStringLiteral("HHmmss")) }, { "ext", QStringLiteral("png") } });
}

// Kilobytes are rounded to the nearest, with 1KB as the least: 1536 bytes give 2KB, 100 bytes give
// 1KB. From 1 MiB on there is one decimal, so 1572864 bytes give 1.5MB.
QString kb_text(qint64 bytes)
{
    if (bytes < 1'048'576)
        return QString::number(std::max<qint64>(1, (bytes + 512) / 1024)) + QStringLiteral("KB");
    return QString::number(static_cast<double>(bytes) / 1'048'576.0, 'f', 1) + QStringLiteral("MB");
}

// Builds a free path under images/. Each run of other characters, slashes included, becomes one
// underscore, so the name can't add folders: "my photo.png" gives images/my_photo.png, and
// images/my_photo-2.png if that is taken. The loop ends only when `taken` returns false.
QString image_path(const QString& name, const std::function<bool(const QString&)>& taken)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_.\\-\\x{4e00}-\\x{9fa5}]+"));
    static const QRegularExpression last_ext(QStringLiteral("\\.[A-Za-z0-9_]+$"));
    QString base = QString(name).replace(other, QStringLiteral("_"));
    // A name of dots only would climb out of the folder.
    if (base.isEmpty() || base.count(u'.') == base.size()) base = QStringLiteral("image.png");
    QString path = QStringLiteral("images/") + base;
    const QRegularExpressionMatch ext = last_ext.match(base);
    const QString stem = ext.hasMatch() ? base.left(ext.capturedStart()) : base;
    const QString tail = ext.hasMatch() ? ext.captured() : QString();
    for (int n = 2; taken(path); ++n)
        path = QStringLiteral("images/") + stem + u'-' + QString::number(n) + tail;
    return path;
}

// AiAttachments.

bool AiAttachments::has_images() const
{
    return std::any_of(m_items.begin(), m_items.end(),
        [](const AiAttachment& a) { return a.kind == AiAttachment::Kind::Image; });
}

bool AiAttachments::save_images() const
{
    return app::Prefs::instance().att_save();
}

// The choice lives in the app preferences, not in this object, so other instances read the same
// value.
void AiAttachments::set_save(bool on)
{
    app::Prefs::instance().set_att_save(on);
    Q_EMIT changed();
}

// The serial identifies an item for remove(), since two attachments may share a name.
void AiAttachments::append(AiAttachment item)
{
    item.serial = ++s_serial;
    m_items.push_back(std::move(item));
    Q_EMIT changed();
}

// `done` gets nullopt on success or a message to show. For text and refusals it runs before add()
// returns; for images it runs later, from the event loop.
void AiAttachments::add(
    const QString& name, const QByteArray& bytes, std::function<void(std::optional<QString>)> done)
{
    switch (file_class(name)) {
    case FileClass::Image: {
        const auto images = std::count_if(m_items.begin(), m_items.end(),
            [](const AiAttachment& a) { return a.kind == AiAttachment::Kind::Image; });
        if (images >= kMaxImages)
            return done(t("一次最多 {n} 张图", { { "n", QString::number(kMaxImages) } }));
        QPointer<AiAttachments> self(this);
        encode_image(this, bytes, name,
            [self, name, size = bytes.size(), done](std::optional<EncodedImage> image) {
                if (!self) return;
                if (!image) return done(t("这张图读不了：") + name);
                AiAttachment item;
                item.kind = AiAttachment::Kind::Image;
                item.name = name;
                item.bytes = std::move(image->bytes);
                item.data_url = std::move(image->data_url);
                item.thumb = std::move(image->thumb);
                // The size of the file as attached, not of the encoded bytes.
                item.size = size;
                self->append(std::move(item));
                done(std::nullopt);
            });
        return;
    }
    case FileClass::Text: {
        qsizetype queued = 0;
        for (const AiAttachment& a : m_items)
            if (a.kind == AiAttachment::Kind::Text) queued += a.text.size();
        // Counts the text already queued, not the new file, so the file that crosses the limit is
        // still accepted.
        if (queued >= kMaxAllText) return done(t("文字附件太多了：一次最多约 600KB"));
        AiAttachment item;
        item.name = name;
        item.size = bytes.size();
        const QString text = QString::fromUtf8(bytes);
        item.truncated = text.size() > kMaxText;
        item.text = cut(text, kMaxText);
        append(std::move(item));
        return done(std::nullopt);
    }
    case FileClass::Office:
        return done(t("暂时读不了 {name}：把里面的文字复制粘贴进来，或截图发给能看图的模型",
            { { "name", name } }));
    case FileClass::Archive:
        return done(t("压缩包请在首页用「导入 ZIP」导入成项目"));
    case FileClass::Other:
        break;
    }
    done(t("不支持这种文件：{name}（支持图片和文字 / 代码文件）", { { "name", name } }));
}

// Saving needs both `save` and the user's preference. Paths are assigned first, because the note
// in the text and the shown names below use saved_as. The queue is empty afterwards, so a second
// call returns nothing.
AiAttachments::Taken AiAttachments::take(
    bool save, const std::function<bool(const QString&)>& exists)
{
    Taken out;
    if (save && save_images()) {
        for (AiAttachment& a : m_items) {
            if (a.kind != AiAttachment::Kind::Image) continue;
            // A path must be free both in the project and among those assigned in this call: two
            // images named a.png become images/a.png and images/a-2.png.
            const QString path = image_path(a.name,
                [&](const QString& p) { return (exists && exists(p)) || out.saved.count(p) > 0; });
            // A refused path skips just the saving; the image is still sent and shown under its
            // own name.
            if (!project::is_safe_path(path)) continue;
            out.saved[path] = a.bytes;
            a.saved_as = path;
        }
    }
    for (const AiAttachment& a : m_items) {
        if (a.kind != AiAttachment::Kind::Text) continue;
        const qsizetype dot = a.name.lastIndexOf(u'.');
        // The extension serves as the language tag of the fence: "Main.CPP" gives "cpp", a name
        // without a dot gives none.
        const QString ext = dot < 0 ? QString() : a.name.mid(dot + 1).toLower();
        out.text += QStringLiteral("\n\n附件 `") + a.name + u'`'
            + (a.truncated ? QStringLiteral("（太长，只带了前 200KB）") : QString())
            + QStringLiteral("：\n```") + ext + u'\n' + a.text + QStringLiteral("\n```");
    }
    if (!out.saved.empty()) {
        // The map sorts; the note names them in the order they were attached.
        QStringList ordered;
        for (const AiAttachment& a : m_items)
            if (a.saved_as) ordered << *a.saved_as;
        out.text += QStringLiteral("\n\n（附的图片已放进项目：")
            + ordered.join(QStringLiteral("、")) + QStringLiteral("；WXML 里用 /")
            + ordered.value(0) + QStringLiteral(" 这样的路径引用）");
    }
    for (const AiAttachment& a : m_items) {
        if (a.kind == AiAttachment::Kind::Image) out.images << a.data_url;
        agent::Attachment shown;
        shown[QStringLiteral("kind")] = a.kind == AiAttachment::Kind::Image
            ? QStringLiteral("image")
            : QStringLiteral("text");
        // Shows the project path for a saved image, else the attached name.
        shown[QStringLiteral("name")] = a.saved_as.value_or(a.name);
        if (a.kind == AiAttachment::Kind::Image) shown[QStringLiteral("thumb")] = a.thumb;
        out.shown.push_back(std::move(shown));
    }
    m_items.clear();
    Q_EMIT changed();
    return out;
}

void AiAttachments::remove(quint64 serial)
{
    const auto it = std::find_if(
        m_items.begin(), m_items.end(), [&](const AiAttachment& a) { return a.serial == serial; });
    // An unknown serial, such as one already taken, changes nothing and emits nothing.
    if (it == m_items.end()) return;
    m_items.erase(it);
    Q_EMIT changed();
}

void AiAttachments::clear()
{
    m_items.clear();
    Q_EMIT changed();
}

// AiDraft.

QString AiRef::block() const
{
    return QStringLiteral("\n\n") + name + QStringLiteral("：\n```") + lang + u'\n' + code
        + QStringLiteral("\n```");
}

// The counter gives every request a new value, so two in a row can be told apart.
void AiDraft::raise_focus()
{
    ++m_focus;
    Q_EMIT focus_changed(m_focus);
}

// Names are unique: a ref with a known name replaces the old one and moves to the end, which is
// also its place in take().
void AiDraft::add(AiRef ref)
{
    std::erase_if(m_refs, [&](const AiRef& r) { return r.name == ref.name; });
    m_refs.push_back(std::move(ref));
    Q_EMIT changed();
}

// Joins the blocks in the order of the list and empties it. With no refs it returns an empty
// string and emits nothing.
QString AiDraft::take()
{
    if (m_refs.empty()) return {};
    QString out;
    for (const AiRef& ref : m_refs)
        out += ref.block();
    m_refs.clear();
    Q_EMIT changed();
    return out;
}

void AiDraft::remove(const QString& name)
{
    if (std::erase_if(m_refs, [&](const AiRef& r) { return r.name == name; }) > 0) Q_EMIT changed();
}

} // namespace zrv::ui::workbench
