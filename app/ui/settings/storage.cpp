/*
 * Finds the IDE's folders on this machine, measures them and empties them on request. Paths flow
 * from storage_roots into storage_items, measure then fills in the sizes, and clear_storage
 * deletes what lies inside the folders while leaving the folders themselves. An empty path means
 * "no such folder" throughout: it measures as 0 and is skipped when clearing. Separately, a hook
 * kept in a file-level variable reports the project in live preview; clear_storage does not ask
 * it, so the caller passes the name to keep.
 */
#include "app/ui/settings/storage.h"

#include "app/core/project/project_cache.h"
#include "app/l10n/l10n.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrv::settings {

using app::t;

namespace {

LivePreviewProject g_live_preview;

// Called by nftw for each entry of a tree. Contents arrive before their folder, so rmdir finds it
// empty.
int remove_one(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP || type == FTW_D)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0; // keep going; the caller checks what is left
}

// Removes a file, a link (itself) or a folder tree; true when nothing is left at the path.
bool remove_entry(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (lstat(native.constData(), &st) != 0) return true;
    // lstat and FTW_PHYS keep links from being followed: a link is unlinked and its target stays.
    // FTW_DEPTH gives the contents-first order remove_one needs; 32 caps the folders held open at
    // once.
    if (S_ISDIR(st.st_mode))
        nftw(native.constData(), remove_one, 32, FTW_PHYS | FTW_DEPTH);
    else
        ::unlink(native.constData());
    // Failures inside the walk are ignored, so success is judged by whether the path still exists.
    return lstat(native.constData(), &st) != 0;
}

// The size of one entry: a regular file by its length, a folder or link through dir_size.
std::optional<qint64> entry_size(const QString& path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return static_cast<qint64>(st.st_size);
    auto size = project::ProjectCache::dir_size(path);
    if (!size.is_ok()) return std::nullopt;
    return size.value();
}

} // namespace

QString private_tmp_folder(const QString& system_tmp)
{
    const QString base = system_tmp.isEmpty() ? QDir::tempPath() : system_tmp;
    const QString folder = base + QStringLiteral("/tobrin-ide-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    // An existing folder is fine here because the checks below decide whether it is usable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    if (lstat(native.constData(), &st) != 0) return {};
    // Accepts only a real folder, not a link, owned by this user and closed to others: 0700 & 077
    // is 0 and passes, 0755 & 077 is 055 and yields the empty path.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return {};
    return folder;
}

QStringList StorageItem::folders() const
{
    QStringList out;
    if (!folder.isEmpty()) out << folder;
    for (const QString& more : more_folders)
        if (!more.isEmpty()) out << more;
    return out;
}

StorageRoots storage_roots()
{
    StorageRoots roots;
    roots.support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The folder the engine plugin hands the engine when the preview names none.
    roots.engine_data = roots.support + QStringLiteral("/zorvane");
    // The folder the game preview hands the engine (GameView::create).
    roots.game_data = roots.support + QStringLiteral("/preview-data");
    if (auto* cache = project::ProjectCache::instance()) roots.project_cache = cache->root();
    roots.tmp = private_tmp_folder();
    roots.home = qEnvironmentVariable("HOME");
    return roots;
}

std::vector<StorageItem> storage_items(const StorageRoots& roots)
{
    // Sizes start unset, which differs from a measured 0. The ids "preview" and "data" are
    // compared again in clear_storage, so both places must change together.
    std::vector<StorageItem> items {
        { QStringLiteral("pcache"), t("项目的本机缓存"),
            t("打开项目更快；清了下次打开从服务器重新下载"), roots.project_cache, true,
            std::nullopt },
        { QStringLiteral("preview"), t("预览目录"), t("预览用的项目文件；重开预览时重写"),
            roots.support + QStringLiteral("/preview"), true, std::nullopt },
        { QStringLiteral("data"), t("预览里小程序的数据"),
            t("小程序存的 storage、最高分这类；清了等于第一次打开"), roots.engine_data, true,
            std::nullopt, true, QStringList { roots.game_data } },
        { QStringLiteral("updates"), t("下载的安装包"), t("版本更新下载的文件"),
            roots.support + QStringLiteral("/updates"), true, std::nullopt },
        { QStringLiteral("tmp"), t("临时文件"), t("截图、附件压缩这些用完的中间文件"), roots.tmp,
            true, std::nullopt },
    };
    if (!roots.home.isEmpty()) {
        items.push_back({ QStringLiteral("mirror"), t("本机工具的项目文件夹"),
            t("~/TobrinIDE：你电脑上的项目副本，不在这里清"),
            roots.home + QStringLiteral("/TobrinIDE"), false, std::nullopt });
    }
    return items;
}

void measure(std::vector<StorageItem>& items)
{
    for (auto& item : items) {
        if (item.folder.isEmpty()) {
            item.size = 0;
            continue;
        }
        qint64 total = 0;
        for (const QString& folder : item.folders()) {
            auto size = project::ProjectCache::dir_size(folder);
            // An unreadable folder adds nothing, and the item still gets the sum of the others.
            if (size.is_ok()) total += size.value();
        }
        item.size = total;
    }
}

qint64 clear_storage(const std::vector<StorageItem>& items, const std::optional<QString>& keep,
    const EntryRemover& remove)
{
    qint64 freed = 0;
    for (const auto& item : items) {
        // An item without a folder (say the private temporary folder could not be made) is
        // never cleared: an empty path must not become the working directory.
        if (!item.clearable || item.folder.isEmpty()) continue;
        const bool keeps
            = keep && (item.id == QLatin1String("preview") || item.id == QLatin1String("data"));
        auto clear_entry = [&](const QFileInfo& entry) {
            // The name to keep may stand anywhere in the entry's name: "p1" spares both "p1" and
            // "p1.json".
            if (keeps && entry.fileName().contains(*keep)) return;
            // The size has to be read before the removal. Only entries that were both measured and
            // removed count as freed, and a failure does not stop the rest.
            const auto size = entry_size(entry.filePath());
            const bool removed = remove ? remove(entry.filePath()) : remove_entry(entry.filePath());
            if (size && removed) freed += *size;
        };
        // Hidden and System bring in dot files and broken links; without NoDotAndDotDot the
        // listing would include the parent folder.
        const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        for (const QString& folder : item.folders()) {
            QDir dir(folder);
            if (!dir.exists()) continue;
            for (const QFileInfo& entry : dir.entryInfoList(filter)) {
                // Here the first level is one folder per program, which stays; its contents are
                // cleared one by one, so the name to keep is tested against "x" in "a/x", not "a".
                // A link to a folder is treated as a plain entry and not entered.
                if (item.per_program && entry.isDir() && !entry.isSymLink()) {
                    for (const QFileInfo& inner : QDir(entry.filePath()).entryInfoList(filter))
                        clear_entry(inner);
                    continue;
                }
                clear_entry(entry);
            }
        }
    }
    return freed;
}

void set_live_preview_project(LivePreviewProject hook)
{
    // Replaces any earlier hook; an empty function switches reporting off.
    g_live_preview = std::move(hook);
}

std::optional<QString> live_preview_project()
{
    // No hook and a hook that reports no project look the same to the caller.
    return g_live_preview ? g_live_preview() : std::nullopt;
}

} // namespace zrv::settings
