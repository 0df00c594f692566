/*
 * Keeps the latest frame per texture id in a mutex-guarded map and turns producer calls from any
 * thread into signals on the registry's own thread. set_frame() only swaps the pointer;
 * mark_frame_available() queues the announcement, and receivers then fetch the pixels with
 * frame(). Marks made before the queued call runs merge into one signal.
 */
#include "toolkit/texture_registry.h"

#include "toolkit/frame_timings.h"

namespace zrv::toolkit {

TextureRegistry::TextureRegistry(QObject* parent)
    : QObject(parent)
{
}

TextureRegistry::~TextureRegistry() = default;

TextureId TextureRegistry::register_texture()
{
    std::lock_guard lock(m_mutex);
    const TextureId id = m_next_id++;
    m_slots.emplace(id, Slot {});
    return id;
}

void TextureRegistry::unregister_texture(TextureId id)
{
    bool removed = false;
    {
        std::lock_guard lock(m_mutex);
        removed = m_slots.erase(id) > 0;
    }
    // Emitted after the lock ends: a directly connected slot may call back into the registry, and
    // the mutex is not recursive.
    if (removed) emit texture_unregistered(id);
}

bool TextureRegistry::contains(TextureId id) const
{
    std::lock_guard lock(m_mutex);
    return m_slots.count(id) > 0;
}

void TextureRegistry::set_frame(TextureId id, std::shared_ptr<const PixelBuffer> frame)
{
    // The old frame is released outside the lock: its deleter may hand it back to a pool.
    std::shared_ptr<const PixelBuffer> old;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_slots.find(id);
        if (it == m_slots.end()) return;
        old = std::exchange(it->second.frame, std::move(frame));
    }
}

void TextureRegistry::mark_frame_available(TextureId id)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_slots.find(id);
        if (it == m_slots.end()) return;
        // Stamped before the pending test, so marks at 100 and 130 sharing one signal leave 130.
        it->second.available_us = steady_now_us();
        if (it->second.notify_pending) return;
        it->second.notify_pending = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            {
                std::lock_guard lock(m_mutex);
                const auto it = m_slots.find(id);
                // The texture may have been unregistered while the call was queued.
                if (it == m_slots.end()) return;
                // Cleared before the emit, so a mark made while receivers run queues another
                // signal.
                it->second.notify_pending = false;
            }
            emit frame_available(id);
        },
        Qt::QueuedConnection);
}

std::shared_ptr<const PixelBuffer> TextureRegistry::frame(TextureId id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(id);
    return it == m_slots.end() ? nullptr : it->second.frame;
}

std::int64_t TextureRegistry::available_at(TextureId id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(id);
    return it == m_slots.end() ? 0 : it->second.available_us;
}

} // namespace zrv::toolkit
