#pragma once

#include "app/ui/workbench/preview/console_hub.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zrv::ui::preview {

// The REPL's submitted expressions and the cursor that Up and Down move through them.
// Unbounded; lives as long as the console panel. UI thread only.
class ReplHistory {
public:
    // Takes a submitted input: its trimmed text, appended, with the cursor past the end; none
    // (and no entry) for blank input.
    std::optional<QString> submit(const QString& input);
    // The text the input shows after Up or Down, or none when the key changes nothing.
    std::optional<QString> up();
    std::optional<QString> down();

    [[nodiscard]] const QStringList& entries() const { return m_entries; }
    [[nodiscard]] int cursor() const { return m_cursor; }

private:
    QStringList m_entries;
    int m_cursor = 0;
};

// The expression wrapped so that a string comes back unchanged, any other value as JSON
// indented by two spaces and a value JSON cannot encode as its plain string form. Its
// first step sets the global `__tobrinReplRun` to `run`, so a failure can tell whether the
// wrapper started.
[[nodiscard]] QString repl_wrap(const QString& code, int run);

// Evaluates one expression in the running preview and answers its value as text. A code
// that only parses unwrapped (statements, declarations) fails the wrapper with a
// SyntaxError before it starts and is then run as it is; a SyntaxError thrown while the
// wrapper ran (JSON.parse of bad text) is passed on, never run a second time. Fails with
// "还没有在跑的页面" without a running preview.
void eval_in_preview(
    PreviewDebugHub& hub, const QString& code, std::function<void(EvalResult)> done);

} // namespace zrv::ui::preview
