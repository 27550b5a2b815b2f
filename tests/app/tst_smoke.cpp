#include "tests/support/testenvironment.h"

#include <QProcess>
#include <QtTest/QtTest>

// Starts the real program in the isolated environment and lets it run past
// the start splash: it must stay up and find every picture it shows.
class TestSmoke : public QObject
{
    Q_OBJECT

private slots:
    void programRunsPastTheSplash()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(CORVALA_PROGRAM), QStringList());
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

        // Past the 6 s splash: the launcher is up and the program waits for the user.
        const bool ended = program.waitForFinished(7000);
        const QString earlyOutput = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(!ended, qPrintable(QStringLiteral("ended with %1: %2").arg(program.exitCode()).arg(earlyOutput)));
        QCOMPARE(program.state(), QProcess::Running);

        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(5000);
        }
        const QString errors = earlyOutput + QString::fromLocal8Bit(program.readAllStandardError());
        for (const QString& sign : {QStringLiteral("Cannot open file"), QStringLiteral(":/brand/"),
                                    QStringLiteral(":/icons/"), QStringLiteral("qrc:")}) {
            QVERIFY2(!errors.contains(sign), qPrintable(errors));
        }
    }
};

CORVALA_TEST_MAIN(TestSmoke)
#include "tst_smoke.moc"
