/*
 * Runs real bash shells on pseudo-terminals for the fake cloud service and streams their output as
 * server-sent events. Each user's project gets a temporary folder shared by its terminals; store
 * changes are written down to it when a terminal opens or a sync starts, and the sync then carries
 * the folder's own changes back. Shell output is appended to the terminal's log and sent to its
 * listeners, and an event's id is the log offset where it ends, so a client can resume from there.
 * When the shell goes away, its exit code is kept and the streams end.
 */
#include "tests/support/cloud_fake/term_service.h"

#include "tests/support/cloud_fake/project_store.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrv::cloud_test {

namespace {

// Folders a sync never reports: installed dependencies and version control.
bool skipped_folder(const QString& path)
{
    // Compares whole path parts at any depth: "src/node_modules/a.js" is skipped, "my.git/a" is
    // not.
    for (const QString& part : path.split(u'/')) {
        if (part == QLatin1String("node_modules") || part == QLatin1String("miniprogram_npm")
            || part == QLatin1String(".git"))
            return true;
    }
    return false;
}

// Text the store keeps as text: valid UTF-8 without NUL.
bool is_text(const QByteArray& bytes)
{
    if (bytes.contains('\0')) return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

// The offset is the log's size after these bytes: 5 bytes added to a log of 10 carry id 15, and a
// client that reconnects with from=15 continues right behind them. Base64 keeps newlines and
// control bytes from breaking the event's lines.
QByteArray out_event(const QByteArray& bytes, qint64 end_offset)
{
    return "event: out\nid: " + QByteArray::number(end_offset) + "\ndata: {\"d\":\""
        + bytes.toBase64() + "\"}\n\n";
}

QByteArray exit_event(int code)
{
    return "event: exit\ndata: {\"code\":" + QByteArray::number(code) + "}\n\n";
}

std::string string_of(const Json& json, const char* key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A number with a fraction is not an integer here and gives the fallback as well.
int int_of(const Json& json, const char* key, int fallback)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

} // namespace

// The working folder of one user's project, removed from disk when the place is destroyed.
// Terminals opened for the same project work in the same folder.
struct FakeTermService::Place {
    QString user;
    QString project_id;
    QTemporaryDir dir;
    // Terminals opened here so far. It never goes down, so a number is not given twice within a
    // project.
    int count { 0 };
    // Each file as the store and the folder last agreed on it: a side whose bytes differ
    // from this changed it since.
    std::map<QString, QByteArray> agreed;
};

// One shell and its terminal. The record outlives the shell, so that the log and the exit code can
// still be asked for; child and master are -1 from then on.
struct FakeTermService::Term {
    struct Listener {
        std::shared_ptr<FakeLiveStream> stream;
        // Output bytes this stream may carry before it is cut; negative means no cut.
        qint64 cut_after { -1 };
        // Counts raw output bytes, not the longer base64 text.
        qint64 sent { 0 };
    };

    QString id;
    QString user;
    QString project_id;
    int n { 0 };
    pid_t child { -1 };
    int master { -1 };
    std::unique_ptr<QSocketNotifier> notifier;
    // Keys the terminal did not take yet (its input queue was full), and the notifier that
    // waits for room.
    QByteArray keys;
    std::unique_ptr<QSocketNotifier> room;
    // All output since the start. It must not be trimmed from the front, because event ids and the
    // client's from value are offsets into it.
    QByteArray log;
    // Set once, by finish(); a value means that child and master are no longer usable.
    std::optional<int> exit_code;
    bool gone { false };
    QDateTime used;
    std::vector<Listener> listeners;
};

FakeTermService::FakeTermService(FakeProjectStore& projects)
    : m_projects(projects)
{
}

FakeTermService::~FakeTermService()
{
    for (auto& [id, term] : m_terms) {
        // The notifiers watch the master descriptor, so they go before it is closed.
        term->notifier.reset();
        term->room.reset();
        // forkpty made the shell the leader of its own process group, so the negative id reaches
        // that group. SIGKILL cannot be caught, which keeps the wait that reaps the shell short.
        if (term->child > 0) {
            ::kill(-term->child, SIGKILL);
            ::kill(term->child, SIGKILL);
            ::waitpid(term->child, nullptr, 0);
        }
        if (term->master >= 0) ::close(term->master);
    }
}

std::optional<FakeResponse> FakeTermService::handle(const FakeRequest& request, const Json& user)
{
    const QString uid = QString::fromStdString(string_of(user, "id"));
    const QStringList parts = request.path.mid(QStringLiteral("/api/term/").size()).split(u'/');
    // Answered before the refusal below, so a test that refuses requests still gets a normal
    // status.
    if (parts.size() == 1 && parts[0] == QLatin1String("status") && request.method == "GET") {
        if (!m_disabled.isEmpty())
            return FakeResponse::json(
                { { "enabled", false }, { "reason", m_disabled.toStdString() } });
        return FakeResponse::json({ { "enabled", true } });
    }
    if (m_refusal != 0) {
        return FakeResponse::json(
            { { "error", m_refusal_message.isEmpty() ? "不行" : m_refusal_message.toStdString() } },
            m_refusal);
    }
    if (parts.isEmpty() || parts[0].isEmpty()) return std::nullopt;
    const QString& pid = parts[0];
    if (!m_projects.find(uid, pid)) return FakeResponse::json({ { "error", "没有这个项目" } }, 404);

    if (parts.size() == 1) {
        if (request.method == "POST") return open_term(uid, pid, request.json());
        if (request.method == "GET") return list_terms(uid, pid);
        return std::nullopt;
    }
    // Must come before the terminal lookup, which would take "sync" for a terminal id and answer
    // 404.
    if (parts.size() == 2 && parts[1] == QLatin1String("sync") && request.method == "POST")
        return sync(uid, pid);

    Term* term = find(uid, pid, parts[1]);
    if (!term) return FakeResponse::json({ { "error", "没有这个终端" } }, 404);
    if (parts.size() == 2 && request.method == "DELETE") {
        // Only asks the shell to hang up and does not wait for it. The terminal stays listed, and
        // on_readable() records the exit once the master reports the end.
        if (term->child > 0 && !term->exit_code) {
            ::kill(-term->child, SIGHUP);
            ::kill(term->child, SIGHUP);
        }
        return FakeResponse::json({ { "ok", true } });
    }
    if (parts.size() != 3) return std::nullopt;
    const QString& what = parts[2];
    // A missing or unreadable from parses as 0, which replays the whole log.
    if (what == QLatin1String("stream") && request.method == "GET")
        return stream(*term, request.query.queryItemValue(QStringLiteral("from")).toLongLong());
    if (what == QLatin1String("input") && request.method == "POST") {
        const QByteArray keys = QByteArray::fromStdString(string_of(request.json(), "d"));
        // Keys for a shell that has exited are dropped, yet the answer is still ok. New keys go
        // behind those still waiting, which keeps the typing order.
        if (term->master >= 0 && !term->exit_code) {
            term->keys += keys;
            write_keys(*term);
        }
        term->used = QDateTime::currentDateTimeUtc();
        FakeResponse answer = FakeResponse::json({ { "ok", true } });
        answer.head_delay_ms = m_input_delay_ms;
        return answer;
    }
    if (what == QLatin1String("resize") && request.method == "POST") {
        const Json body = request.json();
        winsize size {};
        // Clamped before the cast, as a large value would wrap in an unsigned short: 70000 columns
        // become 1000, and 0 becomes 1.
        size.ws_col = static_cast<unsigned short>(std::clamp(int_of(body, "cols", 80), 1, 1000));
        size.ws_row = static_cast<unsigned short>(std::clamp(int_of(body, "rows", 24), 1, 1000));
        // The kernel tells the shell's foreground job with SIGWINCH.
        if (term->master >= 0) (void)::ioctl(term->master, TIOCSWINSZ, &size);
        return FakeResponse::json({ { "ok", true } });
    }
    return std::nullopt;
}

FakeTermService::Place* FakeTermService::ensure_place(
    const QString& user, const QString& project_id)
{
    // Creates an empty slot on first use. The user is part of the key, so two users with the same
    // project id get separate folders.
    std::unique_ptr<Place>& place = m_places[user + u'/' + project_id];
    if (!place) {
        place = std::make_unique<Place>();
        place->user = user;
        place->project_id = project_id;
    }
    // The temporary folder could not be made. The place stays in the map, so later calls fail the
    // same way.
    if (!place->dir.isValid()) return nullptr;
    write_down(*place);
    return place.get();
}

// What the store changed since the last agreement reaches the folder, unless the folder
// changed that file too (then the folder's copy is the one a sync reports).
void FakeTermService::write_down(Place& place)
{
    const FakeProjectStore::Project* project = m_projects.find(place.user, place.project_id);
    if (!project) return;
    const QString root = place.dir.path();
    // A file that is missing or cannot be opened gives none, which differs from an empty file.
    const auto on_disk = [&](const QString& path) -> std::optional<QByteArray> {
        QFile file(root + u'/' + path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    };
    for (const auto& [path, file] : project->files) {
        const auto agreed = place.agreed.find(path);
        // The store has not changed this file since the agreement, so whatever the folder did to
        // it is left for the sync.
        if (agreed != place.agreed.end() && agreed->second == file.bytes) continue;
        const std::optional<QByteArray> there = on_disk(path);
        if (there == std::optional<QByteArray>(file.bytes)) {
            place.agreed[path] = file.bytes;
            continue;
        }
        // With no agreement yet, any file already there counts as the folder's. Otherwise, for
        // agreed "a" and store "b": a folder copy "a" is overwritten with "b", a copy "c" is kept,
        // and a missing file counts as deleted by the folder and is not brought back.
        const bool folder_changed = agreed == place.agreed.end()
            ? there.has_value()
            : there != std::optional<QByteArray>(agreed->second);
        if (folder_changed) continue;
        const QString full = root + u'/' + path;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile out(full);
        if (out.open(QIODevice::WriteOnly) && out.write(file.bytes) == file.bytes.size())
            place.agreed[path] = file.bytes;
    }
    // Deleted in the store: gone from the folder too when the folder left the file alone.
    for (auto it = place.agreed.begin(); it != place.agreed.end();) {
        // A file the folder edited after the agreement stays, with its old entry; the next sync
        // finds the bytes differ and puts a text file back into the store.
        if (project->files.count(it->first) == 0
            && on_disk(it->first) == std::optional<QByteArray>(it->second)) {
            QFile::remove(root + u'/' + it->first);
            it = place.agreed.erase(it);
        } else {
            ++it;
        }
    }
}

FakeResponse FakeTermService::open_term(
    const QString& user, const QString& project_id, const Json& body)
{
    Place* place = ensure_place(user, project_id);
    if (!place) return FakeResponse::json({ { "error", "执行机没有空间" } }, 503);
    winsize size {};
    size.ws_col = static_cast<unsigned short>(std::clamp(int_of(body, "cols", 80), 1, 1000));
    size.ws_row = static_cast<unsigned short>(std::clamp(int_of(body, "rows", 24), 1, 1000));

    // Everything the child needs is made before the fork.
    const QByteArray folder = QFile::encodeName(place->dir.path());
    const QByteArray home = "HOME=" + folder;
    // Skips the startup files, so the machine's own bash settings do not change the prompt or the
    // output.
    const char* argv[] = { "bash", "--noprofile", "--norc", "-i", nullptr };
    // Replaces the whole environment, so nothing of the test process's variables reaches the
    // shell. The first entry points into home, which has to live until execve.
    const char* envp[] = { home.constData(), "TERM=xterm-256color", "LANG=C.UTF-8",
        "PATH=/usr/local/bin:/usr/bin:/bin", "PS1=$ ", nullptr };
    int master = -1;
    // The child starts a new session with the terminal as its controlling one. Its process id is
    // therefore also its group id, which the signals to -child and the busy check rely on.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return FakeResponse::json({ { "error", "开不了 shell" } }, 503);
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        // _exit leaves without running the exit handlers and buffer flushes the child inherited
        // from the test process.
        if (::chdir(folder.constData()) != 0) ::_exit(126);
        ::execve("/bin/bash", const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        ::_exit(127);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    auto term = std::make_unique<Term>();
    // Ids count over all projects, while n below counts within one project from 1.
    term->id = QStringLiteral("t%1").arg(m_next_id++);
    term->user = user;
    term->project_id = project_id;
    term->n = ++place->count;
    term->child = child;
    term->master = master;
    term->used = QDateTime::currentDateTimeUtc();
    // The pointer stays valid when the owner moves into the map, because only the unique_ptr moves
    // and not the terminal. The connection ends with the notifier, which the terminal owns.
    Term* raw = term.get();
    term->notifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
    QObject::connect(term->notifier.get(), &QSocketNotifier::activated, term->notifier.get(),
        [this, raw] { on_readable(*raw); });
    // Copied out before the move below empties the pointer.
    const QString id = term->id;
    const int n = term->n;
    m_terms[id] = std::move(term);
    return FakeResponse::json({ { "id", id.toStdString() }, { "n", n } });
}

// Exited terminals stay in the list, gone ones do not. At an idle prompt the shell's own group
// holds the foreground, so busy is false. The order is that of the id strings, so "t10" comes
// before "t2".
FakeResponse FakeTermService::list_terms(const QString& user, const QString& project_id)
{
    Json terms = Json::array();
    for (const auto& [id, term] : m_terms) {
        if (term->user != user || term->project_id != project_id || term->gone) continue;
        // Busy while a job of the shell's holds the terminal's foreground.
        const bool busy
            = !term->exit_code && term->master >= 0 && ::tcgetpgrp(term->master) != term->child;
        terms.push_back({ { "id", id.toStdString() }, { "n", term->n },
            { "exited", term->exit_code.has_value() }, { "busy", busy },
            { "usedAt", term->used.toString(Qt::ISODateWithMs).toStdString() } });
    }
    return FakeResponse::json({ { "terms", terms } });
}

FakeResponse FakeTermService::stream(Term& term, qint64 from)
{
    FakeResponse answer;
    answer.headers.emplace_back("Content-Type", "text/event-stream");
    // Taken and reset in one step, so a requested cut hits just the next stream and the client's
    // reconnect runs normally.
    const qint64 cut_after = std::exchange(m_cut_after, -1);
    const QString id = term.id;
    // Holds the id and not the terminal, and looks it up again when the stream starts.
    answer.live = [this, id, from, cut_after](std::shared_ptr<FakeLiveStream> stream) {
        auto it = m_terms.find(id);
        if (it == m_terms.end()) {
            stream->end();
            return;
        }
        Term& t = *it->second;
        if (t.gone) {
            stream->write("event: gone\ndata: {}\n\n");
            stream->end();
            return;
        }
        t.listeners.push_back({ stream, cut_after, 0 });
        // What the client has not seen yet, as one event ending at the current offset.
        const qint64 start = std::clamp<qint64>(from, 0, t.log.size());
        if (start < t.log.size()) {
            const QByteArray backlog = t.log.mid(start);
            Term::Listener& listener = t.listeners.back();
            // The event breaks off after its id line, without data or the closing blank line, so
            // the client cannot take the backlog as received.
            if (listener.cut_after >= 0 && backlog.size() > listener.cut_after) {
                stream->write("event: out\nid: " + QByteArray::number(t.log.size()) + "\n");
                stream->cut();
            } else {
                listener.sent += backlog.size();
                stream->write(out_event(backlog, t.log.size()));
            }
        }
        // For a shell that has already exited, the backlog goes out first and the exit event ends
        // the stream. A stream cut above gets neither.
        if (t.exit_code && stream->open()) {
            stream->write(exit_event(*t.exit_code));
            stream->end();
        }
    };
    return answer;
}

void FakeTermService::on_readable(Term& term)
{
    char buffer[16 * 1024];
    // Reads until the terminal has nothing more, one event for each chunk of at most 16 KiB. The
    // descriptor is non-blocking, so the loop ends with EAGAIN and does not hang the test thread.
    while (true) {
        const ssize_t n = ::read(term.master, buffer, sizeof buffer);
        if (n > 0) {
            publish(term, QByteArray(buffer, static_cast<qsizetype>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // EIO (the shell and everything holding the terminal are gone) or end of file.
        finish(term);
        // Has to leave the loop, since finish() closed the master.
        return;
    }
}

// Runs for new input and again whenever the terminal has room. A write may take only part: if 4000
// of 6000 bytes go in, the other 2000 stay queued in order.
void FakeTermService::write_keys(Term& term)
{
    while (!term.keys.isEmpty()) {
        const ssize_t n = ::write(term.master, term.keys.constData(), term.keys.size());
        if (n > 0) {
            term.keys.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        term.keys.clear(); // the terminal is going away
        break;
    }
    // A terminal with room reports itself writable again and again, so the notifier is on only
    // while keys wait; otherwise it would keep the event loop spinning.
    if (term.keys.isEmpty()) {
        if (term.room) term.room->setEnabled(false);
        return;
    }
    if (!term.room) {
        term.room = std::make_unique<QSocketNotifier>(term.master, QSocketNotifier::Write);
        Term* raw = &term;
        QObject::connect(term.room.get(), &QSocketNotifier::activated, term.room.get(),
            [this, raw] { write_keys(*raw); });
    }
    term.room->setEnabled(true);
}

void FakeTermService::publish(Term& term, const QByteArray& bytes)
{
    // The log grows first, because the event's id is the size including these bytes.
    term.log += bytes;
    const QByteArray event = out_event(bytes, term.log.size());
    for (Term::Listener& listener : term.listeners) {
        if (!listener.stream->open()) continue;
        // A chunk is never split: with a limit of 10 and 8 bytes sent, a chunk of 5 would reach
        // 13, so none of it goes out. The log has it, so a reconnect from the last complete id
        // gets it.
        if (listener.cut_after >= 0 && listener.sent + bytes.size() > listener.cut_after) {
            // Cut between the event's id and its data: the client must not count it as seen.
            listener.stream->write("event: out\nid: " + QByteArray::number(term.log.size()) + "\n");
            listener.stream->cut();
            continue;
        }
        listener.sent += bytes.size();
        listener.stream->write(event);
    }
    // Removed after the loop, as erasing during it would invalidate the iteration.
    std::erase_if(term.listeners, [](const Term::Listener& l) { return !l.stream->open(); });
}

void FakeTermService::finish(Term& term)
{
    // Both the end of output and make_gone() lead here; the second call must not close or wait
    // again.
    if (term.exit_code) return;
    // Stops watching before the descriptor is closed, because its number may be reused by the next
    // file opened.
    term.notifier.reset();
    term.room.reset();
    term.keys.clear();
    int status = 0;
    // Stays -1 when no status could be collected. An exit with 3 gives 3, and a death by SIGKILL
    // (9) gives 137.
    int code = -1;
    if (term.child > 0 && ::waitpid(term.child, &status, 0) == term.child)
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The id is free once the shell is reaped, so keeping it could send a later signal to an
    // unrelated process.
    term.child = -1;
    ::close(term.master);
    term.master = -1;
    term.exit_code = code;
    for (Term::Listener& listener : term.listeners) {
        if (!listener.stream->open()) continue;
        listener.stream->write(
            term.gone ? QByteArray("event: gone\ndata: {}\n\n") : exit_event(code));
        listener.stream->end();
    }
    term.listeners.clear();
}

void FakeTermService::make_gone(const QString& term_id)
{
    auto it = m_terms.find(term_id);
    if (it == m_terms.end()) return;
    Term& term = *it->second;
    // Set before finish(), which reads it to send open streams the gone event in place of the exit
    // event. If the shell had exited already, finish() does nothing, but later streams still
    // answer gone.
    term.gone = true;
    if (term.child > 0) {
        ::kill(-term.child, SIGKILL);
        ::kill(term.child, SIGKILL);
    }
    finish(term);
}

// Goes through the log like real output, so offsets and replays include it; the shell knows
// nothing of it.
void FakeTermService::inject_output(const QString& term_id, const QByteArray& bytes)
{
    auto it = m_terms.find(term_id);
    if (it != m_terms.end()) publish(*it->second, bytes);
}

FakeResponse FakeTermService::sync(const QString& user, const QString& project_id)
{
    // Writes the store's changes down first, so that a difference found below comes from the
    // folder. Where both sides changed a text file, the folder's copy wins.
    Place* place = ensure_place(user, project_id);
    FakeProjectStore::Project* project = m_projects.find(user, project_id);
    if (!place || !project) return FakeResponse::json({ { "error", "没有这个项目" } }, 404);
    const QString root = place->dir.path();
    Json pulled = Json::array();
    Json deleted = Json::array();
    Json files = Json::object();
    std::map<QString, bool> seen;
    // Hidden files are included, such as a .gitignore; symbolic links are left out.
    QDirIterator it(
        root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(root.size() + 1);
        if (skipped_folder(path)) continue;
        // Marked before the file is read, so one that cannot be opened or is not text is passed
        // over and not reported as deleted.
        seen[path] = true;
        QFile file(root + u'/' + path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        if (!is_text(bytes)) continue;
        auto agreed = place->agreed.find(path);
        if (agreed != place->agreed.end() && agreed->second == bytes) continue;
        // Changes the files alone and records no version, so the result shows up as uncommitted
        // work in the project's history.
        project->files[path] = FakeProjectStore::File { false, bytes };
        place->agreed[path] = bytes;
        pulled.push_back(path.toStdString());
        files[path.toStdString()] = bytes.toStdString();
    }
    // Deleted in the folder.
    for (auto a = place->agreed.begin(); a != place->agreed.end();) {
        // Files in skipped folders were never marked as seen, so without the second test those
        // written down from the store would be deleted there.
        if (!seen.count(a->first) && !skipped_folder(a->first)) {
            deleted.push_back(a->first.toStdString());
            project->files.erase(a->first);
            a = place->agreed.erase(a);
        } else {
            ++a;
        }
    }
    return FakeResponse::json({ { "pulled", pulled }, { "deleted", deleted }, { "files", files } });
}

FakeTermService::Term* FakeTermService::find(
    const QString& user, const QString& project_id, const QString& term_id)
{
    auto it = m_terms.find(term_id);
    // Another user's or project's terminal looks the same as an unknown one, so the caller answers
    // 404 for both.
    if (it == m_terms.end() || it->second->user != user || it->second->project_id != project_id)
        return nullptr;
    return it->second.get();
}

// Matches by project id alone and takes the first place in key order; empty until a terminal or
// sync has created one.
QString FakeTermService::folder(const QString& project_id) const
{
    for (const auto& [key, place] : m_places)
        if (place->project_id == project_id) return place->dir.path();
    return {};
}

QByteArray FakeTermService::output(const QString& term_id) const
{
    auto it = m_terms.find(term_id);
    return it == m_terms.end() ? QByteArray() : it->second->log;
}

// False for an unknown id too, so it does not prove that the terminal exists.
bool FakeTermService::exited(const QString& term_id) const
{
    auto it = m_terms.find(term_id);
    return it != m_terms.end() && it->second->exit_code.has_value();
}

} // namespace zrv::cloud_test
