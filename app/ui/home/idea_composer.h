#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;

namespace zrv::ui {
class Btn;
class Seg;
class WrapRow;
} // namespace zrv::ui

namespace zrv::ui::home {

// The idea box in the hero of the home page: the idea text, the project kind (or automatic),
// build at once or plan first, and "开始". Hands the trimmed idea, the kind choice and the
// mode to its start action. UI thread only.
class IdeaComposer : public QWidget {
    Q_OBJECT
public:
    using Start
        = std::function<void(const QString& idea, const QString& kind, const QString& mode)>;

    IdeaComposer(Start start, bool compact, QWidget* parent = nullptr);

    void set_busy(bool busy);
    // Tighter spacing, a smaller headline and a shorter field for a low window.
    void set_compact(bool compact);
    [[nodiscard]] bool compact() const { return m_compact; }
    void set_kind_choice(const QString& kind);
    void set_mode(const QString& mode);
    void set_text(const QString& text);

    [[nodiscard]] QString text() const;
    [[nodiscard]] const QString& kind_choice() const { return m_kind; }
    [[nodiscard]] const QString& mode() const { return m_mode; }
    [[nodiscard]] QString chip_label() const;
    [[nodiscard]] bool can_start() const;
    [[nodiscard]] QPlainTextEdit* field() const { return m_field; }
    // The six examples as (title, prompt), translated.
    [[nodiscard]] static QList<std::pair<QString, QString>> examples();

    // Starts when there is an idea and nothing runs; otherwise focuses the field.
    void go();

private:
    void refresh();

    Start m_start;
    bool m_compact = false;
    QLabel* m_headline = nullptr;
    WrapRow* m_chips = nullptr;
    QPlainTextEdit* m_field;
    Btn* m_kind_button;
    Seg* m_mode_seg;
    Btn* m_go;
    QString m_kind = QStringLiteral("auto");
    QString m_mode;
    bool m_busy = false;
};

} // namespace zrv::ui::home
