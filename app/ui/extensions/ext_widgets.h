#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;

namespace zrv::ui::extensions {

// Cards in two columns from `two_from` px of width, one column below.
class CardGrid : public QWidget {
public:
    CardGrid(const std::vector<QWidget*>& cards, int two_from, QWidget* parent = nullptr);
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int place(int width, bool apply);
    std::vector<QWidget*> m_cards;
    int m_two_from;
    int m_columns = 1;
};

[[nodiscard]] QLabel* make_label(
    const QString& text, const QFont& font, QColor color = {}, bool wrap = true);
// A section: a bold title above its content.
[[nodiscard]] QWidget* ext_section(const QString& title, QWidget* content);
// Opens an address from an extension in the system browser: http and https only. False when
// the address is not one.
bool open_web_address(const QString& address);
// A tinted note with an icon and a title.
[[nodiscard]] QWidget* callout(const QColor& color, const QString& title);

}
