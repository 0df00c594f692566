// Keystroke to painted completion list on a real code editor view (offscreen by default): the
// time from the key press to the end of the list's first paint, less the 50 ms the list waits
// after a typed change, and the same from a direct ask. Medians and worst of the rounds; the
// markup stays as it is, so after "." the class names read in the first round are reused.

#include "bench/completion/popup_bench.h"

#include "app/core/app/prefs.h"
#include "app/core/editor/wx_schema.h"
#include "app/core/project/workspace.h"
#include "app/ui/workbench/autocomplete.h"
#include "app/ui/workbench/code_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace zrv::bench {

namespace {

using namespace zrv::ui::workbench;

// Timers that never fire: the workspace keeps its edits to itself.
class StillTimers final : public project::WorkspaceTimers {
public:
    Id start(int, std::function<void()>) override { return ++m_next; }
    void cancel(Id) override { }

private:
    Id m_next = 0;
};

// Counts paints of completion lists anywhere in the program.
class ListPaints final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && qobject_cast<SuggestView*>(watched)) ++paints;
        return false;
    }
};

bool spin(const std::function<bool()>& done, int limit_ms = 10'000)
{
    QElapsedTimer timer;
    timer.start();
    // One dispatch round at a time: `done` is asked once the paint that ended a round is over.
    while (!done() && timer.elapsed() < limit_ms)
        QApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

struct Spread {
    double median = 0;
    double worst = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values[values.size() / 2], values.back() };
}

struct Scenario {
    const char* name;
    const char* path;
    TextPos caret; // where the key is typed
    Qt::Key key;
};

} // namespace

void popup_figures(const QString& script, const QString& wxml)
{
    QTemporaryDir dir;
    app::Prefs::instance().init(dir.filePath(QStringLiteral("prefs.ini")));
    project::FileMap files;
    files[QStringLiteral("pages/a/a.js")]
        = project::FileData::of_text(script + QStringLiteral("\n    this.h\n"));
    files[QStringLiteral("pages/a/a.wxml")] = project::FileData::of_text(wxml);
    files[QStringLiteral("pages/a/a.wxss")]
        = project::FileData::of_text(QStringLiteral(".page {}\n.r\n.i\n"));
    files[QStringLiteral("pages/b/b.wxml")]
        = project::FileData::of_text(QStringLiteral("<view class=\"a\">\n  <v\n</view>\n"));
    project::ProjectWorkspace::Options options;
    options.timers = std::make_shared<StillTimers>();
    project::ProjectWorkspace workspace(
        project::Project(project::Json { { "id", "p1" }, { "name", "bench" } }), std::move(files),
        std::move(options));
    EditorControllers controllers(workspace);
    if (!spin([] { return editor::WxSchema::loaded() != nullptr; })) {
        std::printf("the completion schema did not load\n");
        return;
    }
    ListPaints watch;
    qApp->installEventFilter(&watch);

    const int script_lines = int(script.count(u'\n')) + 1;
    const Scenario scenarios[] = {
        { "page <v|i (WXML)", "pages/b/b.wxml", { 1, 4 }, Qt::Key_I },
        { "this.h|a (60k script, 2 MB WXML)", "pages/a/a.js", { script_lines, 10 }, Qt::Key_A },
        { ".r|o (style sheet, 2 MB WXML)", "pages/a/a.wxss", { 1, 2 }, Qt::Key_O },
        // Few names hold "it": the whole markup is read.
        { ".i|t (style sheet, 2 MB WXML)", "pages/a/a.wxss", { 2, 2 }, Qt::Key_T },
    };
    std::printf("\nkeystroke to painted list (Qt platform %s), 21 rounds: median / worst\n",
        qPrintable(QGuiApplication::platformName()));
    for (const Scenario& s : scenarios) {
        QWidget window;
        window.resize(1000, 700);
        auto* view = new CodeEditorView(QString::fromLatin1(s.path), controllers, &window);
        view->resize(1000, 700);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return;
        EditorDoc& doc = *view->doc();
        EditorAutocomplete& ac = *view->autocomplete();
        view->editor()->setFocus();
        std::vector<double> typed;
        std::vector<double> asked;
        std::size_t rows = 0;
        for (int round = 0; round < 21; ++round) {
            ac.close();
            doc.set_selection({ s.caret, s.caret });
            spin([] { return false; }, 5);
            int before = watch.paints;
            QElapsedTimer t;
            t.start();
            QTest::keyClick(view->editor(), s.key);
            if (!spin([&] { return watch.paints > before; })) {
                std::printf("%-36s no list\n", s.name);
                break;
            }
            typed.push_back(t.nsecsElapsed() / 1e6 - 50.0);
            rows = ac.view()->rows().size();
            // The same ask without the key and the delay.
            ac.close();
            spin([] { return false; }, 2);
            before = watch.paints;
            t.start();
            ac.ask();
            spin([&] { return watch.paints > before; });
            asked.push_back(t.nsecsElapsed() / 1e6);
            // The typed letter goes again, as a change that is not typed.
            ac.close();
            doc.set_selection({ s.caret, { s.caret.line, s.caret.column + 1 } });
            doc.replace_selection(QString());
        }
        if (typed.empty()) continue;
        const Spread key = spread(typed);
        const Spread ask = spread(asked);
        std::printf("%-36s key+50 ms → painted %6.2f / %6.2f ms   ask → painted %6.2f / %6.2f ms"
                    "   (%zu rows)\n",
            s.name, key.median, key.worst, ask.median, ask.worst, rows);
    }
    std::printf("goal: painted under 8 ms after the 50 ms delay\n");
    qApp->removeEventFilter(&watch);
}

} // namespace zrv::bench
