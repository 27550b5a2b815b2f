// Stores keyboard macros through the text editor window, as one running
// instance of the suite does. Run by tst_mainwindow_macros, several at once,
// sharing the test's isolated settings store through the inherited
// environment. Arguments: the gate file, a name prefix and how many macros.
// Prints "ready" once set up, then waits for the gate file to appear, so
// that all start storing at the same moment. Ends with 3 when a store
// failed (its message box is closed at once).

#include "editorwindow/mainwindow.h"
#include "tests/support/dialoganswerer.h"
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
    corvala::test::DialogAnswerer answerer;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const QString text = QString::number(i);
        if (!window.storeMacro(arguments.at(1) + text, {MainWindow::MacroStep{Qt::Key_0 + i % 10, 0, text.right(1)}}))
            ++failed;
    }
    if (failed > 0)
        QTextStream(stderr) << failed << " macros not stored: " << answerer.last().text << Qt::endl;
    return failed > 0 ? 3 : 0;
}
