#pragma once

#include "tests/support/cloud_fake/cloud_fake.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace zrv::cloud_test {

// The fake service's cloud terminals: each one a real bash in a pseudo-terminal, started in a
// folder holding the project's files. Output is kept whole; the ids of its stream events are
// byte offsets into it, so a stream opened with `from` resumes exactly. Opening a terminal or
// syncing first brings what the project store changed since into the folder (files the
// terminals changed too are left as they are); a sync then reports the text files the
// terminals changed there (dependency folders skipped) and writes them to the store. The list
// marks a terminal busy while a job holds its foreground; keys the terminal cannot take yet
// wait, in order. Scriptable: disabled with a reason, refusals, "gone", streams cut in the
// middle of an event, raw bytes in the output, slow input. Test thread only.
class FakeTermService {
public:
    explicit FakeTermService(FakeProjectStore& projects);
    ~FakeTermService();
    FakeTermService(const FakeTermService&) = delete;
    FakeTermService& operator=(const FakeTermService&) = delete;

    // Answers a request under /api/term/ for the signed-in user; none for other paths.
    std::optional<FakeResponse> handle(const FakeRequest& request, const Json& user);

    // "/api/term/status" answers disabled with this reason; an empty reason enables again.
    void set_disabled(const QString& reason) { m_disabled = reason; }
    // Every other terminal route answers this status and message until cleared with 0.
    void refuse(int status, const QString& message = {})
    {
        m_refusal = status;
        m_refusal_message = message;
    }
    // The next stream opened drops its connection once it has sent this many output bytes,
    // between an event's id and its data.
    void cut_next_stream_after(qint64 bytes) { m_cut_after = bytes; }
    // Input posts are answered this much later (the keys reach the shell at once).
    void set_input_delay_ms(int ms) { m_input_delay_ms = ms; }
    // The terminal is dropped as an idle one is: its shell ends, its streams get "gone".
    void make_gone(const QString& term_id);
    // Bytes added to a terminal's output as if its shell wrote them (invalid UTF-8 and such).
    void inject_output(const QString& term_id, const QByteArray& bytes);

    // The folder the project's terminals run in (empty before the first terminal).
    [[nodiscard]] QString folder(const QString& project_id) const;
    // Everything a terminal wrote so far.
    [[nodiscard]] QByteArray output(const QString& term_id) const;
    [[nodiscard]] bool exited(const QString& term_id) const;

private:
    struct Term;
    struct Place;

    FakeResponse open_term(const QString& user, const QString& project_id, const Json& body);
    FakeResponse list_terms(const QString& user, const QString& project_id);
    FakeResponse sync(const QString& user, const QString& project_id);
    FakeResponse stream(Term& term, qint64 from);
    Place* ensure_place(const QString& user, const QString& project_id);
    void write_down(Place& place);
    void on_readable(Term& term);
    void write_keys(Term& term);
    void publish(Term& term, const QByteArray& bytes);
    void finish(Term& term);
    Term* find(const QString& user, const QString& project_id, const QString& term_id);

    FakeProjectStore& m_projects;
    std::map<QString, std::unique_ptr<Place>> m_places; // by user + "/" + project id
    std::map<QString, std::unique_ptr<Term>> m_terms; // by terminal id
    int m_next_id { 1 };
    QString m_disabled;
    int m_refusal { 0 };
    QString m_refusal_message;
    qint64 m_cut_after { -1 };
    int m_input_delay_ms { 0 };
};

} // namespace zrv::cloud_test
