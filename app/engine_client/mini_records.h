#pragma once

#include "app/engine_client/engine_error.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zrv::client {

// Immutable records the controller builds from the engine's event maps. Numbers may arrive as
// any JSON number; a present field of the wrong type makes parsing fail, so the event is
// skipped. Rectangles are logical pixels of the engine surface.

// The page on top of the engine's stack.
struct MiniPage {
    QString route;
    int depth = 0;
    bool is_tab_bar = false;
    QVariantMap window;

    static EngineResult<MiniPage> parse(const QVariantMap&);
    bool operator==(const MiniPage&) const = default;
};

// The engine input that has focus.
struct MiniInputFocus {
    QString id;
    QString value;
    int cursor = 0; // code points
    QString input_type = QStringLiteral("text");
    bool password = false;
    int maxlength = 140;
    QString confirm_type;
    bool confirm_hold = false;
    bool multiline = false;
    QRectF rect;
    bool adjust_position = true;
    double cursor_spacing = 0;

    static EngineResult<MiniInputFocus> parse(const QVariantMap&);
    [[nodiscard]] MiniInputFocus with_value(QString value, int cursor) const;
    bool operator==(const MiniInputFocus&) const = default;
};

// One request of the mini program for something only the host can do.
struct MiniHostCall {
    qint64 id = 0;
    QString api;
    QVariantMap args;
    QString temp_dir;
    QHash<QString, QString> files; // the program's paths to local paths

    static EngineResult<MiniHostCall> parse(const QVariantMap&);
};

// One area of the page that the host serves with a view of its own.
struct MiniNativeView {
    QString key;
    QString tag;
    QRectF rect;
    QHash<QString, QString> attrs;
    bool fixed = false;
    QRectF clip;
    QList<QRectF> holes;
    double mask = 0;
    // For a "web-view": the address to load, resolved by the engine (empty: nothing to load).
    QString url;

    static EngineResult<MiniNativeView> parse(const QVariantMap&);
    // The view moved by a vertical scroll shift, with its clip following the edges that
    // were at the view's edges and cut to the scrolling area.
    [[nodiscard]] MiniNativeView shifted(double dy, const std::optional<QRectF>& area) const;
    bool operator==(const MiniNativeView&) const = default;
};

// The page's scroll motion at the engine frame that placed the native views, so the host can
// keep them in step between frames.
struct MiniNativeMotion {
    double frame_time = 0; // ms
    double scroll = 0;
    double velocity = 0; // logical px per ms
    double period = 0; // ms per frame
    double dpr = 1;
    double decay = 0;
    std::optional<QRectF> area;

    // None when the motion is incomplete; a failure when a field has the wrong type.
    static EngineResult<std::optional<MiniNativeMotion>> parse(const QVariantMap&);
    [[nodiscard]] double distance(double frames) const;
    [[nodiscard]] double shift_at(double now, double lag) const;
};

// What the engine says about the running application.
struct MiniAbout {
    QString name;
    QString app_id;
    QString description;
    QString entry_page;
    int page_count = 0;
    QString engine;

    static EngineResult<MiniAbout> parse(const QVariantMap&);
    bool operator==(const MiniAbout&) const = default;
};

struct MiniNativeViewTap {
    QString key;
    QPointF offset;
};

enum class MiniMenuButtonAction { Menu, Close };
enum class MiniBackend { Auto };

[[nodiscard]] QString to_string(MiniMenuButtonAction);
[[nodiscard]] QString to_string(MiniBackend);

// One capsule button offered to the engine; equal by id.
struct MiniCapsuleButton {
    QString id;
    std::optional<QList<int>> appearance;

    bool operator==(const MiniCapsuleButton& other) const { return id == other.id; }
};

// Which backend the engine reports it composes with, and why.
struct MiniBackendStatus {
    bool gpu = false;
    QString reason;

    bool operator==(const MiniBackendStatus&) const = default;
    [[nodiscard]] QString text() const;
};

inline size_t qHash(const MiniCapsuleButton& b, size_t seed = 0)
{
    return ::qHash(b.id, seed);
}

inline size_t qHash(const MiniBackendStatus& s, size_t seed = 0)
{
    return qHashMulti(seed, s.gpu, s.reason);
}

// A failure a host-API handler raises on purpose: the full errMsg for the mini program and
// extra result fields.
struct MiniHostApiError {
    QString err_msg;
    QVariantMap extra;

    [[nodiscard]] QString text() const;
};

// Helpers shared by the record parsers and the host APIs.
[[nodiscard]] bool is_number(const QVariant&);
// The text form of a JSON-like value: texts as they are, numbers without a trailing ".0",
// booleans as true/false, null as "null", lists and maps as compact JSON.
[[nodiscard]] QString text_form(const QVariant&);
// Decodes one JSON text into a QVariant (numbers that are integral stay integers).
[[nodiscard]] EngineResult<QVariant> decode_json(const QString&);
[[nodiscard]] QString encode_json(const QVariant&);

// Code points of a UTF-16 text; a lone surrogate counts as one.
[[nodiscard]] int code_point_count(const QString&);

} // namespace zrv::client

Q_DECLARE_METATYPE(zrv::client::MiniNativeViewTap)
Q_DECLARE_METATYPE(zrv::client::MiniMenuButtonAction)
