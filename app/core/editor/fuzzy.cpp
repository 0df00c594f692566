#include "app/core/editor/fuzzy.h"

namespace zrv::editor {

std::optional<int> fuzzy_score(const QString& query, const QString& path)
{
    if (query.isEmpty()) return 0;
    const QString p = path.toLower();
    QString k = query.toLower();
    k.remove(QLatin1Char(' '));
    const QStringView base = QStringView(p).mid(p.lastIndexOf(QLatin1Char('/')) + 1);

    // A hit in the file name: earlier and tighter is better.
    if (const qsizetype a = base.indexOf(k); a >= 0) return int(2 * a + base.size() - k.size());
    // A hit elsewhere in the path.
    if (const qsizetype b = p.indexOf(k); b >= 0) return int(b + 100);

    // The letters in order: fewer separate runs and shorter paths rank first.
    qsizetype i = 0;
    qsizetype j = 0;
    qsizetype previous = -2;
    int runs = 0;
    while (i < p.size() && j < k.size()) {
        if (p[i] == k[j]) {
            if (i != previous + 1) ++runs;
            previous = i;
            ++j;
        }
        ++i;
    }
    if (j < k.size()) return std::nullopt;
    return int(20 * runs + p.size() + 1000);
}

}
