// One completion request as the popup makes it, beside the plainest matcher over the same
// candidates: keep the labels that start with the prefix, stable-sorted. Prints the times and
// the ratio; then the keystroke-to-painted-list figures (popup_bench.cpp).

#include "app/core/editor/complete.h"
#include "app/core/editor/wx_schema.h"
#include "bench/completion/popup_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using namespace zrv::editor;

QString page_script()
{
    QString out = QStringLiteral("Page({\n  data: {\n");
    for (int k = 0; k < 40; ++k)
        out += QStringLiteral("    field%1: %1,\n").arg(k);
    out += QStringLiteral("  },\n");
    int k = 0;
    while (out.size() < 60000) {
        out += QStringLiteral(
            "  handler%1(e) {\n    const value%1 = this.data.field%2 + e.detail;\n"
            "    this.setData({ field%2: value%1 });\n  },\n")
                   .arg(k)
                   .arg(k % 40);
        ++k;
    }
    out += QStringLiteral("})\n");
    return out;
}

QString big_wxml()
{
    QString out;
    int k = 0;
    while (out.size() < 2 * 1024 * 1024) {
        out += QStringLiteral("<view class=\"row row-%1 item-%2\" bindtap=\"handler%1\">"
                              "<text class=\"label\">{{field%2}}</text></view>\n")
                   .arg(k)
                   .arg(k % 40);
        ++k;
    }
    return out;
}

template <class F> double best_us(F&& f, int rounds = 50)
{
    double best = 1e12;
    for (int k = 0; k < rounds; ++k) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e3);
    }
    return best;
}

// The plain matcher over the same candidates the completer gathered.
QList<Suggestion> plain(const QList<Suggestion>& items, const QString& prefix)
{
    QList<Suggestion> out;
    for (const Suggestion& s : items)
        if (s.label.startsWith(prefix)) out.append(s);
    std::stable_sort(out.begin(), out.end(),
        [](const Suggestion& a, const Suggestion& b) { return a.label.size() < b.label.size(); });
    return out.mid(0, 60);
}

// The script's identifiers as the completer collects them (three characters or more, first
// seen first, at most 801), and the schema's rows: the candidates of a word in a script.
QList<Suggestion> script_candidates(const WxSchema& schema, const QString& file)
{
    QList<Suggestion> out;
    for (const auto& rows : { schema.js_globals, schema.js_snippets, schema.page_hooks })
        for (const SchemaRow& row : rows)
            out.append({ row.value(0), row.value(0), row.value(1), SugKind::Snippet });
    for (const QString& word : schema.js_words)
        out.append({ word, word, QString(), SugKind::Keyword });
    QSet<QString> seen;
    const QStringView text = QStringView(file).right(60000);
    qsizetype i = 0;
    while (i < text.size() && seen.size() <= 800) {
        const QChar c = text.at(i);
        if (!(c.isLetter() || c == u'_' || c == u'$')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < text.size()
            && (text.at(j).isLetterOrNumber() || text.at(j) == u'_' || text.at(j) == u'$'))
            ++j;
        const QString word = text.mid(i, j - i).toString();
        if (word.size() >= 3 && !seen.contains(word)) {
            seen.insert(word);
            out.append({ word, word, QString(), SugKind::Variable });
        }
        i = j;
    }
    return out;
}

void compare_word(const WxSchema& schema, const QString& file)
{
    const QString before = file + QStringLiteral("\n    han");
    const double ours = best_us(
        [&] { (void)complete(schema, before, file, {}, QStringLiteral("pages/a/a.js"), {}); });
    const double theirs
        = best_us([&] { (void)plain(script_candidates(schema, file), QStringLiteral("han")); });
    std::printf("%-34s ours %8.1f us   gather+plain match %8.1f us   ratio %.2fx\n",
        "script word \"han\"", ours, theirs, ours / theirs);
}

// `gather`: every candidate of the request; without it, the completer's own answer with an
// empty prefix.
void compare(const char* name, const WxSchema& schema, const QString& path, const QString& before,
    const QString& file, const FileReader& reader,
    const std::function<QList<Suggestion>()>& gather_all = {})
{
    std::optional<Completions> result;
    const double ours = best_us([&] { result = complete(schema, before, file, {}, path, reader); });
    // The same candidates, then the plain match over them.
    const qsizetype cut = result ? result->prefix.size() : 0;
    const QString prefix = result ? result->prefix : QString();
    QList<Suggestion> candidates;
    const double gather = best_us([&] {
        if (gather_all) {
            candidates = gather_all();
            return;
        }
        const auto all = complete(schema, before.left(before.size() - cut), file, {}, path, reader);
        candidates = all ? all->items : QList<Suggestion>();
    });
    const double match = best_us([&] { (void)plain(candidates, prefix); });
    std::printf("%-34s ours %8.1f us   gather+plain match %8.1f us   ratio %.2fx   (%lld items of "
                "%lld)\n",
        name, ours, gather + match, ours / (gather + match),
        static_cast<long long>(result ? result->items.size() : 0),
        static_cast<long long>(candidates.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // The list is painted offscreen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const WxSchema* schema = WxSchema::load();
    if (!schema) {
        std::fprintf(stderr, "schema did not load\n");
        return 1;
    }
    const QString script = page_script();
    const QString wxml = big_wxml();
    const FileReader reader = [&](const QString& path) -> std::optional<QString> {
        if (path.endsWith(QLatin1String(".wxml"))) return wxml;
        if (path.endsWith(QLatin1String(".js"))) return script;
        return std::nullopt;
    };
    std::printf("page script %lld chars, WXML sibling %lld chars\n",
        static_cast<long long>(script.size()), static_cast<long long>(wxml.size()));
    compare_word(*schema, script);
    compare("script this.", *schema, QStringLiteral("pages/a/a.js"), QStringLiteral("  this.ha"),
        script, reader);
    // After ".": every class name of the page's markup. Most names start with "ro", so the
    // completer stops once the list is decided; few hold "it", so it reads the whole markup.
    const auto every_class = [&] {
        QList<Suggestion> out;
        for (const QString& name : class_names(wxml))
            out.append({ name, name, QStringLiteral("wxml 里用到的"), SugKind::Cls });
        return out;
    };
    compare("style sheet after \".ro\"", *schema, QStringLiteral("pages/a/a.wxss"),
        QStringLiteral(".page {}\n.ro"), QString(), reader, every_class);
    compare("style sheet after \".it\"", *schema, QStringLiteral("pages/a/a.wxss"),
        QStringLiteral(".page {}\n.it"), QString(), reader, every_class);
    {
        // The first ask after the markup changed reads it whole; later ones use what it kept.
        double cold = 1e12;
        for (int k = 0; k < 10; ++k) {
            const QString changed(wxml.constData(), wxml.size());
            const FileReader fresh
                = [&](const QString&) { return std::optional<QString>(changed); };
            QElapsedTimer t;
            t.start();
            (void)complete(*schema, QStringLiteral(".page {}\n.it"), QString(), {},
                QStringLiteral("pages/a/a.wxss"), fresh);
            cold = std::min(cold, t.nsecsElapsed() / 1e3);
        }
        std::printf("%-34s ours %8.1f us   (the first ask after a change of the markup)\n",
            "style sheet after \".it\", cold", cold);
    }
    zrv::bench::popup_figures(script, wxml);
    return 0;
}
