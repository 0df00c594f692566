#include "app/core/app/prefs.h"
#include "app/core/project/workspace.h"
#include "app/ui/workbench/code_editor.h"

#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zrv;

namespace {

QString big_js(int lines)
{
    QString out;
    out.reserve(lines * 40);
    for (int i = 0; i < lines; ++i) {
        switch (i % 5) {
        case 0:
            out += QStringLiteral("function f%1(a, b) { // step %1\n").arg(i);
            break;
        case 1:
            out += QStringLiteral("  const s = 'text %1' + \"more\";\n").arg(i);
            break;
        case 2:
            out += QStringLiteral("  if (a > %1) return a * 2.5;\n").arg(i);
            break;
        case 3:
            out += QStringLiteral("  return /re[gx]+/.test(s) ? b : null;\n");
            break;
        default:
            out += QStringLiteral("}\n");
        }
    }
    return out;
}

// Counts paints of a widget's viewport.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* viewport) { viewport->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

bool spin(const std::function<bool()>& done, int limit_ms = 60'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit_ms)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double first_paint = 0;
    double styled = 0;
    double keystroke = 0;
    double page_down = 0;
};

// Drives one editor: shown, styled to the end, typed into and paged down.
Figures measure(QsciScintilla& editor, QElapsedTimer& since_open)
{
    Figures f;
    PaintWatch watch(editor.viewport());
    editor.resize(1000, 800);
    editor.show();
    spin([&] { return watch.paints > 0; });
    f.first_paint = since_open.nsecsElapsed() / 1e6;
    const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    spin([&] { return editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) >= length; });
    f.styled = since_open.nsecsElapsed() / 1e6;

    editor.setFocus();
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    std::vector<double> keys;
    for (int i = 0; i < 21; ++i) {
        spin([] { return false; }, 5);
        const int before = watch.paints;
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&editor, Qt::Key_X);
        spin([&] { return watch.paints > before; });
        keys.push_back(t.nsecsElapsed() / 1e6);
    }
    f.keystroke = median(keys);
    std::vector<double> pages;
    for (int i = 0; i < 21; ++i) {
        const int before = watch.paints;
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&editor, Qt::Key_PageDown);
        spin([&] { return watch.paints > before; });
        pages.push_back(t.nsecsElapsed() / 1e6);
    }
    f.page_down = median(pages);
    return f;
}

void row(const char* name, double ours, double peer)
{
    std::printf("%-28s ours %9.2f ms   bare QScintilla %9.2f ms   ratio %.2f\n", name, ours, peer,
        peer > 0 ? ours / peer : 0.0);
}

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::printf("nproc %d\n", QThread::idealThreadCount());
    const QString text = big_js(50'000);

    // Fonts, the style machinery and the first widget cost the same on either side: paid
    // once here, before either clock starts.
    {
        QsciScintilla warm;
        warm.setLexer(new QsciLexerJavaScript(&warm));
        warm.setText(big_js(50));
        QElapsedTimer clock;
        clock.start();
        (void)measure(warm, clock);
    }

    // Ours: the workspace, the controllers and the view the editor area builds.
    project::FileMap files;
    files[QStringLiteral("big.js")] = project::FileData::of_text(text);
    project::ProjectWorkspace workspace(
        project::Project(project::Json { { "id", "b" } }), files, {});
    ui::workbench::EditorControllers controllers(workspace);
    QElapsedTimer ours_clock;
    ours_clock.start();
    (void)controllers.of(QStringLiteral("big.js"));
    const double made = ours_clock.nsecsElapsed() / 1e6;
    ui::workbench::CodeEditorView view(QStringLiteral("big.js"), controllers);
    const double built = ours_clock.nsecsElapsed() / 1e6;
    std::printf("ours: controller made %.1f ms, view built %.1f ms\n", made, built);
    view.resize(1000, 800);
    view.show();
    const Figures ours = measure(*view.editor(), ours_clock);
    view.hide();

    QElapsedTimer bare_clock;
    bare_clock.start();
    QsciScintilla bare;
    bare.setUtf8(true);
    bare.setLexer(new QsciLexerJavaScript(&bare));
    // Styled when idle, as ours is, so "fully styled" means the same on both sides.
    bare.SendScintilla(
        QsciScintillaBase::SCI_SETIDLESTYLING, long(QsciScintillaBase::SC_IDLESTYLING_ALL));
    bare.setText(text);
    const Figures peer = measure(bare, bare_clock);

    row("open to first paint", ours.first_paint, peer.first_paint);
    row("open to fully styled", ours.styled, peer.styled);
    row("keystroke to paint", ours.keystroke, peer.keystroke);
    row("page-down frame", ours.page_down, peer.page_down);
    std::printf("goals: within 1.2x of bare QScintilla; keystroke and page-down under 16.7 ms\n");
    return 0;
}
