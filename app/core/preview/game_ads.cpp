/*
 * Stands in for an ad service: it answers a game's ad calls and sends the matching events back.
 * handle() splits the API name into kind and method, replies through m_reply, and for create and
 * load starts timers whose events leave through send(). Kind and style are stored per context id,
 * and rect() turns them into the area that show and setStyle copy into the placeholder list. A
 * full-screen ad instead takes the single m_showing slot until close() or destroy frees it. State
 * is updated before changed() is emitted, so listeners read the new picture.
 */
#include "app/core/preview/game_ads.h"

#include "app/l10n/l10n.h"

#include <QTimer>

#include <cmath>
#include <limits>

namespace zrv::preview {

namespace {

constexpr int kCreateLoadMs = 300;
constexpr int kLoadMs = 200;
constexpr int kAdShowingCode = 1008;

struct AdKind {
    const char* name;
    std::vector<const char*> methods;
};

// Built on first use and shared by apis() and is_kind(), so a kind added here is both declared and
// recognised. A new method also needs a branch in handle(), unless a bare success reply is enough.
const std::vector<AdKind>& kinds()
{
    static const std::vector<AdKind> table {
        { "RewardedVideoAd",
            { "create", "load", "show", "destroy", "setMiniGameAutoIntelligenceInfo",
                "setServerSideVerificationData" } },
        { "InterstitialAd", { "create", "load", "show", "destroy" } },
        { "BannerAd", { "create", "show", "hide", "destroy", "setStyle" } },
        { "CustomAd", { "create", "show", "hide", "destroy", "setStyle" } },
        { "GridAd", { "create", "show", "hide", "destroy", "setStyle" } },
    };
    return table;
}

bool is_kind(const QString& name)
{
    for (const AdKind& kind : kinds())
        if (name == QLatin1String(kind.name)) return true;
    return false;
}

// A JSON number of the call, if the value is one.
std::optional<double> number(const QVariant& value)
{
    // Strings and booleans are refused rather than converted, so a width of "320" counts as absent
    // and the default applies.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// Reads the call id: 7.0 and 7.9 both give 7, and anything that is not a finite number gives 0.
qint64 integer_id(const QVariant& value)
{
    const auto n = number(value);
    if (!n || !std::isfinite(*n)) return 0;
    // Casting a double outside the qint64 range is undefined behaviour, so values are clamped
    // slightly before the limit of about 9.223e18.
    if (*n >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (*n <= -9.2e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(*n));
}

QString text_of(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return {};
    return value.toString();
}

} // namespace

GameAds::GameAds(Reply reply, Dispatch dispatch, Info info, QObject* parent)
    : QObject(parent)
    , m_reply(std::move(reply))
    , m_dispatch(std::move(dispatch))
    , m_info(std::move(info))
{
}

QStringList GameAds::apis()
{
    QStringList out;
    for (const AdKind& kind : kinds())
        for (const char* method : kind.methods)
            out << QLatin1String(kind.name) + QLatin1Char('.') + QLatin1String(method);
    return out;
}

std::optional<QRectF> GameAds::rect(const QString& context_id) const
{
    const auto style_it = m_styles.find(context_id);
    if (style_it == m_styles.end()) return std::nullopt;
    const QVariantMap& style = style_it->second;
    // A zero, negative or non-numeric size counts as unset, so the area never has an empty side.
    const auto positive = [&](const char* key) -> std::optional<double> {
        const auto v = number(style.value(QLatin1String(key)));
        if (v && *v > 0) return v;
        return std::nullopt;
    };
    const double width = positive("width").value_or(300.0);
    double height = 100.0;
    if (const auto h = positive("height")) {
        height = *h;
    } else {
        // Only a banner derives its height from its width: a width of 320 without a height gives
        // 112, where a CustomAd or GridAd gets 100.
        const auto kind = m_kinds.find(context_id);
        if (kind != m_kinds.end() && kind->second == QLatin1String("BannerAd"))
            height = std::round(width * 0.35);
    }
    // Positions skip the positive check, since 0 and negative offsets are valid places.
    const double left = number(style.value(QStringLiteral("left"))).value_or(0.0);
    const double top = number(style.value(QStringLiteral("top"))).value_or(0.0);
    return QRectF(left, top, width, height);
}

bool GameAds::handle(const QVariantMap& call)
{
    const QString api = text_of(call.value(QStringLiteral("api")));
    const qsizetype dot = api.indexOf(QLatin1Char('.'));
    // Something must stand before the dot: "BannerAd.show" splits at 8 into "BannerAd" and "show",
    // while no dot (-1) or a leading one (0) leaves the call to the caller.
    if (dot <= 0) return false;
    const QString kind = api.left(dot);
    const QString method = api.mid(dot + 1);
    if (!is_kind(kind)) return false;

    const qint64 id = integer_id(call.value(QStringLiteral("id")));
    const QVariantMap args = call.value(QStringLiteral("args")).toMap();
    const QString context_id = text_of(args.value(QStringLiteral("contextId")));
    const auto ok = [&] { m_reply(id, true, {}); };

    if (method == QLatin1String("create")) {
        // A second create with the same context id overwrites the kind but keeps the earlier style
        // when its options carry none.
        m_kinds[context_id] = kind;
        const QVariant style
            = args.value(QStringLiteral("options")).toMap().value(QStringLiteral("style"));
        if (style.typeId() == QMetaType::QVariantMap) m_styles[context_id] = style.toMap();
        ok();
        // The reply goes out first and the events follow from the event loop. Having this as the
        // timer's context drops the callback if the object is destroyed. The area is worked out
        // when the timer fires, so resize reports a setStyle made during the wait.
        QTimer::singleShot(kCreateLoadMs, this, [this, kind, context_id] {
            send(kind, context_id, QStringLiteral("load"), {});
            if (const auto r = rect(context_id))
                send(kind, context_id, QStringLiteral("resize"),
                    { { QStringLiteral("width"), r->width() },
                        { QStringLiteral("height"), r->height() } });
        });
        return true;
    }
    if (method == QLatin1String("load")) {
        ok();
        QTimer::singleShot(kLoadMs, this,
            [this, kind, context_id] { send(kind, context_id, QStringLiteral("load"), {}); });
        return true;
    }
    const bool full_screen
        = kind == QLatin1String("RewardedVideoAd") || kind == QLatin1String("InterstitialAd");
    if (method == QLatin1String("show") && full_screen) {
        // One slot serves both full-screen kinds, so a second show is refused, even for the same
        // context id, until the slot is freed. The call was still answered here, hence true.
        if (m_showing) {
            m_reply(id, false,
                { { QStringLiteral("errMsg"), api + QStringLiteral(":fail ad is showing") },
                    { QStringLiteral("errCode"), kAdShowingCode } });
            return true;
        }
        ok();
        m_showing = AdShow { kind, context_id };
        m_info(m_showing->rewarded() ? app::t("[广告模拟] 激励视频开始播放（预览里不放真广告）")
                                     : app::t("[广告模拟] 插屏广告开始展示（预览里不放真广告）"));
        Q_EMIT changed();
        return true;
    }
    if (method == QLatin1String("show")) {
        // Without a stored style there is no area, so the call succeeds without adding a
        // placeholder. A repeated show updates the existing entry, which keeps its place in the
        // order and keeps ids unique.
        if (const auto r = rect(context_id)) {
            if (QRectF* shown = placeholder(context_id))
                *shown = *r;
            else
                m_placeholders.emplace_back(context_id, *r);
        }
        ok();
        Q_EMIT changed();
        return true;
    }
    if (method == QLatin1String("hide")) {
        // Style and kind stay stored, so a later show brings the ad back, now last in the order.
        drop_placeholder(context_id);
        ok();
        Q_EMIT changed();
        return true;
    }
    if (method == QLatin1String("destroy")) {
        drop_placeholder(context_id);
        m_styles.erase(context_id);
        m_kinds.erase(context_id);
        // Destroying the ad on screen frees the slot without a "close" event; an ad under another
        // id stays up.
        if (m_showing && m_showing->context_id == context_id) m_showing.reset();
        ok();
        Q_EMIT changed();
        return true;
    }
    if (method == QLatin1String("setStyle")) {
        const QVariant style = args.value(QStringLiteral("style"));
        // The new style replaces the old one whole: {left: 10} after {width: 320} puts the width
        // back to 300.
        if (style.typeId() == QMetaType::QVariantMap) m_styles[context_id] = style.toMap();
        // A hidden ad only has its style stored, and the next show picks it up.
        if (QRectF* shown = placeholder(context_id)) {
            if (const auto r = rect(context_id)) *shown = *r;
            Q_EMIT changed();
        }
        ok();
        return true;
    }
    // Remaining methods, such as setServerSideVerificationData, get a success reply and change
    // nothing.
    ok();
    return true;
}

void GameAds::close(bool ended)
{
    if (!m_showing) return;
    // The slot is copied and emptied before anyone is told, so a listener or the game can start
    // the next ad in response to this one closing.
    const AdShow ad = *m_showing;
    m_showing.reset();
    Q_EMIT changed();
    send(ad.kind, ad.context_id, QStringLiteral("close"),
        ad.rewarded() ? QVariantMap { { QStringLiteral("isEnded"), ended } } : QVariantMap {});
    if (ad.rewarded())
        m_info(ended ? app::t("[广告模拟] 激励视频看完了（isEnded: true）")
                     : app::t("[广告模拟] 激励视频中途关掉（isEnded: false）"));
}

void GameAds::dispose()
{
    // Only send() checks this flag: calls are still answered, and timers already running end there
    // without an event.
    m_disposed = true;
}

void GameAds::send(
    const QString& kind, const QString& context_id, const QString& event, const QVariantMap& data)
{
    if (m_disposed) return;
    m_dispatch(QStringLiteral("contextEvent"),
        { { QStringLiteral("context"), kind }, { QStringLiteral("contextId"), context_id },
            { QStringLiteral("event"), event }, { QStringLiteral("data"), data } });
}

// The pointer goes into m_placeholders, so it must be used before an entry is added or removed. It
// is null when the ad is not visible.
QRectF* GameAds::placeholder(const QString& context_id)
{
    for (auto& [id, r] : m_placeholders)
        if (id == context_id) return &r;
    return nullptr;
}

void GameAds::drop_placeholder(const QString& context_id)
{
    std::erase_if(m_placeholders, [&](const auto& e) { return e.first == context_id; });
}

} // namespace zrv::preview
