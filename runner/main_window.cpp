#include "runner/main_window.h"

#include "runner/screen_rec.h"

#include "engine/base/thread.h"
#include "plugin/zorvane_engine_plugin.h"

#include "toolkit/plugin_registry.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QToolBar>

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace zrv::runner {

QRect main_window_frame(const QRect& visible)
{
    const int width = std::min(visible.width() - 40, 1440);
    const int height = std::min(visible.height() - 40, 900);
    // Centred on the visible area's midpoint (QRect::center() would round down by a pixel).
    const int x = visible.x() + (visible.width() - width) / 2;
    const int y = visible.y() + (visible.height() - height) / 2;
    return { x, y, width, height };
}

MainWindow::MainWindow()
    : m_plugins(std::make_unique<toolkit::PluginRegistry>(this))
{
    setObjectName(QStringLiteral("tobrin-main-window"));
    setAcceptDrops(true);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(main_window_frame(screen->availableGeometry()));

    register_plugins();
    ScreenRec::shared().attach(m_plugins->messenger(), *this);
}

MainWindow::~MainWindow()
{
    if (m_fault_in.joinable()) m_fault_in.join();
    ScreenRec::shared().detach();
}

void MainWindow::prepare_first_frame()
{
    if (isVisible() || m_fault_in.joinable()) return;
    create();
    QBackingStore* store = backingStore();
    if (!store) return;
    // The size the first paint asks for, so that paint keeps this buffer.
    store->resize(size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image) return;
    const auto* image = static_cast<const QImage*>(device);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(image->constBits());
    const std::uintptr_t begin = first & ~(page - 1);
    const std::uintptr_t end
        = (first + static_cast<std::uintptr_t>(image->sizeInBytes()) + page - 1) & ~(page - 1);
    // Faulting pages in leaves their contents as they are, so it may run while the UI thread
    // paints (or after a resize gave the store other memory); a kernel without it (before
    // Linux 5.14) refuses, and the paint faults them in as before.
    m_fault_in = std::thread([begin, end] {
        set_current_thread_name("zorv-faultin");
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    });
}

QToolBar* MainWindow::toolbar()
{
    // Made on first use: a tool bar loads the style's icons, and with them every image format
    // plugin, which the first frame does not need.
    if (!m_toolbar) {
        m_toolbar = new QToolBar(this);
        m_toolbar->setObjectName(QStringLiteral("tobrin"));
        m_toolbar->setMovable(false);
        m_toolbar->setFloatable(false);
        m_toolbar->setVisible(false); // shown by whoever adds the first action
        addToolBar(m_toolbar);
    }
    return m_toolbar;
}

void MainWindow::register_plugins()
{
    // Registration order of the native plugins: file drop, file dialogs, the engine plugin,
    // clipboard, screen information, the preference store, URL launching, the web view and
    // window management. Every one except the engine plugin is served by Qt directly (drops
    // on this window, QFileDialog, QClipboard, QScreen, QSettings, QDesktopServices, Qt
    // WebEngine, QWindow), so only the engine plugin takes a registrar.
    m_plugins->add(
        QStringLiteral("ZorvaneEnginePlugin"), &plugin::ZorvaneEnginePlugin::register_plugin);
}

} // namespace zrv::runner
