// Running a document whose program prints 200 MB: how long until the run has
// ended in its console, the longest time the window's event loop was kept
// from turning meanwhile, and the highest resident memory of the run above
// what the process held when the case started.

#include "bench/benchmark.h"

#include "editorwindow/mainwindow.h"
#include "resources/resources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

CORVALA_BENCHMARK(run_console)
{
    // The peak is counted from here: a new one where the kernel allows it,
    // else the process's peak so far.
    const bool peakReset = bench::resetPeakMemory();
    const double startMiB = bench::statusMiB("VmRSS:");
    initCorvalaResources();
    QTemporaryDir folder;
    const QString script = folder.filePath(QStringLiteral("flood.sh"));
    {
        QFile file(script);
        const QByteArray body = "yes 'Corvala+ console benchmark: 0123456789 abcdefghijklmnopqrstuvwxyz' "
                                "| head -c 209715200\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
            qFatal("cannot write %s", qPrintable(script));
    }

    MainWindow window(nullptr, true);
    window.show();
    if (!window.openFile(script))
        qFatal("cannot open %s", qPrintable(script));

    // A tick every millisecond: the gaps between ticks are the stalls.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = qMax(longestGap, sinceTick.restart()); });

    QElapsedTimer elapsed;
    elapsed.start();
    window.runCurrentDocument(false);
    auto* console = window.findChild<QPlainTextEdit*>(QStringLiteral("runOutputConsole"));
    if (!console)
        qFatal("the run did not start");
    sinceTick.start();
    ticker.start();

    // The run has ended once its last line is in the console.
    const auto ended = [console] {
        return console->document()->lastBlock().text().startsWith(QLatin1String("[processo terminato"));
    };
    while (!ended() && elapsed.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ticker.stop();
    if (!ended())
        qFatal("the run did not end within 10 minutes");

    report(QStringLiteral("run_console_200mb_time"), double(elapsed.elapsed()), QStringLiteral("ms"));
    report(QStringLiteral("run_console_200mb_max_stall"), double(longestGap), QStringLiteral("ms"));
    const double peakMiB = peakReset ? bench::statusMiB("VmHWM:") : peakMemoryMiB();
    report(QStringLiteral("run_console_200mb_peak_memory"), peakMiB - startMiB, QStringLiteral("MiB"));
    console->window()->close();
}
