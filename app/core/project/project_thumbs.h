#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zrv::project {

// The small picture of each project for its home card: captured from the running preview at
// most about once per 20 seconds, shrunk to 360 px wide JPEG, kept in the per-user thumbnail
// folder of the disk cache. Notifies when a picture is added. UI thread only; decoding and
// encoding run on the thread pool.
class ProjectThumbs final : public QObject {
    Q_OBJECT
public:
    // Asks the preview to write its current frame to the path; done(true) once written.
    using Capture = std::function<void(const QString& path, std::function<void(bool)> done)>;
    // The capture operation while the same preview run is visible and ready, else none.
    using Shooter = std::function<std::optional<Capture>()>;

    struct Deps {
        // The signed-in user's thumbnail folder.
        std::function<QString()> folder;
        std::function<std::optional<QString>()> user;
        // Milliseconds on a monotonic clock.
        std::function<qint64()> now_ms;
    };

    explicit ProjectThumbs(Deps deps, QObject* parent = nullptr);
    ~ProjectThumbs() override;

    [[nodiscard]] static ProjectThumbs* instance();

    // A loaded picture (JPEG bytes); none when missing or not looked up yet.
    [[nodiscard]] std::optional<QByteArray> image(const QString& project_id) const;
    [[nodiscard]] bool looked_up(const QString& project_id) const
    {
        return m_images.contains(project_id);
    }

    void load(const QStringList& ids, std::function<void()> done = {});
    void schedule(const QString& id, Shooter shooter);
    void drop(const QString& id);

    // The wait before the next capture of a project last captured at shot_at (none: never).
    [[nodiscard]] static qint64 delay_ms(std::optional<qint64> shot_at, qint64 now);
    // Decodes, shrinks to at most 360 px wide with area averaging, encodes JPEG at quality 82.
    [[nodiscard]] static std::optional<QByteArray> shrink(const QByteArray& bytes);

Q_SIGNALS:
    void changed();

private:
    void check_user();
    void capture(const QString& id, const Capture& op);
    [[nodiscard]] QString file_of(const QString& id) const;

    Deps m_deps;
    QHash<QString, std::optional<QByteArray>> m_images;
    QHash<QString, qint64> m_shot_at;
    std::map<QString, std::unique_ptr<QTimer>> m_timers;
    std::optional<std::optional<QString>> m_user;
};

} // namespace zrv::project
