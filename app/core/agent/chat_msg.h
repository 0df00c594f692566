#pragma once

#include "app/core/net/api_error.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zrv::agent {

using Json = cloud::Json;
// A row of a reply's process list or file list: ["say", text], ["think", text],
// ["chip", "t", text], ["chip", "f", label, path], ["chip", "d", label]; files hold
// ["f", label, path] and ["d", label].
using Row = QStringList;
using Attachment = QMap<QString, QString>;

// Longest content and process text kept in the stored form, in code points.
inline constexpr int kStoredContentMax = 20000;
inline constexpr int kStoredRowMax = 4000;

// One message of a chat thread. The reply being streamed is one ChatMsg the agent changes in
// place until its turn ends. UI thread only.
struct ChatMsg {
    QString role { QStringLiteral("assistant") };
    QString content;
    std::optional<QString> shown;
    std::vector<Attachment> atts;
    // Data URLs sent with this user message; never stored, emptied once sent.
    QStringList images;
    std::optional<qint64> ms;
    std::vector<Row> proc;
    std::vector<Row> files;
    std::optional<qint64> seq;
    bool reverted { false };
    bool failed { false };
    bool plan { false };

    [[nodiscard]] bool user() const { return role == QLatin1String("user"); }
    // The service's words for a turn that reached its per-turn limit.
    [[nodiscard]] bool hit_limit() const;

    [[nodiscard]] Json to_json() const;
    // The inverse of to_json; an error when a field has the wrong JSON type.
    [[nodiscard]] static Result<ChatMsg> from_json(const Json& json);
    // The form sent to the model.
    [[nodiscard]] Json to_payload() const;
    [[nodiscard]] static std::vector<Row> rows(const Json& value);
};

using ChatMsgPtr = std::shared_ptr<ChatMsg>;

// One entry of a project's thread list.
struct ThreadMeta {
    QString id;
    QString title;
    std::optional<QDateTime> updated;
    bool pinned { false };

    [[nodiscard]] static ThreadMeta of(const Json& json);
};

// The stored messages of a thread text (its "messages" list's objects); an error for text
// that is not JSON.
[[nodiscard]] Result<std::vector<Json>> decode_messages(const QByteArray& text);

// The first n code points of a text (a surrogate pair is never split).
[[nodiscard]] QString cut_code_points(const QString& text, int n);

// A JSON value in text form: a string as it is, null as the empty text, anything else as
// its JSON text.
[[nodiscard]] QString json_text(const Json& value);

} // namespace zrv::agent
