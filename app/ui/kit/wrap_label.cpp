#include "app/ui/kit/wrap_label.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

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
        frameWidth(), contentsMargins(), minimumSize(), textInteractionFlags(), buddy(),
        layoutDirection() };
}

void WrapLabel::refresh() const
{
    Inputs now = inputs();
    if (now == m_inputs) return;
    m_inputs = std::move(now);
    m_answers.fill({});
    m_next = 0;
    m_measure.reset();
}

bool WrapLabel::rich() const
{
    return textFormat() == Qt::RichText
        || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
}

QTextDocument& WrapLabel::document() const
{
    if (!m_measure) {
        // Set up as QLabel sets up the document it lays rich text out on.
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
    return *m_measure;
}

WrapLabel::Extra WrapLabel::extra() const
{
    // As QLabel sizes a text: the margin on every side, the indent (an x's width less the
    // margins for a framed label without one) on the sides the text is aligned to, and the
    // contents margins.
    const QMargins contents = contentsMargins();
    Extra e { 2 * margin() + contents.left() + contents.right(),
        2 * margin() + contents.top() + contents.bottom() };
    int indent_px = indent();
    if (indent_px < 0 && frameWidth())
        indent_px = fontMetrics().horizontalAdvance(QLatin1Char('x')) - margin() * 2;
    if (indent_px > 0) {
        if (alignment() & (Qt::AlignLeft | Qt::AlignRight)) e.horizontal += indent_px;
        if (alignment() & (Qt::AlignTop | Qt::AlignBottom)) e.vertical += indent_px;
    }
    return e;
}

WrapLabel::Answer WrapLabel::measure(int width) const
{
    if (width < 0 || !pixmap().isNull() || !picture().isNull() || movie()) return {};
    const bool rich = this->rich();
    // Plain text that can be selected or edited, or that has a shortcut, QLabel lays out on a
    // document of its own: asked of QLabel.
    if (!rich
        && (textFormat() == Qt::MarkdownText || buddy()
            || (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextEditable))))
        return {};
    const Extra e = extra();
    const int text_width = std::max(width - e.horizontal, 0);
    // The greedy line breaking is the same at every width from the widest line laid out
    // (plus a glyph's overhang past its advance, which the breaking counts and the widest
    // line leaves out) up to this one.
    const int overhang = std::max(fontMetrics().height() / 2, -fontMetrics().minRightBearing()) + 1;
    int text_height = 0;
    int widest = 0;
    // Every paragraph on one line: no wider width breaks them otherwise.
    bool unbroken = false;
    if (rich) {
        QTextDocument& doc = document();
        doc.setTextWidth(wordWrap() ? text_width : -1);
        text_height = static_cast<int>(std::ceil(doc.size().height()));
        // With tables or floats the width is shared out otherwise: only this width is known.
        const bool flat = doc.rootFrame()->childFrames().isEmpty();
        widest = flat ? static_cast<int>(std::ceil(doc.idealWidth()))
                      : std::numeric_limits<int>::max() / 2;
        unbroken = flat;
        for (QTextBlock block = doc.begin(); block.isValid() && unbroken; block = block.next())
            unbroken = block.layout() && block.layout()->lineCount() <= 1;
    } else {
        // Centring is left out, as QLabel does: only the size is wanted.
        int flags = int(alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | Qt::TextExpandTabs;
        if (wordWrap()) flags |= Qt::TextWordWrap;
        const QRect box = fontMetrics().boundingRect(
            0, 0, wordWrap() ? text_width : 2000 - e.horizontal, 2000, flags, text());
        text_height = box.height();
        widest = box.width();
    }
    const int height = std::max(text_height + e.vertical, minimumHeight());
    if (!wordWrap()) return { 0, std::numeric_limits<int>::max(), height };
    const int from = widest + overhang + e.horizontal;
    return { std::min(from, width), unbroken ? std::numeric_limits<int>::max() : width, height };
}

void WrapLabel::remember(Answer answer) const
{
    m_answers[m_next] = answer;
    m_next = (m_next + 1) % m_answers.size();
}

int WrapLabel::heightForWidth(int width) const
{
    refresh();
    // Narrower than the minimum width is measured at the minimum width.
    const int at = minimumWidth() > 0 ? std::max(width, minimumWidth()) : width;
    const auto known = std::find_if(m_answers.begin(), m_answers.end(),
        [at](const Answer& a) { return a.from <= at && at <= a.to; });
    if (known != m_answers.end()) return known->height;
    Answer answer = measure(at);
    if (answer.to < 0) {
        answer.height = QLabel::heightForWidth(width);
        if (width >= 0) answer.from = answer.to = at;
    }
    remember(answer);
    return answer.height;
}

QSize WrapLabel::rich_size(int width) const
{
    // As QLabel sizes a rich text: at the width less what it adds around the text (never
    // below the minimum width), or where it wraps and no width is given at the width the
    // document itself prefers; the text's size rounded up, with those additions, and no
    // smaller than the minimum size. The height at a width is remembered for heightForWidth.
    if (minimumWidth() > 0) width = std::max(width, minimumWidth());
    if (wordWrap() && width < 0) {
        document().adjustSize();
    } else {
        // Unwrapped text is laid out at no width whatever the width.
        const int at = std::max(width, 0);
        const Answer answer = measure(at);
        if (std::none_of(m_answers.begin(), m_answers.end(),
                [at](const Answer& a) { return a.from <= at && at <= a.to; }))
            remember(answer);
    }
    const Extra e = extra();
    const QSizeF size = document().size();
    return QSize(static_cast<int>(std::ceil(size.width())) + e.horizontal,
        static_cast<int>(std::ceil(size.height())) + e.vertical)
        .expandedTo(minimumSize());
}

QSize WrapLabel::minimumSizeHint() const
{
    if (!rich() || !pixmap().isNull() || !picture().isNull() || movie())
        return QLabel::minimumSizeHint();
    // The style may change the font.
    ensurePolished();
    refresh();
    // QLabel keeps its hints when only the minimum size changes, and so do these.
    Inputs key = m_inputs;
    key.minimum = {};
    if (!m_hints || !(m_hints->inputs == key) || m_hints->policy != sizePolicy()) {
        // QLabel's: the size it prefers, and as the minimum the widest word's width and the
        // height of the text on one line (or the preferred height, if less).
        Hints hints;
        hints.preferred = rich_size(-1);
        hints.minimum.setHeight(
            std::min(rich_size(QWIDGETSIZE_MAX).height(), hints.preferred.height()));
        hints.minimum.setWidth(rich_size(0).width());
        hints.inputs = std::move(key);
        hints.policy = sizePolicy();
        m_hints = std::move(hints);
    }
    return m_hints->minimum;
}

QSize WrapLabel::sizeHint() const
{
    if (!rich() || !pixmap().isNull() || !picture().isNull() || movie()) return QLabel::sizeHint();
    (void)WrapLabel::minimumSizeHint();
    return m_hints->preferred;
}

} // namespace zrv::ui
