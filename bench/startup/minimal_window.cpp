// The peer of the start-up benchmark: the least a Qt Widgets program does to show one
// label. Prints the time to its first painted frame, then quits.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPaintEvent>

#include <cstdio>

namespace {

class Label : public QLabel {
public:
    Label(const QString& text, QElapsedTimer& launch)
        : QLabel(text)
        , m_launch(launch)
    {
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QLabel::paintEvent(e);
        if (m_done) return;
        m_done = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                std::printf("first-frame-ms %lld\n", static_cast<long long>(m_launch.elapsed()));
                std::fflush(stdout);
                QApplication::quit();
            },
            Qt::QueuedConnection);
    }

private:
    QElapsedTimer& m_launch;
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer launch;
    launch.start();
    QApplication app(argc, argv);
    Label label(QStringLiteral("Tobrin IDE"), launch);
    label.resize(1240, 760);
    label.show();
    return QApplication::exec();
}
