#pragma once

#include "app/ui/workbench/preview/console_hub.h"
#include "app/ui/workbench/preview/repl.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLineEdit;
class QListView;
class QVBoxLayout;

namespace zrv::terminal {
class TermHub;
}

namespace zrv::ui::preview {

class ConsoleListModel;

// The scripts the AppData and page-stack tabs evaluate in the preview's logic layer.
extern const char* const kAppDataScript;
extern const char* const kPageStackScript;

// The tab keys of the panel's strip, in order, for a preview kind.
[[nodiscard]] QStringList console_tab_keys(PreviewKind kind, bool has_terminal);
// A tab's chip label; the console's carries the preview error count from 1 on.
[[nodiscard]] QString console_tab_label(const QString& key, int error_count);
// The lines the console shows under a level filter: all for the empty filter; "log" also
// takes "info" and "debug".
[[nodiscard]] QList<ConsoleLine> console_filter(
    const QList<ConsoleLine>& lines, const QString& filter);
// Error lines offer "让 AI 修", except the REPL's echo of an expression.
[[nodiscard]] bool console_offers_fix(const ConsoleLine& line);
// What a long press copies: the text, and the stack on the next line when there is one.
[[nodiscard]] QString console_copy_text(const ConsoleLine& line);

// The debug panel under the phone preview: a strip of tabs (console, AppData, Storage, page
// stack, network, terminal), the preview's console with level filters and a one-line REPL
// that evaluates in the preview. Owns only view state; the console lives in the hub, which
// must outlive the panel. UI thread only.
class ConsolePanel final : public QWidget {
    Q_OBJECT
public:
    using FixAction = std::function<void(const ConsoleLine&)>;

    ConsolePanel(PreviewDebugHub& hub, terminal::TermHub* term_hub, FixAction fix,
        std::function<void()> collapse, QWidget* parent = nullptr);
    ~ConsolePanel() override;

    void set_tab(const QString& key);
    void set_filter(const QString& filter);
    // Submits the REPL input.
    void run_repl();

    [[nodiscard]] const QString& tab() const { return m_tab; }
    [[nodiscard]] const QString& filter() const { return m_filter; }
    [[nodiscard]] const ReplHistory& history() const { return m_history; }
    // The chips of the strip as shown, in order.
    [[nodiscard]] QStringList tab_labels() const;
    // The REPL's input; null for a web preview.
    [[nodiscard]] QLineEdit* repl_input() const { return m_input; }
    // The lines the console list shows now.
    [[nodiscard]] const QList<ConsoleLine>& shown_lines() const;
    [[nodiscard]] QWidget* body() const { return m_body; }
    [[nodiscard]] QListView* console_list() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The tab and filter chips are made again in the new language.
    void changeEvent(QEvent* event) override;

private:
    void build_header();
    void relabel_console_chip();
    void show_body();
    void refresh_console();
    void follow_tail(bool was_near_end);
    void browse(bool up);
    QWidget* make_body(const QString& key);
    void track(const QString& what);

    PreviewDebugHub& m_hub;
    QPointer<terminal::TermHub> m_term_hub;
    FixAction m_fix;
    std::function<void()> m_collapse;

    QString m_tab = QStringLiteral("console");
    QString m_filter;
    ReplHistory m_history;

    QVBoxLayout* m_root;
    QWidget* m_header = nullptr;
    QWidget* m_console_view;
    QListView* m_list;
    ConsoleListModel* m_model;
    QLineEdit* m_input = nullptr;
    QWidget* m_body = nullptr;
};

} // namespace zrv::ui::preview
