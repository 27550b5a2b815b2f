// Stores keyboard macros through the text editor window, as one running
// instance of the suite does. Run by tst_mainwindow_macros, two at once,
// sharing the test's isolated settings store through the inherited
// environment. Arguments: the gate file, a name prefix and how many macros.
// Prints "ready" once set up, then waits for the gate file to appear, so
// that both start storing at the same moment.

#include "editorwindow/mainwindow.h"
#include "tests/support/testenvironment.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    corvala::test::configureApplication();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    bool counted = false;
    const int count = arguments.value(2).toInt(&counted);
    if (arguments.size() != 3 || !counted)
        return 2;
    MainWindow window(nullptr, true);
    QTextStream(stdout) << "ready" << Qt::endl;
    while (!QFileInfo::exists(arguments.first()))
        QThread::usleep(200);
    for (int i = 0; i < count; ++i) {
        const QString text = QString::number(i);
        window.storeMacro(arguments.at(1) + text, {MainWindow::MacroStep{Qt::Key_0 + i % 10, 0, text.right(1)}});
    }
    return 0;
}
