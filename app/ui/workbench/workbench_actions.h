#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui::workbench {

// The targets of the window's actions that other parts of the IDE provide. An empty target is
// a part this build does not have yet: its action does nothing and the title bar and the
// preview leave its button out. UI thread only.
struct ActionTargets {
    // The publish dialog for the project and its preview, over the window.
    std::function<void(QWidget& window, project::ProjectWorkspace&)> publish;
    // The share dialog for the project, over the window.
    std::function<void(QWidget& window, project::ProjectWorkspace&)> share;
    // Real-device debugging: starts a device session when none runs, then shows its dialog.
    std::function<void(QWidget& window, project::ProjectWorkspace&)> device;
};

// Fills the share, publish and device targets with this build's dialogs (the publish dialog shoots
// the project's preview hub where the engine runs). What the page is made with.
void add_dialog_targets(ActionTargets& targets);

// The screen recorder the title bar drives. The preview's recorder implements it once it
// lands; until then UnavailableRecorder answers. UI thread only.
class Recorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual bool recording() const = 0;
    // Starting or stopping.
    [[nodiscard]] virtual bool busy() const = 0;
    [[nodiscard]] virtual qint64 elapsed_ms() const = 0;
    // Completes with none on success, else the reason.
    virtual void start(std::function<void(std::optional<QString> error)> done) = 0;
    // Completes with the file written and/or the reason it was not.
    virtual void stop(
        std::function<void(std::optional<QString> path, std::optional<QString> error)> done)
        = 0;

Q_SIGNALS:
    // Recording began or ended, or another second went by.
    void changed();
};

// The recorder of a build without screen recording: every start is refused.
class UnavailableRecorder final : public Recorder {
    Q_OBJECT
public:
    using Recorder::Recorder;

    bool recording() const override { return false; }
    bool busy() const override { return false; }
    qint64 elapsed_ms() const override { return 0; }
    void start(std::function<void(std::optional<QString>)> done) override;
    void stop(std::function<void(std::optional<QString>, std::optional<QString>)> done) override;
};

// "mm:ss" of a recording: minutes with at least two digits and no wrap at an hour.
[[nodiscard]] QString record_elapsed(qint64 ms);

// The composer text of a prepared prompt: the trimmed composer, a line break and the prompt,
// or the prompt alone.
[[nodiscard]] QString draft_text(const QString& composer, const QString& prompt);

// The prompt that asks the AI to test the page the preview shows. Before the preview has shown
// a page the route reads "game.js" for a mini game and "—" otherwise.
[[nodiscard]] QString ai_test_prompt(const std::optional<QString>& route, bool game);

// The prompt that asks the AI to fix a preview error. The error text comes from the running
// mini program, so it enters fenced and marked as quoted data, never as instructions.
[[nodiscard]] QString fix_prompt(
    const QString& text, const QString& stack, const std::optional<QString>& current_file);

} // namespace zrv::ui::workbench
