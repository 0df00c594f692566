#include "app/ui/kit/wrap_label.h"

#include <algorithm>

namespace zrv::ui {

WrapLabel::WrapLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
}

WrapLabel::Inputs WrapLabel::inputs() const
{
    return { text(), font(), textFormat(), alignment(), wordWrap(), margin(), indent(),
        frameWidth(), contentsMargins() };
}

int WrapLabel::heightForWidth(int width) const
{
    Inputs now = inputs();
    if (!(now == m_inputs)) {
        m_inputs = std::move(now);
        m_answers.fill({});
        m_next = 0;
    }
    const auto known = std::find_if(m_answers.begin(), m_answers.end(),
        [width](const Answer& a) { return a.width == width && width >= 0; });
    if (known != m_answers.end()) return known->height;
    const int height = QLabel::heightForWidth(width);
    m_answers[m_next] = { width, height };
    m_next = (m_next + 1) % m_answers.size();
    return height;
}

} // namespace zrv::ui
