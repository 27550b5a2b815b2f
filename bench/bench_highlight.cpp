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

namespace {

// Milliseconds to colour a document of one line.
double highlightLineMs(const QString& language, const QString& line)
{
    QTextDocument document;
    LanguageHighlighter highlighter(&document);
    document.setPlainText(line);
    const int index = findLanguage(language);
    QElapsedTimer timer;
    timer.start();
    highlighter.setLanguage(index);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

// Lines built to make a backtracking pattern restart at every character.
// Linear work shows as a ratio near 4 between 40,000 and 10,000 characters.
CORVALA_BENCHMARK(highlight_long_lines)
{
    struct Case
    {
        const char* name;
        const char* language;
        QString (*line)(int);
    };
    static const Case cases[] = {
        {"single_quote_escapes", "C++", [](int n) { return "'" + QString("\\'").repeated(n / 2); }},
        {"double_quote_escapes", "C++", [](int n) { return "\"" + QString("\\\"").repeated(n / 2); }},
        {"backquote_escapes", "C++", [](int n) { return "`" + QString("\\`").repeated(n / 2); }},
        {"open_quotes", "C++", [](int n) { return QString("'").repeated(n); }},
        {"dollar_words_no_call", "C++", [](int n) { return QString("a$").repeated(n / 2); }},
        {"dollar_words_call_later", "C++", [](int n) { return QString("a$").repeated(n / 2) + " x("; }},
        {"dollars_after_word", "C++", [](int n) { return "a" + QString("$").repeated(n); }},
        {"spaces_before_no_call", "C++", [](int n) { return "a" + QString(" ").repeated(n) + "b"; }},
        {"hex_digits_then_letter", "C++", [](int n) { return "0x" + QString("a").repeated(n) + "g"; }},
        {"attribute_dots_no_equals", "HTML", [](int n) { return QString("a.").repeated(n / 2); }},
        {"attribute_dots_equals_later", "HTML",
         [](int n) { return QString("a.").repeated(n / 2) + " x="; }},
        {"property_run_colon_later", "CSS",
         [](int n) { return QString("{a-").repeated(n / 3) + ":"; }},
        {"tag_openers", "HTML", [](int n) { return QString("< ").repeated(n / 2); }},
        {"property_run_no_colon", "CSS", [](int n) { return "{" + QString("a-").repeated(n / 2); }},
        {"declaration_spaces", "Python", [](int n) { return "def" + QString(" ").repeated(n); }},
        {"block_comment_openers", "C++", [](int n) { return QString("/*").repeated(n / 2); }},
    };
    for (const Case& c : cases) {
        const double shortMs = highlightLineMs(QString::fromLatin1(c.language), c.line(10000));
        const double longMs = highlightLineMs(QString::fromLatin1(c.language), c.line(40000));
        report(QStringLiteral("highlight_long_line_%1_40k").arg(QLatin1String(c.name)), longMs,
               QStringLiteral("ms"));
        report(QStringLiteral("highlight_long_line_%1_ratio").arg(QLatin1String(c.name)),
               longMs / qMax(shortMs, 0.001), QStringLiteral("x"));
    }
}
