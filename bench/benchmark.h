#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <vector>

class QTextDocument;

// A benchmark case: a function registered under a name. Cases print their
// figures with report(), one line each: "<name> <value> <unit>".
using BenchFunction = void (*)();
int registerBenchmark(const char* name, BenchFunction function);
void report(const QString& name, double value, const QString& unit);
// Peak resident memory of the process so far, in MiB.
double peakMemoryMiB();

// Helpers shared by the cases.
namespace bench {

// Runs the event loop `rounds` times, so that the layout and painting a step
// queued are part of its time.
void processUntilIdle(int rounds = 20);

// The middle value (the upper one of an even count); the list may not be empty.
double median(std::vector<double> values);
double median(const QList<double>& values);

// Runs the event loop until the Editor's own layout of the document has
// laid out every block (it lays out a long text in steps); at once for any
// other layout.
void waitUntilLaidOut(QTextDocument* document);

// Starts a new peak of resident memory (Linux: clear_refs 5); false where the
// kernel refuses.
bool resetPeakMemory();

// A memory figure of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; -1 when
// it cannot be read.
double statusMiB(const char* field);

// Keeps language servers out of a measurement while it lives: the search
// path is an empty folder.
class WithoutLanguageServers
{
public:
    WithoutLanguageServers();
    ~WithoutLanguageServers();
    WithoutLanguageServers(const WithoutLanguageServers&) = delete;
    WithoutLanguageServers& operator=(const WithoutLanguageServers&) = delete;

private:
    QTemporaryDir emptyFolder;
    QByteArray savedPath;
};

} // namespace bench

#define CORVALA_BENCHMARK(name)                                                   \
    static void name();                                                           \
    [[maybe_unused]] static const int name##_registered = registerBenchmark(#name, &name); \
    static void name()
