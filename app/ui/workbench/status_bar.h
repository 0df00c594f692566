#pragma once

#include "app/ui/kit/hover.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui::workbench {

class EditorControllers;
class EditorDoc;

// The preview's count of error lines since its console was last cleared. The preview hub
// provides it once it exists; this plain one always counts 0.
class PreviewErrors : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] virtual int errors() const { return 0; }

Q_SIGNALS:
    // A console line arrived or the console was cleared.
    void console_changed();
};

// The caret's line and column of one file, "行 {l}，列 {c}", counted from 1.
class CaretLabel final : public QWidget {
    Q_OBJECT
public:
    CaretLabel(EditorControllers& controllers, QWidget* parent = nullptr);

    void set_path(const QString& path);
    [[nodiscard]] QString text() const;

protected:
    // Texts with values in them are made again in the new language.
    void changeEvent(QEvent*) override;

private:
    void refresh();

    QPointer<EditorControllers> m_controllers;
    QPointer<EditorDoc> m_doc;
    QString m_path;
    QLabel* m_label;
    QMetaObject::Connection m_listener;
};

// The bar along the bottom of the IDE layout: preview errors, file count and, for a current
// text file, caret, language and encoding. UI thread only.
class StatusBar final : public QWidget {
    Q_OBJECT
public:
    StatusBar(project::ProjectWorkspace& workspace, EditorControllers& controllers,
        PreviewErrors* errors, std::function<void()> on_errors, QWidget* parent = nullptr);

    [[nodiscard]] QString errors_text() const;
    [[nodiscard]] QString files_text() const;
    [[nodiscard]] QString language_text() const;
    [[nodiscard]] bool caret_shown() const;
    [[nodiscard]] CaretLabel* caret() const { return m_caret; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void refresh();

    QPointer<project::ProjectWorkspace> m_workspace;
    QPointer<PreviewErrors> m_errors;
    Hover* m_error_target;
    QLabel* m_error_icon;
    QLabel* m_error_count;
    QLabel* m_files;
    CaretLabel* m_caret;
    QLabel* m_language;
    QLabel* m_encoding;
};

// The save state beside the project switcher; a click saves when there is something to save
// or the last save failed.
class SaveBadge final : public Hover {
    Q_OBJECT
public:
    explicit SaveBadge(project::ProjectWorkspace& workspace, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    [[nodiscard]] QColor color() const;
    void click();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    QPointer<project::ProjectWorkspace> m_workspace;
};

}
