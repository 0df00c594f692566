#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace zrv::agent {
class Agent;
}

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui::workbench {

// The project's files grouped for a general project, beside the chat: what the AI wrote in
// the current chat, the "output/" folder, the rest.
struct OutputLists {
    QStringList mine;
    QStringList output;
    QStringList others;
};

// The "产物" pane of the agent layout for a general project: its files in three groups and a
// preview of the chosen one (Markdown, JSON, CSV/TSV tables, images, text), opened in the
// editor, with its default application or in the file manager from the project's local
// folder. Lives while the layout shows it; UI thread only.
// An image fitted inside its area, zoomed up to kMaxZoom times by the wheel around the pointer,
// dragged around while zoomed, and fitted again by a double click. UI thread only.
class ZoomImage final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxZoom = 6.0;

    explicit ZoomImage(QImage image, QWidget* parent = nullptr);

    // 1 when fitted.
    [[nodiscard]] double zoom() const { return m_zoom; }
    // Multiplies the zoom, kept within 1 and kMaxZoom; `anchor` (widget coordinates) stays
    // over the same image point.
    void zoom_by(double factor, QPointF anchor);
    // Where the image is drawn, in widget coordinates.
    [[nodiscard]] QRectF image_rect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    [[nodiscard]] double fit_scale() const;
    void clamp_offset();

    QImage m_image;
    double m_zoom { 1.0 };
    // The image centre's distance from the widget centre, in widget pixels.
    QPointF m_offset;
    QPointF m_drag_from;
};

class OutputsPane final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxOthers = 200;

    struct Deps {
        std::function<void(const QString& path)> open_in_ide;
        std::function<void()> close;
        // Hands a local file to the desktop: reveal selects it in the file manager, else it
        // opens with its default application. The desktop's own when unset.
        std::function<void(const QString& local_path, bool reveal)> launch;
    };

    OutputsPane(project::ProjectWorkspace& workspace, agent::Agent* agent, Deps deps,
        QWidget* parent = nullptr);

    [[nodiscard]] OutputLists lists() const;
    // The file previewed: the chosen one while it exists, else the first the AI wrote, else
    // the first under output/.
    [[nodiscard]] std::optional<QString> previewed() const;
    void select(const QString& path);
    // The local copy of a project file, written out first; none while local tools are off.
    [[nodiscard]] std::optional<QString> local_path(const QString& path) const;
    void open_local(const QString& path, bool reveal = false);
    // Draws the lists and the preview again; while the pane is hidden it only notes that they
    // are stale, and they are drawn when it is next shown.
    void rebuild();

    [[nodiscard]] static QString size_text(qint64 bytes);

protected:
    void showEvent(QShowEvent*) override;

private:
    [[nodiscard]] QWidget* preview_of(const QString& path);

    QPointer<project::ProjectWorkspace> m_workspace;
    QPointer<agent::Agent> m_agent;
    Deps m_deps;
    std::optional<QString> m_selected;
    // Changes are drawn on the next turn of the event loop, never while the window that
    // owns the pane is being torn down.
    QTimer m_soon;
    QVBoxLayout* m_column { nullptr };
    QWidget* m_content { nullptr };
    // Whether what is drawn is behind the workspace, the chat or the choice.
    bool m_stale { true };
};

} // namespace zrv::ui::workbench
