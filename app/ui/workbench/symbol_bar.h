#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace zrv::ui::workbench {

class EditorDoc;

// Keys for characters that are awkward on an on-screen keyboard, acting on one file's
// editing controller. UI thread only.
class SymbolBar final : public QWidget {
    Q_OBJECT
public:
    explicit SymbolBar(EditorDoc& doc, QWidget* parent = nullptr);

    // The symbols of the scrolling row, in order.
    [[nodiscard]] static const QStringList& symbols();
    // Types a symbol; an opener with nothing selected brings its closer and stands between.
    void put(const QString& symbol);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<EditorDoc> m_doc;
};

}
