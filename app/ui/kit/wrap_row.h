#pragma once

#include <QWidget>

#include <vector>

namespace zrv::ui {

// Children left to right at their size hints, wrapping to new rows as the width asks; each
// child is centred in its row's height, and the rows themselves are centred when asked. Its
// height follows its width. UI thread only.
class WrapRow final : public QWidget {
    Q_OBJECT
public:
    enum class Rows { Start, Centred };

    explicit WrapRow(Rows rows = Rows::Start, int gap = 6, QWidget* parent = nullptr);

    void add(QWidget* child);
    void set_gap(int gap);
    [[nodiscard]] int rows() const;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    struct Placed {
        int height = 0;
        int rows = 0;
    };
    Placed place(int width, bool apply) const;

    std::vector<QWidget*> m_children;
    Rows m_rows;
    int m_gap;
};

} // namespace zrv::ui
