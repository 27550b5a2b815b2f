#include "bench/benchmark.h"

#include "editing/editorlayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextDocument>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<QString, BenchFunction>>& registry()
{
    static std::vector<std::pair<QString, BenchFunction>> cases;
    return cases;
}

} // namespace

int registerBenchmark(const char* name, BenchFunction function)
{
    registry().emplace_back(QString::fromLatin1(name), function);
    return int(registry().size());
}

void report(const QString& name, double value, const QString& unit)
{
    std::printf("%s %.3f %s\n", qPrintable(name), value, qPrintable(unit));
    std::fflush(stdout);
}

double peakMemoryMiB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

namespace bench {

void processUntilIdle(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double median(const QList<double>& values)
{
    return median(std::vector<double>(values.begin(), values.end()));
}

void waitUntilLaidOut(QTextDocument* document)
{
    // A text too long to lay out whole in steps is laid out only as it is
    // shown: the wait ends when the steps stand still.
    auto* layout = dynamic_cast<EditorDocumentLayout*>(document->documentLayout());
    QElapsedTimer still;
    still.start();
    int last = -1;
    while (layout && layout->laidOutBlocks() < document->blockCount() && still.elapsed() < 2000) {
        if (layout->laidOutBlocks() != last) {
            last = layout->laidOutBlocks();
            still.start();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

bool resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

double statusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

WithoutLanguageServers::WithoutLanguageServers()
    : savedPath(qgetenv("PATH"))
{
    qputenv("PATH", QFile::encodeName(emptyFolder.path()));
}

WithoutLanguageServers::~WithoutLanguageServers()
{
    qputenv("PATH", savedPath);
}

} // namespace bench

// corvala-bench [case...]: runs the named cases, or all of them.
int main(int argc, char* argv[])
{
    // Keep the user's settings and data out of the measurements.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    // QTemporaryDir is owner-only, as a runtime folder must be.
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvala"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvala+"));

    // A case whose name ends in "_child" is a part another case runs in a
    // process of its own: it runs only when named.
    const QStringList wanted = app.arguments().mid(1);
    for (const auto& [name, function] : registry()) {
        if (wanted.contains(name) || (wanted.isEmpty() && !name.endsWith(QLatin1String("_child"))))
            function();
    }
    return 0;
}
