#pragma once

#include <QLabel>

#include <array>
#include <memory>
#include <optional>

class QTextDocument;

namespace zrv::ui {

// A QLabel that wraps its text and remembers the height it needs at each width a layout
// asked about. A page of wrapping labels inside a scroll area is asked for each label's
// height many times per layout pass (by the scroll area, by every box on the way up, once
// per width tried), and QLabel lays its whole text out anew for each answer: rich text twice,
// once for the width and once to restore the old one. Here the text is laid out as QLabel
// lays it out to measure, once per width, and an answer also holds for every width that
// breaks the lines the same way: from the widest line laid out up to the width asked. The
// remembered heights are dropped as soon as anything they depend on (text, format, font,
// alignment, margins, minimum size, buddy) differs. Rich text's size hints are worked out on
// the same document, as QLabel works them out on its own but without laying the text out
// again at the old width after each of them. UI thread only.
class WrapLabel : public QLabel {
public:
    explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);
    ~WrapLabel() override;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // What QLabel's height for a width depends on, besides the width.
    struct Inputs {
        QString text;
        QFont font;
        Qt::TextFormat format = Qt::AutoText;
        Qt::Alignment alignment;
        bool wrap = false;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        QMargins contents;
        QSize minimum;
        Qt::TextInteractionFlags interaction;
        const QWidget* buddy = nullptr;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const Inputs&) const = default;
    };
    // QLabel's size hints: the preferred size and the minimum one, with what they were
    // worked out from.
    struct Hints {
        QSize preferred;
        QSize minimum;
        Inputs inputs;
        QSizePolicy policy;
    };
    // The height at every width from `from` to `to`, where the text's lines break the same.
    struct Answer {
        int from = 0;
        int to = -1;
        int height = 0;
    };
    // What QLabel adds around the text, across and down.
    struct Extra {
        int horizontal = 0;
        int vertical = 0;
    };

    [[nodiscard]] Inputs inputs() const;
    // Forgets what was measured when anything it depends on changed.
    void refresh() const;
    [[nodiscard]] bool rich() const;
    // The document QLabel lays rich text out on, made at the first measure after a change.
    [[nodiscard]] QTextDocument& document() const;
    // QLabel's size for a rich text at `width` (-1: the size it prefers), on the document.
    [[nodiscard]] QSize rich_size(int width) const;
    // Remembers the answer for `width` and the widths that break the lines the same way.
    void remember(Answer answer) const;
    [[nodiscard]] Extra extra() const;
    // QLabel's height at `width` (not below the minimum width), laid out here once, with the
    // widths that break the text the same way; an empty range where QLabel is asked instead.
    [[nodiscard]] Answer measure(int width) const;

    mutable Inputs m_inputs;
    // A handful of widths: a layout pass tries a few (with and without a scroll bar, the
    // minimum, the current one).
    mutable std::array<Answer, 6> m_answers {};
    mutable size_t m_next = 0;
    // The text as a document, for measuring; made at the first rich measure after a change.
    mutable std::unique_ptr<QTextDocument> m_measure;
    mutable std::optional<Hints> m_hints;
};

} // namespace zrv::ui
