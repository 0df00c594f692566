#pragma once

#include "app/core/terminal/term_session.h"
#include "app/core/terminal/term_stream_reader.h"

#include <QStringDecoder>

#include <QString>
#include <QTimer>

#include <memory>

namespace zrv::cloud {
class Api;
class ApiStream;
}

namespace zrv::terminal {

// A shell on the cloud service's execution machine: output arrives as an event stream that
// resumes from the last offset handled, keystrokes and size changes are posted. Starts
// listening at once. UI thread only.
class CloudTerm final : public TermSession {
    Q_OBJECT
public:
    static constexpr int kResizeDelayMs = 250;
    static constexpr int kRetryMs = 1000;

    CloudTerm(
        int n, QString project_id, QString term_id, cloud::Api& api, QObject* parent = nullptr);
    ~CloudTerm() override;

    bool busy() const override { return remote_busy; }
    bool is_cloud() const override { return true; }
    void close() override;

    [[nodiscard]] const QString& project_id() const { return m_project_id; }
    [[nodiscard]] const QString& term_id() const { return m_term_id; }
    [[nodiscard]] qint64 offset() const { return m_offset; }

    bool remote_busy { false };

protected:
    void send(const QString& text) override;

private:
    [[nodiscard]] QString base() const;
    void pump();
    void listen();
    void retry_later();
    void drop_stream();
    void handle(const TermStreamEvent& event);
    void end(const QString& text);

    cloud::Api& m_api;
    QString m_project_id;
    QString m_term_id;
    QString m_pending_input;
    bool m_sending { false };
    bool m_closed { false };
    QTimer m_resize;
    int m_columns { 80 };
    int m_rows { 24 };
    qint64 m_offset { 0 };
    std::shared_ptr<cloud::ApiStream> m_stream;
    TermStreamReader m_reader;
    // Kept across reconnects: the stream resumes at the byte after the last event handled.
    QStringDecoder m_output_decoder { QStringDecoder::Utf8 };
};

} // namespace zrv::terminal
