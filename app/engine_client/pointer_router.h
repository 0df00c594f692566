#pragma once

#include <QPointF>
#include <QPointer>

#include <optional>

namespace zrv::client {

class MiniProgramController;

// Maps the pointers that land on the mini-program view to the engine's two tracks: the first
// finger (or the mouse) drives "pointer", a second finger "pointer2", any further finger is
// ignored. When the first finger lifts during a pinch the second one carries on as the first.
// Positions are logical pixels of the engine surface. One per view; UI thread.
class PointerRouter {
public:
    explicit PointerRouter(MiniProgramController&);

    void down(int id, QPointF);
    // `time_ms` goes with moves of the first track.
    void move(int id, QPointF, double time_ms);
    void up(int id, QPointF);
    void cancel(int id);
    void wheel(double dy);

    [[nodiscard]] std::optional<int> primary() const { return m_primary; }
    [[nodiscard]] std::optional<int> secondary() const { return m_secondary; }

private:
    void end_secondary(int phase, QPointF fallback);

    // Gone with the controller: nothing is sent any more.
    QPointer<MiniProgramController> m_controller;
    std::optional<int> m_primary;
    std::optional<int> m_secondary;
    std::optional<QPointF> m_secondary_at;
};

} // namespace zrv::client
