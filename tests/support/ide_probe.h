#pragma once

// The IDE's probe (ZORV_PREVIEW_PROBE) as the on-screen tests drive it: "probe <kind> <text>"
// lines read from the IDE's standard output as they come, questions written to its input.
// Test thread only.

#include "tests/support/cloud_fake/cloud_fake.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace zrv::testing {

class IdeProbe {
public:
    // `on_line` sees each probe line as it is read.
    explicit IdeProbe(
        QProcess& ide, std::function<void(const QString&, const QString&)> on_line = {})
        : m_ide(ide)
        , m_on_line(std::move(on_line))
    {
    }

    // The texts of the lines of that kind so far.
    QStringList all(const QString& kind)
    {
        pump();
        QStringList out;
        for (const auto& [k, text] : m_lines)
            if (k == kind) out << text;
        return out;
    }
    qsizetype count(const QString& kind, const QString& text) { return all(kind).count(text); }
    bool saw(const QString& kind, const QString& text) { return all(kind).contains(text); }

    // Sends one line and waits for the answer of that kind that follows it; empty after 10 s.
    QString ask(const QString& line, const QString& kind)
    {
        const qsizetype before = all(kind).size();
        m_ide.write(line.toUtf8() + '\n');
        QString answer;
        cloud_test::wait_until(
            [&] {
                const QStringList answers = all(kind);
                if (answers.size() <= before) return false;
                answer = answers[before];
                return true;
            },
            10'000);
        return answer;
    }

    // Reads what the IDE printed since the last call.
    void pump()
    {
        m_buffer += m_ide.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            if (!line.startsWith(QStringLiteral("probe "))) continue;
            const QString rest = line.mid(6);
            const qsizetype space = rest.indexOf(QLatin1Char(' '));
            QString kind = space < 0 ? rest : rest.left(space);
            QString text = space < 0 ? QString() : rest.mid(space + 1);
            if (m_on_line) m_on_line(kind, text);
            m_lines.emplace_back(std::move(kind), std::move(text));
        }
    }

private:
    QProcess& m_ide;
    std::function<void(const QString&, const QString&)> m_on_line;
    QByteArray m_buffer;
    std::vector<std::pair<QString, QString>> m_lines;
};

} // namespace zrv::testing
