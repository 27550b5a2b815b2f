// Prints the interface language that suiteLanguage() gives in this process,
// then the system locale's name. Run by tst_localization with the locale
// environment of the system it stands for, sharing the test's isolated
// settings store through the inherited environment.

#include "app/localization.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    corvala::test::configureApplication();
    QTextStream(stdout) << suiteLanguage() << ' ' << QLocale::system().name() << Qt::endl;
    return 0;
}
