#pragma once

#include "app/core/project/workspace.h"

namespace zrv::test_support {

// Workspace timers that never fire: a test that opens a workspace without letting its saves or
// preview writes run on a clock.
class IdleTimers final : public project::WorkspaceTimers {
public:
    Id start(int, std::function<void()>) override { return ++m_next; }
    void cancel(Id) override { }

private:
    Id m_next { 0 };
};

} // namespace zrv::test_support
