/*
 * Lends out pixel buffers of one fixed size and takes them back when their last shared_ptr goes.
 * acquire() reuses a free buffer or allocates one, and attaches a deleter that calls give_back()
 * while the pool exists. A mutex guards the free list, so buffers can be taken and released on
 * different threads.
 */
#include "toolkit/pixel_buffer_pool.h"

#include <algorithm>

namespace zrv::toolkit {

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(
    int width, int height, PixelFormat format, std::size_t max_free)
{
    // A shared_ptr has to own the pool, or weak_from_this() in acquire() would be empty and no
    // buffer would come back.
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height, format, max_free));
}

PixelBufferPool::PixelBufferPool(int width, int height, PixelFormat format, std::size_t max_free)
    : m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
    , m_format(format)
    , m_max_free(max_free)
{
}

std::shared_ptr<PixelBuffer> PixelBufferPool::acquire()
{
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(m_mutex);
        // A reused buffer comes out as it was released, old pixels included.
        if (!m_free.empty()) {
            buffer = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!buffer) {
        buffer = std::make_unique<PixelBuffer>();
        buffer->width = m_width;
        buffer->height = m_height;
        buffer->stride = m_width * 4;
        buffer->format = m_format;
        buffer->bytes.resize(
            static_cast<std::size_t>(buffer->stride) * static_cast<std::size_t>(m_height));
    }
    // Held weakly, so buffers on loan do not keep the pool alive.
    std::weak_ptr<PixelBufferPool> pool = weak_from_this();
    PixelBuffer* raw = buffer.release();
    return std::shared_ptr<PixelBuffer>(raw, [pool](PixelBuffer* b) {
        if (auto p = pool.lock())
            p->give_back(std::unique_ptr<PixelBuffer>(b));
        else
            delete b;
    });
}

std::size_t PixelBufferPool::free_count() const
{
    std::lock_guard lock(m_mutex);
    return m_free.size();
}

void PixelBufferPool::give_back(std::unique_ptr<PixelBuffer> buffer)
{
    std::lock_guard lock(m_mutex);
    // At the limit the buffer is not moved, and its unique_ptr frees it on return.
    if (m_free.size() < m_max_free) m_free.push_back(std::move(buffer));
}

} // namespace zrv::toolkit
