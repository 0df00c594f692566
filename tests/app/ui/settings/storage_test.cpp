/*
 * Checks how storage is listed, measured and cleared, on a small tree of files with known sizes
 * built in a temporary folder. Each file has its own size, so a wrong total points to the file
 * that was missed or wrongly included. Most tests scan the tree, clear some items and compare both
 * the bytes reported and what is left on disk. Links to a large file outside the tree reveal code
 * that follows them. The last test runs the same work through the card widget, where scanning and
 * clearing finish later and are awaited through the event loop.
 */
#include "app/ui/kit/buttons.h"
#include "app/ui/settings/storage.h"
#include "app/ui/settings/storage_card.h"

#include "app/core/app/pref_store.h"
#include "app/l10n/l10n.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace zrv::settings {
namespace {

// Creates the parent folders and a file of exactly size bytes. The assertion inside leaves only
// this helper, so a caller carries on after a failure.
void write(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

// The shared tree. Apart from outside, the places clearing must leave alone are another service's
// cache and the mirror under home.
struct StorageTest : ::testing::Test {
    QTemporaryDir dir;
    StorageRoots roots;
    QString outside;
    void SetUp() override
    {
        zrv::testing::qt_app();
        // ClearAllKeepsTheOpenProjectAndTouchesNothingOutside calls SetUp again for each case, so
        // the tree is wiped first. Leftover links would make the symlink calls below fail.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        roots.support = dir.filePath(QStringLiteral("support"));
        roots.engine_data = dir.filePath(QStringLiteral("support/zorvane"));
        roots.game_data = dir.filePath(QStringLiteral("support/preview-data"));
        // Only this one subfolder of pcache belongs to the item, which is why pcache/other has to
        // survive.
        roots.project_cache = dir.filePath(QStringLiteral("support/pcache/abcd1234"));
        roots.tmp = dir.filePath(QStringLiteral("tmp/tobrin-ide-1"));
        roots.home = dir.filePath(QStringLiteral("home"));
        outside = dir.filePath(QStringLiteral("outside"));
        // Larger than everything else together, so following a link to it cannot go unnoticed in a
        // total.
        write(outside + QStringLiteral("/big.bin"), 5000);
        write(roots.support + QStringLiteral("/pcache/other/keep.bin"),
            700); // another service's cache
        write(roots.project_cache + QStringLiteral("/u1/p1/app.json"), 100);
        write(roots.support + QStringLiteral("/preview/proj-A/index.js"), 200);
        write(roots.support + QStringLiteral("/preview/proj-B/index.js"), 300);
        // The engine keeps each mini program's data in category folders, named after the
        // program's folder (the project id) and a digest of its path.
        write(roots.engine_data + QStringLiteral("/zorv-storage/proj-A-00ab12cd34ef5678.json"), 40);
        write(roots.engine_data + QStringLiteral("/wxfile/proj-B-1122334455667788/a.png"), 60);
        // Mini games keep theirs in the game preview's folder, laid out alike: a best score.
        write(roots.game_data + QStringLiteral("/zorv-storage/proj-A-99aa88bb77cc6655.json"), 5);
        write(roots.game_data + QStringLiteral("/zorv-storage/proj-B-4455667788990011.json"), 7);
        write(roots.tmp + QStringLiteral("/shot.png"), 10);
        write(roots.home + QStringLiteral("/TobrinIDE/proj-A/app.js"), 900);
        // Links into the folders that point outside them.
        ASSERT_EQ(
            ::symlink(QFile::encodeName(outside).constData(),
                QFile::encodeName(roots.support + QStringLiteral("/preview/link-out")).constData()),
            0);
        ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("/big.bin")).constData(),
                      QFile::encodeName(roots.tmp + QStringLiteral("/big-link")).constData()),
            0);
    }

    // Listing and measuring are separate steps: storage_items names the folders and measure fills
    // in the sizes.
    std::vector<StorageItem> scanned() const
    {
        auto items = storage_items(roots);
        measure(items);
        return items;
    }
    // Gives -1 for an unknown id or an item not measured yet, which keeps both apart from a folder
    // measured as empty.
    static qint64 size_of(const std::vector<StorageItem>& items, const char* id)
    {
        for (const auto& item : items)
            if (item.id == QLatin1String(id)) return item.size.value_or(-1);
        return -1;
    }
};

TEST_F(StorageTest, SizesCountRegularFilesAndNeverFollowLinks)
{
    const auto items = scanned();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(size_of(items, "pcache"), 100);
    EXPECT_EQ(size_of(items, "preview"), 500);
    // One item covers both data folders: 40 + 60 from the engine, then 5 and 7 from the games.
    EXPECT_EQ(size_of(items, "data"), 100 + 5 + 7);
    EXPECT_EQ(size_of(items, "updates"), 0); // missing folder
    // Only shot.png counts; following big-link would give 5010.
    EXPECT_EQ(size_of(items, "tmp"), 10);
    EXPECT_EQ(size_of(items, "mirror"), 900);
    // The mirror comes last and is the one item shown here without being clearable. With no home
    // folder it is left out, hence five items below.
    EXPECT_FALSE(items.back().clearable);

    roots.home.clear();
    EXPECT_EQ(storage_items(roots).size(), 5u);
}

TEST_F(StorageTest, ClearAllKeepsTheOpenProjectAndTouchesNothingOutside)
{
    // keep has three meanings: no value keeps nothing, an id keeps that project's preview and
    // data, and an empty id means a project is open but not known, so all previews and data stay.
    struct Case {
        const char* name;
        std::optional<QString> keep;
        qint64 freed;
        bool a_kept;
        bool b_kept;
    };
    // The clearable total is 722. With proj-A kept, 100 + 300 + 60 + 7 + 10 = 477 is freed and 245
    // stays. With the empty id only the project cache and the temporary folder go, which is 110.
    const Case cases[] = {
        // 100 + (200 + 300 + link) + (40 + 60) + (10 + link); links count what dir_size sees in
        // them: nothing.
        { "NoPreview", std::nullopt, 100 + 500 + 100 + 12 + 10, false, false },
        { "PreviewOfA", QStringLiteral("proj-A"), 100 + 300 + 60 + 7 + 10, true, false },
        { "PreviewWithEmptyId", QString(), 100 + 10, true, true },
    };
    for (const auto& c : cases) {
        // Each case clears the tree, so the next one needs a fresh copy.
        SetUp();
        const qint64 freed = clear_storage(scanned(), c.keep);
        EXPECT_EQ(freed, c.freed) << c.name;
        EXPECT_EQ(
            QFile::exists(roots.support + QStringLiteral("/preview/proj-A/index.js")), c.a_kept)
            << c.name;
        EXPECT_EQ(QFile::exists(roots.engine_data
                      + QStringLiteral("/zorv-storage/proj-A-00ab12cd34ef5678.json")),
            c.a_kept)
            << c.name;
        // Project data can be a folder as well as a single file, and both kinds have to be matched
        // to their project by name.
        EXPECT_EQ(
            QDir(roots.engine_data + QStringLiteral("/wxfile/proj-B-1122334455667788")).exists(),
            c.b_kept)
            << c.name;
        EXPECT_EQ(QFile::exists(roots.game_data
                      + QStringLiteral("/zorv-storage/proj-A-99aa88bb77cc6655.json")),
            c.a_kept)
            << c.name;
        EXPECT_EQ(QFile::exists(roots.game_data
                      + QStringLiteral("/zorv-storage/proj-B-4455667788990011.json")),
            c.b_kept)
            << c.name;
        // The engine's category folders stay, emptied or not.
        EXPECT_TRUE(QDir(roots.engine_data + QStringLiteral("/wxfile")).exists()) << c.name;
        EXPECT_EQ(
            QFile::exists(roots.support + QStringLiteral("/preview/proj-B/index.js")), c.b_kept)
            << c.name;
        // Folders stay; links went, their targets did not; the mirror and other caches stay.
        EXPECT_TRUE(QDir(roots.support + QStringLiteral("/preview")).exists()) << c.name;
        // This looks at the link itself, while the next check makes sure its target kept its full
        // size.
        EXPECT_FALSE(QFileInfo(roots.tmp + QStringLiteral("/big-link")).isSymLink()) << c.name;
        EXPECT_EQ(QFileInfo(outside + QStringLiteral("/big.bin")).size(), 5000) << c.name;
        EXPECT_TRUE(QFile::exists(roots.home + QStringLiteral("/TobrinIDE/proj-A/app.js")))
            << c.name;
        EXPECT_TRUE(QFile::exists(roots.support + QStringLiteral("/pcache/other/keep.bin")))
            << c.name;
        // The total left equals what was kept.
        qint64 left = 0;
        // The mirror's 900 bytes are not clearable and stay out of the sum.
        for (const auto& item : scanned())
            if (item.clearable) left += item.size.value_or(0);
        // proj-A accounts for 200 + 40 + 5 = 245 and proj-B for 300 + 60 + 7 = 367.
        EXPECT_EQ(left, (c.a_kept ? 245 : 0) + (c.b_kept ? 367 : 0)) << c.name;
    }
}

TEST_F(StorageTest, AnEntryThatStaysIsNotCountedAsFreed)
{
    const auto items = scanned();
    std::vector<StorageItem> preview;
    for (const auto& item : items)
        if (item.id == QLatin1String("preview")) preview.push_back(item);
    // proj-B cannot be removed.
    const qint64 freed = clear_storage(preview, std::nullopt, [](const QString& path) {
        if (path.endsWith(QLatin1String("proj-B"))) return false;
        return QDir(path).removeRecursively() || QFile::remove(path);
    });
    // Only proj-A's 200 bytes count. The 300 of proj-B are still there, and the link is worth
    // nothing.
    EXPECT_EQ(freed, 200);

    // Root ignores permission bits and would delete the locked file, so this half is skipped for
    // root.
    if (::geteuid() != 0) {
        // The real removal in a folder the user may not write.
        write(roots.tmp + QStringLiteral("/locked/stuck.bin"), 33);
        write(roots.tmp + QStringLiteral("/free.bin"), 7);
        ::chmod(QFile::encodeName(roots.tmp + QStringLiteral("/locked")).constData(), 0500);
        // Built by hand with no measured size, so the freed amount cannot come from the item
        // itself.
        std::vector<StorageItem> tmp { { QStringLiteral("tmp"), {}, {}, roots.tmp, true,
            std::nullopt } };
        // free.bin and shot.png count, while the 33 bytes in the locked folder do not. One stuck
        // entry must not stop the others from being removed.
        EXPECT_EQ(clear_storage(tmp, std::nullopt), 7 + 10);
        EXPECT_TRUE(QFile::exists(roots.tmp + QStringLiteral("/locked/stuck.bin")));
        ::chmod(QFile::encodeName(roots.tmp + QStringLiteral("/locked")).constData(), 0700);
    }
}

TEST_F(StorageTest, AnItemWithoutAFolderIsNeverCleared)
{
    // An empty folder path must not fall back to the working directory.
    const QString before = QDir::currentPath();
    // With outside as the working directory, a fallback to it would show up as a missing big.bin.
    QDir::setCurrent(outside);
    std::vector<StorageItem> items { { QStringLiteral("tmp"), {}, {}, QString(), true,
        std::nullopt } };
    EXPECT_EQ(clear_storage(items, std::nullopt), 0);
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/big.bin")));
    // The working directory belongs to the whole process, so it is put back before the temporary
    // folder disappears.
    QDir::setCurrent(before);
}

TEST_F(StorageTest, PrivateTemporaryFolderIsOursAndClosed)
{
    const QString base = dir.filePath(QStringLiteral("systmp"));
    QDir().mkpath(base);
    const QString folder = private_tmp_folder(base);
    ASSERT_FALSE(folder.isEmpty());
    // The user id in the name gives each user a separate folder under a shared base.
    EXPECT_EQ(folder, base + QStringLiteral("/tobrin-ide-") + QString::number(::getuid()));
    struct stat st;
    // lstat describes the entry itself, where stat would follow a link and report on its target.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: full access for the owner,
    // none for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(private_tmp_folder(base), folder); // again: the same folder

    // Opened to others, or replaced by a link: refused.
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    // Refusal is reported as an empty path, which clear_storage treats as nothing to clear.
    EXPECT_TRUE(private_tmp_folder(base).isEmpty());
    // The real folder has to go first, because symlink fails when the name is taken.
    QDir(folder).removeRecursively();
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder).constData()),
        0);
    EXPECT_TRUE(private_tmp_folder(base).isEmpty());
}

TEST_F(StorageTest, CardClearsOneItemAndRescansEverything)
{
    app::L10n::instance().choose(QStringLiteral("zh"));
    // No project window is open here: nothing is kept (the workbench's tests clear with one
    // open, through the hooks it installs).
    StorageCard card(roots);
    // The card starts its first scan by itself, and items() has no value until that is done.
    ASSERT_TRUE(zrv::testing::spin_until([&] { return card.items().has_value(); }));
    auto* all = card.findChild<ui::Btn*>(QStringLiteral("clear-all"));
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->isEnabled());
    // The updates folder does not exist, so its size is 0 and there is nothing to clear.
    EXPECT_FALSE(
        card.findChild<ui::Btn*>(QStringLiteral("clear-updates"))->isEnabled()); // nothing in it
    EXPECT_TRUE(card.findChild<ui::Btn*>(QStringLiteral("clear-mirror"))->isEnabled()); // opens

    std::optional<qint64> freed;
    QObject::connect(&card, &StorageCard::cleared, [&](qint64 n) { freed = n; });
    // The entries are copied out, so the list passed to clear does not depend on the card's own,
    // which the rescan replaces.
    std::vector<StorageItem> preview;
    for (const auto& item : *card.items())
        if (item.id == QLatin1String("preview")) preview.push_back(item);
    card.clear(preview);
    // clear returns before the work is done, and the card counts as busy from the moment of the
    // call.
    EXPECT_TRUE(card.busy());
    ASSERT_TRUE(zrv::testing::spin_until([&] { return freed.has_value(); }));
    EXPECT_FALSE(card.busy());
    // Both previews go, 200 + 300, since nothing is kept.
    EXPECT_EQ(*freed, 500);
    // Read without another wait, so the new scan must already be in place when cleared is
    // received.
    EXPECT_EQ(size_of(*card.items(), "preview"), 0);
    EXPECT_EQ(size_of(*card.items(), "pcache"), 100); // rescanned, untouched
}

} // namespace
} // namespace zrv::settings
