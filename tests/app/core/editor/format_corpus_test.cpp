// The held corpus: realistic files of each kind, formatted in their plain, CRLF and BOM forms.

#include "app/core/editor/format.h"
#include "app/core/editor/wxml_check.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

QString corpus_dir()
{
    return QStringLiteral(ZRV_FIXTURES_DIR "/editor/corpus");
}

// Maps file name to text, in name order. A file that cannot be opened is left out without an
// error; the minimum count in the first test guards against an empty or shrunken corpus.
std::map<QString, QString> corpus()
{
    std::map<QString, QString> files;
    const QDir dir(corpus_dir());
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) files.emplace(name, QString::fromUtf8(file.readAll()));
    }
    return files;
}

// Expects bare \n endings: an existing \r\n would turn into \r\r\n.
QString crlf(QString text)
{
    return text.replace(u'\n', QStringLiteral("\r\n"));
}

TEST(FormatCorpus, EveryFileFormatsToAFixedPointInEachForm)
{
    const auto files = corpus();
    ASSERT_GE(files.size(), 7u);
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(can_format(name));
        const auto once = format_code(name, text);
        ASSERT_TRUE(once.is_ok()) << once.error().text().toStdString();
        EXPECT_NE(once.value(), text) << "the corpus file is meant to need formatting";
        EXPECT_TRUE(once.value().endsWith(u'\n'));
        EXPECT_FALSE(once.value().contains(u'\r'));
        // Formatting the result a second time must change nothing.
        EXPECT_EQ(
            format_code(name, once.value()).value().toStdString(), once.value().toStdString());
        // The CRLF and byte order mark forms must give exactly the plain form's output, so neither
        // the line endings nor the mark may carry over into the result.
        for (const QString& variant : { crlf(text), QChar(0xFEFF) + text }) {
            const auto other = format_code(name, variant);
            ASSERT_TRUE(other.is_ok());
            EXPECT_EQ(other.value().toStdString(), once.value().toStdString());
        }
    }
}

TEST(FormatCorpus, JsonKeepsItsValues)
{
    for (const auto& [name, text] : corpus()) {
        if (!name.endsWith(QLatin1String(".json"))) continue;
        SCOPED_TRACE(name.toStdString());
        const QString formatted = format_json(text).value();
        // ordered_json keeps members in file order and compares them in that order, so reordered
        // keys fail here as well as changed values.
        EXPECT_EQ(nlohmann::ordered_json::parse(text.toStdString()),
            nlohmann::ordered_json::parse(formatted.toStdString()));
    }
}

// Python's writer pads exponents to two digits ("1e-07"); elsewhere the two agree.
TEST(FormatCorpus, JsonMatchesPythonsWriter)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 not found";
    // Drops the padding zero of a one-digit exponent: e-07 becomes e-7, while e-10 does not match
    // because its first digit is not 0.
    static const QRegularExpression kPadded(QStringLiteral("e([+-])0(\\d)"));
    QStringList names;
    for (const auto& [name, text] : corpus())
        if (name.endsWith(QLatin1String(".json"))) names.append(corpus_dir() + u'/' + name);
    // One run for every file: each written text ends with a NUL.
    QProcess process;
    // After -c, sys.argv[1:] holds the paths in the order of names, so output piece k belongs to
    // names[k]. The utf-8-sig codec reads a file with or without a byte order mark.
    process.start(python,
        QStringList { QStringLiteral("-c"),
            QStringLiteral("import json,sys\n"
                           "for p in sys.argv[1:]:\n"
                           "  sys.stdout.write(json.dumps(json.load(open(p, encoding='utf-8-sig')),"
                           " indent=2, ensure_ascii=False) + '\\n\\0')") }
            + names);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QStringList written = QString::fromUtf8(process.readAllStandardOutput()).split(u'\0');
    // The NUL after the last text leaves an empty final piece, so three files give four pieces. A
    // Python error part way gives fewer and ends the test before written is indexed.
    ASSERT_EQ(written.size(), names.size() + 1);
    const auto files = corpus();
    for (qsizetype k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k].toStdString());
        QString expected = written[k];
        expected.replace(kPadded, QStringLiteral("e\\1\\2"));
        const QString name = names[k].section(u'/', -1);
        EXPECT_EQ(format_json(files.at(name)).value().toStdString(), expected.toStdString());
    }
}

TEST(FormatCorpus, ChecksPassTheCorpusAndPlaceCutsInsideTheFile)
{
    std::map<QString, QString> project;
    for (const auto& [name, text] : corpus())
        if (name.endsWith(QLatin1String(".wxml")) || name.endsWith(QLatin1String(".json")))
            project.emplace(name, text);
    const std::optional<CheckFailure> failure = check_project(project);
    // The message is built only when the expectation fails, which is exactly when failure holds a
    // value to dereference.
    EXPECT_FALSE(failure) << (failure->path + u' ' + failure->message).toStdString();
    static const QRegularExpression kLine(QStringLiteral("^第 (\\d+) 行"));
    for (const auto& [name, text] : project) {
        const qsizetype lines = text.count(u'\n') + 1;
        for (int cut = 1; cut <= 20; ++cut) {
            // Multiplying before dividing spreads the 20 cuts evenly: 2100 characters give
            // prefixes of 100, 200 and so on up to 2000, never the whole text.
            const QString head = text.left(text.size() * cut / 21);
            const std::optional<QString> message
                = name.endsWith(QLatin1String(".wxml")) ? check_wxml(head) : check_json(head);
            SCOPED_TRACE((name + u' ' + QString::number(cut)).toStdString());
            if (!message) continue; // cut where the text happens to be whole
            const auto match = kLine.match(*message);
            ASSERT_TRUE(match.hasMatch()) << message->toStdString();
            const int line = match.captured(1).toInt();
            EXPECT_GE(line, 1);
            EXPECT_LE(line, lines);
        }
    }
}

} // namespace
} // namespace zrv::editor
