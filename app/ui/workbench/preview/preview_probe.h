#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace zrv::client {
class MiniProgramController;
}

namespace zrv::preview {
class PreviewHub;
}

namespace zrv::ui::preview {

class HubDebugLink;

// A debugging aid for driving the IDE from outside (the on-screen tests). It prints what the
// live preview's console and network tabs hold, the phone's status bar height, the focused
// input's value and the engine host's tick count on standard output, one "probe ..." line per
// change. Each line read from
// standard input is evaluated in the running preview as the REPL does ("probe eval ok|fail
// <text>"); "capture <path>" writes the engine's current frame there ("probe capture ok|fail");
// "where <object name>" tells where a shown widget of that name is on the screen ("probe where
// <name> x y width height", or "<name> none"); "text <object name>" tells what it shows ("probe
// text <name> <text>": a label's or button's text, else what its `probe_text()` answers, else
// its tool tip).
// Started only when ZORV_PREVIEW_PROBE is set. UI thread only.
class PreviewProbe final : public QObject {
    Q_OBJECT
public:
    explicit PreviewProbe(std::function<std::uint64_t()> ticks, QObject* parent = nullptr);
    ~PreviewProbe() override;

    // Starts a probe living as long as the application when the environment asks for one.
    static void start_if_asked(std::function<std::uint64_t()> ticks);

private:
    void poll();
    void watch_controller();
    void read_input();
    void eval(const QString& code);
    void capture(const QString& path);
    void where(const QString& name);
    void text(const QString& name);

    std::function<std::uint64_t()> m_ticks;
    QTimer m_timer;
    QSocketNotifier* m_input { nullptr };
    QByteArray m_pending;
    QPointer<zrv::preview::PreviewHub> m_hub;
    std::unique_ptr<HubDebugLink> m_link;
    QPointer<client::MiniProgramController> m_controller;
    qsizetype m_console_seen { 0 };
    qsizetype m_requests_seen { 0 };
    QString m_net_state;
    std::uint64_t m_last_ticks { ~std::uint64_t { 0 } };
};

} // namespace zrv::ui::preview
