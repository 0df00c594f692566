#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zrv::settings {

// One folder of local data that the IDE can make again (or, for the mirror, only shows).
struct StorageItem {
    QString id; // "pcache", "preview", "data", "updates", "tmp" or "mirror"
    QString title;
    QString description;
    QString folder;
    bool clearable = true;
    std::optional<qint64> size;
    // The folder holds category folders with one entry per mini program in each (the
    // engine's data folder): the keep rule looks at those entries, not at the categories.
    bool per_program = false;
    // Folders laid out like `folder` whose sizes and clearing count with it (the mini games'
    // data beside the mini programs').
    QStringList more_folders;

    [[nodiscard]] QStringList folders() const;
};

// Where the folders are. Empty home leaves the mirror out.
struct StorageRoots {
    QString support; // the application data folder
    QString engine_data; // the engine's data folder (storage, files, caches of mini programs)
    QString game_data; // the mini games' data folder, laid out alike
    QString project_cache; // the project cache of the configured service
    QString tmp; // the IDE's private temporary folder
    QString home;
};

// The roots of this process: the application data folder, the project cache in use, the
// private temporary folder and HOME.
[[nodiscard]] StorageRoots storage_roots();

// The IDE's own temporary folder, "<system temp>/tobrin-ide-<uid>", made with mode 0700 when
// missing. The system temporary folder is shared by every program of the user, so the IDE
// keeps its intermediates here and the storage card only ever touches this one. Empty when
// the folder cannot be made or is not ours (not a real folder, someone else's, or open to
// others), so that nothing is measured or cleared there.
[[nodiscard]] QString private_tmp_folder(const QString& system_tmp = {});

// The items in card order, titles translated now, sizes not measured.
[[nodiscard]] std::vector<StorageItem> storage_items(const StorageRoots& roots);

// Measures every item (regular files only, links not followed; 0 when it fails).
void measure(std::vector<StorageItem>& items);

// Empties the clearable items among `items`: every direct entry of the folder is measured and
// removed (a link itself, never its target), except, while a project is open (`keep` is set),
// entries of "preview" and "data" whose names contain the kept name. In a per-program folder
// the entries inside each category folder are what is kept or removed. Answers the bytes
// actually freed: an entry that cannot be measured or removed counts nothing.
// `remove` replaces the real removal (tests); it answers whether the entry is gone.
using EntryRemover = std::function<bool(const QString& path)>;
[[nodiscard]] qint64 clear_storage(const std::vector<StorageItem>& items,
    const std::optional<QString>& keep, const EntryRemover& remove = {});

// The project id of the live preview, if a project window has one. The workbench installs
// the real answer; until then no preview is live.
using LivePreviewProject = std::function<std::optional<QString>()>;
void set_live_preview_project(LivePreviewProject);
[[nodiscard]] std::optional<QString> live_preview_project();

} // namespace zrv::settings
