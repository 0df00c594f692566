#pragma once

#include "app/engine_client/native_view_layer.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

namespace zrv::client {

class MiniProgramController;

// Renders the same-layer components (host widgets the engine draws inside the page) off
// screen and pushes their pixels to the engine as RGBA frames. One offscreen widget per view
// key the builder serves; captures are coalesced, one running and at most one queued per key.
// Owned by the mini-program view; UI thread.
class SameLayerHost : public QObject {
    Q_OBJECT
public:
    SameLayerHost(MiniProgramController&, NativeViewBuilder, QObject* parent = nullptr);
    ~SameLayerHost() override;

    // The view's pixel ratio, used for the frames.
    void set_pixel_ratio(double);
    [[nodiscard]] QWidget* widget_for(const QString& key) const;
    // Frames pushed so far for a key.
    [[nodiscard]] int captures(const QString& key) const;
    // Asks for a capture of `key` after the current event.
    void schedule(const QString& key);

private:
    struct Offscreen;

    void on_views_changed();
    void capture(const QString& key);
    void tap(const QString& key, QPointF offset);
    bool eventFilter(QObject*, QEvent*) override;

    MiniProgramController& m_controller;
    NativeViewBuilder m_builder;
    double m_ratio = 1;
    QHash<QString, std::shared_ptr<Offscreen>> m_offscreens;
};

} // namespace zrv::client
