/*
 * Serves a mini program's calls for picking media or files, saving to the album and opening
 * documents by passing them to native methods. handle() chooses a branch by API name, and the
 * helpers turn loosely typed arguments into a fixed argument map. Picking calls need the call's
 * temp_dir, while saving and opening first resolve a local path. Native answers come back through
 * invoke() as a value or a NativeFailure, and the reply callback receives either a result map or
 * an error of the form "name:fail reason".
 */
#include "app/engine_client/builtin_host_apis.h"

#include "engine/base/numeric.h"
#include "toolkit/method_channel.h"

#include <QDir>
#include <QFileInfo>

namespace zrv::client {

namespace {

// A failure before or from a native method: the code the native side uses and its message.
struct NativeFailure {
    QString code;
    QString message;
};

// Known codes become fixed reason texts; for other codes the message is used, or the code itself
// when there is no message. A "denied" with message "x" gives "auth deny（x）", and a cancelled
// chooseImage ends up as "chooseImage:fail cancel".
QString reason_text(const NativeFailure& f)
{
    if (f.code == QLatin1String("cancel")) return QStringLiteral("cancel");
    if (f.code == QLatin1String("denied")) {
        return f.message.isEmpty() ? QStringLiteral("auth deny")
                                   : QStringLiteral("auth deny（%1）").arg(f.message);
    }
    if (f.code == QLatin1String("not_found")) return QStringLiteral("file not found");
    return f.message.isEmpty() ? f.code : f.message;
}

MiniHostApiError api_error(const QString& api, const NativeFailure& f)
{
    return MiniHostApiError { api + QStringLiteral(":fail ") + reason_text(f), {} };
}

int int_arg(const QVariantMap& args, const QString& key, int fallback)
{
    const QVariant v = args.value(key);
    // The value passes through double, so integer and floating-point variants are treated alike.
    // Whatever is_number refuses gives the fallback.
    return is_number(v) ? saturate_cast<int>(v.toDouble()) : fallback;
}

QStringList text_list(const QVariantMap& args, const QString& key)
{
    const QVariant v = args.value(key);
    // A program may pass a single string where a list is expected: "album" is read like ["album"].
    // A missing key or another type gives an empty list.
    if (v.typeId() == QMetaType::QString) return { v.toString() };
    QStringList out;
    if (v.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : v.toList())
            out.append(text_form(item));
    }
    return out;
}

bool compressed_choice(const QVariantMap& args)
{
    const QStringList sizes = text_list(args, QStringLiteral("sizeType"));
    // Compression needs "compressed" without "original": ["compressed"] gives true, while
    // ["original", "compressed"] and a missing sizeType give false.
    return sizes.contains(QStringLiteral("compressed"))
        && !sizes.contains(QStringLiteral("original"));
}

QString text_or(const QVariantMap& m, const QString& key, const QString& fallback)
{
    const QVariant v = m.value(key);
    // Only a missing or null value takes the fallback. An empty string counts as given and is
    // kept.
    if (!v.isValid() || v.typeId() == QMetaType::Nullptr) return fallback;
    return text_form(v);
}

QVariant number_or_zero(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    // A number is returned in its own variant type, so a large file size is not narrowed to int.
    return is_number(v) ? v : QVariant(0);
}

bool inside(const QString& canonical, const QString& root)
{
    if (root.isEmpty()) return false;
    const QString canonical_root = QFileInfo(root).canonicalFilePath();
    if (canonical_root.isEmpty()) return false;
    // The added slash makes the match end at a folder boundary: with root "/data/app",
    // "/data/app/a.png" is inside but "/data/app2/a.png" is not. The caller must pass a canonical
    // path, since only the root is resolved here.
    return canonical == canonical_root || canonical.startsWith(canonical_root + QLatin1Char('/'));
}

Result<QString, NativeFailure> local_path(const MiniHostCall& call, const QString& data_dir)
{
    const QVariant raw = call.args.value(QStringLiteral("filePath"));
    const QString path
        = raw.isValid() && raw.typeId() != QMetaType::Nullptr ? text_form(raw) : QString();
    // A path listed in call.files is replaced by its mapped local file, and the lookup ends here.
    if (auto it = call.files.find(path); it != call.files.end()) return *it;

    QString local;
    if (path.startsWith(QLatin1String("file://")))
        local = path.mid(7);
    else if (path.startsWith(QLatin1Char('/')))
        local = path;
    const NativeFailure not_found { QStringLiteral("not_found"), QStringLiteral("file not found") };
    if (local.isEmpty()) return not_found;
    // Only files the engine made for the program: its data folder and this call's folder.
    const QString canonical = QFileInfo(local).canonicalFilePath();
    // canonicalFilePath() resolves links and ".." and returns an empty string for a missing file.
    // The folder test therefore compares real locations, and a file outside both folders gets the
    // same answer as a missing one.
    if (canonical.isEmpty()) return not_found;
    if (!inside(canonical, data_dir) && !inside(canonical, call.temp_dir)) return not_found;
    return canonical;
}

Result<QString, NativeFailure> output_dir(const MiniHostCall& call)
{
    // The native picker needs a folder to put its files in, so the call fails before it is
    // invoked. The "io" code has no fixed reason text, so the program sees this message.
    if (call.temp_dir.isEmpty())
        return NativeFailure { QStringLiteral("io"),
            QStringLiteral("引擎没有给 tempDir（引擎库太旧）") };
    return call.temp_dir;
}

QVariantList file_maps(const QVariant& reply)
{
    QVariantList out;
    // Entries that are not maps are dropped, so the result builders can read each one by key. A
    // null reply gives an empty list.
    for (const QVariant& f : reply.toList()) {
        if (f.typeId() == QMetaType::QVariantMap) out.append(f);
    }
    return out;
}

// Calls one native method; success hands over the reply value, a channel error the failure.
void invoke(const NativeInvoker& native, const QString& method, const QVariantMap& args,
    std::function<void(Result<QVariant, NativeFailure>)> then)
{
    // The callback owns then, so it stays valid if the native side answers after this function has
    // returned. Every answer kind but Success becomes a failure.
    native(method, args, [then = std::move(then)](const toolkit::MethodAnswer& answer) {
        if (answer.kind == toolkit::MethodAnswer::Kind::Success) {
            then(answer.value);
            return;
        }
        const EngineError e = EngineError::from_answer(answer);
        then(NativeFailure { e.code, e.message });
    });
}

using Builder = std::function<QVariantMap(const QVariantList& files)>;

void pick_media(const MiniHostCall& call, const NativeInvoker& native, const QString& kind,
    int count, bool compressed, const Builder& build, const HostApiReply& reply)
{
    auto dir = output_dir(call);
    if (!dir) return reply(api_error(call.api, dir.error()));
    const QVariantMap& a = call.args;
    // The source is "album" whenever sourceType contains it, even beside "camera"; a missing
    // sourceType means "camera". A missing maxDuration is sent as 60.
    const QVariantMap args {
        { QStringLiteral("dir"), dir.value() },
        { QStringLiteral("kind"), kind },
        { QStringLiteral("source"),
            text_list(a, QStringLiteral("sourceType")).contains(QStringLiteral("album"))
                ? QStringLiteral("album")
                : QStringLiteral("camera") },
        { QStringLiteral("count"), count },
        { QStringLiteral("compressed"), compressed },
        { QStringLiteral("maxDuration"), int_arg(a, QStringLiteral("maxDuration"), 60) },
        { QStringLiteral("camera"), text_or(a, QStringLiteral("camera"), QStringLiteral("back")) },
    };
    // The name, builder and reply are captured by value because call is only a reference and may
    // be gone when the answer arrives.
    invoke(native, QStringLiteral("pickMedia"), args,
        [api = call.api, build, reply](Result<QVariant, NativeFailure> r) {
            if (!r) return reply(api_error(api, r.error()));
            const QVariantList files = file_maps(r.value());
            // Closing the picker may come back as an empty answer rather than an error.
            if (files.isEmpty()) return reply(api_error(api, { QStringLiteral("cancel"), {} }));
            // build runs only with at least one file; choose_video_result relies on that when it
            // takes the first entry.
            reply(build(files));
        });
}

QVariantMap choose_image_result(const QVariantList& files)
{
    // Both lists grow together, so entry i of tempFilePaths is the path of entry i of tempFiles,
    // even when a path is missing and becomes "".
    QVariantList paths, temp_files;
    for (const QVariant& v : files) {
        const QVariantMap f = v.toMap();
        const QString path = text_or(f, QStringLiteral("path"), {});
        paths.append(path);
        temp_files.append(QVariantMap { { QStringLiteral("path"), path },
            { QStringLiteral("size"), number_or_zero(f, QStringLiteral("size")) } });
    }
    return { { QStringLiteral("tempFilePaths"), paths },
        { QStringLiteral("tempFiles"), temp_files } };
}

QVariantMap choose_media_result(const QVariantList& files)
{
    QVariantList temp_files;
    for (const QVariant& v : files) {
        const QVariantMap f = v.toMap();
        // A file without a fileType is treated as an image, and so gets no duration or thumbnail
        // keys. For a video both keys are set, the thumbnail being "" when there is none.
        const QString type = text_or(f, QStringLiteral("fileType"), QStringLiteral("image"));
        QVariantMap out { { QStringLiteral("tempFilePath"),
                              text_or(f, QStringLiteral("path"), {}) },
            { QStringLiteral("size"), number_or_zero(f, QStringLiteral("size")) },
            { QStringLiteral("width"), number_or_zero(f, QStringLiteral("width")) },
            { QStringLiteral("height"), number_or_zero(f, QStringLiteral("height")) },
            { QStringLiteral("fileType"), type } };
        if (type == QLatin1String("video")) {
            out.insert(QStringLiteral("duration"), number_or_zero(f, QStringLiteral("duration")));
            out.insert(
                QStringLiteral("thumbTempFilePath"), text_or(f, QStringLiteral("thumb"), {}));
        }
        temp_files.append(out);
    }
    return { { QStringLiteral("tempFiles"), temp_files } };
}

QVariantMap choose_video_result(const QVariantList& files)
{
    // Only the first file is used, and the list must not be empty. The fields lie at the top level
    // of the result rather than in a tempFiles list.
    const QVariantMap f = files.first().toMap();
    QVariantMap out { { QStringLiteral("tempFilePath"), text_or(f, QStringLiteral("path"), {}) } };
    for (const char* key : { "duration", "size", "width", "height" })
        out.insert(QString::fromLatin1(key), number_or_zero(f, QString::fromLatin1(key)));
    const QVariant thumb = f.value(QStringLiteral("thumb"));
    // The key is left out when there is no thumbnail, unlike in choose_media_result.
    if (thumb.typeId() == QMetaType::QString && !thumb.toString().isEmpty())
        out.insert(QStringLiteral("thumbTempFilePath"), thumb.toString());
    return out;
}

QString media_kind(const QVariantMap& args)
{
    const QStringList types = text_list(args, QStringLiteral("mediaType"));
    const bool mix = types.contains(QStringLiteral("mix"));
    const bool images = mix || types.contains(QStringLiteral("image"));
    const bool videos = mix || types.contains(QStringLiteral("video"));
    // Asking for both types is the same as asking for "mix": ["image", "video"] gives "mix" and
    // ["video"] gives "video". An empty or unknown list falls back to "image".
    if (images && videos) return QStringLiteral("mix");
    if (videos) return QStringLiteral("video");
    return QStringLiteral("image");
}

void choose_message_file(
    const MiniHostCall& call, const NativeInvoker& native, const HostApiReply& reply)
{
    auto dir = output_dir(call);
    if (!dir) return reply(api_error(call.api, dir.error()));
    const QVariantMap args {
        { QStringLiteral("dir"), dir.value() },
        { QStringLiteral("count"), int_arg(call.args, QStringLiteral("count"), 1) },
        { QStringLiteral("type"),
            text_or(call.args, QStringLiteral("type"), QStringLiteral("all")) },
        { QStringLiteral("extension"),
            QVariant(text_list(call.args, QStringLiteral("extension"))) },
    };
    invoke(native, QStringLiteral("pickFiles"), args,
        [api = call.api, reply](Result<QVariant, NativeFailure> r) {
            // Unlike pick_media, an empty answer is a success here with an empty tempFiles list; a
            // cancel is reported only when the native side returns it as an error.
            if (!r) return reply(api_error(api, r.error()));
            QVariantList temp_files;
            for (const QVariant& v : file_maps(r.value())) {
                const QVariantMap f = v.toMap();
                temp_files.append(QVariantMap {
                    { QStringLiteral("path"), text_or(f, QStringLiteral("path"), {}) },
                    { QStringLiteral("size"), number_or_zero(f, QStringLiteral("size")) },
                    { QStringLiteral("name"), text_or(f, QStringLiteral("name"), {}) },
                    { QStringLiteral("type"),
                        text_or(f, QStringLiteral("fileType"), QStringLiteral("file")) },
                    { QStringLiteral("time"), number_or_zero(f, QStringLiteral("time")) },
                });
            }
            reply(QVariantMap { { QStringLiteral("tempFiles"), temp_files } });
        });
}

void with_local_path(const MiniHostCall& call, const QString& data_dir, const NativeInvoker& native,
    const QString& method, QVariantMap args, const HostApiReply& reply)
{
    auto path = local_path(call, data_dir);
    if (!path) return reply(api_error(call.api, path.error()));
    // args is taken by value so that the resolved path can be added to the caller's entries. The
    // native method sees this local path, not the text the program passed.
    args.insert(QStringLiteral("path"), path.value());
    invoke(native, method, args, [api = call.api, reply](Result<QVariant, NativeFailure> r) {
        if (!r) return reply(api_error(api, r.error()));
        // The native value is not passed on; success is an empty map.
        reply(QVariantMap {});
    });
}

} // namespace

const QStringList& MiniBuiltinHostApis::names()
{
    // Keep this list in step with the branches of handle(): a name added only here would end in
    // its last branch and fail.
    static const QStringList list { QStringLiteral("chooseImage"), QStringLiteral("chooseMedia"),
        QStringLiteral("chooseVideo"), QStringLiteral("chooseMessageFile"),
        QStringLiteral("saveImageToPhotosAlbum"), QStringLiteral("saveVideoToPhotosAlbum"),
        QStringLiteral("openDocument") };
    return list;
}

void MiniBuiltinHostApis::handle(const MiniHostCall& call, const QString& engine_data_dir,
    const NativeInvoker& native, HostApiReply reply)
{
    const QString& api = call.api;
    const QVariantMap& a = call.args;
    if (api == QLatin1String("chooseImage")) {
        pick_media(call, native, QStringLiteral("image"), int_arg(a, QStringLiteral("count"), 9),
            compressed_choice(a), choose_image_result, reply);
    } else if (api == QLatin1String("chooseMedia")) {
        pick_media(call, native, media_kind(a), int_arg(a, QStringLiteral("count"), 9),
            compressed_choice(a), choose_media_result, reply);
    } else if (api == QLatin1String("chooseVideo")) {
        const QVariant c = a.value(QStringLiteral("compressed"));
        // Only an explicit boolean false turns compression off. A missing value, or the string
        // "false", leaves it on.
        const bool compressed = !(c.typeId() == QMetaType::Bool && !c.toBool());
        pick_media(
            call, native, QStringLiteral("video"), 1, compressed, choose_video_result, reply);
    } else if (api == QLatin1String("chooseMessageFile")) {
        choose_message_file(call, native, reply);
    } else if (api == QLatin1String("saveImageToPhotosAlbum")
        || api == QLatin1String("saveVideoToPhotosAlbum")) {
        const QString kind = api == QLatin1String("saveImageToPhotosAlbum")
            ? QStringLiteral("image")
            : QStringLiteral("video");
        with_local_path(call, engine_data_dir, native, QStringLiteral("saveToAlbum"),
            { { QStringLiteral("kind"), kind } }, reply);
    } else if (api == QLatin1String("openDocument")) {
        // The opposite default applies here: only a boolean true shows the menu, and a missing
        // value or the string "true" does not.
        const QVariant show = a.value(QStringLiteral("showMenu"));
        with_local_path(call, engine_data_dir, native, QStringLiteral("openDocument"),
            { { QStringLiteral("fileType"), text_or(a, QStringLiteral("fileType"), {}) },
                { QStringLiteral("showMenu"), show.typeId() == QMetaType::Bool && show.toBool() } },
            reply);
    } else {
        // An unknown name still gets a reply, so the caller is not left waiting.
        reply(MiniHostApiError { api + QStringLiteral(":fail 插件没有内置这个 API"), {} });
    }
}

} // namespace zrv::client
