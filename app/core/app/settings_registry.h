#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zrv::app {

// What a row of the settings page is: a switch, a pick from a list, a number on a track, a
// button that does something, or a read-only text.
enum class SKind { Toggle, Choice, Slider, Action, Info };

// One (value, label) pair of a choice.
using SOption = std::pair<QString, QString>;

// Completes an asynchronous step with a text for the user or the model.
using TextDone = std::function<void(const QString&)>;

// One user-visible setting. Holds no value: get and set go to the service that owns it, so
// the entry always shows what is stored now. Labels, hints and option labels are functions so
// that they follow the UI language at every use. Values are QVariant: bool for a toggle,
// QString for a choice or info, double for a slider.
struct Setting {
    QString key;
    QString group;
    std::function<QString()> label;
    std::function<QString()> hint; // may be empty
    SKind kind = SKind::Toggle;
    std::function<std::vector<SOption>()> options; // choices only
    std::function<QVariant()> get; // may be empty (actions)
    std::function<void(const QVariant&)> set; // may be empty (actions, info)
    double min = 0;
    double max = 1;
    double step = 1;
    QString words; // search words, never translated
    std::function<bool()> visible; // empty: always shown
    std::function<void(TextDone)> run; // actions only

    // Visible on this platform; a hidden entry counts as absent everywhere.
    [[nodiscard]] bool shown() const { return !visible || visible(); }
    // The typed value for a text, or none when the text is not acceptable.
    [[nodiscard]] std::optional<QVariant> parse(const QString& text) const;
    // The current value as the user sees it.
    [[nodiscard]] QString display() const;
    // Whether every blank-separated piece of the search text occurs in the entry's texts.
    [[nodiscard]] bool matches(const QString& search) const;
    [[nodiscard]] QString hint_text() const { return hint ? hint() : QString(); }
};

// One section of the settings page.
struct SettingSection {
    QString key;
    std::function<QString()> label;
};

// The updater as the settings read it. The real updater plugs in through set_update_source();
// until then a stand-in says it is idle and that this build has no update channel.
class UpdateSource {
public:
    virtual ~UpdateSource() = default;
    // Starts a check; done runs when it has finished (successfully or not).
    virtual void check(bool quiet, std::function<void()> done) = 0;
    // Error text of the last check, if it failed.
    [[nodiscard]] virtual std::optional<QString> error() const = 0;
    // Version text of the offered update, if one is offered.
    [[nodiscard]] virtual std::optional<QString> offered() const = 0;
    // The updater's state as one word: "idle", "checking", "downloading", "ready" or "error".
    [[nodiscard]] virtual QString state() const = 0;
    // Download progress 0..1 while downloading.
    [[nodiscard]] virtual double progress() const { return 0; }
};

// Where the landscape switch reaches a live preview. The project window installs a hook that
// answers true when a live preview of a mini program took the change (it stores the flag and
// reloads itself); otherwise the flag is only stored.
using LandscapeHook = std::function<bool(bool on)>;

// The fixed registry: 26 entries in page order, built on first use.
[[nodiscard]] const std::vector<Setting>& settings();
// The nine sections in page order.
[[nodiscard]] const std::vector<SettingSection>& setting_sections();
// The first entry with exactly this key, or null.
[[nodiscard]] const Setting* setting_of(const QString& key);

// The model list as the agent last loaded it: (id, name) pairs in the service's order; empty
// until the agent has loaded it. Replaced as a whole.
[[nodiscard]] const std::vector<SOption>& ai_model_options();
void set_ai_model_options(std::vector<SOption> options);

// Sets one setting from a text on behalf of the user (the settings page's own route is the
// entries' set; this is the text route, used by tests and by the agent below). Completes with
// the answer text.
void apply_setting(const QString& key, const QString& value, TextDone done);

// The same for the AI agent's tool: it may make things stricter but never lifts the user's own
// safeguards (running local tools without asking, switching local or cloud tools on). Those
// requests are refused with an answer saying so.
void apply_setting_for_agent(const QString& key, const QString& value, TextDone done);

// The listing for the model: one line per shown, non-info entry, each ending in "\n".
[[nodiscard]] QString settings_for_ai();

// The updater the update entries read (a stand-in until the updater is installed).
[[nodiscard]] UpdateSource& update_source();
void set_update_source(UpdateSource* source); // null puts the stand-in back
void set_landscape_hook(LandscapeHook hook);

} // namespace zrv::app
