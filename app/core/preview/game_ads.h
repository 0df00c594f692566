#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zrv::preview {

// The full-screen ad on screen: its class ("RewardedVideoAd" or "InterstitialAd") and the
// context id the game gave it.
struct AdShow {
    QString kind;
    QString context_id;
    [[nodiscard]] bool rewarded() const { return kind == QLatin1String("RewardedVideoAd"); }
    bool operator==(const AdShow&) const = default;
};

// The preview's simulation of a mini game's ads: the game view declares the ad methods as host
// APIs, every call of them arrives here as a host call, and this model answers it, sends the
// ad's events back into the game ("load", "resize", "close") and keeps what the ad layer
// draws: grey placeholders where banner-like ads would be and one full-screen ad with a
// countdown. Owned by its game view; UI thread only.
class GameAds final : public QObject {
    Q_OBJECT
public:
    // Answers a host call (id, ok, result).
    using Reply = std::function<void(qint64 id, bool ok, const QVariantMap& result)>;
    // Sends an event into the game (name, payload).
    using Dispatch = std::function<void(const QString& name, const QVariantMap& payload)>;
    // Writes one line to the preview console.
    using Info = std::function<void(const QString& text)>;

    GameAds(Reply reply, Dispatch dispatch, Info info, QObject* parent = nullptr);

    // The 25 host API names, "RewardedVideoAd.create" … "GridAd.setStyle".
    [[nodiscard]] static QStringList apis();

    // Answers a "hostCall" event when it is an ad call; false leaves it to the caller.
    bool handle(const QVariantMap& call);
    // Where the ad with this context id would be, in the view's logical pixels; none without
    // a style.
    [[nodiscard]] std::optional<QRectF> rect(const QString& context_id) const;
    // Ends the full-screen ad on screen: "close" goes to the game with {"isEnded": ended}
    // for a rewarded ad ({} for an interstitial). Nothing without one.
    void close(bool ended);
    // No event is sent into the game afterwards.
    void dispose();

    [[nodiscard]] const std::optional<AdShow>& showing() const { return m_showing; }
    // Visible placeholders by context id, in the order they became visible.
    [[nodiscard]] const std::vector<std::pair<QString, QRectF>>& placeholders() const
    {
        return m_placeholders;
    }
    [[nodiscard]] bool disposed() const { return m_disposed; }

Q_SIGNALS:
    void changed();

private:
    void send(const QString& kind, const QString& context_id, const QString& event,
        const QVariantMap& data);
    void drop_placeholder(const QString& context_id);
    QRectF* placeholder(const QString& context_id);

    Reply m_reply;
    Dispatch m_dispatch;
    Info m_info;
    std::optional<AdShow> m_showing;
    std::vector<std::pair<QString, QRectF>> m_placeholders;
    std::map<QString, QVariantMap> m_styles;
    std::map<QString, QString> m_kinds;
    bool m_disposed { false };
};

} // namespace zrv::preview
