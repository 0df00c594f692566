#pragma once

#include "toolkit/pixel_buffer_pool.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace zrv::toolkit {

using TextureId = std::int64_t;

// Textures that producers (the engine plugin, the game channel) fill with pixel buffers and
// views (TextureView) show. A producer hands each new frame under the texture's lock with
// set_frame(), from any thread, then calls mark_frame_available(); the registry emits
// frame_available() on its own (UI) thread, at most once per pending frame, and the views
// showing that texture repaint. Owned by the window's plugin registry.
class TextureRegistry : public QObject {
    Q_OBJECT
public:
    explicit TextureRegistry(QObject* parent = nullptr);
    ~TextureRegistry() override;

    // UI thread. Ids start at 1 and are never reused.
    [[nodiscard]] TextureId register_texture();
    void unregister_texture(TextureId);
    [[nodiscard]] bool contains(TextureId) const;

    // Any thread. A frame for an unknown texture is dropped (it may have just been
    // unregistered).
    void set_frame(TextureId, std::shared_ptr<const PixelBuffer>);
    void mark_frame_available(TextureId);

    // Any thread: the latest frame, or null.
    [[nodiscard]] std::shared_ptr<const PixelBuffer> frame(TextureId) const;
    // When the latest frame was made available (steady microseconds), 0 before any.
    [[nodiscard]] std::int64_t available_at(TextureId) const;

signals:
    void frame_available(zrv::toolkit::TextureId id);
    void texture_unregistered(zrv::toolkit::TextureId id);

private:
    struct Slot {
        std::shared_ptr<const PixelBuffer> frame;
        bool notify_pending = false;
        std::int64_t available_us = 0;
    };

    mutable std::mutex m_mutex;
    std::unordered_map<TextureId, Slot> m_slots;
    TextureId m_next_id = 1;
};

} // namespace zrv::toolkit
