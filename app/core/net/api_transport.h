#pragma once

#include "app/core/net/api.h"

#include <QByteArray>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zrv::cloud {

struct Api::Request {
    enum class Kind { Json, Text, Stream };
    Kind kind { Kind::Json };
    QByteArray method;
    QString path;
    std::optional<Json> body;
    bool gzip { false };
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    Timeout timeout { kDefaultTimeout };
    QPointer<QObject> context;
    bool has_context { false };
    JsonCallback json_done;
    TextCallback text_done;
    StreamCallback stream_done;
    std::optional<QString> if_none_match;

    // Filled in by Api::send before the request goes to the transport: the address, the
    // body's bytes as they go out (encoded, perhaps compressed), and the session cookie as
    // it was when the request went out.
    QUrl url;
    QByteArray data;
    QString sent_cookie;
};

// Carries the client's requests over HTTP(S): the network library, TLS and the time-outs of
// each exchange. The launch never needs it, so the IDE loads it from a module of its own when
// the first request goes out; tests and tools link it in. Owned by its Api; UI thread only.
class ApiTransport {
public:
    virtual ~ApiTransport() = default;

    // Sends a request Api::send has made ready (address, headers, body) and completes it
    // through the request's callback, once.
    virtual void send(Api& api, Api::Request request) = 0;
    // Runs `done` once a request to `base` no longer loads anything on this thread (the TLS
    // library for https). Skipped when `context` is gone by then.
    virtual void when_ready(const QUrl& base, QObject* context, std::function<void()> done) = 0;
};

// The transport of an Api with this configuration; null when it cannot be had (the module
// that holds it is missing), which the Api then reports on each request. Linked in, this is
// the network transport itself; the IDE's executable brings a version that loads it.
[[nodiscard]] std::unique_ptr<ApiTransport> make_api_transport(const Api::Config& config);

// The transport over Qt Network.
[[nodiscard]] std::unique_ptr<ApiTransport> make_network_transport(const Api::Config& config);

} // namespace zrv::cloud
