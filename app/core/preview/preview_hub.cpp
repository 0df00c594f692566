/*
 * Decides when the preview of one open project is rebuilt, and keeps the state shown around it. A
 * save arms a settle timer, and when it fires reload() checks the project's files, then either
 * reports the failure or clears the old state and raises m_generation. The new program is then fed
 * through prepare_dir(), set_controller() or set_game_view(), and mark_ready(). Callbacks that
 * finish later hold a QPointer to the hub, and several also compare the generation they started
 * in, so answers for a replaced preview are dropped. The revision counters go up before their
 * signals, so a listener always reads the new number.
 */
#include "app/core/preview/preview_hub.h"

#include "app/core/preview/preview_dir.h"

#include "app/core/app/prefs.h"
#include "app/core/editor/wxml_check.h"
#include "app/core/metrics/metrics.h"
#include "app/core/net/api.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/project_thumbs.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"

#include <nlohmann/json.hpp>

#include <map>

namespace zrv::preview {

namespace {

// Each constructor overwrites this and dispose() clears it only when it still names that hub, so
// disposing an older hub leaves a newer one live. Disposing the newest leaves none; an older hub
// is not put back.
PreviewHub* s_live = nullptr;

// JSON files every reload checks; page JSON files are checked beside their WXML.
bool is_project_json(const QString& path)
{
    static const QStringList names { QStringLiteral("app.json"), QStringLiteral("game.json"),
        QStringLiteral("project.config.json"), QStringLiteral("project.private.config.json"),
        QStringLiteral("sitemap.json"), QStringLiteral("ext.json"), QStringLiteral("plugin.json") };
    // Compares the whole project path, so "app.json" at the root matches and "pages/app.json" does
    // not.
    return names.contains(path);
}

// The route without its query and leading "/".
QString page_of(const QString& route)
{
    // "/pages/a/a?id=1" becomes "/pages/a/a" here and "pages/a/a" after the loop, the form that
    // project paths have.
    QString page = route.section(u'?', 0, 0);
    while (page.startsWith(u'/'))
        page.remove(0, 1);
    return page;
}

} // namespace

QString kind_name(PreviewKind kind)
{
    switch (kind) {
    case PreviewKind::Native:
        return QStringLiteral("PreviewKind.native");
    case PreviewKind::Web:
        return QStringLiteral("PreviewKind.web");
    case PreviewKind::Game:
        return QStringLiteral("PreviewKind.game");
    }
    return {};
}

// m_net reads the poll interval from m_options, not from the moved-from parameter, which works
// because m_options is declared before m_net. The kind is fixed here from the workspace and is
// Game or Native.
PreviewHub::PreviewHub(project::ProjectWorkspace& workspace, Options options, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_options(std::move(options))
    , m_kind(workspace.is_game() ? PreviewKind::Game : PreviewKind::Native)
    , m_net(this, m_options.net_poll_ms)
{
    if (m_options.root.isEmpty()) m_options.root = preview_root();
    s_live = this;
    m_workspace.set_preview_writer(preview_dir_writer());
    m_settle.setSingleShot(true);
    m_settle.setInterval(m_options.settle_ms);
    // A hidden preview is not rebuilt; the flag makes set_visible(true) do it.
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (m_visible)
            reload();
        else
            m_reload_pending = true;
    });
    connect(&m_workspace, &project::ProjectWorkspace::saved, this, &PreviewHub::on_saved);
}

PreviewHub::~PreviewHub()
{
    dispose();
}

PreviewHub* PreviewHub::live()
{
    return s_live;
}

QString PreviewHub::project_id() const
{
    return m_workspace.project().id();
}

QString PreviewHub::preview_dir() const
{
    return preview_folder(m_options.root, project_id(), m_options.project_folder);
}

// The web preview's share link.

void PreviewHub::share_url(bool renew, std::function<void(std::optional<QString>)> done)
{
    const QString id = project_id();
    std::optional<QString> token;
    if (!renew) token = app::Prefs::instance().share_token(id);
    // An empty stored token counts as none, so a new share is made.
    if (token && token->isEmpty()) token.reset();
    cloud::Api* api = m_workspace.api();
    QPointer<PreviewHub> self(this);

    // The single exit of every path: it records the link or the error, then answers. If the hub is
    // gone it still answers, with none; a disposed hub answers too but emits nothing.
    auto finish = [self, done, api](std::optional<QString> token, QString error) {
        if (!self) return done(std::nullopt);
        if (token) {
            self->m_share_link = api->base_url(QStringLiteral("/s/") + *token);
            self->m_share_error.reset();
        } else {
            self->m_share_link.reset();
            self->m_share_error = error;
        }
        if (!self->m_disposed) emit self->share_changed();
        done(self->m_share_link);
    };
    if (!api) return finish(std::nullopt, app::t("没有连上服务"));
    const QString encoded_id = QString::fromLatin1(QUrl::toPercentEncoding(id));

    // Passes an existing token straight on and asks the service for a new share only when there is
    // none.
    auto make = [self, api, id, encoded_id, finish](std::optional<QString> token) {
        if (!self) return finish(std::nullopt, {});
        if (token) return finish(token, {});
        api->post(QStringLiteral("/api/projects/") + encoded_id + QStringLiteral("/shares"),
            cloud::Json { { "password", "" }, { "days", 30 } }, self,
            [self, id, finish](cloud::ApiResult<cloud::Json> r) {
                if (!r) return finish(std::nullopt, r.error().message);
                const cloud::Json& answer = r.value();
                auto it = answer.is_object() ? answer.find("token") : answer.end();
                // The order matters: the iterator is compared with end() before it is
                // dereferenced. An answer that is not an object takes end() as well, so it fails
                // in the same way as a missing token.
                if (it == answer.end() || !it->is_string() || it->get<std::string>().empty())
                    return finish(std::nullopt, QStringLiteral("no token"));
                const QString made = QString::fromStdString(it->get<std::string>());
                app::Prefs::instance().set_share_token(id, made);
                // A share just made needs no check, so the next call in this hub skips the lookup
                // below.
                if (self) self->m_share_verified = true;
                finish(made, {});
            });
    };
    if (!token || m_share_verified) return make(token);
    api->get(QStringLiteral("/api/share/") + QString::fromLatin1(QUrl::toPercentEncoding(*token)),
        this, [self, id, token, make](cloud::ApiResult<cloud::Json> r) mutable {
            // A share the service no longer has, or that has run out, is replaced; any other
            // failure keeps it for the next attempt.
            if (!r && (r.error().status == 404 || r.error().status == 410)) {
                app::Prefs::instance().remove_share_token(id);
                token.reset();
            }
            if (self) self->m_share_verified = true;
            make(token);
        });
}

// Reloading.

void PreviewHub::reload()
{
    if (m_disposed || m_released) return;
    // A rebuild asked for directly also covers the saves the timer was waiting on, so no second
    // one follows it.
    m_settle.stop();
    m_reload_pending = false;

    // Check the project's markup and configuration first: a broken file keeps the running
    // preview and shows why.
    std::map<QString, QString> texts;
    const auto& files = m_workspace.files();
    for (const auto& [path, file] : files) {
        if (file.is_binary() || !file.text) continue;
        bool take = path.endsWith(QLatin1String(".wxml"));
        if (!take && path.endsWith(QLatin1String(".json"))) {
            // Dropping the 5 characters of ".json" turns "pages/a/a.json" into "pages/a/a", and
            // the file is checked when "pages/a/a.wxml" exists. Other JSON files, such as plain
            // data, are skipped.
            const QString stem = path.left(path.size() - 5);
            take = is_project_json(path) || files.count(stem + QStringLiteral(".wxml")) > 0;
        }
        if (take) texts.emplace(path, *file.text);
    }
    if (const auto failure = editor::check_project(texts)) {
        const QString message = app::t(
            "编译失败：{file} {err}", { { "file", failure->path }, { "err", failure->message } });
        // Saving again with the same failure does not add the same line to the console; the error
        // text is still set each time.
        if (message != m_last_compile_error) {
            m_last_compile_error = message;
            log(ConsoleLine { QStringLiteral("error"), message, std::nullopt });
        }
        m_error_text = message;
        ++m_console_rev;
        Q_EMIT console_changed();
        return;
    }

    // Start a clean generation; the screen builds a new preview for it.
    m_last_compile_error.reset();
    m_console.clear();
    m_error_count = 0;
    m_last_error.reset();
    m_net.reset();
    m_error_text.reset();
    m_ready_at.reset();
    // The flag drops before the signal, so listeners already see ready() as false, and
    // mark_ready() can run again for the next generation.
    if (m_ready) {
        m_ready = false;
        Q_EMIT ready_changed(false);
    }
    // Must go up before changed() is emitted, since listeners build the new preview for this
    // number. It also makes the delayed network hook and thumbnail capture of the old preview give
    // up.
    ++m_generation;
    ++m_console_rev;
    Q_EMIT console_changed();
    Q_EMIT changed();
}

// Forgets only the page last visited. A custom start page still comes first in start_route().
void PreviewHub::home()
{
    m_last_route.reset();
    reload();
}

void PreviewHub::back()
{
    if (m_program) m_program->back([](bool) {});
}

bool PreviewHub::can_go_back() const
{
    // With one page on the stack there is nothing beneath it to return to.
    return m_program && m_program->page_depth() >= 2;
}

QString PreviewHub::compile_route() const
{
    return app::Prefs::instance().compile_route(project_id());
}

void PreviewHub::set_compile_route(const QString& route)
{
    app::Prefs::instance().set_compile_route(project_id(), route);
    // Without this, clearing the custom route would resume the last page instead of starting
    // afresh.
    m_last_route.reset();
    reload();
}

// Returns the page without its query, or none when its WXML file is not in the project, for
// instance after the page was deleted.
std::optional<QString> PreviewHub::page_route_if_present(const QString& route) const
{
    const QString page = page_of(route);
    if (page.isEmpty() || !m_workspace.has_file(page + QStringLiteral(".wxml")))
        return std::nullopt;
    return page;
}

// The custom route is returned whole, query included, while a resumed one comes back as the bare
// page. A custom route whose page no longer exists falls through to the last page, and games
// ignore the custom route.
std::optional<QString> PreviewHub::start_route() const
{
    const QString compiled = compile_route();
    if (!compiled.isEmpty() && m_kind != PreviewKind::Game && page_route_if_present(compiled))
        return compiled;
    return resume_route();
}

std::optional<QString> PreviewHub::resume_route() const
{
    if (!m_last_route) return std::nullopt;
    return page_route_if_present(*m_last_route);
}

void PreviewHub::on_saved()
{
    // Counted even when settle() does nothing, because prepare_dir() compares this number to
    // notice saves made during its write.
    ++m_saves;
    settle();
}

void PreviewHub::settle()
{
    // Stopping first makes every save restart the wait: with 1000 ms, saves at 0 and 600 ms give
    // one reload at 1600 ms.
    m_settle.stop();
    // A preview still being prepared picks the saved files up by itself.
    if (!m_ready && m_prepared != m_generation && m_kind != PreviewKind::Web) return;
    if (app::Prefs::instance().live_reload())
        m_settle.start();
    else
        m_reload_pending = true;
}

void PreviewHub::set_visible(bool visible)
{
    if (visible == m_visible) return;
    m_visible = visible;
    Q_EMIT visible_changed(visible);
    // This is where a reload held back while hidden, or with live reload off, is caught up.
    if (visible && m_reload_pending) reload();
}

// Console.

void PreviewHub::log(ConsoleLine line, bool of_preview)
{
    if (m_disposed) return;
    // Read before the line is moved into the list, after which its level can no longer be relied
    // on.
    const bool error = line.level == QLatin1String("error");
    m_console.append(std::move(line));
    // Drops the oldest lines: the 1001st line pushes out the first.
    if (m_console.size() > kMaxConsoleLines)
        m_console.remove(0, m_console.size() - kMaxConsoleLines);
    // Lines logged with of_preview false appear in the console but do not touch the error count or
    // the last error.
    if (error && of_preview) {
        m_last_error = m_console.back();
        ++m_error_count;
    }
    ++m_console_rev;
    Q_EMIT console_changed();
}

void PreviewHub::clear()
{
    m_console.clear();
    m_last_error.reset();
    m_error_count = 0;
    ++m_console_rev;
    Q_EMIT console_changed();
}

// Hides the last error only; the count and the console lines stay.
void PreviewHub::dismiss_error()
{
    m_last_error.reset();
    ++m_console_rev;
    Q_EMIT console_changed();
}

void PreviewHub::set_error_text(std::optional<QString> text)
{
    if (m_disposed) return;
    m_error_text = std::move(text);
    ++m_console_rev;
    Q_EMIT console_changed();
}

// The running program.

void PreviewHub::mark_ready()
{
    // Takes effect once per generation, since only reload() clears m_ready.
    if (m_disposed || m_ready) return;
    m_ready_at = QDateTime::currentDateTime();
    m_ready = true;
    Q_EMIT ready_changed(true);

    // Hook the network a little after the first page, when the program's globals exist.
    const int generation = m_generation;
    QPointer<PreviewHub> self(this);
    QTimer::singleShot(m_options.net_attach_ms, this, [self, generation] {
        if (!self || self->m_disposed || self->m_generation != generation) return;
        PreviewDriver* driver = self->driver();
        if (!driver) return;
        // The network log gets this test to tell whether its driver is still current. The old
        // driver may be gone by then, so its address is only compared, never used.
        self->m_net.attach(*driver, [self, generation, driver] {
            return self && !self->m_disposed && self->m_generation == generation
                && self->driver() == driver;
        });
    });

    if (m_opened_at) {
        const qint64 ms = m_opened_at->msecsTo(*m_ready_at);
        // Cleared so that later reloads are not reported as the time to open the project.
        m_opened_at.reset();
        if (auto* metrics = metrics::Metrics::instance()) {
            metrics->track(QStringLiteral("preview_ready"),
                cloud::Json {
                    { "ms", ms }, { "game", m_workspace.is_game() }, { "first", m_first_open } });
        }
    }

    if (auto* thumbs = project::ProjectThumbs::instance()) {
        // Everything is tested again when the capture is due, because the preview may have been
        // hidden, reloaded or released since. The inner function tests the driver once more before
        // using it.
        thumbs->schedule(
            project_id(), [self, generation]() -> std::optional<project::ProjectThumbs::Capture> {
                if (!self || self->m_disposed || self->m_released
                    || self->m_generation != generation || !self->m_visible || !self->m_ready)
                    return std::nullopt;
                PreviewDriver* driver = self->driver();
                if (!driver) return std::nullopt;
                return [self, driver](const QString& path, std::function<void(bool)> done) {
                    if (!self || self->driver() != driver) return done(false);
                    driver->capture(path, std::move(done));
                };
            });
    }
}

void PreviewHub::set_controller(PreviewProgram* program)
{
    if (m_disposed || program == m_program) return;
    // Cuts the old program off first, so its late page changes cannot overwrite the route of the
    // new one. Passing null just detaches.
    if (m_program) disconnect(m_program, nullptr, this, nullptr);
    m_program = program;
    if (program) connect(program, &PreviewProgram::page_changed, this, &PreviewHub::on_page);
    ++m_page_rev;
    Q_EMIT page_changed();
}

void PreviewHub::on_page()
{
    if (!m_program) return;
    // An absent or empty route keeps the previous one, so a program that has not yet shown a page
    // does not lose the place to resume.
    if (const auto route = m_program->route(); route && !route->isEmpty()) m_last_route = *route;
    if (m_disposed) return;
    ++m_page_rev;
    Q_EMIT page_changed();
}

void PreviewHub::set_game_view(PreviewDriver* game)
{
    // A plain pointer, unlike the QPointer for the program, so the view must set it back to null
    // before its driver is destroyed.
    m_game = game;
}

PreviewDriver* PreviewHub::driver() const
{
    // A mini program takes precedence when both are set.
    if (m_program) return &m_program->driver();
    return m_game;
}

void PreviewHub::drive()
{
    // A flag and not a count: after two drive() calls a single undrive() ends it.
    if (m_disposed || m_driven) return;
    m_driven = true;
    Q_EMIT driven_changed(true);
}

void PreviewHub::undrive()
{
    if (m_disposed || !m_driven) return;
    m_driven = false;
    Q_EMIT driven_changed(false);
}

// Preview folder.

void PreviewHub::prepare_dir(std::function<void(Result<QString>)> done)
{
    // Both numbers are taken before the write starts. If a reload comes in meanwhile, m_prepared
    // receives the older generation and the new one still counts as unprepared.
    const int generation = m_generation;
    const int saves = m_saves;
    const QString folder = preview_dir();
    QPointer<PreviewHub> self(this);
    m_workspace.write_to_dir(
        folder, [self, generation, saves, folder, done = std::move(done)](Result<int> written) {
            if (!self) return;
            if (written.is_error()) return done(written.release_error());
            self->m_prepared = generation;
            // settle() ignores saves while the generation is unprepared, so one made during the
            // write is picked up here. If m_saves was 5 at the start and is now 6, the written
            // files may be stale and a reload is arranged. m_prepared must be set first, or
            // settle() would return early again.
            if (self->m_saves != saves && !self->m_disposed) self->settle();
            done(folder);
        });
}

// Needs no hub; with the same options it picks the same folder as preview_dir(), so the later
// prepare_dir() finds most files already written.
void PreviewHub::prewarm(project::ProjectWorkspace& workspace, const Options& options)
{
    const QString root = options.root.isEmpty() ? preview_root() : options.root;
    workspace.write_to_dir(
        preview_folder(root, workspace.project().id(), options.project_folder), [](Result<int>) {});
}

// Phone.

bool PreviewHub::landscape() const
{
    // Worked out on the first call and kept from then on, which is why the member is mutable.
    if (m_landscape) return *m_landscape;
    if (m_kind == PreviewKind::Game) {
        bool wide = false;
        if (const auto text = m_workspace.text(QStringLiteral("game.json"))) {
            // Parsing without exceptions gives a discarded value for broken JSON; that is not an
            // object, so the game stays in portrait.
            const auto json = nlohmann::json::parse(text->toStdString(), nullptr, false);
            if (json.is_object()) {
                const auto it = json.find("deviceOrientation");
                if (it != json.end() && it->is_string()) {
                    const std::string o = it->get<std::string>();
                    wide = o == "landscape" || o == "landscapeLeft" || o == "landscapeRight";
                }
            }
        }
        m_landscape = wide;
    } else {
        m_landscape = app::Prefs::instance().preview_landscape();
    }
    return *m_landscape;
}

void PreviewHub::set_landscape(bool landscape)
{
    if (landscape == this->landscape()) return;
    // Set before the signal, so that listeners calling phone() or status_bar() get the new shape.
    m_landscape = landscape;
    Q_EMIT orientation_changed(landscape);
    // A game's orientation comes from its game.json: it never touches the mini programs' one.
    if (m_kind != PreviewKind::Game) app::Prefs::instance().set_preview_landscape(landscape);
    reload();
}

QSize PreviewHub::phone() const
{
    return landscape() ? QSize(812, 375) : QSize(375, 812);
}

void PreviewHub::set_opened(QDateTime at, bool first)
{
    m_first_open = first;
    // A window adopting a project whose preview already runs would otherwise time the next
    // reload from this moment.
    if (m_ready)
        m_opened_at.reset();
    else
        m_opened_at = std::move(at);
}

// Lifetime.

void PreviewHub::release()
{
    if (m_released || m_disposed) return;
    // Blocks every later reload(), while the console and its state stay readable. Listeners of
    // changed() are expected to look at released().
    m_released = true;
    m_settle.stop();
    Q_EMIT changed();
}

void PreviewHub::dispose()
{
    if (m_disposed) return;
    if (s_live == this) s_live = nullptr;
    // Set early so that callbacks still on their way stop at their checks. The destructor calls
    // this too, and the guard above makes the second call do nothing.
    m_disposed = true;
    m_settle.stop();
    if (m_program) disconnect(m_program, nullptr, this, nullptr);
    m_net.reset();
    disconnect(&m_workspace, nullptr, this, nullptr);
}

} // namespace zrv::preview
