/*
 * Records a widget by grabbing it on a UI-thread timer and queueing the images for a worker
 * thread, which encodes them together with the microphone's samples. start() builds a session and
 * publishes it only once everything in it has opened. Ending a recording takes the session away
 * from the recorder and gives it to a helper thread, which joins the worker, deals with the
 * temporary file and posts the answer back to the UI thread. The session's mutex guards the frame
 * queue, the stop flag and the first error; the encoder belongs to the worker until it is joined.
 */
#include "runner/window_recorder.h"

#include "runner/movie_encoder.h"

#include "engine/base/log.h"
#include "engine/base/thread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWidget>

#include <SDL.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zrv::runner {

namespace {

// At 15 frames per second this is about 267 ms of backlog.
constexpr int kMaxQueuedFrames = 4;
constexpr int kMaxWidth = 1920;
constexpr int kSampleRate = 48000;

// The microphone through SDL2's capture API; samples arrive on SDL's audio thread and are
// handed over under a lock.
class MicCapture {
public:
    ~MicCapture() { close(); }

    Result<void> open()
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return Error::make(
                ErrorKind::Unsupported, std::string("麦克风打不开：") + SDL_GetError());
        // Noted before the device is opened, so close() balances the initialisation even when
        // opening fails.
        m_sdl_audio = true;
        SDL_AudioSpec want {};
        want.freq = kSampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 1024;
        want.callback = &MicCapture::on_samples;
        want.userdata = this;
        SDL_AudioSpec have {};
        // Null picks the default device, 1 asks for capture, and 0 allows no changes: SDL converts
        // to the wanted format, so `have` needs no check.
        m_device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (m_device == 0)
            return Error::make(
                ErrorKind::Unsupported, std::string("麦克风打不开：") + SDL_GetError());
        // SDL opens devices paused; samples start to arrive from here on.
        SDL_PauseAudioDevice(m_device, 0);
        return {};
    }

    // Can be called twice: the worker closes the microphone at the end and the destructor closes
    // it again. It must not hold m_mutex, because closing the device waits for a callback that may
    // be taking that lock.
    void close()
    {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device);
            m_device = 0;
        }
        if (m_sdl_audio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_sdl_audio = false;
        }
    }

    std::vector<float> take()
    {
        std::lock_guard lock(m_mutex);
        // Leaves an empty buffer behind, so each sample is handed over once and the lock is held
        // only for a move.
        return std::exchange(m_samples, {});
    }

private:
    static void on_samples(void* self, Uint8* stream, int length)
    {
        auto* mic = static_cast<MicCapture*>(self);
        const auto* samples = reinterpret_cast<const float*>(stream);
        std::lock_guard lock(mic->m_mutex);
        // SDL gives the length in bytes: 4096 bytes are 1024 mono float samples.
        mic->m_samples.insert(
            mic->m_samples.end(), samples, samples + length / static_cast<int>(sizeof(float)));
    }

    SDL_AudioDeviceID m_device = 0;
    bool m_sdl_audio = false;
    std::mutex m_mutex;
    std::vector<float> m_samples;
};

} // namespace

// One recording: the encoder runs on its own thread and takes frames from a short queue;
// when the queue is full a grab is dropped rather than stalling the UI.
struct WindowRecorder::Session {
    QString temp_path;
    MovieEncoder encoder;
    std::unique_ptr<MicCapture> mic;
    QElapsedTimer clock;

    // Guards frames, stopping and error.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<QImage, std::int64_t>> frames;
    bool stopping = false;
    std::string error;
    // Has to be joined before the session is destroyed; destroying a joinable std::thread ends the
    // process.
    std::thread worker;

    void run()
    {
        set_current_thread_name("zorv-rec");
        while (true) {
            std::pair<QImage, std::int64_t> job;
            {
                std::unique_lock lock(mutex);
                // The 50 ms limit makes the loop drain the microphone even when no frame comes,
                // for example while the UI is busy.
                wake.wait_for(lock, std::chrono::milliseconds(50),
                    [&] { return stopping || !frames.empty(); });
                // Leaves only once the queue is empty, so frames queued before the stop are still
                // encoded.
                if (frames.empty() && stopping) break;
                if (!frames.empty()) {
                    job = std::move(frames.front());
                    frames.pop_front();
                }
            }
            // Encoding happens outside the lock, so grab_frame() never waits for it.
            if (mic) {
                const auto samples = mic->take();
                if (!samples.empty())
                    record_error(encoder.add_audio(samples.data(), samples.size()));
            }
            // The image is null when the wait ran out without a frame.
            if (!job.first.isNull()) record_error(encoder.add_video(job.first, job.second));
        }
        if (mic) {
            // Closed before the last take(), so no sample can arrive after it.
            mic->close();
            const auto samples = mic->take();
            record_error(encoder.add_audio(samples.data(), samples.size()));
        }
        record_error(encoder.finish());
    }

    // Takes the mutex itself, so it must not be called with it held. Only the first error is kept,
    // being the one nearest the cause.
    void record_error(const Result<void>& result)
    {
        if (result.is_ok()) return;
        std::lock_guard lock(mutex);
        if (error.empty()) error = result.error().message;
    }
};

WindowRecorder::WindowRecorder(QObject* parent)
    : QObject(parent)
{
    m_ticker.setTimerType(Qt::PreciseTimer);
    m_ticker.setInterval(1000 / kFramesPerSecond);
    connect(&m_ticker, &QTimer::timeout, this, &WindowRecorder::grab_frame);
}

// Helper threads use this object to post their answers, so they are joined before it goes. A
// recording still running is ended without an answer and its temporary file removed.
WindowRecorder::~WindowRecorder()
{
    for (auto& [id, finisher] : m_finishers)
        finisher.join();
    if (m_session) {
        m_ticker.stop();
        {
            std::lock_guard lock(m_session->mutex);
            m_session->stopping = true;
        }
        m_session->wake.notify_all();
        m_session->worker.join();
        QFile::remove(m_session->temp_path);
    }
}

bool WindowRecorder::encoder_available() const
{
    // Looked up once for the whole process.
    static const bool available = !MovieEncoder::video_encoder_name().isEmpty();
    return available;
}

Result<void> WindowRecorder::start(QWidget& window, bool microphone)
{
    if (m_session) return Error::make(ErrorKind::InvalidArgument, "已经在录屏了");

    auto session = std::make_unique<Session>();
    {
        // Creates the file to claim a unique name; with automatic removal off it outlives this
        // block, and each failure below has to remove it.
        QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/tobrin-rec-XXXXXX.mp4"));
        temp.setAutoRemove(false);
        if (!temp.open())
            return Error::make(
                ErrorKind::Io, "临时文件建不了：" + temp.errorString().toStdString());
        session->temp_path = temp.fileName();
    }

    // The movie keeps the window's size in device pixels, within a sane width.
    const double ratio = window.devicePixelRatioF();
    int width = static_cast<int>(window.width() * ratio);
    int height = static_cast<int>(window.height() * ratio);
    if (width > kMaxWidth) {
        // A 1280x720 window at ratio 2 is 2560x1440 pixels; the height becomes 1440 * 1920 / 2560
        // = 1080.
        height = height * kMaxWidth / width;
        width = kMaxWidth;
    }
    MovieEncoder::Options options;
    options.width = width;
    options.height = height;
    options.frames_per_second = kFramesPerSecond;
    options.audio = microphone;
    options.sample_rate = kSampleRate;

    if (microphone) {
        session->mic = std::make_unique<MicCapture>();
        if (auto opened = session->mic->open(); opened.is_error()) {
            QFile::remove(session->temp_path);
            return opened;
        }
    }
    if (auto opened = session->encoder.open(session->temp_path, options); opened.is_error()) {
        session->mic.reset();
        QFile::remove(session->temp_path);
        return opened;
    }

    m_window = &window;
    session->clock.start();
    // The session keeps its address when its ownership moves, here and in finish(), so the
    // worker's pointer holds until it is joined.
    Session* raw = session.get();
    session->worker = std::thread([raw] { raw->run(); });
    m_session = std::move(session);
    // Takes the first frame now, not one timer interval later. m_session must be set by then, or
    // the grab returns at once.
    grab_frame();
    m_ticker.start();
    return {};
}

void WindowRecorder::grab_frame()
{
    if (!m_session || !m_window) return;
    // Time counted in frames: 1000 ms gives 15 and 100 ms gives 1, rounded down. Since it comes
    // from the clock and not from a counter, dropped grabs do not speed the movie up.
    const std::int64_t pts = m_session->clock.elapsed() * kFramesPerSecond / 1000;
    // Widgets can be drawn only on the UI thread; the lock is not yet held during this slow step.
    QImage image = m_window->grab().toImage();
    {
        std::lock_guard lock(m_session->mutex);
        if (static_cast<int>(m_session->frames.size()) >= kMaxQueuedFrames) return;
        m_session->frames.emplace_back(std::move(image), pts);
    }
    m_session->wake.notify_one();
}

void WindowRecorder::stop(const QString& path, std::function<void(QString)> done)
{
    if (!m_session) {
        done(QStringLiteral("现在没有在录屏"));
        return;
    }
    finish(
        [path](Session& session) {
            // Read without the lock: the worker has been joined by now.
            QString error = QString::fromStdString(session.error);
            if (error.isEmpty() && session.encoder.video_frames() == 0)
                error = QStringLiteral("没有录到画面");
            if (error.isEmpty()) {
                // QFile::rename and QFile::copy both refuse to replace an existing file. After a
                // recording error the old file is left as it was.
                QFile::remove(path);
                if (!QFile::rename(session.temp_path, path)) {
                    // Across file systems rename fails; copy instead.
                    if (!QFile::copy(session.temp_path, path))
                        error = QStringLiteral("影片存不到 %1").arg(path);
                }
            }
            return error;
        },
        std::move(done));
}

void WindowRecorder::discard(std::function<void()> done)
{
    if (!m_session) {
        done();
        return;
    }
    finish(
        [](Session&) { return QString(); }, [done = std::move(done)](const QString&) { done(); });
}

void WindowRecorder::finish(
    std::function<QString(Session&)> then, std::function<void(QString)> done)
{
    m_ticker.stop();
    // One last frame, so even a very short recording has its end in the movie.
    grab_frame();
    // recording() is false from here on, so a new recording can start while this one is still
    // being finished.
    std::shared_ptr<Session> session(m_session.release());
    {
        // Set under the lock so the worker cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(session->mutex);
        session->stopping = true;
    }
    session->wake.notify_all();

    // Finishing the file can take a moment: wait on a helper thread, answer on ours.
    const int id = m_next_finisher++;
    // The map is touched on the UI thread only, which is why it has no lock.
    m_finishers.emplace(id,
        std::thread([this, id, session, then = std::move(then), done = std::move(done)]() mutable {
            session->worker.join();
            const QString error = then(*session);
            // Does nothing after a successful rename; it clears up after a copy, an error or a
            // discard.
            QFile::remove(session->temp_path);
            QMetaObject::invokeMethod(
                this,
                [this, id, done = std::move(done), error] {
                    // This thread posted the answer as its last act: joining is immediate.
                    if (auto it = m_finishers.find(id); it != m_finishers.end()) {
                        // Joined and erased before `done` runs, so finishing() no longer counts
                        // this recording there.
                        it->second.join();
                        m_finishers.erase(it);
                    }
                    done(error);
                },
                Qt::QueuedConnection);
        }));
}

} // namespace zrv::runner

zrv::runner::RecorderBackend* tobrin_recorder_create()
{
    return new zrv::runner::WindowRecorder;
}
