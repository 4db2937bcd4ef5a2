// The floor under the window's idle CPU figure: one shown Qt Widgets window
// whose event loop wakes for an empty 33 ms timer, the interval of the
// uploader's tick. Runs until it is killed.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Idle baseline"));
    window.resize(730, 470);
    window.show();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start(33);
    return application.exec();
}
