#pragma once

#include <QString>

#include <functional>

namespace zrv::project {

// What the project pool needs of a project's AI agent: whether it is working or waiting for
// the user, loading its models, and its end. The agent of the AI panel implements it. UI
// thread only.
class Agent {
public:
    virtual ~Agent() = default;

    // Some chat thread has a reply under way.
    [[nodiscard]] virtual bool any_busy() const = 0;
    // The current thread, or any listed thread, waits for the user's approval.
    [[nodiscard]] virtual bool is_waiting() const = 0;
    [[nodiscard]] virtual bool models_loaded() const = 0;
    // Loads the threads and the model list with the preferred model (empty: the default).
    virtual void load(const QString& model) = 0;
    // Called on every change the home page and the sidebar redraw for.
    virtual void set_on_change(std::function<void()> changed) = 0;
    virtual void dispose() = 0;
};

} // namespace zrv::project
