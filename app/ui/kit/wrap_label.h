#pragma once

#include <QLabel>

#include <array>
#include <memory>

class QTextDocument;

namespace zrv::ui {

// A QLabel that wraps its text and remembers the height it needs at each width a layout
// asked about. A page of wrapping labels inside a scroll area is asked for each label's
// height many times per layout pass (by the scroll area, by every box on the way up, once
// per width tried), and QLabel lays its whole text out anew for each answer: rich text twice,
// once for the width and once to restore the old one. The remembered heights are dropped as
// soon as anything they depend on (text, format, font, alignment, margins, minimum size)
// differs. Rich text is measured on a document of the label's own, laid out once per width:
// QLabel measures on the document it paints and lays it out again at its old width after
// each answer. UI thread only.
class WrapLabel : public QLabel {
public:
    explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);
    ~WrapLabel() override;

    int heightForWidth(int width) const override;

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
        bool operator==(const Inputs&) const = default;
    };
    struct Answer {
        int width = -1;
        int height = 0;
    };

    [[nodiscard]] Inputs inputs() const;
    // QLabel's height for `width` where it lays the text out on a document (rich text without
    // a picture); -1 elsewhere.
    [[nodiscard]] int rich_height(int width) const;

    mutable Inputs m_inputs;
    // A handful of widths: a layout pass tries a few (with and without a scroll bar, the
    // minimum, the current one).
    mutable std::array<Answer, 6> m_answers {};
    mutable size_t m_next = 0;
    // The text as a document, for measuring; made at the first rich measure after a change.
    mutable std::unique_ptr<QTextDocument> m_measure;
};

} // namespace zrv::ui
