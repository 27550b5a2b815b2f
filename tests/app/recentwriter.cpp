// Records files in the recent list, as one running instance of the suite
// does. Run by tst_recentfiles, two at once, sharing the test's isolated
// settings store through the inherited environment. Prints "ready" once set
// up, then waits for the gate file (the first argument) to appear, so that
// both start writing at the same moment.

#include "app/recentfiles.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    corvala::test::configureApplication();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2)
        return 2;
    QTextStream(stdout) << "ready" << Qt::endl;
    while (!QFileInfo::exists(arguments.first()))
        QThread::usleep(200);
    for (const QString& path : arguments.mid(1))
        rememberRecentFile(path, QStringLiteral("Corvala+"));
    return 0;
}
