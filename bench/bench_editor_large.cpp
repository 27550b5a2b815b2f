// The Editor with large files: 25 MB and 100 MB of the system's C and C++
// headers (first paint, Ctrl+End and peak memory, each beside a bare
// QPlainTextEdit with the same text, in the same run), the longest time the
// event loop stands still while the window opens 100 MB, and a line of 10 MB
// pasted into a document, then keys typed after it (beside a bare
// QPlainTextEdit given the same paste and keys); Select All and Copy of
// 100 MB.

#include "bench/benchmark.h"

#include "editing/displaylines.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editing/textencoding.h"
#include "editorwindow/mainwindow.h"
#include "resources/resources.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qsizetype megabyte = 1000 * 1000;

bool holdsLongLine(const QByteArray& bytes)
{
    // Bytes, not characters: a line of that many bytes may hold fewer
    // characters, and is left out all the same.
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); start < bytes.size();
         start = end + 1, end = bytes.indexOf('\n', start)) {
        if ((end < 0 ? bytes.size() : end) - start > longLineCharacters)
            return true;
        if (end < 0)
            break;
    }
    return false;
}

// About `size` bytes of the C and C++ headers under /usr/include, whole
// files concatenated in a fixed order (from the first again when the
// folder holds less), ending at a line end. Headers with a line the editor
// shows cut (some preprocessed ones) are left out: with one, the document
// would open read-only, where keys do not move the cursor.
QByteArray headerCorpus(qsizetype size)
{
    static QStringList files;
    if (files.isEmpty()) {
        const QStringList suffixes = {QStringLiteral(".h"), QStringLiteral(".hh"),
                                      QStringLiteral(".hpp"), QStringLiteral(".hxx"),
                                      QStringLiteral(".tcc")};
        QDirIterator it(QStringLiteral("/usr/include"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The standard C++ headers have no suffix.
            if (path.startsWith(QLatin1String("/usr/include/c++/"))
                || std::any_of(suffixes.begin(), suffixes.end(),
                               [&path](const QString& suffix) { return path.endsWith(suffix); }))
                files.append(path);
        }
        std::sort(files.begin(), files.end());
    }
    QByteArray text;
    text.reserve(size + 1024 * 1024);
    bool any = false;
    while (text.size() < size) {
        for (const QString& path : std::as_const(files)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QByteArray bytes = file.readAll();
            // Only text the editor reads as UTF-8, and nothing it calls binary.
            if (bytes.isEmpty() || detectEncoding(bytes) != TextEncoding::Utf8
                || looksBinary(bytes, TextEncoding::Utf8) || holdsLongLine(bytes))
                continue;
            if (!bytes.endsWith('\n'))
                bytes.append('\n');
            text.append(bytes);
            any = true;
            if (text.size() >= size)
                break;
        }
        if (!any)
            qFatal("bench: no C or C++ headers under /usr/include");
    }
    // End at the last line end within the size.
    const qsizetype end = text.lastIndexOf('\n', size - 1);
    text.truncate(end > 0 ? end + 1 : size);
    return text;
}

QString decoded(const QByteArray& bytes)
{
    QString text;
    decodeText(bytes, detectEncoding(bytes), &text);
    return text;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("bench: cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("bench: cannot read %s", qPrintable(path));
    return file.readAll();
}

// Ctrl+End, to the repainted end of the text.
double ctrlEndMs(QWidget* widget, QWidget* viewport)
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(widget, &release);
    QCoreApplication::processEvents();
    viewport->repaint();
    return timer.nsecsElapsed() / 1e6;
}

struct Figures
{
    double firstPaint = 0;
    double ctrlEnd = 0;
};

// Opens the file in a shown Editor as the window does (decode, text,
// language), to the first painted screen; then Ctrl+End.
Figures editorFigures(const QString& path, const QByteArray& bytes)
{
    Editor editor;
    editor.resize(1000, 800);
    editor.show();
    bench::processUntilIdle(5);
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    const QString text = decoded(bytes);
    editor.setPlainText(text);
    editor.setLanguage(detectLanguage(path, text), false);
    QCoreApplication::processEvents();
    editor.viewport()->repaint();
    figures.firstPaint = timer.nsecsElapsed() / 1e6;
    figures.ctrlEnd = ctrlEndMs(&editor, editor.viewport());
    if (editor.textCursor().position() != editor.document()->characterCount() - 1)
        std::printf("%s: Ctrl+End left the Editor's cursor at %d of %d\n", qPrintable(path),
                    editor.textCursor().position(), editor.document()->characterCount() - 1);
    return figures;
}

// The same with a bare QPlainTextEdit.
Figures plainFigures(const QByteArray& bytes)
{
    QPlainTextEdit edit;
    edit.resize(1000, 800);
    edit.show();
    bench::processUntilIdle(5);
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    edit.setPlainText(decoded(bytes));
    QCoreApplication::processEvents();
    edit.viewport()->repaint();
    figures.firstPaint = timer.nsecsElapsed() / 1e6;
    figures.ctrlEnd = ctrlEndMs(&edit, edit.viewport());
    return figures;
}

// Runs the event loop until the timers of the document's own parts (its
// layout and colouring in steps) have stopped, at most `limitMs`.
void waitForBackgroundWork(QTextDocument* document, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        const QList<QTimer*> timers = document->findChildren<QTimer*>();
        if (std::none_of(timers.begin(), timers.end(), [](QTimer* t) { return t->isActive(); }))
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// The peak resident memory of a child run of this program that opens the
// file in the widget ("Editor" or "QPlainTextEdit"), in MiB; -1 when it
// failed.
double childPeakMiB(const QString& widget, const QString& path)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("editor_large_memory_child"), widget, path});
    if (!child.waitForFinished(30 * 60 * 1000) || child.exitCode() != 0) {
        child.kill();
        return -1;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("peak "))
            return line.mid(5).trimmed().toDouble();
    }
    return -1;
}

void largeFile(qsizetype megabytes, int runs, bool stall)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("headers%1.h").arg(megabytes));
    {
        const QByteArray bytes = headerCorpus(megabytes * megabyte);
        writeFile(path, bytes);
    }
    const QString name = QStringLiteral("editor_open_%1mb").arg(megabytes);
    const QString ctrlEnd = QStringLiteral("editor_ctrl_end_%1mb").arg(megabytes);
    {
        const QByteArray bytes = readFile(path);
        std::vector<double> paint, paintFloor, end, endFloor;
        for (int run = 0; run < runs; ++run) {
            const Figures plain = plainFigures(bytes);
            paintFloor.push_back(plain.firstPaint);
            endFloor.push_back(plain.ctrlEnd);
            bench::processUntilIdle(5);
            const Figures editor = editorFigures(path, bytes);
            paint.push_back(editor.firstPaint);
            end.push_back(editor.ctrlEnd);
            bench::processUntilIdle(5);
        }
        report(name + QStringLiteral("_first_paint"), bench::median(paint), QStringLiteral("ms"));
        report(name + QStringLiteral("_first_paint_floor"), bench::median(paintFloor),
               QStringLiteral("ms"));
        report(ctrlEnd, bench::median(end), QStringLiteral("ms"));
        report(ctrlEnd + QStringLiteral("_floor"), bench::median(endFloor), QStringLiteral("ms"));
    }
    // Each peak in a process of its own, so that neither holds the other's.
    report(name + QStringLiteral("_peak_memory"), childPeakMiB(QStringLiteral("Editor"), path),
           QStringLiteral("MiB"));
    report(name + QStringLiteral("_peak_memory_floor"), childPeakMiB(QStringLiteral("QPlainTextEdit"), path),
           QStringLiteral("MiB"));

    if (!stall)
        return;
    // The window opens the file while a timer of 1 ms measures the longest
    // gap between two turns of the event loop, until the text is on screen.
    initCorvalaResources();
    MainWindow window(nullptr, true);
    window.resize(1000, 800);
    window.show();
    bench::processUntilIdle(5);
    QElapsedTimer sinceLastTurn;
    double longest = 0;
    QTimer turns;
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceLastTurn.nsecsElapsed() / 1e6);
        sinceLastTurn.start();
    });
    sinceLastTurn.start();
    turns.start();
    bool opened = false;
    QTimer::singleShot(0, &window, [&] { opened = window.openFile(path); });
    QElapsedTimer total;
    total.start();
    while (!opened && total.elapsed() < 30 * 60 * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!opened)
        qFatal("bench: the window did not open %s", qPrintable(path));
    auto* editor = qobject_cast<QTextEdit*>(window.findChild<QTabWidget*>()->currentWidget());
    if (!editor || editor->document()->characterCount() < megabytes * megabyte / 2)
        qFatal("bench: the window's tab does not hold %s", qPrintable(path));
    editor->viewport()->repaint();
    bench::processUntilIdle(20);
    turns.stop();
    longest = std::max(longest, sinceLastTurn.nsecsElapsed() / 1e6);
    report(name + QStringLiteral("_max_stall"), longest, QStringLiteral("ms"));
}

// Minified JSON of about `size` bytes on one line.
QString minifiedJson(qsizetype size)
{
    QString json(QStringLiteral("["));
    json.reserve(size + 200);
    for (int i = 0; json.size() < size; ++i) {
        if (i > 0)
            json.append(QLatin1Char(','));
        json.append(QStringLiteral("{\"id\":%1,\"name\":\"item %1\",\"tags\":[\"a\",\"b\"],"
                                   "\"price\":%2.5,\"ok\":true,\"note\":null}")
                        .arg(i)
                        .arg(i % 997));
    }
    json.append(QLatin1Char(']'));
    return json;
}

double keyMs(QWidget* editor, QWidget* viewport, Qt::Key key, const QString& text)
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &release);
    viewport->repaint();
    bench::processUntilIdle(5);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

CORVALA_BENCHMARK(editor_large_files)
{
    bench::WithoutLanguageServers noServers;
    largeFile(25, 3, false);
    largeFile(100, 3, true);
}

// Run by editor_large_files in a process of its own: opens the file in a
// shown widget ("Editor": the Editor as the window does, "QPlainTextEdit":
// the bare toolkit widget), paints it, goes to its end, lets the background work
// finish and prints the peak resident memory as "peak <MiB>" (the kernel's
// high-water mark of this program's own memory: the peak getrusage() gives
// would include the parent's memory the child was forked with).
CORVALA_BENCHMARK(editor_large_memory_child)
{
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("editor_large_memory_child"));
    if (at < 0 || at + 2 >= arguments.size())
        return;   // only ever run by editor_large_files
    bench::WithoutLanguageServers noServers;
    const QString widget = arguments.at(at + 1);
    const QString path = arguments.at(at + 2);
    const QByteArray bytes = readFile(path);
    if (widget == QLatin1String("Editor")) {
        Editor editor;
        editor.resize(1000, 800);
        editor.show();
        bench::processUntilIdle(5);
        const QString text = decoded(bytes);
        editor.setPlainText(text);
        editor.setLanguage(detectLanguage(path, text), false);
        QCoreApplication::processEvents();
        editor.viewport()->repaint();
        ctrlEndMs(&editor, editor.viewport());
        waitForBackgroundWork(editor.document(), 10 * 60 * 1000);
        std::printf("peak %.3f\n", bench::statusMiB("VmHWM:"));
    } else {
        QPlainTextEdit edit;
        edit.resize(1000, 800);
        edit.show();
        bench::processUntilIdle(5);
        edit.setPlainText(decoded(bytes));
        QCoreApplication::processEvents();
        edit.viewport()->repaint();
        ctrlEndMs(&edit, edit.viewport());
        waitForBackgroundWork(edit.document(), 10 * 60 * 1000);
        std::printf("peak %.3f\n", bench::statusMiB("VmHWM:"));
    }
    std::fflush(stdout);
}

// Select All and Copy of 100 MB of C and C++ headers in a shown Editor
// opened as the window opens a file, then reading the clipboard's text (as a
// paste does), to the repainted screen: the time, and how far the peak of
// resident memory rises meanwhile, as a multiple of the text's own size in
// memory (two bytes a character) and in MiB; beside them, the least any copy
// costs: the document's text once into new memory.
CORVALA_BENCHMARK(editor_copy_all_100mb)
{
    bench::WithoutLanguageServers noServers;
    const QString path = QStringLiteral("headers100.h");
    Editor editor;
    editor.resize(1000, 800);
    editor.show();
    bench::processUntilIdle(5);
    {
        const QString text = decoded(headerCorpus(100 * megabyte));
        editor.setPlainText(text);
        editor.setLanguage(detectLanguage(path, text), false);
    }
    QCoreApplication::processEvents();
    editor.viewport()->repaint();
    waitForBackgroundWork(editor.document(), 10 * 60 * 1000);
    bench::processUntilIdle(5);
    QApplication::clipboard()->clear();
    const double textMiB = editor.textLength() * 2.0 / (1024 * 1024);

    const double before = bench::statusMiB("VmRSS:");
    const bool peakReset = bench::resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    editor.selectAll();
    editor.copy();
    const QString copied = QApplication::clipboard()->text();
    QCoreApplication::processEvents();
    editor.viewport()->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    const double growth = bench::statusMiB("VmHWM:") - before;
    if (copied.size() != editor.textLength())
        qFatal("bench: the clipboard holds %lld characters of %d", qint64(copied.size()), editor.textLength());
    if (!peakReset)
        std::printf("editor_copy_all_100mb: the peak could not be reset; the growth counts the opening too\n");
    // The least any copy costs: the document's text once into new memory.
    QApplication::clipboard()->clear();
    timer.start();
    const qsizetype rawSize = editor.document()->toRawText().size();
    const double rawMs = timer.nsecsElapsed() / 1e6;
    if (rawSize < copied.size())
        qFatal("bench: the raw text is shorter than the copy");
    report(QStringLiteral("editor_copy_all_100mb"), ms, QStringLiteral("ms"));
    report(QStringLiteral("editor_copy_all_100mb_peak_growth"), growth / textMiB, QStringLiteral("x_text_size"));
    report(QStringLiteral("editor_copy_all_100mb_peak_growth_mib"), growth, QStringLiteral("MiB"));
    report(QStringLiteral("editor_copy_all_100mb_text_size"), textMiB, QStringLiteral("MiB"));
    report(QStringLiteral("editor_copy_all_100mb_raw_text_floor"), rawMs, QStringLiteral("ms"));
    std::fflush(stdout);
}

namespace {

struct PasteFigures
{
    double paste = 0;
    double keystroke = 0;
};

// A line of 10 MB of minified JSON pasted into a small document, to the
// repainted screen; then `rounds` rounds of five keys at the end of the
// pasted text: a letter, then moves along the text and across its pieces,
// each to the finished repaint. Work a key leaves to the event loop lands
// on the next key of the round: the keystroke figure is the median of each
// round's slowest key.
template<typename Widget>
PasteFigures pasteLongLine(Widget& widget, int rounds)
{
    widget.resize(1000, 800);
    widget.show();
    bench::processUntilIdle(5);
    QTextCursor cursor(widget.document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    widget.setTextCursor(cursor);
    QApplication::clipboard()->setText(minifiedJson(10 * megabyte));
    bench::processUntilIdle(5);

    PasteFigures figures;
    QElapsedTimer timer;
    timer.start();
    widget.paste();
    QCoreApplication::processEvents();
    widget.viewport()->repaint();
    figures.paste = timer.nsecsElapsed() / 1e6;
    if (widget.document()->characterCount() < 10 * megabyte)
        qFatal("bench: the paste did not arrive");
    bench::processUntilIdle(5);

    std::vector<double> slowest;
    for (int round = 0; round < rounds; ++round) {
        const double times[] = {
            keyMs(&widget, widget.viewport(), Qt::Key_A, QStringLiteral("a")),
            keyMs(&widget, widget.viewport(), Qt::Key_Left, QString()),
            keyMs(&widget, widget.viewport(), Qt::Key_Up, QString()),
            keyMs(&widget, widget.viewport(), Qt::Key_End, QString()),
            keyMs(&widget, widget.viewport(), Qt::Key_Down, QString()),
        };
        slowest.push_back(*std::max_element(std::begin(times), std::end(times)));
    }
    figures.keystroke = bench::median(slowest);
    return figures;
}

} // namespace

// Beside a bare QPlainTextEdit given the same paste and keys (one round:
// each of its keys lays the whole line out again).
CORVALA_BENCHMARK(editor_paste_long_line)
{
    bench::WithoutLanguageServers noServers;
    const QString before = QStringLiteral("{\n  \"before\": true,\n  \"data\": \n}\n");
    PasteFigures editorFigures;
    {
        Editor editor;
        editor.setPlainText(before);
        editor.setLanguage(detectLanguage(QStringLiteral("data.json"), before), false);
        editorFigures = pasteLongLine(editor, 8);
    }
    bench::processUntilIdle(5);
    PasteFigures floor;
    {
        QPlainTextEdit edit;
        edit.setPlainText(before);
        floor = pasteLongLine(edit, 1);
    }
    report(QStringLiteral("editor_paste_10mb_line"), editorFigures.paste, QStringLiteral("ms"));
    report(QStringLiteral("editor_paste_10mb_line_floor"), floor.paste, QStringLiteral("ms"));
    report(QStringLiteral("editor_keystroke_after_paste_10mb_line"), editorFigures.keystroke,
           QStringLiteral("ms"));
    report(QStringLiteral("editor_keystroke_after_paste_10mb_line_floor"), floor.keystroke,
           QStringLiteral("ms"));
    std::fflush(stdout);
}
