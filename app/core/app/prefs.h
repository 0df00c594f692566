#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace zrv::app {

enum class ThemeMode { System, Light, Dark };

// "system", "light" or "dark".
[[nodiscard]] QString theme_mode_name(ThemeMode);

// The IDE's local settings: typed readers and writers over the settings file (PrefStore),
// with the theme, editor font size and word wrap kept in memory. Emits changed() when a
// user-visible setting is written (the "notifying" writers); the "quiet" writers only store.
// Every reader gives its default while the store is not open or the key is unset or holds
// a value of the wrong type. Owned by the application object (instance()); UI thread only.
class Prefs : public QObject {
    Q_OBJECT
public:
    explicit Prefs(QObject* parent = nullptr);
    ~Prefs() override;

    // The process-wide instance, created on first use.
    [[nodiscard]] static Prefs& instance();

    // Opens the store (PrefStore::path() unless a path is given) and loads the in-memory
    // values. Does not emit changed(). Until it has run, readers give defaults and writers
    // store nothing (the in-memory setters still change memory and notify).
    void init(const QString& path = {});
    [[nodiscard]] bool is_open() const { return m_store != nullptr; }

    // Writes pending changes to disk now (they are otherwise written from the event loop).
    void flush();

    // Generic access by short key ("ed:tab", "ag:open", "folders:" + user id).
    [[nodiscard]] bool get_bool(const QString& key, bool fallback) const;
    [[nodiscard]] QString get_str(const QString& key, const QString& fallback) const;
    [[nodiscard]] int get_int(const QString& key, int fallback) const;
    [[nodiscard]] double get_real(const QString& key, double fallback) const;
    // Stores a bool as bool, an integer as integer and anything else as its text, then
    // notifies (also when the store is not open).
    void put(const QString& key, const QVariant& value);
    // JSON blobs and other texts kept by their owners; set_raw() does not notify.
    [[nodiscard]] QString raw(const QString& key) const;
    void set_raw(const QString& key, const QString& text);

    // In-memory values; each setter stores and notifies.
    [[nodiscard]] ThemeMode theme_mode() const { return m_theme_mode; }
    void set_theme(ThemeMode);
    [[nodiscard]] double font_size() const { return m_font_size; }
    void set_font_size(double);
    [[nodiscard]] bool word_wrap() const { return m_word_wrap; }
    void set_word_wrap(bool);

    // Editor. Notifying.
    [[nodiscard]] int tab_size() const;
    void set_tab_size(int); // 4 stays 4, anything else becomes 2
    [[nodiscard]] bool auto_close_tag() const;
    void set_auto_close_tag(bool);
    [[nodiscard]] bool completion() const;
    void set_completion(bool);
    [[nodiscard]] bool format_on_save() const;
    void set_format_on_save(bool);
    [[nodiscard]] int auto_save_ms() const; // as stored
    void set_auto_save_ms(int); // clamped to 300..5000

    // Preview and workbench panes.
    [[nodiscard]] bool live_reload() const;
    void set_live_reload(bool); // notifying
    [[nodiscard]] bool preview_landscape() const;
    void set_preview_landscape(bool); // quiet from here on
    [[nodiscard]] bool preview_open() const;
    void set_preview_open(bool);
    [[nodiscard]] bool console_open() const;
    void set_console_open(bool);
    [[nodiscard]] double preview_x() const;
    [[nodiscard]] double preview_y() const;
    [[nodiscard]] double preview_scale() const; // 0 or less = fit automatically
    void set_preview_frame(double x, double y, double scale);
    [[nodiscard]] double preview_top() const; // -1 = not placed yet
    void set_preview_top(double);
    [[nodiscard]] double layout(const QString& pane) const; // 0 = the pane's built-in size
    void set_layout(const QString& pane, double size);
    [[nodiscard]] QString bench_mode() const;
    void set_bench_mode(const QString&); // notifying; "ide" or else "agent"

    // Home.
    [[nodiscard]] bool reopen_last() const;
    void set_reopen_last(bool); // notifying
    [[nodiscard]] QString last_project() const;
    void set_last_project(const QString& id);

    // AI agent.
    [[nodiscard]] bool agent_side() const;
    void set_agent_side(bool);
    [[nodiscard]] QString thread(const QString& project_id) const;
    void set_thread(const QString& project_id, const QString& thread_id);
    [[nodiscard]] QString model() const;
    void set_model(const QString&);
    [[nodiscard]] QString ai_mode() const;
    void set_ai_mode(const QString&); // notifying from here on; "agent", "plan" or "chat"
    [[nodiscard]] QString think() const;
    void set_think(const QString&); // "", "off", "low", "mid" or "high", else ""
    [[nodiscard]] QString send_key() const;
    void set_send_key(const QString&); // "mod" or else "enter"
    [[nodiscard]] QString local_approval() const;
    void set_local_approval(const QString&); // "auto", "ask" or else "smart"
    [[nodiscard]] bool local_tools() const;
    void set_local_tools(bool);
    [[nodiscard]] bool cloud_tools() const;
    void set_cloud_tools(bool);
    [[nodiscard]] bool ai_preview() const;
    void set_ai_preview(bool);
    [[nodiscard]] bool att_save() const;
    void set_att_save(bool); // quiet
    [[nodiscard]] bool record_mic() const;
    void set_record_mic(bool); // notifying

    // Updates.
    [[nodiscard]] bool auto_update() const;
    void set_auto_update(bool); // notifying
    [[nodiscard]] int skip_build() const;
    void set_skip_build(int); // quiet from here on
    [[nodiscard]] QString pending_notes() const;
    void set_pending_notes(const QString&);
    [[nodiscard]] int last_build() const;
    void set_last_build(); // always the running build

    // Per project. Quiet.
    [[nodiscard]] QString compile_route(const QString& project_id) const;
    void set_compile_route(const QString& project_id, const QString& route); // "" removes
    [[nodiscard]] std::optional<QString> share_token(const QString& project_id) const;
    // Kept in an owner-only file beside the settings file, never in the settings file itself.
    void set_share_token(const QString& project_id, const QString& token);
    void remove_share_token(const QString& project_id);
    [[nodiscard]] QString mirror_name(const QString& project_id) const;
    void set_mirror_name(const QString& project_id, const QString& name);

signals:
    // A user-visible setting changed; the root view rebuilds on it.
    void changed();

private:
    void store(const QString& key, const QVariant& value);
    void remove(const QString& key);

    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<QSettings> m_secrets;
    ThemeMode m_theme_mode = ThemeMode::Dark;
    double m_font_size = 14;
    bool m_word_wrap = false;
};

} // namespace zrv::app
