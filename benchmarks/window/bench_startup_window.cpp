// Start-up time of the uploader's window: builds and shows the real
// MainWindow as main() does, and exits as soon as the log pane has been
// painted with its first line, so that an outside timer of the whole run
// measures start-up alone (compare with bench_startup_minimal).
#include "window/mainwindow.h"

#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdlib>

namespace {

class ExitAfterLogShown : public QObject
{
public:
    explicit ExitAfterLogShown(QPlainTextEdit* log)
        : m_Log(log)
    { }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Leave once the event loop is back from the paint, which has then been flushed.
        if (event->type() == QEvent::Paint && !m_Log->document()->isEmpty())
            QTimer::singleShot(0, [] { std::_Exit(0); });
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* m_Log;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    MainWindow window;
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("OutputLog"));
    if (!log)
        return 2;
    ExitAfterLogShown exitAfterLogShown(log);
    log->viewport()->installEventFilter(&exitAfterLogShown);
    window.show();
    return application.exec();
}
