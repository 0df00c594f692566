/*
 * Takes preview pictures on a timer, shrinks them on the thread pool and keeps the JPEG bytes in
 * memory and on disk. A capture goes from schedule() through the timer to capture(), then to a
 * worker, and returns to the UI thread as a queued call. load() brings existing files in by a
 * similar route. Work in flight remembers the user it began for, and its result enters the
 * in-memory map only if that user is still current.
 */
#include "app/core/project/project_thumbs.h"

#include "app/core/project/project_paths.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>

namespace zrv::project {

namespace {

ProjectThumbs* s_thumbs = nullptr;
constexpr qint64 kFirstDelayMs = 1500;
constexpr qint64 kSpacingMs = 20'000;
constexpr int kWidth = 360;

} // namespace

ProjectThumbs::ProjectThumbs(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    s_thumbs = this;
}

ProjectThumbs::~ProjectThumbs()
{
    if (s_thumbs == this) s_thumbs = nullptr;
}

ProjectThumbs* ProjectThumbs::instance()
{
    return s_thumbs;
}

std::optional<QByteArray> ProjectThumbs::image(const QString& project_id) const
{
    auto it = m_images.find(project_id);
    // Both a project never looked up and one looked up without a picture give none; looked_up()
    // tells them apart.
    return it == m_images.end() ? std::nullopt : *it;
}

QString ProjectThumbs::file_of(const QString& id) const
{
    return m_deps.folder() + u'/' + safe_segment(id) + QStringLiteral(".jpg");
}

void ProjectThumbs::check_user()
{
    const std::optional<QString> user = m_deps.user ? m_deps.user() : std::nullopt;
    // An empty outer optional means no check has run yet, while an empty inner one stands for
    // nobody signed in. After this call m_user has a value, which load() and capture() rely on
    // when they dereference it.
    if (m_user && *m_user == user) return;
    m_user = user;
    m_images.clear();
    m_shot_at.clear();
}

qint64 ProjectThumbs::delay_ms(std::optional<qint64> shot_at, qint64 now)
{
    if (!shot_at) return kFirstDelayMs;
    // Counts the spacing from the last shot but never goes below the first delay. Shot at 100000
    // and asked at 105000, the wait is 15000 ms; asked at 119000, the remaining 1000 is raised to
    // 1500.
    return std::max(kFirstDelayMs, kSpacingMs - (now - *shot_at));
}

std::optional<QByteArray> ProjectThumbs::shrink(const QByteArray& bytes)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) return std::nullopt;
    if (image.width() > kWidth) {
        // Qt's smooth scaling averages the source pixels under each target pixel when
        // shrinking.
        image = image.scaledToWidth(kWidth, Qt::SmoothTransformation);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(82);
    // JPEG has no alpha channel, so the image is converted to an opaque format first.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return std::nullopt;
    return out;
}

void ProjectThumbs::load(const QStringList& ids, std::function<void()> done)
{
    check_user();
    QStringList wanted;
    for (const QString& id : ids)
        if (!m_images.contains(id) && !wanted.contains(id)) wanted << id;
    if (wanted.isEmpty()) {
        if (done) done();
        return;
    }
    // Mark them looked up at once, so a second load does not read them again.
    for (const QString& id : wanted)
        m_images.insert(id, std::nullopt);
    std::vector<std::pair<QString, QString>> files;
    for (const QString& id : wanted)
        files.emplace_back(id, file_of(id));
    const std::optional<QString> user = *m_user;
    QPointer<ProjectThumbs> self(this);
    // The worker uses only its copies of paths and user; the object itself is touched again only
    // in the queued call on the application's thread, where the QPointer shows whether it still
    // exists.
    QThreadPool::globalInstance()->start([self, files, user, done] {
        auto found = std::make_shared<std::vector<std::pair<QString, QByteArray>>>();
        for (const auto& [id, path] : files) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) found->emplace_back(id, file.readAll());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, found, user, done] {
                if (!self) return;
                if (self->m_user && *self->m_user == user) {
                    for (auto& [id, bytes] : *found)
                        self->m_images.insert(id, bytes);
                    if (!found->empty()) Q_EMIT self->changed();
                }
                // Runs even when the user changed and the pictures were discarded, but not when
                // this object is gone.
                if (done) done();
            },
            Qt::QueuedConnection);
    });
}

void ProjectThumbs::schedule(const QString& id, Shooter shooter)
{
    // A new request replaces a pending one for the same project and starts its wait over.
    m_timers.erase(id);
    const auto shot = m_shot_at.find(id);
    const qint64 wait = delay_ms(
        shot == m_shot_at.end() ? std::nullopt : std::optional<qint64>(*shot), m_deps.now_ms());
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, id, shooter] {
        // The timer is deleted later: this lambda belongs to it.
        auto it = m_timers.find(id);
        if (it != m_timers.end()) {
            it->second.release()->deleteLater();
            m_timers.erase(it);
        }
        // Asked when the timer fires, not when it is set. If there is no capture operation by
        // then, the shot is skipped and no shot time is recorded.
        if (auto op = shooter()) capture(id, *op);
    });
    timer->start(static_cast<int>(wait));
    m_timers[id] = std::move(timer);
}

void ProjectThumbs::capture(const QString& id, const Capture& op)
{
    check_user();
    // Recorded before the outcome is known, so a failed capture also holds back the next one by
    // the usual spacing.
    m_shot_at.insert(id, m_deps.now_ms());
    const QString folder = m_deps.folder();
    if (!QDir().mkpath(folder)) return;
    // The full-size frame goes to a separate dot file, so the finished thumbnail stays in place
    // until its replacement is ready.
    const QString raw
        = folder + QStringLiteral("/.") + safe_segment(id) + QStringLiteral(".raw.jpg");
    const QString target = file_of(id);
    const std::optional<QString> user = *m_user;
    QPointer<ProjectThumbs> self(this);
    op(raw, [self, id, raw, target, user](bool written) {
        if (!written || !QFile::exists(raw)) return;
        QThreadPool::globalInstance()->start([self, id, raw, target, user] {
            QFile file(raw);
            std::optional<QByteArray> small;
            if (file.open(QIODevice::ReadOnly)) small = shrink(file.readAll());
            // Closed before removal, because Windows does not delete a file that is still open.
            file.close();
            QFile::remove(raw);
            if (!small) return;
            // Written through a temporary, so a reader never sees half a picture.
            QSaveFile out(target);
            if (!out.open(QIODevice::WriteOnly) || out.write(*small) != small->size()
                || !out.commit())
                return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, id, small, user] {
                    if (!self || !self->m_user || *self->m_user != user) return;
                    self->m_images.insert(id, *small);
                    Q_EMIT self->changed();
                },
                Qt::QueuedConnection);
        });
    });
}

void ProjectThumbs::drop(const QString& id)
{
    // Cancels a waiting capture as well as removing the picture. The last shot time stays, so a
    // later schedule() still keeps its distance from it.
    m_timers.erase(id);
    m_images.remove(id);
    QFile::remove(file_of(id));
}

} // namespace zrv::project
