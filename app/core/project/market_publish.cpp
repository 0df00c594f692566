/*
 * Talks to the market endpoints for one project: reads the user's listing and agreement state,
 * prepares screenshots and sends the listing. `load` chains its requests and delivers one
 * MarketInfo, whose agreement version and listing are the kind of values `submit` takes; the
 * presence of a listing decides there between create and update. `shot` turns a preview capture
 * into a JPEG data URL, the string form in which images can go into the `shots` of `submit`.
 * Results arrive through `done` callbacks, and `shot` does its image work on a pool thread before
 * it returns to the application's thread.
 */
#include "app/core/project/market_publish.h"

#include "app/core/metrics/metrics.h"
#include "app/core/net/api.h"
#include "app/core/net/cloud_replies.h"
#include "app/core/preview/preview_driver.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace zrv::project {

using cloud::Json;

namespace {

// Returns a copy of the entry, so the result outlives `holder`. A null holder, an absent key and a
// value that is not an object all give nullopt.
std::optional<Json> object_in(const Json* holder, const char* key)
{
    if (!holder) return std::nullopt;
    const Json* value = json_entry(*holder, key);
    if (!value || !value->is_object()) return std::nullopt;
    return *value;
}

} // namespace

MyListing MyListing::of(const Json& object)
{
    MyListing l;
    auto text = [&object](const char* key) {
        const Json* v = json_entry(object, key);
        return v ? json_as_text(*v) : QString();
    };
    l.id = text("id");
    // Version 0 stands for an entry that yields no integer.
    l.version = cloud::json_integer(object, "v").value_or(0);
    l.status = text("status");
    l.reason = text("reason");
    const Json* review = json_entry(object, "review");
    // Without a review object both `pending` and `rejected` stay unset.
    if (review && review->is_object()) {
        l.pending = object_in(review, "pending");
        l.rejected = object_in(review, "rejected");
    }
    return l;
}

// Gives nullopt for bytes that do not decode, a failed JPEG write, or an image still over the
// limit at the lowest quality.
std::optional<QString> shot_to_jpeg(const QByteArray& png)
{
    QImage image;
    if (!image.loadFromData(png)) return std::nullopt;
    // Only shrinks, with the height following in proportion; a narrower image keeps its size.
    if (image.width() > kShotWidth)
        image = image.scaledToWidth(kShotWidth, Qt::SmoothTransformation);
    // Best quality first, and the first result that fits wins. Each pass encodes the scaled image
    // anew into an empty buffer, so losses do not add up.
    for (const int quality : { 85, 72, 60 }) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", quality)) return std::nullopt;
        // The limit applies to the raw JPEG bytes. Base64 makes the returned text about a third
        // longer: 3000 bytes become 4000 characters plus the prefix.
        if (jpeg.size() <= kShotLimit)
            return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
    }
    return std::nullopt;
}

MarketPublish::MarketPublish(cloud::Api& api, Track track, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_track(std::move(track))
{
    // The default tracker looks up the metrics instance at each event, so events are dropped while
    // there is none.
    if (!m_track)
        m_track = [](const QString& name, const Json& params) {
            if (auto* metrics = metrics::Metrics::instance()) metrics->track(name, params);
        };
}

// The requests run one after another, and the first error ends the chain and goes to `done`.
void MarketPublish::load(
    const QString& project_id, std::function<void(ServiceResult<MarketInfo>)> done)
{
    QPointer<MarketPublish> self(this);
    m_api.get(QStringLiteral("/api/market/me"), this,
        [self, project_id, done = std::move(done)](ServiceResult<Json> me) mutable {
            if (!me) {
                done(me.error());
                return;
            }
            self->m_api.get(QStringLiteral("/api/market/agreements"), self,
                [self, project_id, me = me.value(), done = std::move(done)](
                    ServiceResult<Json> agreements) mutable {
                    if (!agreements) {
                        done(agreements.error());
                        return;
                    }
                    MarketInfo info;
                    info.agreement_version
                        = cloud::json_integer(agreements.value(), "version").value_or(1);
                    // Signed counts only for the current version: with version 3 on offer, a
                    // signature for 2 gives false. A signature without a readable version compares
                    // as nullopt and is false too.
                    if (const Json* s = json_entry(agreements.value(), "signed");
                        s && s->is_object())
                        info.agreement_signed = cloud::json_integer(*s, "version")
                            == std::optional<qint64>(info.agreement_version);
                    if (const Json* list = json_entry(me, "published"); list && list->is_array()) {
                        for (const Json& item : *list) {
                            if (!item.is_object()) continue;
                            const Json* project = json_entry(item, "project");
                            if (project && json_as_text(*project) == project_id) {
                                info.listing = MyListing::of(item);
                                break;
                            }
                        }
                    }
                    // A project with no listing is a success, with `detail` unset and no further
                    // request.
                    if (!info.listing) {
                        done(std::move(info));
                        return;
                    }
                    // Encoding keeps the id a single path segment: "a/b" becomes "a%2Fb".
                    const QString path = QStringLiteral("/api/market/")
                        + QString::fromLatin1(QUrl::toPercentEncoding(info.listing->id));
                    self->m_api.get(path, self,
                        [info = std::move(info), done = std::move(done)](
                            ServiceResult<Json> detail) mutable {
                            if (!detail) {
                                done(detail.error());
                                return;
                            }
                            if (detail.value().is_object()) info.detail = detail.value();
                            done(std::move(info));
                        });
                });
        });
}

void MarketPublish::shot(
    preview::PreviewDriver* driver, std::function<void(std::optional<QString>)> done)
{
    if (!driver) {
        done(std::nullopt);
        return;
    }
    // A folder only this user can enter, so no other local account can plant or read the
    // capture; it goes with the last reference.
    auto folder = std::make_shared<QTemporaryDir>();
    if (!folder->isValid()) {
        done(std::nullopt);
        return;
    }
    QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString file
        = folder->filePath(QStringLiteral("pub-%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    QPointer<MarketPublish> self(this);
    // Capturing `folder` keeps the directory on disk until the capture has been read; without it
    // the folder would be deleted when `shot` returns.
    driver->capture(file, [self, folder, file, done = std::move(done)](bool written) mutable {
        if (!self) return;
        if (!written) {
            done(std::nullopt);
            return;
        }
        QFile read(file);
        // An unreadable file gives an empty array, which fails to decode and so ends as nullopt.
        const QByteArray png = read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
        read.close();
        QFile::remove(file);
        // Decoding, scaling and encoding are slow, so they run on the pool. The worker only
        // carries `self` along and never looks through it.
        QThreadPool::globalInstance()->start([self, png, done = std::move(done)]() mutable {
            auto result = std::make_shared<std::optional<QString>>(shot_to_jpeg(png));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, result, done = std::move(done)] {
                    // Tested here, in the queued call, because the object may have gone while the
                    // worker ran; `done` is then dropped.
                    if (self) done(std::move(*result));
                },
                Qt::QueuedConnection);
        });
    });
}

void MarketPublish::submit(qint64 agreement_version, const Json& fields, bool game,
    const std::optional<MyListing>& listing, const QString& project_id, const QStringList& shots,
    std::function<void(ServiceResult<Json>)> done)
{
    // Fields that are not an object are replaced by an empty one, since keys are added below.
    Json body = fields.is_object() ? fields : Json::object();
    if (!shots.isEmpty()) {
        Json list = Json::array();
        for (const QString& shot : shots)
            list.push_back(to_std(shot));
        body["shots"] = std::move(list);
    }
    // Replaces any `agreements` entry that came in with the fields.
    body["agreements"] = Json { { "version", agreement_version }, { "accepted", true } };
    const bool update = listing.has_value();
    QPointer<MarketPublish> self(this);
    auto answered = [self, game, update, done = std::move(done)](ServiceResult<Json> r) {
        if (!self) return;
        if (!r) {
            done(r.error());
            return;
        }
        // Only a successful answer is tracked, and before `done` runs.
        self->m_track(QStringLiteral("publish"), Json { { "game", game }, { "update", update } });
        done(r.value().is_object() ? r.value() : Json::object());
    };
    // A new listing names its project in the body; an update names the listing in the path
    // instead, and `project_id` goes unused.
    if (!update) {
        body["projectId"] = to_std(project_id);
        m_api.post_gz(
            QStringLiteral("/api/market/listings"), std::move(body), this, std::move(answered));
    } else {
        body["snapshot"] = true;
        m_api.put_gz(QStringLiteral("/api/market/listings/")
                + QString::fromLatin1(QUrl::toPercentEncoding(listing->id)),
            std::move(body), this, std::move(answered));
    }
}

} // namespace zrv::project
