/*
 * Shows one window and returns the event loop's exit code.
 */
#include "window/mainwindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Declared after the application, so destroyed before it.
    MainWindow window;
    window.show();
    return application.exec();
}
