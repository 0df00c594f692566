/*
 * Turns pointer events, told apart by id, into calls on the controller's pointer and pointer2
 * tracks. The shared state is the two held ids and the second finger's last position: down() fills
 * a free slot, the other calls look the id up, and an id in neither slot is dropped. A second
 * finger is taken only while a first is held, so a set m_secondary implies a set m_primary.
 */
#include "app/engine_client/pointer_router.h"

#include "app/engine_client/mini_program_controller.h"

namespace zrv::client {

namespace {

enum Phase { Down = 0, Move = 1, Up = 2, Cancel = 3 };

} // namespace

PointerRouter::PointerRouter(MiniProgramController& controller)
    : m_controller(&controller)
{
}

void PointerRouter::down(int id, QPointF at)
{
    if (!m_controller) return;
    if (!m_primary) {
        m_primary = id;
        m_controller->pointer(Down, at.x(), at.y());
    } else if (!m_secondary && id != *m_primary) {
        m_secondary = id;
        m_secondary_at = at;
        m_controller->pointer2(Down, at.x(), at.y());
    }
}

void PointerRouter::move(int id, QPointF at, double time_ms)
{
    if (!m_controller) return;
    if (m_secondary == id) {
        m_secondary_at = at;
        m_controller->pointer2(Move, at.x(), at.y());
    } else if (m_primary == id) {
        m_controller->pointer(Move, at.x(), at.y(), time_ms);
    }
}

void PointerRouter::up(int id, QPointF at)
{
    if (!m_controller) return;
    if (m_secondary == id) {
        m_secondary.reset();
        m_secondary_at.reset();
        m_controller->pointer2(Up, at.x(), at.y());
        return;
    }
    if (m_primary != id) return;
    if (!m_secondary) {
        m_primary.reset();
        m_controller->pointer(Up, at.x(), at.y());
        return;
    }
    // The pinch ends for the engine, and the finger left down continues the first track.
    const int remaining = *m_secondary;
    // With ids 1 and 2 held, up(1) sends pointer2 Up at finger 2's last position and no pointer
    // Up; m_primary becomes 2, so that finger's next moves go to pointer. The id is copied
    // beforehand because end_secondary() clears m_secondary.
    end_secondary(Up, at);
    m_primary = remaining;
}

void PointerRouter::cancel(int id)
{
    if (!m_controller) return;
    if (m_secondary == id) {
        end_secondary(Cancel, {});
        return;
    }
    if (m_primary != id) return;
    // Unlike up(), cancelling the first finger ends the second as well; its later moves match no
    // slot until it goes down again.
    if (m_secondary) end_secondary(Cancel, {});
    m_primary.reset();
    m_controller->pointer(Cancel, 0, 0);
}

void PointerRouter::wheel(double dy)
{
    if (!m_controller) return;
    m_controller->wheel(dy);
}

void PointerRouter::end_secondary(int phase, QPointF fallback)
{
    if (!m_controller) return;
    const QPointF at = phase == Cancel ? QPointF() : m_secondary_at.value_or(fallback);
    m_secondary.reset();
    m_secondary_at.reset();
    m_controller->pointer2(phase, at.x(), at.y());
}

} // namespace zrv::client
