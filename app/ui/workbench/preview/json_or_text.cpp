/*
 * Sorts a text into one of three modes and shows the one widget that fits it. The scrolled label
 * and the empty message exist from the start, while the tree view is built at the first JSON
 * container and reused afterwards. set_text() runs at construction and for each later text, and
 * the mode it stores tells shown_text() which label to read.
 */
#include "app/ui/workbench/preview/json_or_text.h"

#include "app/ui/workbench/preview/json_tree.h"
#include "app/ui/workbench/preview/json_view.h"

#include "app/ui/kit/blocks.h"
#include "app/ui/theme/ide_colors.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zrv::ui::preview {

JsonOrText::JsonOrText(const QString& text, const QString& empty_text, QWidget* parent)
    : QWidget(parent)
    , m_empty_text(empty_text)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const IdeColors& c = IdeTheme::ide(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_text = new QLabel;
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setContentsMargins(12, 12, 12, 12);
    m_text->setFont(mono_style(this, 12).font);
    m_scroll->setWidget(m_text);
    m_empty = new QLabel(this);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_empty->setContentsMargins(12, 12, 12, 12);
    set_text_color(*m_empty, c.text_muted);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_empty, 1);
    // Has to come last, since it writes to the labels and may add to the layout made above.
    set_text(text);
}

void JsonOrText::set_text(const QString& text)
{
    // Trimming only decides the mode; plain text is shown with its own whitespace. For example "
    // null " gives the empty message, [] gives a tree, and 42 or an unfinished {"a" stays text.
    const QString trimmed = text.trimmed();
    if (std::optional<Json> value = json_decode_container(trimmed)) {
        m_mode = Mode::Json;
        // Replacing the value in the existing view, not the view itself, is what carries the
        // folding over.
        if (m_json) {
            m_json->set_value(std::move(*value));
        } else {
            m_json = new JsonView(std::move(*value), 2, this);
            layout()->addWidget(m_json);
        }
    } else if (!trimmed.isEmpty() && trimmed != QLatin1String("null")) {
        m_mode = Mode::Text;
        m_text->setText(text);
    } else {
        m_mode = Mode::Empty;
        m_empty->setText(m_empty_text);
    }
    // All three widgets sit in the same layout, so exactly one may be visible. The tree is still
    // null until a first container arrives.
    if (m_json) m_json->setVisible(m_mode == Mode::Json);
    m_scroll->setVisible(m_mode == Mode::Text);
    m_empty->setVisible(m_mode == Mode::Empty);
}

QString JsonOrText::shown_text() const
{
    switch (m_mode) {
    case Mode::Text:
        return m_text->text();
    case Mode::Empty:
        return m_empty->text();
    case Mode::Json:
        break;
    }
    return {};
}

} // namespace zrv::ui::preview
