/*
 * Turns loosely typed maps from the engine into checked records, and converts values to and from
 * JSON text. Parsers pull their fields through small typed readers: an absent or null field takes
 * a default, while a wrong type ends the parse with an error that names the field. Yes/no fields
 * and a few nested ones are lenient and fall back without an error. The records share no state,
 * and a method that changes one returns a changed copy. Scroll prediction works apart from
 * parsing: a motion record yields a vertical shift, in the form a native view takes to move its
 * rectangle and clip.
 */
#include "app/engine_client/mini_records.h"

#include "engine/base/numeric.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace zrv::client {

namespace {

// A key that is not in the map reads as an invalid QVariant and a JSON null as Nullptr. Both count
// as absent, so leaving a field out and setting it to null have the same result.
bool is_absent(const QVariant& v)
{
    return !v.isValid() || v.typeId() == QMetaType::Nullptr;
}

EngineError wrong_type(const QString& key, const char* want)
{
    // Both texts go into one arg() call, so a % sequence inside the key is not taken for another
    // placeholder.
    return EngineError::local(QStringLiteral("字段 %1 应当是%2").arg(key, QString::fromUtf8(want)));
}

// Booleans and numeric text do not pass as numbers: true or "12" ends in an error, while null
// gives the fallback.
EngineResult<double> number(const QVariantMap& map, const QString& key, double fallback)
{
    const QVariant v = map.value(key);
    if (is_absent(v)) return fallback;
    if (!is_number(v)) return wrong_type(key, "数字");
    return v.toDouble();
}

// The value travels as a double, which holds any 32-bit fallback exactly. Narrowing goes through
// saturate_cast because a plain cast of an out-of-range double is undefined.
EngineResult<int> integer(const QVariantMap& map, const QString& key, int fallback)
{
    auto n = number(map, key, fallback);
    if (!n) return n.release_error();
    return saturate_cast<int>(n.value());
}

EngineResult<QString> text(const QVariantMap& map, const QString& key, QString fallback = {})
{
    const QVariant v = map.value(key);
    if (is_absent(v)) return fallback;
    if (v.typeId() != QMetaType::QString) return wrong_type(key, "文本");
    return v.toString();
}

// Cannot fail, unlike the other readers: only a real boolean true counts, so an absent key, 1 or
// "true" gives false.
bool flag(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// An absent map becomes an empty one, so callers can read on from it and get each field's own
// default.
EngineResult<QVariantMap> sub_map(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    if (is_absent(v)) return QVariantMap {};
    if (v.typeId() != QMetaType::QVariantMap) return wrong_type(key, "对象");
    return v.toMap();
}

// Coordinates left out count as 0, so an empty map gives a zero rectangle at the origin.
EngineResult<QRectF> rect_of(const QVariantMap& map)
{
    double f[4];
    const char* keys[4] = { "x", "y", "width", "height" };
    for (int i = 0; i < 4; ++i) {
        auto n = number(map, QString::fromLatin1(keys[i]), 0);
        if (!n) return n.release_error();
        f[i] = n.value();
    }
    return QRectF(f[0], f[1], f[2], f[3]);
}

// Values are flattened with text_form: 3.0 is stored as "3", null as the text "null", and a nested
// list or map as its JSON.
QHash<QString, QString> text_pairs(const QVariantMap& map)
{
    QHash<QString, QString> out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), text_form(it.value()));
    return out;
}

QJsonValue json_value(const QVariant& v)
{
    return QJsonValue::fromVariant(v);
}

} // namespace

// Evaluates the expression once, then either returns its error from the enclosing function or
// declares var with the value. It expands to several statements, so it needs a braced scope, and
// the function's result type must be constructible from the error.
#define ZRV_READ(var, expr)                                                                        \
    auto var##_read = (expr);                                                                      \
    if (!var##_read) return var##_read.release_error();                                            \
    auto var = var##_read.release_value()

// Bool is not listed, although QVariant could convert it to a number. The parsers rely on this to
// reject true where a number is expected.
bool is_number(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString text_form(const QVariant& v)
{
    if (is_absent(v)) return QStringLiteral("null");
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: {
        // Whole doubles print as integers: 3.0 gives "3", while 2.5 goes on to the shortest text
        // that reads back as the same value. The 1e15 bound keeps the cast to qint64 in range, and
        // the finite check keeps infinities and NaN away from it.
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return encode_json(v);
    default:
        return v.toString();
    }
}

EngineResult<QVariant> decode_json(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return EngineError::local(QStringLiteral("JSON 读不出来：%1").arg(error.errorString()));
    return doc.toVariant();
}

QString encode_json(const QVariant& v)
{
    // 5 becomes [5] and then 5 again. Compact output puts no space or newline around the array, so
    // dropping one byte at each end leaves exactly the value's own text.
    QJsonArray wrap;
    wrap.append(json_value(v));
    const QByteArray bytes = QJsonDocument(wrap).toJson(QJsonDocument::Compact);
    // Strip the wrapping brackets: scalars cannot be a document of their own.
    return QString::fromUtf8(bytes.mid(1, bytes.size() - 2));
}

int code_point_count(const QString& s)
{
    int n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A valid pair advances twice but counts once: the letter a followed by one emoji has
        // three UTF-16 units and gives 2. The bound is tested before s[i + 1] is read, so a high
        // surrogate at the very end counts alone.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

EngineResult<MiniPage> MiniPage::parse(const QVariantMap& m)
{
    ZRV_READ(route, text(m, QStringLiteral("route")));
    ZRV_READ(depth, integer(m, QStringLiteral("depth"), 0));
    ZRV_READ(window, sub_map(m, QStringLiteral("window")));
    // Checked for its type only: the client does not keep it.
    ZRV_READ(tab_bar_color, text(m, QStringLiteral("tabBarBackgroundColor")));
    (void)tab_bar_color;
    // The initialiser is positional, so its order must follow the fields of MiniPage.
    return MiniPage { route, depth, flag(m, QStringLiteral("isTabBar")), window };
}

EngineResult<MiniInputFocus> MiniInputFocus::parse(const QVariantMap& m)
{
    MiniInputFocus f;
    ZRV_READ(id, text(m, QStringLiteral("id")));
    ZRV_READ(value, text(m, QStringLiteral("value")));
    // The value has to be read first because its length is the default cursor: "ab" without a
    // cursor puts it at 2, the end. A cursor outside the text is kept as it came;
    // MiniTextInput::open brings it into range.
    ZRV_READ(cursor, integer(m, QStringLiteral("cursor"), code_point_count(value)));
    ZRV_READ(input_type, text(m, QStringLiteral("inputType"), QStringLiteral("text")));
    ZRV_READ(maxlength, integer(m, QStringLiteral("maxlength"), 140));
    ZRV_READ(tag, text(m, QStringLiteral("tag")));
    // Must be known before the confirm type is read, since a textarea defaults to "return" and any
    // other tag to "done".
    f.multiline = tag == QLatin1String("textarea");
    ZRV_READ(confirm_type,
        text(m, QStringLiteral("confirmType"),
            f.multiline ? QStringLiteral("return") : QStringLiteral("done")));
    ZRV_READ(rect_map, sub_map(m, QStringLiteral("rect")));
    ZRV_READ(rect, rect_of(rect_map));
    ZRV_READ(cursor_spacing, number(m, QStringLiteral("cursorSpacing"), 0));
    f.id = id;
    f.value = value;
    f.cursor = cursor;
    f.input_type = input_type;
    f.password = flag(m, QStringLiteral("password"));
    f.maxlength = maxlength;
    f.confirm_type = confirm_type;
    f.confirm_hold = flag(m, QStringLiteral("confirmHold"));
    f.rect = rect;
    // The reverse of flag(): this stays on unless the map holds a real boolean false, so null, 0
    // or an absent key leaves it on.
    const QVariant adjust = m.value(QStringLiteral("adjustPosition"));
    f.adjust_position = !(adjust.typeId() == QMetaType::Bool && !adjust.toBool());
    f.cursor_spacing = cursor_spacing;
    return f;
}

// The cursor must be given in code points of the new text; it is stored without being clamped.
MiniInputFocus MiniInputFocus::with_value(QString new_value, int new_cursor) const
{
    MiniInputFocus copy = *this;
    copy.value = std::move(new_value);
    copy.cursor = new_cursor;
    return copy;
}

EngineResult<MiniHostCall> MiniHostCall::parse(const QVariantMap& m)
{
    MiniHostCall call;
    // The id is read as a double, which represents every integer up to 2^53 exactly.
    ZRV_READ(id, number(m, QStringLiteral("id"), 0));
    ZRV_READ(api, text(m, QStringLiteral("api")));
    ZRV_READ(args, sub_map(m, QStringLiteral("args")));
    ZRV_READ(temp_dir, text(m, QStringLiteral("tempDir")));
    ZRV_READ(files, sub_map(m, QStringLiteral("files")));
    call.id = saturate_cast<qint64>(id);
    call.api = api;
    call.args = args;
    call.temp_dir = temp_dir;
    call.files = text_pairs(files);
    return call;
}

EngineResult<MiniNativeView> MiniNativeView::parse(const QVariantMap& m)
{
    MiniNativeView v;
    ZRV_READ(key, text(m, QStringLiteral("key")));
    ZRV_READ(tag, text(m, QStringLiteral("tag")));
    // The view's own rectangle lies flat in the event map, unlike the nested clip and hole
    // rectangles.
    ZRV_READ(rect, rect_of(m));
    ZRV_READ(attrs, sub_map(m, QStringLiteral("attrs")));
    ZRV_READ(mask, number(m, QStringLiteral("mask"), 0));
    ZRV_READ(url, text(m, QStringLiteral("url")));
    v.key = key;
    v.url = url;
    v.tag = tag;
    v.rect = rect;
    v.attrs = text_pairs(attrs);
    v.fixed = flag(m, QStringLiteral("fixed"));
    // Without a clip map the clip is the whole view. A clip of another type is ignored, but a
    // non-numeric coordinate inside a clip map fails the parse.
    v.clip = rect;
    if (const QVariant clip = m.value(QStringLiteral("clip"));
        clip.typeId() == QMetaType::QVariantMap) {
        ZRV_READ(clip_rect, rect_of(clip.toMap()));
        v.clip = clip_rect;
    }
    const QVariant holes = m.value(QStringLiteral("holes"));
    if (!is_absent(holes)) {
        if (holes.typeId() != QMetaType::QVariantList)
            return wrong_type(QStringLiteral("holes"), "列表");
        for (const QVariant& h : holes.toList()) {
            // Entries that are not maps are skipped. A wrong coordinate in a map entry rejects the
            // whole view, because ZRV_READ returns from parse and not just from the loop.
            if (h.typeId() != QMetaType::QVariantMap) continue;
            ZRV_READ(hole, rect_of(h.toMap()));
            v.holes.append(hole);
        }
    }
    v.mask = mask;
    return v;
}

MiniNativeView MiniNativeView::shifted(double dy, const std::optional<QRectF>& area) const
{
    // With no shift, or for a fixed view, the clip is returned as it is and is not cut to the area
    // either.
    if (fixed || dy == 0) return *this;
    MiniNativeView out = *this;
    out.rect = rect.translated(0, dy);
    // Clip edges that sat on the view's edges move with it; the others are cut edges of a
    // scrolling container and stay where they are.
    QRectF c = clip;
    // Edges within half a pixel count as the same. A view spanning y 100 to 150 with clip 120 to
    // 150, moved by -20, gets a clip bottom of 130 while the top stays at 120. The tests compare
    // with the old rect, since out.rect has already moved.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 0.5; };
    if (near(clip.left(), rect.left())) c.setLeft(out.rect.left());
    if (near(clip.right(), rect.right())) c.setRight(out.rect.right());
    if (near(clip.top(), rect.top())) c.setTop(out.rect.top());
    if (near(clip.bottom(), rect.bottom())) c.setBottom(out.rect.bottom());
    // An edge that stayed put may now lie outside the moved view: a view from 100 to 150 clipped
    // at 130 and moved by -30 ends at 120, so the clip is cut to 120.
    c = c.intersected(out.rect);
    if (area) c = c.intersected(*area);
    // An empty intersection comes back at the origin; this puts the empty clip at the view's
    // corner instead.
    if (c.isEmpty()) c = QRectF(out.rect.topLeft(), QSizeF(0, 0));
    out.clip = c;
    return out;
}

EngineResult<std::optional<MiniNativeMotion>> MiniNativeMotion::parse(const QVariantMap& m)
{
    const char* required[] = { "frameTime", "scroll", "velocity", "period" };
    for (const char* key : required) {
        // A required entry that is absent or not a number gives a successful result holding no
        // motion, which the caller can tell apart from an error.
        if (!is_number(m.value(QString::fromLatin1(key))))
            return std::optional<MiniNativeMotion> {};
    }
    MiniNativeMotion motion;
    motion.frame_time = m.value(QStringLiteral("frameTime")).toDouble();
    motion.scroll = m.value(QStringLiteral("scroll")).toDouble();
    motion.velocity = m.value(QStringLiteral("velocity")).toDouble();
    motion.period = m.value(QStringLiteral("period")).toDouble();
    // Written as a negation so that a NaN period is refused along with zero and negative ones;
    // shift_at divides by it.
    if (!(motion.period > 0)) return std::optional<MiniNativeMotion> {};
    ZRV_READ(dpr, number(m, QStringLiteral("dpr"), 1));
    ZRV_READ(decay, number(m, QStringLiteral("decay"), 0));
    motion.dpr = dpr;
    motion.decay = decay;
    if (const QVariant area = m.value(QStringLiteral("area"));
        area.typeId() == QMetaType::QVariantMap) {
        ZRV_READ(area_rect, rect_of(area.toMap()));
        motion.area = area_rect;
    }
    return std::optional<MiniNativeMotion>(motion);
}

double MiniNativeMotion::distance(double n) const
{
    if (decay <= 0 || n <= 0) return velocity * n * period;
    // With e = 0.5, velocity 1 and period 16, two frames add 8 and 4, and the closed form agrees:
    // 16 × 0.5 × 0.75 / 0.5 = 12.
    const double e = std::exp(-decay * period);
    // The sum of a velocity that shrinks by the factor e every frame.
    return velocity * period * e * (1 - std::pow(e, n)) / (1 - e);
}

// Predicts the vertical shift that keeps native views in step with the page. With frame_time 1000,
// period 16, lag 1 and now 1032, n is 3. At velocity 0.5 without decay, scroll 100 grows by 24, so
// at dpr 1 the shift is -24: scrolling forward moves the views up.
double MiniNativeMotion::shift_at(double now, double lag) const
{
    if (velocity == 0) return 0;
    double n = std::round((now - frame_time) / period + lag);
    // Beyond a few frames the prediction is not worth trusting.
    if (n < -2 || n > std::fabs(lag) + 6) return 0;
    // With lag 1, an n of 6 or 7 is held at 5, so the views stop moving on before the shift drops
    // to 0 at 8.
    n = std::clamp(n, -2.0, lag + 4);
    const double ratio = dpr > 0 ? dpr : 1;
    // Cuts to whole device pixels: at ratio 2, 10.3 becomes 10. Both positions are snapped before
    // subtracting, so the shift is a whole number of device pixels too.
    auto snap = [ratio](double v) { return std::trunc(v * ratio) / ratio; };
    return snap(scroll) - snap(scroll + distance(n));
}

EngineResult<MiniAbout> MiniAbout::parse(const QVariantMap& m)
{
    ZRV_READ(name, text(m, QStringLiteral("name")));
    ZRV_READ(app_id, text(m, QStringLiteral("appId")));
    ZRV_READ(description, text(m, QStringLiteral("description")));
    ZRV_READ(entry_page, text(m, QStringLiteral("entryPage")));
    ZRV_READ(page_count, integer(m, QStringLiteral("pageCount"), 0));
    ZRV_READ(engine, text(m, QStringLiteral("engine")));
    // Positional as well; the four texts in front could be swapped without a compile error.
    return MiniAbout { name, app_id, description, entry_page, page_count, engine };
}

QString to_string(MiniMenuButtonAction action)
{
    // Any value other than Menu is named close, so a further action would need its own case here.
    return action == MiniMenuButtonAction::Menu ? QStringLiteral("MiniMenuButtonAction.menu")
                                                : QStringLiteral("MiniMenuButtonAction.close");
}

QString to_string(MiniBackend)
{
    return QStringLiteral("MiniBackend.auto");
}

QString MiniBackendStatus::text() const
{
    return (gpu ? QStringLiteral("GPU") : QStringLiteral("CPU")) + QStringLiteral("（") + reason
        + QStringLiteral("）");
}

QString MiniHostApiError::text() const
{
    return QStringLiteral("MiniHostApiError(") + err_msg + QLatin1Char(')');
}

} // namespace zrv::client
