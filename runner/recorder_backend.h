#pragma once

#include "engine/base/result.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace zrv::runner {

// What the recorder channel needs of a recorder. The FFmpeg/SDL recorder lives in its own
// module, loaded on first use, so the runner does not pay for linking the codec libraries
// at every launch. UI thread only.
class RecorderBackend {
public:
    virtual ~RecorderBackend() = default;

    [[nodiscard]] virtual bool encoder_available() const = 0;
    [[nodiscard]] virtual bool recording() const = 0;
    [[nodiscard]] virtual Result<void> start(QWidget& window, bool microphone) = 0;
    // `done` gets an empty text on success, else the error text; on the UI thread.
    virtual void stop(const QString& path, std::function<void(QString error)> done) = 0;
    // Stops without keeping the movie: nothing is written outside the recording's own
    // private temporary file, which is removed. `done` runs on the UI thread.
    virtual void discard(std::function<void()> done) = 0;
};

// Loads the recorder module; the error text when it cannot be loaded.
[[nodiscard]] Result<std::unique_ptr<RecorderBackend>> load_recorder_backend();

} // namespace zrv::runner

// The module's entry point.
extern "C" zrv::runner::RecorderBackend* tobrin_recorder_create();
