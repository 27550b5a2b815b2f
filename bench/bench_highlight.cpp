#include "bench/benchmark.h"

#include "editing/language.h"
#include "editing/languagehighlighter.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <ctime>
#include <iterator>

namespace {

// A C++ source of `lineCount` lines mixing the constructs the highlighter
// colours: directives, declarations, calls, numbers, strings, line comments
// and block comments spanning several lines.
QString generatedCpp(int lineCount)
{
    static const char* const lines[] = {
        "#include <vector>",
        "#include \"widget%1.h\"",
        "",
        "namespace corvala {",
        "/* Block comment opened for item %1",
        "   and continued on a second line */",
        "class Widget%1 : public QObject",
        "{",
        "public:",
        "    explicit Widget%1(QObject* parent = nullptr);",
        "    int compute(int value, double scale) const { return value * %1 + int(scale * 0.5); }",
        "    const char* label() const { return \"widget \\\"%1\\\" // not a comment\"; }",
        "private:",
        "    std::vector<int> values; // cached values for 0x%1F",
        "};",
        "",
        "int Widget%1::compute(int value) const",
        "{",
        "    for (int i = 0; i < value; ++i) {",
        "        if (values.size() > %1 && check(i, 'x'))",
        "            total += values[i] * 3.25;",
        "        else",
        "            total -= helper(i); /* inline comment */ total++;",
        "    }",
        "    return total;",
        "}",
        "} // namespace corvala",
    };
    const int templateCount = int(std::size(lines));
    QString text;
    text.reserve(lineCount * 40);
    for (int i = 0; i < lineCount; ++i) {
        QString line = QString::fromLatin1(lines[i % templateCount]);
        if (line.contains(QLatin1String("%1")))
            line = line.arg(i);
        text += line;
        if (i + 1 < lineCount)
            text += QLatin1Char('\n');
    }
    return text;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

CORVALA_BENCHMARK(highlight_cpp)
{
    const int lineCount = 100000;
    // As in the editor: the highlighter is attached to the empty document,
    // the text comes in, then the language is chosen.
    QTextDocument document;
    LanguageHighlighter highlighter(&document);
    document.setPlainText(generatedCpp(lineCount));
    const int cpp = findLanguage(QStringLiteral("C++")); // builds the catalogue before timing

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuSeconds();
    highlighter.setLanguage(cpp); // highlights every block
    const double cpuSeconds = threadCpuSeconds() - cpuStart;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    // Every block holding a word or a number must have been coloured.
    int coloured = 0;
    int wordy = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (!std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        ++wordy;
        if (!block.layout()->formats().isEmpty())
            ++coloured;
    }
    if (coloured != wordy || document.blockCount() != lineCount)
        qFatal("highlight_cpp: %d of %d blocks coloured", coloured, wordy);

    // One core's throughput (CPU time of this thread), and the wall-clock
    // figure, which also counts time lost to other processes.
    report(QStringLiteral("highlight_cpp_100k_lines"), lineCount / cpuSeconds, QStringLiteral("lines/s"));
    report(QStringLiteral("highlight_cpp_100k_lines_wall"), lineCount / seconds, QStringLiteral("lines/s"));
    report(QStringLiteral("highlight_cpp_100k_peak_memory"), peakMemoryMiB(), QStringLiteral("MiB"));
}
