#pragma once

#include <memory>
#include <string>

namespace zrv::ui::preview::fakes {

// A JavaScript realm of the engine for tests that need real evaluation. Kept apart from Qt
// headers, whose keywords clash with SpiderMonkey's. Test thread only.
class JsSandbox {
public:
    struct Outcome {
        bool ok = false;
        // The value's string form, or the failure's message.
        std::string text;
    };

    JsSandbox();
    ~JsSandbox();
    Outcome eval(const std::string& code);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zrv::ui::preview::fakes
