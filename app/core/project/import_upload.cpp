/*
 * Sends an import plan to the service in steps driven by callbacks: one request creates the
 * project with the first batch, three chains of requests share out the other batches, and a last
 * request closes the import. The chains take batches from one shared counter, and the last of them
 * to end decides whether the import is closed or given up. Every step goes through the same retry
 * wrapper, and every outcome ends in finish, which hands over the result and lets the object go.
 */
#include "app/core/project/import_upload.h"

#include "app/core/metrics/metrics.h"
#include "app/core/net/api.h"
#include "app/core/project/projects.h"
#include "app/l10n/l10n.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <memory>

namespace zrv::project {

namespace {

using JsonDone = std::function<void(ServiceResult<Json>)>;
using Action = std::function<void(QObject* context, JsonDone)>;

ImportError from_service(const ServiceError& error)
{
    return ImportError { error.message, false, error.status };
}

// One upload in flight; deletes itself after calling done.
class Upload final : public QObject {
public:
    Upload(cloud::Api& api, ImportPlan plan, UploadOptions options,
        std::function<void(ImportResult<Project>)> done)
        : m_api(api)
        , m_plan(std::move(plan))
        , m_options(std::move(options))
        , m_done(std::move(done))
    {
        if (!m_options.random)
            m_options.random = [] { return QRandomGenerator::system()->generateDouble(); };
        if (!m_options.wait) {
            m_options.wait = [this](int ms, std::function<void()> then) {
                // Using this object as the timer's context drops a pending wait if the object is
                // destroyed first.
                QTimer::singleShot(ms, this, std::move(then));
            };
        }
    }

    void run()
    {
        m_total = m_plan.bytes();
        m_batches = import_batches(m_plan.files);
        m_origin = import_origin();
        report_sent();

        Json body = Json::object();
        body["name"] = to_std(m_plan.name);
        body["template"] = m_plan.is_game() ? "game-import" : "import";
        body["origin"] = to_std(m_origin);
        body["importing"] = true;
        // Batch 0 is read without a bounds check, so the batch list must hold at least one entry,
        // even for a plan without files.
        body["files"] = batch_json(0);
        // The body is built once and captured by value, so each retry sends the same origin.
        with_retry(
            [this, body](QObject* context, JsonDone done) {
                m_api.post_gz(QStringLiteral("/api/projects"), body, context, std::move(done));
            },
            true,
            [this](ServiceResult<Json> answer) {
                if (answer.is_error()) return finish(from_service(answer.error()));
                m_project = Project(answer.value());
                m_created = true;
                add_sent(0);
                m_next = 1;
                // The count is set in full before any worker starts, because work can end at once.
                // With a single batch all three do, taking it 3, 2, 1, 0, and only the third goes
                // on to close the import; counting up one by one would reach zero after the first.
                m_running = 3;
                for (int i = 0; i < 3; ++i)
                    work();
            });
    }

private:
    QString project_path() const
    {
        return QStringLiteral("/api/projects/") + id_component(m_project.id());
    }

    Json batch_json(size_t index) const
    {
        Json list = Json::array();
        for (const QString& path : m_batches[index])
            list.push_back(m_plan.files.at(path).to_json(path));
        return list;
    }

    void report(const QString& stage, double fraction)
    {
        if (m_options.progress) m_options.progress(stage, fraction);
    }

    double upload_fraction() const
    {
        // Uploading covers 0.3 to 0.95 of the progress: with half the bytes sent it is 0.3 + 0.325
        // = 0.625. The lower bound of 1 avoids dividing by zero for an empty plan.
        return 0.3
            + 0.65 * static_cast<double>(m_sent)
            / static_cast<double>(std::max<qint64>(m_total, 1));
    }

    void report_sent()
    {
        report(app::t("上传 {sent} / {total}",
                   { { "sent", fmt_size(m_sent) }, { "total", fmt_size(m_total) } }),
            upload_fraction());
    }

    void add_sent(size_t index)
    {
        // Bytes count only once their batch is answered, so retries never add them twice.
        for (const QString& path : m_batches[index])
            m_sent += m_plan.files.at(path).size();
        report_sent();
    }

    // Runs the action up to five times; statuses other than none, 408, 429 and 5xx fail at once.
    void with_retry(Action action, bool report_wait, JsonDone done, int attempt = 0)
    {
        action(this, [this, action, report_wait, done, attempt](ServiceResult<Json> answer) {
            // Attempts are numbered from 0, so 4 is the fifth and last; its error goes to done
            // unchanged.
            if (answer.is_ok() || attempt >= 4 || !retryable_status(answer.error().status))
                return done(std::move(answer));
            const int ms = retry_delay_ms(attempt, m_options.random());
            if (report_wait) {
                report(app::t("网络不通，{s} 秒后重试…",
                           { { "s", QString::number((ms + 999) / 1000) } }),
                    upload_fraction());
            }
            m_options.wait(ms, [this, action, report_wait, done, attempt] {
                with_retry(action, report_wait, done, attempt + 1);
            });
        });
    }

    void work()
    {
        if (m_next >= m_batches.size()) return worker_ended();
        if (m_options.cancelled && m_options.cancelled()) {
            if (!m_failure) m_failure = ImportError::cancel();
            return worker_ended();
        }
        // The index is taken before the request goes out, so no other worker can pick the same
        // batch. All callbacks share one thread, so no lock is needed.
        const size_t index = m_next++;
        Json body { { "files", batch_json(index) } };
        const QString path = project_path() + QStringLiteral("/files");
        with_retry([this, body, path](QObject* context,
                       JsonDone done) { m_api.put_gz(path, body, context, std::move(done)); },
            true,
            [this, index](ServiceResult<Json> answer) {
                if (answer.is_error()) {
                    if (!m_failure) m_failure = from_service(answer.error());
                    return worker_ended();
                }
                add_sent(index);
                work();
            });
    }

    void worker_ended()
    {
        if (--m_running > 0) return;
        if (m_failure) return finish(*m_failure);
        // Catches a cancel that came after the last batch was taken, when work returns before
        // asking.
        if (m_options.cancelled && m_options.cancelled()) return finish(ImportError::cancel());
        report(app::t("建版本基线、打开项目…"), 0.97);
        const QString path = project_path() + QStringLiteral("/import-done");
        with_retry(
            [this, path](QObject* context, JsonDone done) {
                m_api.post(path, Json::object(), context, std::move(done));
            },
            false,
            [this](ServiceResult<Json> answer) {
                if (answer.is_error()) return finish(from_service(answer.error()));
                // An answer that is not an object leaves the project from the create step in
                // place.
                if (answer.value().is_object()) m_project = Project(answer.value());
                if (m_options.created) m_options.created(m_project, m_plan.files);
                if (auto* metrics = metrics::Metrics::instance()) {
                    metrics->track(QStringLiteral("import"),
                        Json { { "files", m_plan.files.size() }, { "kb", m_total / 1024 },
                            { "batches", m_batches.size() }, { "game", m_plan.is_game() } });
                }
                finish(m_project);
            });
    }

    void finish(ImportResult<Project> result)
    {
        // Before the create step has answered there is no project id to delete by.
        if (!result.is_ok() && m_created) {
            // Removing the half-made project is not waited for; its failure is ignored.
            m_api.del(project_path(), nullptr, [](auto) {});
        }
        auto done = std::move(m_done);
        // Deletion is deferred to the event loop, since finish runs inside this object's own
        // callbacks. The callback was moved out first and is called last.
        deleteLater();
        done(std::move(result));
    }

    cloud::Api& m_api;
    ImportPlan m_plan;
    UploadOptions m_options;
    std::function<void(ImportResult<Project>)> m_done;
    std::vector<std::vector<QString>> m_batches;
    QString m_origin;
    Project m_project;
    bool m_created { false };
    qint64 m_total { 0 };
    qint64 m_sent { 0 };
    // The next batch no worker has taken; it starts at 1 because batch 0 travels with the create
    // request.
    size_t m_next { 1 };
    int m_running { 0 };
    // The first failure is kept; later ones do not replace it.
    std::optional<ImportError> m_failure;
};

} // namespace

void upload_import(cloud::Api& api, ImportPlan plan, UploadOptions options,
    std::function<void(ImportResult<Project>)> done)
{
    // The object has no parent and the caller gets no handle, so the cancelled option is the only
    // way to stop it; the service object must outlive it.
    auto* upload = new Upload(api, std::move(plan), std::move(options), std::move(done));
    upload->run();
}

} // namespace zrv::project
