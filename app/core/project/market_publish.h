#pragma once

#include "app/core/project/projects.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zrv::cloud {
class Api;
}
namespace zrv::preview {
class PreviewDriver;
}

namespace zrv::project {

// The user's listing of one project in the market, read from their published list.
struct MyListing {
    QString id;
    qint64 version { 0 };
    QString status;
    QString reason;
    // The review's pending and rejected records, when the service gave objects.
    std::optional<cloud::Json> pending;
    std::optional<cloud::Json> rejected;

    [[nodiscard]] static MyListing of(const cloud::Json& entry);
};

// What the market knows of a project: its listing with the saved fields, and the publishing
// agreement's current version and whether the user accepted it.
struct MarketInfo {
    std::optional<MyListing> listing;
    std::optional<cloud::Json> detail;
    qint64 agreement_version { 1 };
    bool agreement_signed { false };
};

// JPEG quality steps and the size limit of a screenshot.
inline constexpr int kShotWidth = 720;
inline constexpr qsizetype kShotLimit = 593'920;
// A captured PNG as a JPEG data address: scaled to 720 pixels wide when wider, encoded at
// quality 85, 72 and 60 until one fits 580 KiB; none when undecodable or none fits. Pure; any
// thread.
[[nodiscard]] std::optional<QString> shot_to_jpeg(const QByteArray& png);

// The market client: loads a project's market state, takes screenshots of the running
// preview, and submits a listing or a new version of one. UI thread only; answers never
// arrive after the client is destroyed.
class MarketPublish final : public QObject {
    Q_OBJECT
public:
    using Track = std::function<void(const QString& name, const cloud::Json& params)>;

    // `track` records usage events (the shared metrics when empty).
    MarketPublish(cloud::Api& api, Track track = {}, QObject* parent = nullptr);

    void load(const QString& project_id, std::function<void(ServiceResult<MarketInfo>)> done);
    // Captures the driver's current frame (none when no driver) into a private temporary
    // folder and converts it off the UI thread; none when nothing could be captured or used.
    void shot(preview::PreviewDriver* driver, std::function<void(std::optional<QString>)> done);
    // Creates the listing (POST with the project id) or, with a listing, a new version of it
    // (PUT with snapshot); gzip-compressed bodies past 16 KiB. Counts "publish" on success.
    void submit(qint64 agreement_version, const cloud::Json& fields, bool game,
        const std::optional<MyListing>& listing, const QString& project_id,
        const QStringList& shots, std::function<void(ServiceResult<cloud::Json>)> done);

private:
    cloud::Api& m_api;
    Track m_track;
};

} // namespace zrv::project
