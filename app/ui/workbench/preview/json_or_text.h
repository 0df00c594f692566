#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace zrv::ui::preview {

class JsonView;

// Shows a text from the preview: a JSON object or array as a JSON tree two levels open, any
// other text as selectable monospace text, and an empty text or "null" as the empty message.
// A new text keeps the tree's folding. UI thread only.
class JsonOrText final : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Json, Text, Empty };

    JsonOrText(const QString& text, const QString& empty_text, QWidget* parent = nullptr);

    void set_text(const QString& text);
    [[nodiscard]] Mode mode() const { return m_mode; }
    [[nodiscard]] JsonView* json_view() const { return m_json; }
    // The text or empty message shown, when not a tree.
    [[nodiscard]] QString shown_text() const;

private:
    QString m_empty_text;
    Mode m_mode = Mode::Empty;
    JsonView* m_json = nullptr;
    QScrollArea* m_scroll;
    QLabel* m_text;
    QLabel* m_empty;
};

} // namespace zrv::ui::preview
