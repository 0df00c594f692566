/*
 * Keeps a project's files in memory, saves local changes to the service in batches, merges remote
 * changes and writes a preview folder. An edit records the hash of the earlier content, replaces
 * the file, gives it a new revision and marks the path, which starts the autosave and journal
 * timers. A pass moves the marked paths into a snapshot and sends it; one pass runs at a time, and
 * changes made meanwhile wait for the next. The journal holds snapshot and newer changes until the
 * service confirms them, so restore_pending can bring them back. Remote text that meets an unsent
 * edit becomes a conflict, settled by keep_mine or take_remote.
 */
#include "app/core/project/workspace.h"

#include "app/core/project/pending_journal.h"
#include "app/core/project/project_paths.h"
#include "app/l10n/l10n.h"

#include "engine/base/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <set>

namespace zrv::project {

namespace {

// Bounds a flush when new changes keep arriving while it saves; after five passes it reports what
// is still pending.
constexpr int kFlushPasses = 5;
constexpr qsizetype kFileListCut = 2000;
constexpr qsizetype kCurrentTextCut = 4000;

// The first n UTF-16 units, one fewer when the cut would split a surrogate pair.
QString cut_at_code_point(const QString& text, qsizetype n)
{
    if (text.size() <= n) return text;
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

// The set answers membership and the vector keeps the order, so both must change together. Returns
// whether the path was listed.
bool erase_from(std::vector<QString>& list, QSet<QString>& set, const QString& path)
{
    if (!set.remove(path)) return false;
    std::erase(list, path);
    return true;
}

// Whether the folder, once links are resolved, still lies under root.
bool stays_inside(const QString& root, const QString& folder)
{
    // canonicalFilePath is empty for a path that does not exist, so the folder has to be created
    // before this check.
    const QString real_root = QFileInfo(root).canonicalFilePath();
    const QString real = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps "/tmp/view2" from passing as a folder under "/tmp/view".
    return !real_root.isEmpty() && !real.isEmpty()
        && (real == real_root || real.startsWith(real_root + u'/'));
}

// Writes the changed files, then deletes whatever lies in the folder but not in the present set.
// The first error ends it, leaving the files already written in place and the deletion undone.
Result<int> write_preview(
    const QString& folder, const FileMap& changed, const QSet<QString>& present)
{
    if (!QDir().mkpath(folder))
        return Error::make(ErrorKind::Io, "cannot make " + folder.toStdString());
    int count = 0;
    for (const auto& [path, file] : changed) {
        if (!is_safe_path(path)) continue;
        const QString full = folder + u'/' + path;
        const QString parent = QFileInfo(full).absolutePath();
        if (!QDir().mkpath(parent) || !stays_inside(folder, parent))
            return Error::make(ErrorKind::Io, "cannot write " + path.toStdString());
        // The text goes to a temporary file that replaces the target only on commit, so a reader
        // does not meet a half-written file. A failed write also makes commit fail, which is why
        // the result of write is not looked at.
        QSaveFile out(full);
        if (!out.open(QIODevice::WriteOnly))
            return Error::make(ErrorKind::Io, out.errorString().toStdString());
        out.write(file.data());
        if (!out.commit()) return Error::make(ErrorKind::Io, out.errorString().toStdString());
        ++count;
    }
    // Files of paths the project no longer has go; links are never followed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QString full = it.next();
        // Only files are removed; a folder emptied this way stays.
        if (!present.contains(root.relativeFilePath(full))) QFile::remove(full);
    }
    return count;
}

} // namespace

// Folders exist only as prefixes of file paths. For "pages" the search starts at "pages/", which
// sorts after "pages.js", so the first key found is either inside the folder or proves there is
// none.
bool Workspace::has_folder(const QString& path) const
{
    const QString prefix = path + u'/';
    auto it = files().lower_bound(prefix);
    return it != files().end() && it->first.startsWith(prefix);
}

// Timers still running are deleted without firing.
QtWorkspaceTimers::~QtWorkspaceTimers()
{
    for (auto& entry : m_timers)
        delete entry.second;
}

WorkspaceTimers::Id QtWorkspaceTimers::start(int ms, std::function<void()> fire)
{
    // The workspace uses 0 for "no timer", so an id handed out must not be 0.
    const Id id = ++m_next;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    // A debounce fires after its delay, never early as a coarse timer may.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fire = std::move(fire)] {
        // The entry goes before the callback runs, so a callback that cancels this id or destroys
        // the timer set does not delete the timer that is calling it.
        m_timers.erase(id);
        // Deletion waits for the event loop because the timer is still emitting and its connection
        // owns the running callback.
        timer->deleteLater();
        fire();
    });
    m_timers[id] = timer;
    timer->start(std::max(ms, 0));
    return id;
}

// An unknown id, or one that has fired, is ignored.
void QtWorkspaceTimers::cancel(Id id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    delete it->second;
    m_timers.erase(it);
}

// Writes on the thread pool and brings the result back to the application object's thread. The job
// owns its copies of the files, so edits during the write do not reach it. The flag for a full
// write is unused, since the folder is compared with the whole present set each time.
PreviewWriter plain_preview_writer()
{
    return [](const QString& folder, FileMap changed, QSet<QString> present, bool,
               std::function<void(Result<int>)> done) {
        QThreadPool::globalInstance()->start(
            [folder, changed = std::move(changed), present = std::move(present), done] {
                Result<int> result = write_preview(folder, changed, present);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [result = std::move(result), done]() mutable { done(std::move(result)); },
                    Qt::QueuedConnection);
            });
    };
}

ProjectWorkspace::ProjectWorkspace(Project project, FileMap files, Options options, QObject* parent)
    : QObject(parent)
    , m_project(std::move(project))
    , m_files(std::move(files))
    , m_options(std::move(options))
{
    if (!m_options.timers) m_options.timers = std::make_shared<QtWorkspaceTimers>();
    if (!m_options.preview_writer) m_options.preview_writer = plain_preview_writer();
    // Runs after the defaults are in place and the files are set; with no files, no tab is opened.
    if (const auto first = first_file()) open(*first);
}

ProjectWorkspace::~ProjectWorkspace()
{
    // A change the journal has not taken yet is written now rather than lost.
    if (m_journal_timer) write_journal();
    // The timer object is shared and may outlive the workspace, while these callbacks hold a
    // pointer to it.
    for (WorkspaceTimers::Id id : { m_save_timer, m_retry_timer, m_journal_timer })
        if (id) m_options.timers->cancel(id);
}

// A file unchanged since it was loaded has revision 0.
qint64 ProjectWorkspace::revision(const QString& path) const
{
    auto it = m_revs.find(path);
    return it == m_revs.end() ? 0 : it->second;
}

// Gives nothing for a missing file and for a binary one alike.
std::optional<QString> ProjectWorkspace::text(const QString& path) const
{
    auto it = m_files.find(path);
    if (it == m_files.end() || it->second.is_binary()) return std::nullopt;
    return it->second.text.value_or(QString());
}

// All paths draw from one rising counter, so a path that is removed and created again gets a
// number it never had. If the last one given was 4, the next change to whichever file gets 5.
void ProjectWorkspace::bump(const QString& path)
{
    m_revs[path] = ++m_last_rev;
}

void ProjectWorkspace::add_edited(const QString& path)
{
    if (m_edited_set.contains(path)) return;
    m_edited_set.insert(path);
    m_edited.push_back(path);
}

bool ProjectWorkspace::drop_edited(const QString& path)
{
    return erase_from(m_edited, m_edited_set, path);
}

void ProjectWorkspace::add_deleted(const QString& path)
{
    if (m_deleted_set.contains(path)) return;
    m_deleted_set.insert(path);
    m_deleted.push_back(path);
}

bool ProjectWorkspace::drop_deleted(const QString& path)
{
    return erase_from(m_deleted, m_deleted_set, path);
}

// Keeps the hash of the content before the first unsent change, or an empty string when there was
// no file. Going from A to B to C keeps the hash of A, so this must run before the file is
// replaced. restore_pending compares it with the loaded file to find changes made elsewhere.
void ProjectWorkspace::remember_base(const QString& path)
{
    if (m_base.count(path)) return;
    auto it = m_files.find(path);
    m_base[path] = it == m_files.end() ? QString() : content_hash(it->second.data());
}

void ProjectWorkspace::edit(const QString& path, const QString& text)
{
    auto it = m_files.find(path);
    // Equal text stops here, without a new revision, a save or a signal.
    if (it != m_files.end() && !it->second.is_binary() && it->second.text == text) return;
    remember_base(path);
    m_files[path] = FileData::of_text(text);
    bump(path);
    mark_dirty(path);
}

void ProjectWorkspace::set_text(const QString& path, const QString& text)
{
    edit(path, text);
    // Sent even when edit found the text unchanged.
    send_external(path);
}

void ProjectWorkspace::put_bytes(const QString& path, const QByteArray& bytes)
{
    remember_base(path);
    m_files[path] = FileData::of_bytes(bytes);
    bump(path);
    mark_dirty(path);
    send_external(path);
    // mark_dirty notifies only when the state or the set of changed paths changes, so new bytes
    // for a path already marked need this call.
    notify();
}

bool ProjectWorkspace::create(const QString& path, bool open_it, const QString& text)
{
    // A name used as a folder is refused as well, since a path cannot be both.
    if (has_file(path) || has_folder(path)) return false;
    remember_base(path);
    m_files[path] = FileData::of_text(text);
    bump(path);
    mark_dirty(path);
    if (open_it) open(path);
    return true;
}

void ProjectWorkspace::open(const QString& path)
{
    if (!has_file(path)) return;
    if (!m_tabs.contains(path)) m_tabs << path;
    m_current = path;
    notify();
}

void ProjectWorkspace::close(const QString& path)
{
    const qsizetype index = m_tabs.indexOf(path);
    if (index < 0) return;
    m_tabs.removeAt(index);
    // The tab that moves into the freed place becomes current, else the last one. With tabs a, b,
    // c, closing b at index 1 selects c; closing c at index 2 gives min(2, 1) and selects b.
    if (m_current == path) {
        if (m_tabs.isEmpty())
            m_current.reset();
        else
            m_current = m_tabs.at(std::min(index, m_tabs.size() - 1));
    }
    notify();
}

void ProjectWorkspace::drop_tab(const QString& path)
{
    m_tabs.removeAll(path);
}

// Takes a file or a whole folder. Each matched path is recorded as deleted, even if the service
// never received it.
void ProjectWorkspace::remove(const QString& path)
{
    QStringList matched;
    const QString prefix = path + u'/';
    // Keys between the name and its folder are stepped over: for "pages", the file "pages.js"
    // sorts before "pages/a.js" and matches neither test, but must not end the walk.
    for (auto it = m_files.lower_bound(path); it != m_files.end(); ++it) {
        if (it->first == path || it->first.startsWith(prefix))
            matched << it->first;
        else if (!it->first.startsWith(path))
            break;
    }
    for (const QString& gone : matched) {
        m_files.erase(gone);
        drop_edited(gone);
        add_deleted(gone);
        m_conflicts.erase(gone);
        drop_tab(gone);
    }
    if (m_current && !has_file(*m_current)) {
        if (m_tabs.isEmpty())
            m_current.reset();
        else
            m_current = m_tabs.last();
    }
    if (!matched.isEmpty()) {
        m_state = SaveState::Dirty;
        schedule();
        arm_journal();
    }
    notify();
}

// All or nothing: the moves are collected and their targets checked before the first file is
// touched.
bool ProjectWorkspace::rename(const QString& from, const QString& to)
{
    if (from == to) return true;
    // A name already taken by a file or a folder is refused, as creating it would be.
    if (has_file(to) || has_folder(to)) return false;
    std::vector<std::pair<QString, QString>> moves;
    if (has_file(from)) {
        moves.emplace_back(from, to);
    } else {
        // Renaming folder "pages" to "views" cuts the first 5 characters off "pages/a.js" and
        // gives "views" + "/a.js".
        const QString prefix = from + u'/';
        for (auto it = m_files.lower_bound(prefix);
             it != m_files.end() && it->first.startsWith(prefix); ++it)
            moves.emplace_back(it->first, to + it->first.mid(from.size()));
    }
    if (moves.empty()) return false;
    for (const auto& move : moves)
        if (has_file(move.second)) return false;
    for (const auto& [old_path, new_path] : moves) {
        // Moving the map node changes the key without copying the file's content.
        auto node = m_files.extract(old_path);
        node.key() = new_path;
        m_files.insert(std::move(node));
        m_revs.erase(old_path);
        bump(new_path);
        // A new path gets an empty base, meaning no earlier file; a base already kept for it
        // stays.
        m_base.emplace(new_path, QString());
        // To the service a rename is a deletion of the old path and an edit of the new one.
        drop_edited(old_path);
        add_deleted(old_path);
        add_edited(new_path);
        drop_deleted(new_path);
        const qsizetype tab = m_tabs.indexOf(old_path);
        if (tab >= 0) m_tabs[tab] = new_path;
        if (m_current == old_path) m_current = new_path;
        m_conflicts.erase(old_path);
    }
    m_state = SaveState::Dirty;
    schedule();
    arm_journal();
    notify();
    return true;
}

void ProjectWorkspace::mark_dirty(const QString& path)
{
    // Listeners hear of the first edit of a path, of a deletion taken back and of a change of
    // state. Further keystrokes in the same file while it is still dirty only restart the save
    // timer.
    bool visible = !m_edited_set.contains(path);
    add_edited(path);
    if (drop_deleted(path)) visible = true;
    if (m_state != SaveState::Dirty) visible = true;
    m_state = SaveState::Dirty;
    schedule();
    arm_journal();
    if (visible) notify();
}

void ProjectWorkspace::schedule()
{
    if (m_disposed) return;
    // Each change starts the delay anew, so the save follows the last change.
    if (m_save_timer) m_options.timers->cancel(m_save_timer);
    m_save_timer = m_options.timers->start(m_options.autosave_ms, [this] {
        // Cleared first, so that finish_pass sees no timer running and schedules again if needed.
        m_save_timer = 0;
        run({});
    });
}

// Starts a pass, or queues the whole call while one is under way. With nothing to send, the
// continuation runs before this returns.
void ProjectWorkspace::run(std::function<void()> after)
{
    if (m_in_flight) {
        m_after_flight.push_back(
            [this, after = std::move(after)]() mutable { run(std::move(after)); });
        return;
    }
    if (!has_pending() || m_disposed) {
        if (after) after();
        return;
    }
    send_pass(std::move(after));
}

void ProjectWorkspace::send_pass(std::function<void()> after)
{
    // Set before notify below, whose listeners may ask for another save and must then be queued.
    m_in_flight = true;
    FileMap records;
    for (const QString& path : m_edited) {
        auto it = m_files.find(path);
        if (it != m_files.end()) records.emplace(path, it->second);
    }
    const QStringList deleted(m_deleted.begin(), m_deleted.end());
    // The snapshot has to be taken before the lists are cleared. From then on the lists hold only
    // changes made after it, which the next pass sends.
    m_sending = records;
    m_sending_deleted = deleted;
    m_edited.clear();
    m_edited_set.clear();
    m_deleted.clear();
    m_deleted_set.clear();
    // The journal holds the snapshot until the service has confirmed it.
    write_journal();
    m_state = SaveState::Saving;
    notify();

    // Runs once per pass with the service's answer. State, lists and snapshot must be settled
    // before the journal is written and the waiting callers go on.
    auto finished = [this, after = std::move(after)](ServiceResult<Json> answer) mutable {
        if (answer.is_ok()) {
            if (!answer.value().empty()) m_project = m_project.copy_with(answer.value());
            m_save_error.reset();
            for (const auto& entry : m_sending) {
                // A path edited again during the request stays pending, so its base is kept.
                if (!m_edited_set.contains(entry.first)) m_base.erase(entry.first);
                // The service now holds the local text, so take_remote will have to send the other
                // text back.
                if (m_conflicts.count(entry.first)) m_conflict_sent.insert(entry.first);
                m_restored.remove(entry.first);
            }
            m_sending.clear();
            m_sending_deleted.clear();
            m_state = has_pending() ? SaveState::Dirty : SaveState::Saved;
            settle();
        } else {
            const ServiceError& error = answer.error();
            // Only paths return to the lists; the next pass reads the current text. A file deleted
            // during the failed request is not marked as edited again, and a deleted one that
            // exists again is not marked as deleted.
            for (const auto& entry : m_sending)
                if (has_file(entry.first)) add_edited(entry.first);
            for (const QString& path : m_sending_deleted)
                if (!has_file(path)) add_deleted(path);
            m_sending.clear();
            m_sending_deleted.clear();
            m_state = SaveState::Failed;
            m_save_error = error.message;
            // Only a request that got no answer at all is tried again by itself.
            if (error.status == 0 && !m_disposed) {
                if (m_retry_timer) m_options.timers->cancel(m_retry_timer);
                m_retry_timer = m_options.timers->start(m_options.retry_ms, [this] {
                    m_retry_timer = 0;
                    run({});
                });
            }
        }
        write_journal();
        finish_pass(std::move(after));
    };

    // The failure is queued, so it arrives after this method has returned. Its status of -1 is not
    // 0, so no retry is started.
    if (!m_options.api) {
        QMetaObject::invokeMethod(
            this,
            [finished]() mutable {
                finished(ServiceError { -1, app::t("没有连上服务"), std::nullopt });
            },
            Qt::QueuedConnection);
        return;
    }
    Projects(*m_options.api)
        .save_files(m_project.id(), records, deleted, this, std::move(finished));
}

void ProjectWorkspace::finish_pass(std::function<void()> after)
{
    // Cleared before the continuations, which may start the next pass.
    m_in_flight = false;
    notify();
    // Picks up changes made during the pass when no timer is running for them. A failed state is
    // left to the retry timer, the next change or a flush.
    if (has_pending() && m_state != SaveState::Failed && !m_save_timer && !m_disposed) schedule();
    // Moved out because the first queued call may start a pass, and the rest then queue themselves
    // again.
    auto waiting = std::move(m_after_flight);
    m_after_flight.clear();
    // A caller's continuation may end the workspace (the pool drops it after its last flush).
    QPointer<ProjectWorkspace> self(this);
    if (after) after();
    for (auto& next : waiting) {
        if (!self) return;
        next();
    }
}

// Saves now and answers true only when nothing is pending and the last save did not fail. The
// timers are stopped because the first pass takes over their work.
void ProjectWorkspace::flush(std::function<void(bool)> done)
{
    if (m_save_timer) m_options.timers->cancel(m_save_timer);
    if (m_retry_timer) m_options.timers->cancel(m_retry_timer);
    m_save_timer = 0;
    m_retry_timer = 0;
    flush_step(0, std::move(done));
}

void ProjectWorkspace::flush_step(int passes, std::function<void(bool)> done)
{
    // A failure from before the flush does not stop it, so at least one attempt is made. A failure
    // after the first pass ends it with false instead of repeating the request.
    const bool stop = passes >= kFlushPasses || (passes > 0 && m_state == SaveState::Failed);
    if (!stop && (has_pending() || m_in_flight)) {
        run([this, passes, done = std::move(done)]() mutable {
            flush_step(passes + 1, std::move(done));
        });
        return;
    }
    if (done) done(!has_pending() && m_state != SaveState::Failed);
}

// Called after a confirmed save and also after remote changes are applied, so the count and the
// signal cover both.
void ProjectWorkspace::settle()
{
    if (m_disposed) return;
    ++m_saved;
    Q_EMIT saved(m_saved);
    if (m_on_saved) m_on_saved();
}

void ProjectWorkspace::notify()
{
    if (!m_disposed) Q_EMIT changed();
}

void ProjectWorkspace::send_external(const QString& path)
{
    if (m_disposed) return;
    // Listeners read the files after the operation that changed them has finished.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            if (!m_disposed) Q_EMIT external(path);
        },
        Qt::QueuedConnection);
}

void ProjectWorkspace::arm_journal()
{
    // Unlike the save timer, a running journal timer is not restarted, so steady typing cannot put
    // off the write beyond journal_ms.
    if (!m_options.journal || m_journal_timer) return;
    m_journal_timer = m_options.timers->start(m_options.journal_ms, [this] {
        m_journal_timer = 0;
        write_journal();
    });
}

void ProjectWorkspace::write_journal()
{
    if (!m_options.journal) return;
    PendingJournal::Contents contents;
    auto base_of = [this](const QString& path) {
        auto it = m_base.find(path);
        return it == m_base.end() ? QString() : it->second;
    };
    // The snapshot under way is included, except for paths edited since, which the next loop adds
    // with their newer content. Each path is thus listed once.
    for (const auto& [path, file] : m_sending)
        if (!m_edited_set.contains(path)) contents.edited.push_back({ path, file, base_of(path) });
    for (const QString& path : m_edited) {
        auto it = m_files.find(path);
        if (it != m_files.end()) contents.edited.push_back({ path, it->second, base_of(path) });
    }
    // Leaves out a path that exists again or that the list of newer deletions already names.
    for (const QString& path : m_sending_deleted)
        if (!m_deleted_set.contains(path) && !has_file(path)) contents.deleted << path;
    for (const QString& path : m_deleted)
        contents.deleted << path;
    // A failed write is only logged; editing and saving go on.
    if (auto written = m_options.journal->write(contents); written.is_error())
        ZRV_LOG("工作区", "未保存的改动写不进 {}：{}", m_options.journal->path().toStdString(),
            written.error().message);
}

// Lays the journal's changes over the freshly loaded files and marks them for saving. The local
// text wins in the file map.
void ProjectWorkspace::restore_pending()
{
    if (!m_options.journal) return;
    const auto contents = m_options.journal->read();
    if (!contents) return;
    for (const PendingJournal::Edit& edit : contents->edited) {
        auto it = m_files.find(edit.path);
        // The service took this edit before the answer was lost.
        if (it != m_files.end() && it->second == edit.file) continue;
        // Copied, because the map entry is overwritten before the loaded text is needed for the
        // conflict.
        const std::optional<FileData> loaded
            = it == m_files.end() ? std::nullopt : std::optional<FileData>(it->second);
        // Example: an edit began on text A, so its base is the hash of A. If the service still has
        // A nothing moved; if it has B the hashes differ. A file missing from the service is no
        // conflict.
        const bool moved = loaded && content_hash(loaded->data()) != edit.base;
        // Set directly: remember_base would hash the loaded file and lose the base the edit really
        // began from.
        m_base[edit.path] = edit.base;
        m_files[edit.path] = edit.file;
        m_restored.insert(edit.path);
        bump(edit.path);
        mark_dirty(edit.path);
        // The service changed the file since the edit began: both texts stay at hand.
        if (moved && !loaded->is_binary()) {
            m_conflicts[edit.path] = loaded->text.value_or(QString());
            m_conflict_sent.remove(edit.path);
        }
        send_external(edit.path);
    }
    for (const QString& path : contents->deleted)
        if (has_file(path)) remove(path);
    // Written at once so that edits the service already has leave the journal.
    write_journal();
    notify();
}

std::optional<QString> ProjectWorkspace::first_file() const
{
    if (auto app = text(QStringLiteral("app.json"))) {
        // Parsed without exceptions: broken JSON gives a value that is not an object, and the
        // search goes on below.
        const Json config = Json::parse(to_std(*app), nullptr, false);
        if (config.is_object()) {
            // operator[] on a const JSON object must not be given a missing key, hence the
            // contains checks. "/pages/index/index" loses its slash, then "pages/index/index.wxml"
            // is tried before the ".js" file.
            QString entry;
            if (config.contains("entryPagePath"))
                entry = json_as_text(config["entryPagePath"]);
            else if (config.contains("pages") && config["pages"].is_array()
                && !config["pages"].empty())
                entry = json_as_text(config["pages"][0]);
            if (entry.startsWith(u'/')) entry.remove(0, 1);
            for (const char* ext : { ".wxml", ".js" }) {
                const QString candidate = entry + QLatin1String(ext);
                if (has_file(candidate)) return candidate;
            }
        }
    }
    for (const char* name : { "app.json", "game.js" })
        if (has_file(QLatin1String(name))) return QString::fromLatin1(name);
    for (const auto& entry : m_files)
        if (base_name(entry.first).startsWith(QLatin1String("readme"), Qt::CaseInsensitive))
            return entry.first;
    // In path order, the first text file that is not a folder placeholder; if there is none, the
    // first file of whatever kind.
    for (const auto& [path, file] : m_files)
        if (!file.is_binary() && base_name(path) != QLatin1String(".gitkeep")) return path;
    if (m_files.empty()) return std::nullopt;
    return m_files.begin()->first;
}

bool ProjectWorkspace::is_game() const
{
    return has_file(QStringLiteral("game.json")) && !has_file(QStringLiteral("app.json"));
}

// Requests are queued and written one after another, since they share the record of what is
// already on disk.
void ProjectWorkspace::write_to_dir(const QString& folder, std::function<void(Result<int>)> done)
{
    m_write_queue.push_back(PendingWrite { folder, std::move(done) });
    write_next();
}

void ProjectWorkspace::write_next()
{
    if (m_writing || m_write_queue.empty()) return;
    PendingWrite job = std::move(m_write_queue.front());
    m_write_queue.erase(m_write_queue.begin());
    // Another folder makes that record worthless, so all files count as changed.
    const bool full = m_written_dir != job.folder;
    if (full) {
        m_written.clear();
        m_written_dir = job.folder;
    }
    QSet<QString> present;
    FileMap changed;
    std::map<QString, qint64> taken;
    for (const auto& [path, file] : m_files) {
        // Left out of both sets, so such a file is not written, and one on disk does not count as
        // present.
        if (!is_safe_path(path)) continue;
        present.insert(path);
        const qint64 rev = revision(path);
        auto it = m_written.find(path);
        // A file written at revision 3 and now at 5 is written again; one still at 3 is skipped.
        if (it == m_written.end() || it->second != rev) {
            changed.emplace(path, file);
            // The revision is noted now, not when the write ends, so an edit made meanwhile still
            // differs and goes out with the next write.
            taken[path] = rev;
        }
    }
    // A removed file changes nothing in the changed set, yet the writer must run to delete it from
    // disk.
    const bool stale = std::any_of(m_written.begin(), m_written.end(),
        [&](const auto& entry) { return !present.contains(entry.first); });
    if (!full && changed.empty() && !stale) {
        if (job.done) job.done(0);
        return write_next();
    }
    m_writing = true;
    QPointer<ProjectWorkspace> self(this);
    m_options.preview_writer(job.folder, std::move(changed), present, full,
        [self, taken = std::move(taken), present, done = std::move(job.done)](Result<int> result) {
            if (self) {
                // After a failure the record stays as it was, so the same files are tried again.
                if (result.is_ok()) {
                    for (const auto& entry : taken)
                        self->m_written[entry.first] = entry.second;
                    std::erase_if(self->m_written,
                        [&](const auto& entry) { return !present.contains(entry.first); });
                }
                self->m_writing = false;
            }
            // The caller is answered even if the workspace is gone by then.
            if (done) done(std::move(result));
            if (self) self->write_next();
        });
}

QString ProjectWorkspace::context_for_ai(const std::optional<QString>& preview_error) const
{
    QStringList paths;
    for (const auto& entry : m_files)
        paths << entry.first;
    // The limit applies to the whole line with the project name, not to the file list alone.
    QString out = cut_at_code_point(QString::fromUtf8("项目：") + m_project.name()
            + QString::fromUtf8("，文件：") + paths.join(QString::fromUtf8("、")),
        kFileListCut);
    if (m_current) {
        // A binary current file has no text and is left out.
        if (auto current = text(*m_current))
            out += QString::fromUtf8("\n当前打开 ") + *m_current + QString::fromUtf8("：\n")
                + cut_at_code_point(*current, kCurrentTextCut);
    }
    if (preview_error && !preview_error->isEmpty())
        out += QString::fromUtf8("\n预览最近一次报错：") + *preview_error;
    return out;
}

// Ends saving and signals for good; a second call does nothing. The journal is written while its
// timer id still shows that a change is waiting. A request already under way still updates the
// journal when it is answered.
void ProjectWorkspace::dispose()
{
    if (m_disposed) return;
    if (m_journal_timer) write_journal();
    for (WorkspaceTimers::Id* id : { &m_save_timer, &m_retry_timer, &m_journal_timer }) {
        if (*id) m_options.timers->cancel(*id);
        *id = 0;
    }
    m_disposed = true;
    m_on_saved = nullptr;
    disconnect(this, nullptr, nullptr, nullptr);
}

void ProjectWorkspace::apply_remote(
    const QString& path, bool deleted, const std::optional<QString>& text)
{
    if (deleted) {
        // Unsent local edits outlive a remote deletion; the next save writes them back.
        if (m_edited_set.contains(path)) return;
        m_files.erase(path);
        // The file is gone on the service too, so a local deletion no longer has to be sent.
        drop_deleted(path);
        m_conflicts.erase(path);
        m_base.erase(path);
        const bool was_current = m_current == path;
        drop_tab(path);
        if (was_current) {
            if (m_tabs.isEmpty())
                m_current.reset();
            else
                m_current = m_tabs.last();
        }
    } else {
        const QString remote = text.value_or(QString());
        auto it = m_files.find(path);
        // A differing unsent edit stays in the file and the remote text is put aside as a
        // conflict. If both texts are equal, the code below drops the edit as already saved.
        if (m_edited_set.contains(path)
            && (it == m_files.end() || it->second.is_binary() || it->second.text != remote)) {
            m_conflicts[path] = remote;
            // The conflict is new, so no save has yet put the local text over this remote one.
            m_conflict_sent.remove(path);
            settle();
            notify();
            return;
        }
        m_files[path] = FileData::of_text(remote);
        bump(path);
        drop_edited(path);
        m_base.erase(path);
        m_conflicts.erase(path);
    }
    // The last pending change may have just been dropped. A save timer still running does no harm:
    // run finds nothing to send.
    if (!has_pending() && m_state == SaveState::Dirty) m_state = SaveState::Saved;
    arm_journal();
    send_external(path);
    settle();
    notify();
}

// Merges a batch of files the service changed or removed. Unsent local edits and deletions take
// precedence over it.
void ProjectWorkspace::apply_server(
    const Project& project, const FileMap& changed, const QStringList& removed)
{
    m_project = project;
    for (const auto& [path, file] : changed) {
        auto local = m_files.find(path);
        // The service took a restored edit before its answer was lost: it counts as saved,
        // as it does when the project is loaded from the service.
        if (m_restored.remove(path) && m_edited_set.contains(path) && local != m_files.end()
            && local->second == file) {
            drop_edited(path);
            m_base.erase(path);
            m_conflicts.erase(path);
            continue;
        }
        if (m_edited_set.contains(path)) {
            // Conflicts hold text only, so a binary remote version is passed over and the local
            // edit stays.
            if (!file.is_binary()) {
                m_conflicts[path] = file.text.value_or(QString());
                m_conflict_sent.remove(path);
            }
            continue;
        }
        // A deletion not yet sent stands: bringing the file back would show a file the
        // next save removes.
        if (m_deleted_set.contains(path)) continue;
        m_files[path] = file;
        bump(path);
        m_base.erase(path);
        m_conflicts.erase(path);
        send_external(path);
    }
    for (const QString& path : removed)
        if (!m_edited_set.contains(path)) apply_remote(path, true, std::nullopt);
    if (!has_pending() && m_state == SaveState::Dirty) m_state = SaveState::Saved;
    if (!changed.empty() || !removed.isEmpty()) settle();
    arm_journal();
    notify();
}

// Replaces the given paths with the service's version and drops unsent changes to them; an empty
// list means the whole project.
void ProjectWorkspace::reload_from_server(
    const QStringList& paths, std::function<void(ServiceResult<void>)> done)
{
    if (!m_options.api) {
        if (done) done(ServiceError { -1, app::t("没有连上服务"), std::nullopt });
        return;
    }
    Projects(*m_options.api)
        .open(m_project.id(), this, [this, paths, done](ServiceResult<OpenedProject> fetched) {
            if (fetched.is_error()) {
                if (done) done(fetched.error());
                return;
            }
            const OpenedProject& remote = fetched.value();
            m_project = remote.project;
            std::set<QString> targets(paths.begin(), paths.end());
            if (paths.isEmpty()) {
                // Local names are needed as well, so that files the service does not have are
                // removed here.
                for (const auto& entry : m_files)
                    targets.insert(entry.first);
                for (const auto& entry : remote.files)
                    targets.insert(entry.first);
            }
            // The service's version wins everywhere: no conflicts.
            for (const QString& path : targets) {
                auto it = remote.files.find(path);
                // Must come before apply_remote, which would otherwise keep the edited file or
                // record a conflict.
                drop_edited(path);
                drop_deleted(path);
                if (it == remote.files.end()) {
                    apply_remote(path, true, std::nullopt);
                } else if (!it->second.is_binary()) {
                    apply_remote(path, false, it->second.text.value_or(QString()));
                } else {
                    // Done by hand because apply_remote carries text only.
                    m_files[path] = it->second;
                    bump(path);
                    m_base.erase(path);
                    m_conflicts.erase(path);
                    send_external(path);
                    settle();
                }
            }
            if (!has_pending() && m_state == SaveState::Dirty) m_state = SaveState::Saved;
            arm_journal();
            notify();
            if (done) done({});
        });
}

// Forgets the remote text and leaves the file as it is; an edit not yet sent stays pending.
void ProjectWorkspace::keep_mine(const QString& path)
{
    m_conflict_sent.remove(path);
    if (m_conflicts.erase(path)) notify();
}

void ProjectWorkspace::take_remote(const QString& path)
{
    auto it = m_conflicts.find(path);
    if (it == m_conflicts.end()) return;
    // Copied before the erase that destroys it.
    const QString remote = it->second;
    m_conflicts.erase(it);
    if (m_conflict_sent.remove(path)) {
        // A save since the conflict arose gave the service the local text: the remote text
        // is an edit of that now, and goes back by the next save.
        m_base[path] = content_hash(m_files[path].data());
        m_files[path] = FileData::of_text(remote);
        bump(path);
        mark_dirty(path);
        send_external(path);
        settle();
        notify();
        return;
    }
    // The local text never reached the service, which therefore already holds this one: the edit
    // is dropped and nothing is sent.
    m_files[path] = FileData::of_text(remote);
    bump(path);
    drop_edited(path);
    m_base.erase(path);
    if (!has_pending() && m_state == SaveState::Dirty) m_state = SaveState::Saved;
    arm_journal();
    send_external(path);
    settle();
    notify();
}

// Changes only the local copy of the project and sends nothing; an empty or equal name is ignored.
void ProjectWorkspace::renamed(const QString& name)
{
    if (name.isEmpty() || name == m_project.name()) return;
    m_project = m_project.copy_with(Json { { "name", to_std(name) } });
    notify();
}

} // namespace zrv::project
