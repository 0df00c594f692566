#include "app/ui/kit/wrap_label.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace zrv::ui {

WrapLabel::WrapLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
}

WrapLabel::~WrapLabel() = default;

WrapLabel::Inputs WrapLabel::inputs() const
{
    return { text(), font(), textFormat(), alignment(), wordWrap(), margin(), indent(),
        frameWidth(), contentsMargins(), minimumSize(), textInteractionFlags() };
}

int WrapLabel::rich_height(int width) const
{
    const bool rich = textFormat() == Qt::RichText
        || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
    if (!rich || !pixmap().isNull() || !picture().isNull() || movie()) return -1;
    // As QLabel sizes a text for a width: the margin on every side, the indent (an x's width
    // less the margins for a framed label without one) on the sides the text is aligned to,
    // the contents margins, and never below the minimum size.
    if (minimumWidth() > 0) width = std::max(width, minimumWidth());
    const QMargins contents = contentsMargins();
    const Qt::Alignment align = alignment();
    int hextra = 2 * margin();
    int vextra = hextra;
    int indent_px = indent();
    if (indent_px < 0 && frameWidth())
        indent_px = fontMetrics().horizontalAdvance(QLatin1Char('x')) - margin() * 2;
    if (indent_px > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight)) hextra += indent_px;
        if (align & (Qt::AlignTop | Qt::AlignBottom)) vextra += indent_px;
    }
    if (!m_measure) {
        m_measure = std::make_unique<QTextDocument>();
        m_measure->setUndoRedoEnabled(false);
        m_measure->setDefaultFont(font());
        m_measure->setHtml(text());
        QTextOption option = m_measure->defaultTextOption();
        option.setAlignment(alignment());
        option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
        m_measure->setDefaultTextOption(option);
        QTextFrameFormat frame = m_measure->rootFrame()->frameFormat();
        frame.setMargin(0);
        m_measure->rootFrame()->setFrameFormat(frame);
    }
    // Wrapped at the width (or at the document's own ideal width when none is given);
    // unwrapped, as one line per paragraph.
    if (!wordWrap())
        m_measure->setTextWidth(-1);
    else if (width >= 0)
        m_measure->setTextWidth(std::max(width - hextra - contents.left() - contents.right(), 0));
    else
        m_measure->adjustSize();
    const int text_height = static_cast<int>(std::ceil(m_measure->size().height()));
    return std::max(text_height + vextra + contents.top() + contents.bottom(), minimumHeight());
}

int WrapLabel::heightForWidth(int width) const
{
    Inputs now = inputs();
    if (!(now == m_inputs)) {
        m_inputs = std::move(now);
        m_answers.fill({});
        m_next = 0;
        m_measure.reset();
    }
    const auto known = std::find_if(m_answers.begin(), m_answers.end(),
        [width](const Answer& a) { return a.width == width && width >= 0; });
    if (known != m_answers.end()) return known->height;
    int height = rich_height(width);
    if (height < 0) height = QLabel::heightForWidth(width);
    m_answers[m_next] = { width, height };
    m_next = (m_next + 1) % m_answers.size();
    return height;
}

} // namespace zrv::ui
