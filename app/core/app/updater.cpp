/*
 * Asks the release service for a newer build, downloads the package, checks and unpacks it, and
 * hands the swap of the install tree to a shell script that runs after the process has quit.
 * Updater holds the state: check() fills the offer, download() needs that offer and leaves a
 * verified file, and install() needs both. install_update() does the file work without touching
 * the Updater and reports through its result and an error text. Notes stored before the exit are
 * picked up by take_whats_new() in the next run. Asynchronous callbacks hold a QPointer to the
 * Updater, since it may be gone when they arrive.
 */
#include "app/core/app/updater.h"

#include "app/core/app/app_constants.h"
#include "app/core/app/prefs.h"
#include "app/core/app/quit_hooks.h"
#include "app/core/net/api.h"
#include "app/core/project/zip_lib.h"
#include "app/l10n/l10n.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>

#include <sys/stat.h>

namespace zrv::app {

using Json = nlohmann::ordered_json;

namespace {

// The first Updater constructed takes this slot; further ones leave it alone, and only the holder
// clears it.
Updater* s_instance = nullptr;

// Caps on what a package may unpack to: far above a real install tree, far below a disk.
constexpr qint64 kMaxEntries = 50'000;
constexpr qint64 kMaxUnpackedBytes = qint64(4) << 30;

// Lets a manifest write a text field as a number: 12 becomes "12", while null becomes an empty
// text.
QString text_of(const Json& value)
{
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

}

// Missing fields keep their initial values and only a build or size of the wrong type rejects the
// manifest. The digest is lowercased here because file_sha256 produces lowercase hex.
std::optional<UpdateInfo> UpdateInfo::of(const Json& answer)
{
    if (!answer.is_object()) return std::nullopt;
    UpdateInfo info;
    // False only when the key is present with something other than a number; absent and null are
    // accepted and leave out untouched.
    auto number = [&](const char* key, qint64& out) {
        auto it = answer.find(key);
        if (it == answer.end() || it->is_null()) return true;
        if (!it->is_number()) return false;
        // The whole part, saturated: a manifest cannot make the number overflow.
        const double value = it->get<double>();
        // The bound lies below 2^53, where a double still holds every whole number exactly. 12.9
        // becomes 12 and 1e300 becomes 9000000000000000.
        out = std::isfinite(value) ? qint64(std::clamp(value, -9.0e15, 9.0e15)) : 0;
        return true;
    };
    auto text = [&](const char* key) {
        auto it = answer.find(key);
        return it == answer.end() ? QString() : text_of(*it);
    };
    if (!number("build", info.build) || !number("size", info.size)) return std::nullopt;
    info.version = text("version");
    info.notes = text("notes");
    info.url = text("url");
    info.sha256 = text("sha256").toLower();
    auto force = answer.find("force");
    info.force = force != answer.end() && force->is_boolean() && force->get<bool>();
    return info;
}

// Takes the last path segment of the address if it is a plain file name, otherwise builds one. A
// segment with a space fails the pattern, so version 1.4 with build 52 is then saved as
// "tobrin-ide-1.4-52.zip".
QString UpdateInfo::file_name() const
{
    const QUrl parsed(url);
    if (parsed.isValid()) {
        const QStringList segments = parsed.path().split(u'/', Qt::SkipEmptyParts);
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.\\-]+$"));
        static const QRegularExpression dots(QStringLiteral("^\\.+$"));
        // A name of dots only would name the folder itself or its parent.
        if (!segments.isEmpty() && plain.match(segments.last()).hasMatch()
            && !dots.match(segments.last()).hasMatch())
            return segments.last();
    }
    return QStringLiteral("tobrin-ide-%1-%2.zip").arg(version).arg(build);
}

// Unpacks entry by entry into stage and stops at the first problem, returning its text. Files
// written up to then stay there; install_update empties the folder before each run.
Result<void, QString> unpack_package(const QString& zip, const QString& stage)
{
    QString why;
    const project::ZipLib* z = project::zip_lib(&why);
    if (!z) return why;
    int code = 0;
    zip_t* archive = z->zip_open(QFile::encodeName(zip).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t error;
        z->zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(z->zip_error_strerror(&error));
        z->zip_error_fini(&error);
        return text;
    }
    // The archive is only read, so it is discarded rather than closed with changes, on every way
    // out from here.
    auto close = qScopeGuard([&] { z->zip_discard(archive); });
    const zip_int64_t count = z->zip_get_num_entries(archive, 0);
    if (count > kMaxEntries) return app::t("安装包里的文件太多");
    const QDir root(stage);
    qint64 written = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(z->zip_get_name(archive, zip_uint64_t(i), 0));
        const bool folder = name.endsWith(u'/');
        const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
        // Checked before any path is built, so that each entry lands below stage. "../x", "/x" and
        // "a/./b" are refused, and so is an empty name; "a//b" passes and becomes "a/b".
        if (name.startsWith(u'/') || name.contains(u'\\') || parts.isEmpty()
            || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
            return app::t("安装包里有越出目录的条目：{name}", { { "name", name } });
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        z->zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes);
        // Archives made on Unix keep the file mode in the upper 16 bits of the attributes. For
        // other systems the mode counts as 0: a regular file, or a folder if the name ends in a
        // slash, without the execute bit.
        const mode_t mode = system == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        const mode_t type = mode & S_IFMT;
        // A link unpacked first could lead later entries out of the stage folder, so only regular
        // files and folders are accepted.
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return app::t("安装包里有链接或特殊文件：{name}", { { "name", name } });
        const QString path = root.filePath(parts.join(u'/'));
        if (folder || type == S_IFDIR) {
            if (!QDir().mkpath(path)) return app::t("建不了目录：{name}", { { "name", name } });
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return app::t("建不了目录：{name}", { { "name", name } });
        zip_file_t* entry = z->zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!entry) return QString::fromUtf8(z->zip_strerror(archive));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            z->zip_fclose(entry);
            return out.errorString();
        }
        char buffer[64 * 1024];
        zip_int64_t n = 0;
        while ((n = z->zip_fread(entry, buffer, sizeof buffer)) > 0) {
            // Counts the bytes really unpacked, over all entries together, and not the sizes the
            // archive declares.
            written += n;
            if (written > kMaxUnpackedBytes) {
                z->zip_fclose(entry);
                return app::t("安装包解开后太大");
            }
            if (out.write(buffer, n) != n) {
                z->zip_fclose(entry);
                return out.errorString();
            }
        }
        z->zip_fclose(entry);
        // A negative count is a read error, which includes damaged data, so a file cut short does
        // not pass as complete.
        if (n < 0) return app::t("安装包里的文件读不出来：{name}", { { "name", name } });
        // Only the owner's execute bit is carried over; no set-id or sticky bits.
        QFile::Permissions permissions
            = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (mode & S_IXUSR) permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        out.setPermissions(permissions);
    }
    return {};
}

// The script's five arguments are positional and must match the list built in install_update. It
// waits at most 150 times 0.2 seconds, about 30 seconds, for the process to end. The new tree is
// first copied beside the old one, so that the two moves are renames within one folder and the
// time without an install tree stays short.
QByteArray swap_script()
{
    return R"(#!/bin/sh
# Swaps the Tobrin IDE install tree for a new one once the IDE has quit, keeps the old one
# until the new one is in place, and starts the IDE again either way.
pid="$1"; new="$2"; app="$3"; log="$4"; exe="$5"
exec >>"$log" 2>&1
echo "$(date) update $app"
n=0
while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 150 ]; do
  sleep 0.2
  n=$((n + 1))
done
tmp="$app.updating"
bak="$app.previous"
rm -rf "$tmp" "$bak"
if cp -a "$new" "$tmp" && mv "$app" "$bak" && mv "$tmp" "$app"; then
  rm -rf "$bak" "$new"
  echo "ok"
else
  echo "failed, rolling back"
  rm -rf "$tmp"
  if [ -e "$bak" ] && [ ! -e "$app" ]; then mv "$bak" "$app"; fi
fi
setsid "$app/$exe" </dev/null >/dev/null 2>&1 &
)";
}

// Finds the tree through the running executable. For "/opt/x/bin/ide" it tries "/opt/x/bin" and
// then "/opt/x". An empty result means no marker was found, and install_update then leaves the
// installation to the user.
QString current_install_tree()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString folder = QFileInfo(exe.symLinkTarget()).absolutePath();
    // The tree is the executable's folder or its parent (a "bin" layout), whichever carries
    // our marker.
    for (const QString& tree : { folder, QFileInfo(folder).absolutePath() }) {
        if (QFileInfo::exists(QDir(tree).filePath(QString::fromLatin1(kReleaseMarker))))
            return tree;
    }
    return {};
}

// Has three outcomes. A failure writes its text to *error, a refusal or a manual install returns a
// message with ok false, and ok true means the script is running and the process must now quit.
// Updater::install tells the first two apart by whether error is empty, so error must not be null.
InstallResult install_update(const InstallPlan& plan, QString* error)
{
    auto fail = [&](const QString& text) {
        *error = text;
        return InstallResult {};
    };
    const QString stage = QDir(plan.updates).filePath(QStringLiteral("stage"));
    // Leftovers of an earlier attempt would otherwise be mixed into the new tree.
    QDir(stage).removeRecursively();
    if (!QDir().mkpath(stage)) return fail(app::t("更新文件夹建不了"));
    // A package cleared away by the storage card meanwhile: nothing to install.
    if (!QFileInfo::exists(plan.package)) return fail(app::t("安装包不见了，请重新下载"));
    if (Result<void, QString> unpacked = unpack_package(plan.package, stage); unpacked.is_error())
        return InstallResult { false, app::t("安装包解不开：{e}", { { "e", unpacked.error() } }) };

    // The package names what it is: our application, and the build that was offered.
    QFile marker(QDir(stage).filePath(QString::fromLatin1(kReleaseMarker)));
    Json release;
    if (marker.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = marker.read(64 * 1024);
        // Parsing does not throw. A missing, broken or non-object marker leaves the id empty, and
        // the package is refused with "?" as its id.
        release = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    }
    const QString id
        = release.is_object() && release.contains("app") ? text_of(release["app"]) : QString();
    if (id != QLatin1String(kAppId))
        return InstallResult { false,
            app::t("安装包不是Tobrin IDE（Bundle ID 是 {id}），没有安装",
                { { "id", id.isEmpty() ? QStringLiteral("?") : id } }) };
    // Past the id check release is known to be an object, so find is valid here.
    const auto build = release.find("build");
    // The build must be a JSON integer equal to the offered one: with build 52 offered, 51, "52"
    // and 52.0 are all refused.
    if (build == release.end() || !build->is_number_integer() || build->get<qint64>() != plan.build)
        return InstallResult { false, app::t("安装包的版本号和提供的不一样，没有安装") };

    // Leaves the unpacked tree in stage for the user to put in place. Used when the tree is
    // unknown, lies under /usr/, where the distribution's packages live, or has a parent folder
    // that cannot be written.
    auto manual = [&] {
        if (!plan.dry_run && plan.reveal) plan.reveal(stage);
        const bool packaged = plan.install_tree.startsWith(QStringLiteral("/usr/"));
        return InstallResult { false,
            packaged ? app::t("新版本已下载好，在打开的文件夹里按你的发行版装上。")
                     : app::t("新版本已下载好，解压后替换现在的文件夹即可。") };
    };
    if (plan.install_tree.isEmpty() || plan.install_tree.startsWith(QStringLiteral("/usr/")))
        return manual();
    // The swap writes beside the tree: its parent must take a file.
    const QString parent = QFileInfo(plan.install_tree).absolutePath();
    // The time in the name keeps the probe from hitting an existing file.
    const QString probe = QDir(parent).filePath(
        QStringLiteral(".tobrin-update-%1").arg(QDateTime::currentMSecsSinceEpoch() * 1000));
    {
        QFile file(probe);
        // Creating and removing a real file answers for permissions and read-only mounts alike.
        const bool writable = file.open(QIODevice::WriteOnly) && file.remove();
        if (!writable) return manual();
    }

    const QString script = QDir(plan.updates).filePath(QStringLiteral("install.sh"));
    // QSaveFile puts the script in place only on commit, so a failed write never leaves half a
    // script to run.
    QSaveFile out(script);
    if (!out.open(QIODevice::WriteOnly) || out.write(swap_script()) < 0 || !out.commit())
        return fail(out.errorString());
    // A dry run does everything up to here, including unpacking and writing the script, but starts
    // nothing.
    if (plan.dry_run) return InstallResult { false, QStringLiteral("dry-run") };

    // Relative to the tree, so the script can start the same program in the new one:
    // "/opt/x/bin/ide" in "/opt/x" gives "bin/ide".
    const QString exe
        = QDir(plan.install_tree)
              .relativeFilePath(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    const QStringList arguments { script, QString::number(QCoreApplication::applicationPid()),
        stage, plan.install_tree, QDir(plan.updates).filePath(QStringLiteral("install.log")), exe };
    // setsid gives the script a session of its own, so it survives the end of this process. A
    // start function in the plan replaces the launch and gets the arguments without the shell.
    const bool started = plan.start ? plan.start(arguments)
                                    : QProcess::startDetached(QStringLiteral("setsid"),
                                        QStringList { QStringLiteral("/bin/sh") } + arguments);
    if (!started) return fail(app::t("更新脚本没能启动"));
    return InstallResult { true, std::nullopt };
}

Updater::Updater(cloud::Api& api, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_last_notify(QDateTime::fromMSecsSinceEpoch(0))
{
    if (!s_instance) s_instance = this;
    // The default exit; install() calls it after the quit hooks have run.
    m_exit = [] { QCoreApplication::exit(0); };
}

Updater::~Updater()
{
    if (s_instance == this) s_instance = nullptr;
}

Updater* Updater::instance()
{
    return s_instance;
}

QString Updater::platform()
{
    return QString::fromLatin1(kPlatformKey);
}

QString Updater::updates_dir() const
{
    if (!m_updates_dir.isEmpty()) return m_updates_dir;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/updates");
}

// No value while the total is unknown. The clamp covers a server that sends more than was
// announced.
std::optional<double> Updater::fraction() const
{
    if (m_total < 1) return std::nullopt;
    return std::clamp(double(m_received) / double(m_total), 0.0, 1.0);
}

// Completes an address that starts with a slash with the service's base. One trailing slash is cut
// from the base so that the two do not double.
QString Updater::absolute(const QString& url) const
{
    if (!url.startsWith(u'/')) return url;
    QString base = m_api.base_url(QString());
    if (base.endsWith(u'/')) base.chop(1);
    return base + url;
}

std::optional<QString> Updater::offered() const
{
    if (!m_info) return std::nullopt;
    return m_info->version;
}

// A running check hides the phase. While idle, the error text left by a failed check still reads
// as "error", and installing counts as "ready".
QString Updater::state() const
{
    if (m_checking) return QStringLiteral("checking");
    switch (m_phase) {
    case UpPhase::Downloading:
        return QStringLiteral("downloading");
    case UpPhase::Ready:
    case UpPhase::Installing:
        return QStringLiteral("ready");
    case UpPhase::Failed:
        return QStringLiteral("error");
    case UpPhase::Idle:
        break;
    }
    return m_error ? QStringLiteral("error") : QStringLiteral("idle");
}

// A call during a running check starts no second request and runs done at once, before that check
// has its answer. With quiet set, failures leave no error text. A failed check keeps the earlier
// offer.
void Updater::check(bool quiet, std::function<void()> done)
{
    if (m_checking) {
        if (done) done();
        return;
    }
    m_checking = true;
    m_error.reset();
    Q_EMIT changed();
    const QString path
        = QStringLiteral("/api/app/release?platform=%1&build=%2").arg(platform()).arg(kBuildNumber);
    QPointer<Updater> self(this);
    m_api.get(path, this, [self, quiet, done](cloud::ApiResult<Json> r) {
        if (!self) return;
        // The checking flag is cleared before done runs, so done may start another check.
        auto finish = [&] {
            self->m_checking = false;
            Q_EMIT self->changed();
            if (done) done();
        };
        if (r.is_error()) {
            if (!quiet) self->m_error = r.error().message;
            return finish();
        }
        const Json& answer = r.value();
        std::optional<UpdateInfo> offer;
        if (!answer.is_object()) {
            if (!quiet) self->m_error = app::t("版本信息的格式不对");
            return finish();
        }
        auto flag = answer.find("update");
        // Without a true "update" flag the offer stays empty, which below also removes an offer
        // from an earlier check.
        if (flag != answer.end() && flag->is_boolean() && flag->get<bool>()) {
            offer = UpdateInfo::of(answer);
            if (!offer) {
                if (!quiet) self->m_error = app::t("版本信息的格式不对");
                return finish();
            }
        }
        const std::optional<qint64> was
            = self->m_info ? std::optional(self->m_info->build) : std::nullopt;
        const std::optional<qint64> now = offer ? std::optional(offer->build) : std::nullopt;
        // The same build offered again keeps the downloaded file and the phase. A change from 51
        // to 52, or to no offer, drops them, because the file belongs to the old build.
        if (was != now) {
            self->m_phase = UpPhase::Idle;
            self->m_file.reset();
            self->m_note.reset();
        }
        self->m_info = offer;
        self->m_checked_at = QDateTime::currentDateTime();
        finish();
    });
}

// Passes on an offer only if automatic updates are on and the user has not skipped that build; a
// forced update ignores the skip.
void Updater::check_on_start(std::function<void(std::optional<UpdateInfo>)> done)
{
    if (!Prefs::instance().auto_update()) return done(std::nullopt);
    QPointer<Updater> self(this);
    check(true, [self, done] {
        if (!self || !self->m_info) return done(std::nullopt);
        if (!self->m_info->force && self->m_info->build == Prefs::instance().skip_build())
            return done(std::nullopt);
        done(self->m_info);
    });
}

// False means there is nothing to fetch. A call during a running download returns true and starts
// nothing new.
bool Updater::download(std::function<void()> done)
{
    if (!m_info || m_info->url.isEmpty()) return false;
    if (m_phase == UpPhase::Downloading) return true;
    // The state is set before fetch_update is called, because that can complete within the call.
    m_phase = UpPhase::Downloading;
    m_error.reset();
    m_note.reset();
    m_received = 0;
    m_total = m_info->size;
    m_cancel = false;
    Q_EMIT changed();
    QPointer<Updater> self(this);
    DownloadJob job;
    job.url = absolute(m_info->url);
    job.folder = updates_dir();
    job.file_name = m_info->file_name();
    job.sha256 = m_info->sha256;
    job.size = m_info->size;
    job.extra_ca = m_api.config().extra_ca;
    // Also stops the transfer once the Updater itself is gone.
    job.cancelled = [self] { return !self || self->m_cancel; };
    job.progress = [self](qint64 received, qint64 total) {
        if (!self) return;
        self->m_received = received;
        self->m_total = total;
        const QDateTime now = QDateTime::currentDateTime();
        // Progress arrives with each chunk; listeners hear of it at most about ten times a second.
        if (self->m_last_notify.msecsTo(now) > 99) {
            self->m_last_notify = now;
            Q_EMIT self->changed();
        }
    };
    fetch_update(std::move(job), [self, done](PathResult r) {
        if (!self) return;
        // Success is tested before the cancel flag, so a cancel that comes after the package was
        // verified still ends in Ready. A cancelled download goes back to Idle without an error.
        if (r.is_ok()) {
            self->m_file = r.value();
            self->m_phase = UpPhase::Ready;
        } else if (self->m_cancel) {
            self->m_phase = UpPhase::Idle;
        } else {
            self->m_phase = UpPhase::Failed;
            self->m_error = r.error().message;
        }
        Q_EMIT self->changed();
        if (done) done();
    });
    return true;
}

// Only remembers the build; the offer itself stays, and check_on_start compares against the stored
// number.
void Updater::skip()
{
    if (m_info) Prefs::instance().set_skip_build(int(m_info->build));
    Q_EMIT changed();
}

// Needs a finished download and its offer, and ignores a second call while installing. On success
// the phase stays Installing, since the process is on its way out.
void Updater::install(bool dry_run)
{
    if (!m_file || !m_info || m_phase == UpPhase::Installing) return;
    m_phase = UpPhase::Installing;
    m_note.reset();
    Q_EMIT changed();
    InstallPlan plan;
    plan.updates = updates_dir();
    plan.package = *m_file;
    plan.build = m_info->build;
    plan.app_id = QString::fromLatin1(kAppId);
    plan.install_tree = m_install_tree ? *m_install_tree : current_install_tree();
    plan.dry_run = dry_run;
    plan.start = m_start;
    plan.reveal = m_reveal;
    // The storage card may have emptied the updates folder since the download.
    if (!QFileInfo::exists(*m_file)) {
        m_file.reset();
        m_phase = UpPhase::Idle;
        Q_EMIT changed();
        return;
    }
    QString error;
    const InstallResult result = install_update(plan, &error);
    // The order matters: the notes are stored first, then the quit hooks run, and the exit comes
    // last, because the script is already waiting for this process to end.
    if (result.ok) {
        // The notes must survive the exit: written and synced before the hooks run.
        Prefs::instance().set_pending_notes(m_info->version + u'\n' + m_info->notes);
        Prefs::instance().flush();
        // A copy, so the callback does not depend on this object still existing when the hooks are
        // done.
        auto exit = m_exit;
        QuitHooks::instance().run_all([exit] {
            if (exit) exit();
        });
        return;
    }
    // An error moves to Failed; a note keeps the phase at Ready, so the same file can be installed
    // again.
    if (!error.isEmpty()) {
        m_error = error;
        m_phase = UpPhase::Failed;
    } else {
        m_note = result.message;
        m_phase = UpPhase::Ready;
    }
    Q_EMIT changed();
}

// Reports once after a change to a higher build. The last build is read before it is updated, and
// stored notes are cleared even when nothing is reported.
std::optional<std::pair<QString, QString>> Updater::take_whats_new()
{
    Prefs& prefs = Prefs::instance();
    const int last = prefs.last_build();
    prefs.set_last_build();
    const QString stored = prefs.pending_notes();
    if (!stored.isEmpty()) prefs.set_pending_notes(QString());
    // 0 means no earlier build is recorded. Going from 51 to 52 reports; running 52 again or going
    // back to 51 does not.
    if (last == 0 || last >= kBuildNumber) return std::nullopt;
    // Splits what install() stored, the version up to the first line feed and the notes after it.
    // The notes are used only if that version is the one now running, so notes of an update that
    // did not take place are not shown.
    const qsizetype feed = stored.indexOf(u'\n');
    const QString version = feed < 0 ? stored : stored.left(feed);
    const QString notes = feed < 0 ? QString() : stored.mid(feed + 1).trimmed();
    return std::pair { QString::fromLatin1(kVersion),
        version == QLatin1String(kVersion) ? notes : QString() };
}

}
