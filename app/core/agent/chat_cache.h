#pragma once

#include "app/core/net/api_error.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zrv::agent {

// A stored thread as the disk cache holds it: the text exactly as the service gave or took
// it, and its decoded messages.
struct CachedChat {
    QByteArray text;
    std::vector<cloud::Json> messages;
};

// The copy of each chat thread on the local disk, under "<user cache>/chats/<project>/", one
// file per thread, so a chat shows at once while the service is asked for the current copy.
// Reads and writes run as background tasks; nothing fails loudly (a cache that cannot be read
// is no cache). UI thread only.
class ChatCache {
public:
    // `chats_dir` names the signed-in user's chats folder, asked on each call.
    explicit ChatCache(std::function<QString()> chats_dir);

    // The thread's file: the default thread (empty id) is "_.json"; every character of an id
    // outside [A-Za-z0-9_-] becomes "_", so the name is one safe path segment.
    [[nodiscard]] QString file_of(const QString& project_id, const QString& thread_id) const;

    // Completes on the UI thread with the cached copy, or none (no file, unreadable, not
    // JSON). Skipped when context is gone by then.
    void read(const QString& project_id, const QString& thread_id, QObject* context,
        std::function<void(std::optional<CachedChat>)> done) const;
    // Replaces the file whole through a temporary and a rename; failures are ignored.
    void write(const QString& project_id, const QString& thread_id, QByteArray text,
        std::function<void()> done = {}) const;

    [[nodiscard]] static QString safe_segment(const QString& id);

private:
    std::function<QString()> m_chats_dir;
};

} // namespace zrv::agent
