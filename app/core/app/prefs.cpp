/*
 * Keeps the user's preferences in memory and on disk. init opens two files, the settings file and
 * an owner-only one beside it for share tokens, and must run before values can be read or saved;
 * until then readers give their fallbacks and writes are dropped. Theme, font size and word wrap
 * are also cached in members, while the other values are read from the store on each call. Setters
 * go either through put, which announces the change with changed(), or through store, which writes
 * silently.
 */
#include "app/core/app/prefs.h"

#include "app/core/app/app_constants.h"
#include "app/core/app/pref_keys.h"
#include "app/core/app/pref_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace zrv::app {

namespace {

constexpr double kMinFontSize = 12;
constexpr double kMaxFontSize = 20;

double clamp_font_size(double size)
{
    // NaN fails both comparisons in std::clamp and would come out unchanged, so it is replaced
    // with the default size first.
    if (std::isnan(size)) return 14;
    return std::clamp(size, kMinFontSize, kMaxFontSize);
}

ThemeMode theme_from_name(const QString& name)
{
    if (name == QLatin1String("system")) return ThemeMode::System;
    if (name == QLatin1String("light")) return ThemeMode::Light;
    // An empty or unknown name also means dark, which makes dark the theme of a fresh settings
    // file.
    return ThemeMode::Dark;
}

// Returns the value if it is in the list and the default otherwise. The default need not be
// listed: with { "mod" } and "enter", the text "mod" stays and everything else becomes "enter".
QString one_of(
    const QString& value, std::initializer_list<const char*> allowed, const char* otherwise)
{
    for (const char* a : allowed) {
        if (value == QLatin1String(a)) return value;
    }
    return QString::fromLatin1(otherwise);
}

Prefs* s_instance = nullptr;

} // namespace

QString theme_mode_name(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::System:
        return QStringLiteral("system");
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        break;
    }
    return QStringLiteral("dark");
}

Prefs::Prefs(QObject* parent)
    : QObject(parent)
{
}

Prefs::~Prefs()
{
    // Destroying some other Prefs object must not clear the pointer to the shared one.
    if (s_instance == this) s_instance = nullptr;
}

Prefs& Prefs::instance()
{
    // The application object becomes the parent and deletes the instance with itself. The new
    // object has no store yet, so init still has to be called on it.
    if (!s_instance) s_instance = new Prefs(QCoreApplication::instance());
    return *s_instance;
}

namespace {

// The file beside the settings file that holds what must not be readable by others: made
// owner-only before anything is written, and QSettings' atomic save keeps the mode of the file
// it replaces.
std::unique_ptr<QSettings> open_secrets(const QString& settings_file)
{
    const QFileInfo info(settings_file);
    // Each failure in here returns null, and the callers then go without a secrets file instead of
    // using one that others might read.
    if (!QDir().mkpath(info.absolutePath())) return nullptr;
    const QString path = info.absoluteDir().filePath(QStringLiteral("tobrin-ide-secrets.ini"));
    constexpr auto kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile file(path);
    if (!file.exists()) {
        // NewOnly makes the open fail if the file has appeared since the check, so the file
        // created here has the owner-only mode from its first moment.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) return nullptr;
        file.close();
    }
    // Covers a file that existed already, whose mode may be wider.
    if (!QFile::setPermissions(path, kOwnerOnly)) return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace

void Prefs::init(const QString& path)
{
    m_store = PrefStore::open(path);
    // Uses the name of the store just opened, not the path argument, which may be empty for the
    // default file. The secrets file therefore follows the settings file wherever it is placed.
    m_secrets = open_secrets(m_store->fileName());
    // Share tokens of older installs sat in the settings file: move them.
    if (m_secrets) {
        // childKeys returns a list of its own, so removing keys inside the loop does not disturb
        // it. Without a secrets file the old tokens stay where they are.
        for (const QString& key : m_store->childKeys()) {
            if (!key.startsWith(pref_keys::kShareTokenPrefix)) continue;
            m_secrets->setValue(key, m_store->value(key));
            m_store->remove(key);
        }
    }
    m_theme_mode = theme_from_name(get_str(pref_keys::kTheme, {}));
    // The size is clamped here too, since the file can hold a number that did not pass through
    // set_font_size.
    m_font_size = clamp_font_size(get_real(pref_keys::kFontSize, 14));
    m_word_wrap = get_bool(pref_keys::kWordWrap, false);
}

// Writes pending changes of both files now instead of waiting for QSettings to do so by itself.
void Prefs::flush()
{
    if (m_store) m_store->sync();
    if (m_secrets) m_secrets->sync();
}

// Values read back from the INI file are texts; values written in this run are still typed
// in QSettings' cache. The readers accept both and fall back on anything else.
bool Prefs::get_bool(const QString& key, bool fallback) const
{
    if (!m_store) return fallback;
    const QVariant v = m_store->value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        // Only these two spellings count. A stored "1" or "True" gives the fallback.
        if (s == QLatin1String("true")) return true;
        if (s == QLatin1String("false")) return false;
    }
    return fallback;
}

QString Prefs::get_str(const QString& key, const QString& fallback) const
{
    if (!m_store) return fallback;
    const QVariant v = m_store->value(key);
    // An absent key gives an invalid variant and so the fallback, while a key stored with empty
    // text gives the empty text.
    if (!v.isValid() || !v.canConvert<QString>()) return fallback;
    return v.toString();
}

int Prefs::get_int(const QString& key, int fallback) const
{
    if (!m_store) return fallback;
    const QVariant v = m_store->value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::QString: {
        bool ok = false;
        // A text must be a whole number: "800" gives 800, but "12.5" fails the conversion and
        // gives the fallback.
        const int n = v.toInt(&ok);
        return ok ? n : fallback;
    }
    default:
        return fallback;
    }
}

double Prefs::get_real(const QString& key, double fallback) const
{
    if (!m_store) return fallback;
    const QVariant v = m_store->value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // The texts "nan" and "inf" convert without an error, so the result must also be finite
        // before it can reach a layout or a size.
        return ok && std::isfinite(d) ? d : fallback;
    }
    default:
        return fallback;
    }
}

// Saves a value in one of three forms, bool, int or text, and then tells listeners. Wider integers
// are narrowed to int, and other types, doubles included, are turned into text. The signal goes
// out even when the value is the same as before.
void Prefs::put(const QString& key, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
        store(key, value);
        break;
    case QMetaType::LongLong:
    case QMetaType::UInt:
        store(key, value.toInt());
        break;
    default:
        store(key, value.toString());
        break;
    }
    emit changed();
}

QString Prefs::raw(const QString& key) const
{
    return get_str(key, {});
}

// Saves the text without checking it and without changed(). The cached theme, font size and word
// wrap do not follow a change made this way.
void Prefs::set_raw(const QString& key, const QString& text)
{
    store(key, text);
}

// The silent write below put: no conversion and no signal. Setters that should not make listeners
// refresh call it directly.
void Prefs::store(const QString& key, const QVariant& value)
{
    if (m_store) m_store->setValue(key, value);
}

void Prefs::remove(const QString& key)
{
    if (m_store) m_store->remove(key);
}

void Prefs::set_theme(ThemeMode mode)
{
    // The member and the store are both updated before the signal, so a listener that reads the
    // theme back gets the new one.
    m_theme_mode = mode;
    store(pref_keys::kTheme, theme_mode_name(mode));
    emit changed();
}

void Prefs::set_font_size(double size)
{
    // Clamping comes before rounding, and both limits are whole numbers, so the result stays
    // within 12 to 20: 13.6 becomes 14 and 25 becomes 20.
    m_font_size = std::round(clamp_font_size(size));
    store(pref_keys::kFontSize, m_font_size);
    emit changed();
}

void Prefs::set_word_wrap(bool on)
{
    m_word_wrap = on;
    store(pref_keys::kWordWrap, on);
    emit changed();
}

int Prefs::tab_size() const
{
    return get_int(pref_keys::kTabSize, 2);
}
void Prefs::set_tab_size(int n)
{
    // Two widths can be saved: 4 stays 4, and any other number becomes 2.
    put(pref_keys::kTabSize, n == 4 ? 4 : 2);
}
bool Prefs::auto_close_tag() const
{
    return get_bool(pref_keys::kAutoCloseTag, true);
}
void Prefs::set_auto_close_tag(bool on)
{
    put(pref_keys::kAutoCloseTag, on);
}
bool Prefs::completion() const
{
    return get_bool(pref_keys::kCompletion, true);
}
void Prefs::set_completion(bool on)
{
    put(pref_keys::kCompletion, on);
}
bool Prefs::format_on_save() const
{
    return get_bool(pref_keys::kFormatOnSave, false);
}
void Prefs::set_format_on_save(bool on)
{
    put(pref_keys::kFormatOnSave, on);
}
int Prefs::auto_save_ms() const
{
    return get_int(pref_keys::kAutoSaveMs, 800);
}
void Prefs::set_auto_save_ms(int ms)
{
    // Keeps the delay between 300 and 5000 ms when saving: 100 becomes 300 and 9000 becomes 5000.
    // The getter returns what is stored without clamping again.
    put(pref_keys::kAutoSaveMs, std::clamp(ms, 300, 5000));
}

bool Prefs::live_reload() const
{
    return get_bool(pref_keys::kLiveReload, true);
}
void Prefs::set_live_reload(bool on)
{
    put(pref_keys::kLiveReload, on);
}
bool Prefs::preview_landscape() const
{
    return get_bool(pref_keys::kPreviewLandscape, false);
}
void Prefs::set_preview_landscape(bool on)
{
    store(pref_keys::kPreviewLandscape, on);
}
bool Prefs::preview_open() const
{
    return get_bool(pref_keys::kPreviewOpen, true);
}
void Prefs::set_preview_open(bool on)
{
    store(pref_keys::kPreviewOpen, on);
}
bool Prefs::console_open() const
{
    return get_bool(pref_keys::kConsoleOpen, false);
}
void Prefs::set_console_open(bool on)
{
    store(pref_keys::kConsoleOpen, on);
}
double Prefs::preview_x() const
{
    return get_real(pref_keys::kPreviewX, 1);
}
double Prefs::preview_y() const
{
    return get_real(pref_keys::kPreviewY, 0);
}
double Prefs::preview_scale() const
{
    return get_real(pref_keys::kPreviewScale, 0);
}

// Saves position and scale together, with no signal, so a caller can store them often without
// waking listeners.
void Prefs::set_preview_frame(double x, double y, double scale)
{
    store(pref_keys::kPreviewX, x);
    store(pref_keys::kPreviewY, y);
    store(pref_keys::kPreviewScale, scale);
}

double Prefs::preview_top() const
{
    return get_real(pref_keys::kPreviewTop, -1);
}
void Prefs::set_preview_top(double top)
{
    store(pref_keys::kPreviewTop, top);
}
double Prefs::layout(const QString& pane) const
{
    // Each pane has a key of its own, so a pane named "left" is kept under "lay:left". A pane with
    // no saved size gives 0.
    return get_real(pref_keys::kLayoutPrefix + pane, 0);
}
void Prefs::set_layout(const QString& pane, double size)
{
    store(pref_keys::kLayoutPrefix + pane, size);
}
QString Prefs::bench_mode() const
{
    return get_str(pref_keys::kBenchMode, QStringLiteral("agent"));
}
void Prefs::set_bench_mode(const QString& mode)
{
    // Anything but "ide" is saved as "agent", the same value the getter gives when nothing is
    // stored.
    put(pref_keys::kBenchMode, one_of(mode, { "ide" }, "agent"));
}

bool Prefs::reopen_last() const
{
    return get_bool(pref_keys::kReopenLast, false);
}
void Prefs::set_reopen_last(bool on)
{
    put(pref_keys::kReopenLast, on);
}
QString Prefs::last_project() const
{
    return get_str(pref_keys::kLastProject, {});
}
void Prefs::set_last_project(const QString& id)
{
    store(pref_keys::kLastProject, id);
}

bool Prefs::agent_side() const
{
    return get_bool(pref_keys::kAgentSide, true);
}
void Prefs::set_agent_side(bool on)
{
    store(pref_keys::kAgentSide, on);
}
QString Prefs::thread(const QString& project_id) const
{
    // The thread is remembered per project; an empty text means none was saved for this one.
    return get_str(pref_keys::kThreadPrefix + project_id, {});
}
void Prefs::set_thread(const QString& project_id, const QString& thread_id)
{
    store(pref_keys::kThreadPrefix + project_id, thread_id);
}
QString Prefs::model() const
{
    return get_str(pref_keys::kModel, {});
}
void Prefs::set_model(const QString& id)
{
    store(pref_keys::kModel, id);
}
QString Prefs::ai_mode() const
{
    return get_str(pref_keys::kAiMode, QStringLiteral("agent"));
}
void Prefs::set_ai_mode(const QString& mode)
{
    put(pref_keys::kAiMode, one_of(mode, { "agent", "plan", "chat" }, "agent"));
}
QString Prefs::think() const
{
    return get_str(pref_keys::kThink, {});
}
void Prefs::set_think(const QString& level)
{
    // The empty text is both an allowed level and the default, so an unknown level such as
    // "medium" is saved as empty.
    put(pref_keys::kThink, one_of(level, { "", "off", "low", "mid", "high" }, ""));
}
QString Prefs::send_key() const
{
    return get_str(pref_keys::kSendKey, QStringLiteral("enter"));
}
void Prefs::set_send_key(const QString& key)
{
    put(pref_keys::kSendKey, one_of(key, { "mod" }, "enter"));
}
QString Prefs::local_approval() const
{
    return get_str(pref_keys::kLocalApproval, QStringLiteral("smart"));
}
void Prefs::set_local_approval(const QString& mode)
{
    // Only "auto" and "ask" are kept as given. Any other text is saved as "smart", so a mistyped
    // mode cannot select "auto".
    put(pref_keys::kLocalApproval, one_of(mode, { "auto", "ask" }, "smart"));
}
bool Prefs::local_tools() const
{
    return get_bool(pref_keys::kLocalTools, true);
}
void Prefs::set_local_tools(bool on)
{
    put(pref_keys::kLocalTools, on);
}
bool Prefs::cloud_tools() const
{
    return get_bool(pref_keys::kCloudTools, true);
}
void Prefs::set_cloud_tools(bool on)
{
    put(pref_keys::kCloudTools, on);
}
bool Prefs::ai_preview() const
{
    return get_bool(pref_keys::kAiPreview, true);
}
void Prefs::set_ai_preview(bool on)
{
    put(pref_keys::kAiPreview, on);
}
bool Prefs::att_save() const
{
    return get_bool(pref_keys::kAttSave, false);
}
void Prefs::set_att_save(bool on)
{
    store(pref_keys::kAttSave, on);
}
bool Prefs::record_mic() const
{
    return get_bool(pref_keys::kRecordMic, false);
}
void Prefs::set_record_mic(bool on)
{
    put(pref_keys::kRecordMic, on);
}

bool Prefs::auto_update() const
{
    return get_bool(pref_keys::kAutoUpdate, true);
}
void Prefs::set_auto_update(bool on)
{
    put(pref_keys::kAutoUpdate, on);
}
int Prefs::skip_build() const
{
    return get_int(pref_keys::kSkipBuild, 0);
}
void Prefs::set_skip_build(int build)
{
    store(pref_keys::kSkipBuild, build);
}
QString Prefs::pending_notes() const
{
    return get_str(pref_keys::kPendingNotes, {});
}
void Prefs::set_pending_notes(const QString& notes)
{
    store(pref_keys::kPendingNotes, notes);
}
int Prefs::last_build() const
{
    return get_int(pref_keys::kLastBuild, 0);
}
void Prefs::set_last_build()
{
    // Takes no argument because it records the number of the running build. Until the first call
    // last_build gives 0.
    store(pref_keys::kLastBuild, kBuildNumber);
}

QString Prefs::compile_route(const QString& project_id) const
{
    return get_str(pref_keys::kCompileRoutePrefix + project_id, {});
}

void Prefs::set_compile_route(const QString& project_id, const QString& route)
{
    // An empty route deletes the key. compile_route reads the same empty text either way, and the
    // file does not gather blank entries.
    if (route.isEmpty())
        remove(pref_keys::kCompileRoutePrefix + project_id);
    else
        store(pref_keys::kCompileRoutePrefix + project_id, route);
}

std::optional<QString> Prefs::share_token(const QString& project_id) const
{
    const QString key = pref_keys::kShareTokenPrefix + project_id;
    // No secrets file and no saved token look the same to the caller. A token saved as empty text
    // is different: it comes back as an empty string, not as nullopt.
    if (!m_secrets || !m_secrets->contains(key)) return std::nullopt;
    const QVariant value = m_secrets->value(key);
    if (!value.canConvert<QString>()) return std::nullopt;
    return value.toString();
}

void Prefs::set_share_token(const QString& project_id, const QString& token)
{
    // Tokens go to the secrets file alone. If it could not be opened the call does nothing, rather
    // than putting the token into the settings file.
    if (m_secrets) m_secrets->setValue(pref_keys::kShareTokenPrefix + project_id, token);
}

void Prefs::remove_share_token(const QString& project_id)
{
    if (m_secrets) m_secrets->remove(pref_keys::kShareTokenPrefix + project_id);
}
QString Prefs::mirror_name(const QString& project_id) const
{
    return get_str(pref_keys::kMirrorNamePrefix + project_id, {});
}
void Prefs::set_mirror_name(const QString& project_id, const QString& name)
{
    store(pref_keys::kMirrorNamePrefix + project_id, name);
}

} // namespace zrv::app
