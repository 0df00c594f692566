#pragma once

#include "app/core/app/updater.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace zrv::ui::update {

// What the updater's phase offers: download (again), progress with cancel, or install.
// Rebuilds on every change of the updater; UI thread only.
class UpdateAction : public QWidget {
    Q_OBJECT
public:
    explicit UpdateAction(app::Updater& updater, QWidget* parent = nullptr);
    [[nodiscard]] static QString install_label();
    // The label of the button shown, or the progress text while downloading.
    [[nodiscard]] QString shown_text() const { return m_shown; }

private:
    void rebuild();
    app::Updater& m_updater;
    QString m_shown;
};

// The last failure (in the danger colour) or install message; hidden when there is none.
class UpdateNote : public QLabel {
    Q_OBJECT
public:
    explicit UpdateNote(app::Updater& updater, QWidget* parent = nullptr);

private:
    void refresh();
    app::Updater& m_updater;
};

// The settings page's update row: version, state, check or the action, the note and notes.
class UpdateCard : public QWidget {
    Q_OBJECT
public:
    explicit UpdateCard(app::Updater& updater, QWidget* parent = nullptr);
    [[nodiscard]] QString subtitle() const;

private:
    void rebuild();
    app::Updater& m_updater;
    QWidget* m_body = nullptr;
};

// The strip across the home page for an offer: the text, the action, skip and close unless
// the release is forced.
class UpdateBar : public QWidget {
    Q_OBJECT
public:
    UpdateBar(app::Updater& updater, app::UpdateInfo offer, std::function<void()> on_close,
        QWidget* parent = nullptr);
    [[nodiscard]] QString text() const;
    [[nodiscard]] bool closable() const { return !m_offer.force; }
    void skip();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    app::Updater& m_updater;
    app::UpdateInfo m_offer;
    std::function<void()> m_on_close;
};

// The dialog after an upgrade: the version and what changed.
QWidget* show_whats_new(QWidget* parent, const QString& version, const QString& notes);

}
