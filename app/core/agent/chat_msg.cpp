/*
 * Converts chat messages between the in-memory ChatMsg, the stored JSON and the form sent to the
 * model. The stored form leaves out unset optional fields, and reading gives missing ones their
 * defaults, so the two directions fit together. A wrong type in a text or number field fails the
 * whole message, while rows and flags are read leniently. Decoding a thread text only picks out
 * its message objects; making a ChatMsg of each is a separate step.
 */
#include "app/core/agent/chat_msg.h"

#include <cmath>

namespace zrv::agent {

namespace {

// Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. Anything that is not a finite
// number gives none, which number_field then treats like a missing field.
std::optional<qint64> whole_number(const Json& value)
{
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    // Saturating, as every float to integer conversion of ours.
    if (number >= 9.0e18) return qint64(9'000'000'000'000'000'000LL);
    // The bounds must be tested before the cast, because converting a double outside the range of
    // qint64 is undefined behaviour.
    if (number <= -9.0e18) return qint64(-9'000'000'000'000'000'000LL);
    return static_cast<qint64>(std::trunc(number));
}

QString string_at(const Json& json, const char* key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

// With cut set, a "chip" row is still written whole, since its label and path sit in the third and
// fourth parts. Other rows are reduced to kind and text, with the text shortened.
// QStringList::value gives an empty string for a part that is not there, so short rows do no harm.
Json rows_json(const std::vector<Row>& rows, bool cut)
{
    Json list = Json::array();
    for (const Row& row : rows) {
        Json item = Json::array();
        if (!cut || (!row.isEmpty() && row.front() == QLatin1String("chip"))) {
            for (const QString& part : row)
                item.push_back(part.toStdString());
        } else {
            item.push_back(row.value(0).toStdString());
            item.push_back(cut_code_points(row.value(1), kStoredRowMax).toStdString());
        }
        list.push_back(std::move(item));
    }
    return list;
}

} // namespace

// The count is tested before each code point is taken, so a text of exactly n points comes back
// whole. For "a", an emoji and "b" with n = 2, the emoji's two units count as one point, the loop
// stops at index 3, and left(3) keeps the pair together.
QString cut_code_points(const QString& text, int n)
{
    int points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (points == n) return text.left(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++points;
    }
    return text;
}

QString json_text(const Json& value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

// Goes by the wording alone: the phrase counts right after a full-width bracket or when a space
// follows it, so the bare phrase in ordinary text does not match.
bool ChatMsg::hit_limit() const
{
    return content.contains(QStringLiteral("（一轮最多"))
        || content.contains(QStringLiteral("一轮最多 "));
}

Json ChatMsg::to_json() const
{
    Json json = Json::object();
    json["role"] = role.toStdString();
    json["content"] = cut_code_points(content, kStoredContentMax).toStdString();
    // Only the process rows are shortened; file rows must keep their full paths.
    if (!proc.empty()) json["proc"] = rows_json(proc, true);
    if (!files.empty()) json["files"] = rows_json(files, false);
    if (seq) json["seq"] = *seq;
    if (reverted) json["reverted"] = true;
    if (failed) json["failed"] = true;
    if (plan) json["plan"] = true;
    // Left out when it equals the content, so a reader that finds no "shown" falls back to the
    // content.
    if (shown && *shown != content) json["shown"] = shown->toStdString();
    if (!atts.empty()) {
        Json list = Json::array();
        for (const Attachment& att : atts) {
            Json item = Json::object();
            for (auto it = att.begin(); it != att.end(); ++it)
                item[it.key().toStdString()] = it.value().toStdString();
            list.push_back(std::move(item));
        }
        json["atts"] = std::move(list);
    }
    if (ms) json["ms"] = *ms;
    return json;
}

Result<ChatMsg> ChatMsg::from_json(const Json& json)
{
    if (!json.is_object()) return Error::make(ErrorKind::Parse, "消息不是对象");
    auto wrong = [](const char* key) {
        return Error::make(ErrorKind::Parse, std::string("消息的 ") + key + " 类型不对");
    };
    ChatMsg msg;
    // A key that is there with a value of another kind fails the message; a missing one
    // takes its default.
    auto string_field = [&](const char* key) -> Result<std::optional<QString>> {
        // A null value counts as missing here and in number_field; neither fails the message.
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return std::optional<QString>();
        if (!it->is_string()) return wrong(key);
        return std::optional<QString>(QString::fromStdString(it->get<std::string>()));
    };
    auto number_field = [&](const char* key) -> Result<std::optional<qint64>> {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return std::optional<qint64>();
        if (!it->is_number()) return wrong(key);
        return whole_number(*it);
    };
    msg.role = ZRV_TRY(string_field("role")).value_or(QStringLiteral("assistant"));
    msg.content = ZRV_TRY(string_field("content")).value_or(QString());
    msg.shown = ZRV_TRY(string_field("shown"));
    if (json.contains("proc")) msg.proc = rows(json["proc"]);
    if (json.contains("files")) msg.files = rows(json["files"]);
    msg.seq = ZRV_TRY(number_field("seq"));
    msg.ms = ZRV_TRY(number_field("ms"));
    // Unlike the text fields, a flag of the wrong type is not an error: anything but a JSON true
    // reads as false.
    auto flag = [&](const char* key) {
        const auto it = json.find(key);
        return it != json.end() && it->is_boolean() && it->get<bool>();
    };
    msg.plan = flag("plan");
    msg.reverted = flag("reverted");
    msg.failed = flag("failed");
    if (const auto it = json.find("atts"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) return wrong("atts");
        for (const Json& item : *it) {
            if (!item.is_object()) continue;
            Attachment att;
            // Attachment values are all held as text, so a number 12 becomes "12" and a null
            // becomes the empty string.
            for (auto entry = item.begin(); entry != item.end(); ++entry)
                att.insert(QString::fromStdString(entry.key()), json_text(entry.value()));
            msg.atts.push_back(std::move(att));
        }
    }
    return msg;
}

// The names of the changed files are added to the text, because the payload has no field for them.
// Rows labelled "a.go" and "b.go" append one bracketed line listing both, which lets the model see
// what an earlier turn changed. Process rows, flags and attachments are not sent.
Json ChatMsg::to_payload() const
{
    Json json = Json::object();
    json["role"] = role.toStdString();
    if (!images.isEmpty()) {
        Json list = Json::array();
        for (const QString& image : images)
            list.push_back(image.toStdString());
        json["images"] = std::move(list);
    }
    QString text = content;
    if (!files.empty()) {
        QStringList labels;
        for (const Row& row : files)
            labels.push_back(row.value(1));
        text += QStringLiteral("\n\n（这一轮改了：") + labels.join(QStringLiteral("、"))
            + QStringLiteral("）");
    }
    json["content"] = text.toStdString();
    return json;
}

// Skips entries that are not arrays and turns each part into text; a value that is no array at all
// gives an empty list.
std::vector<Row> ChatMsg::rows(const Json& value)
{
    std::vector<Row> rows;
    if (!value.is_array()) return rows;
    for (const Json& item : value) {
        if (!item.is_array()) continue;
        Row row;
        for (const Json& part : item)
            row.push_back(json_text(part));
        rows.push_back(std::move(row));
    }
    return rows;
}

ThreadMeta ThreadMeta::of(const Json& json)
{
    ThreadMeta meta;
    if (!json.is_object()) return meta;
    if (json.contains("id")) meta.id = json_text(json["id"]);
    if (json.contains("title")) meta.title = json_text(json["title"]);
    const QString updated = string_at(json, "updated");
    if (!updated.isEmpty()) {
        QDateTime time = QDateTime::fromString(updated, Qt::ISODateWithMs);
        // The format with milliseconds is tried first, then the plain one. If neither fits, the
        // time stays unset. A valid time is shown in the local zone, so 10:00Z becomes 18:00 at
        // UTC+8.
        if (!time.isValid()) time = QDateTime::fromString(updated, Qt::ISODate);
        if (time.isValid()) meta.updated = time.toLocalTime();
    }
    const auto pinned = json.find("pinned");
    meta.pinned = pinned != json.end() && pinned->is_boolean() && pinned->get<bool>();
    return meta;
}

Result<std::vector<Json>> decode_messages(const QByteArray& text)
{
    // The last argument turns exceptions off, so bad text comes back as a discarded value to test
    // for.
    Json json = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (json.is_discarded()) return Error::make(ErrorKind::Parse, "对话记录不是 JSON");
    std::vector<Json> messages;
    // Valid JSON without a "messages" array is an empty thread, not an error, so the disk cache
    // accepts it as a copy with no messages.
    if (!json.is_object()) return messages;
    const auto it = json.find("messages");
    if (it == json.end() || !it->is_array()) return messages;
    for (const Json& item : *it)
        if (item.is_object()) messages.push_back(item);
    return messages;
}

} // namespace zrv::agent
