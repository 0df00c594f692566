#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace zrv::ui {

// The ring that shows where Tab moved the keyboard focus, over controls that draw no focus
// ring of their own (rows, cards, fields, lists). Controls that do draw one set the property
// kOwnFocusRing. One per window, made on first use; installed once for the application by
// the root view. UI thread only.
class FocusMark final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kOwnFocusRing = "zrvOwnFocusRing";

    // Follows keyboard focus in every window of the application from now on.
    static void install();
    [[nodiscard]] static bool installed();

    // The window's mark; made on first use when asked to.
    [[nodiscard]] static FocusMark* of(QWidget& window, bool make);

    // The widget marked now, if any.
    [[nodiscard]] QWidget* target() const { return m_target; }
    // Rings the widget, or nothing.
    void mark(QWidget* target);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    explicit FocusMark(QWidget& window);
    void place();

    QPointer<QWidget> m_target;
    // The target and its holders, watched for moves.
    std::vector<QPointer<QWidget>> m_watched;
};

} // namespace zrv::ui
