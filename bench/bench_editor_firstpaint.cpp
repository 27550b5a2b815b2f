// The Editor's first screen on real code (the system's C++ headers and the
// Python standard library), beside bare toolkit widgets and a command-line
// highlighter measured in the same run; and files with very long lines.

#include "bench/benchmark.h"

#include "editing/editor.h"
#include "editing/language.h"
#include "editing/textencoding.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The first `lines` lines of the files under `roots` whose names end in one
// of `suffixes`, concatenated in a fixed order; empty when they hold fewer.
QByteArray realText(const QStringList& roots, const QStringList& suffixes, int lines)
{
    // A root that does not exist yields no entries, so it adds nothing and needs no check of its
    // own.
    QStringList files;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // An empty suffix list accepts every file. The C++ corpus relies on this, since the
            // standard C++ headers have no suffix to match.
            if (suffixes.isEmpty()
                || std::any_of(suffixes.begin(), suffixes.end(),
                               [&path](const QString& suffix) { return path.endsWith(suffix); }))
                files.append(path);
        }
    }
    // The directory iterator promises no order, so without the sort the first lines, and with them
    // the measured text, could differ between machines or runs.
    std::sort(files.begin(), files.end());
    QByteArray text;
    int count = 0;
    for (const QString& path : std::as_const(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Only text the editor reads as UTF-8.
        if (detectEncoding(bytes) != TextEncoding::Utf8 || bytes.contains('\0'))
            continue;
        // The offset restarts with each file while the line count runs on across files, so the
        // limit applies to the joined text.
        qsizetype at = 0;
        while (at < bytes.size() && count < lines) {
            // The range copied includes the newline. For "ab\ncd", the first pass finds 2 and
            // copies 3 bytes; the second finds none, takes end = 4 and copies the 2 bytes "cd". A
            // newline is then added, or this line would run into the first line of the next file
            // and the count would be one too high.
            qsizetype end = bytes.indexOf('\n', at);
            if (end < 0)
                end = bytes.size() - 1;
            text.append(bytes.constData() + at, end - at + 1);
            if (!text.endsWith('\n'))
                text.append('\n');
            at = end + 1;
            ++count;
        }
        if (count >= lines)
            return text;
    }
    // Too few lines give nothing at all rather than a shorter text, because the figures carry
    // "100k" in their names. Callers test for empty and skip.
    return QByteArray();
}

QStringList pythonRoots()
{
    QStringList roots;
    const QDir lib(QStringLiteral("/usr/lib"));
    // The entries are bare names, so each is joined to the folder again. With several Python
    // versions installed all of them become roots, and the caller's sort decides which is read
    // first.
    for (const QString& name : lib.entryList({QStringLiteral("python3.*")}, QDir::Dirs))
        roots.append(lib.filePath(name));
    return roots;
}

// The open functions call this after their timer has started, so the decoding is part of the
// Editor's figures and of the toolkit floors alike.
QString decoded(const QByteArray& bytes)
{
    QString text;
    decodeText(bytes, detectEncoding(bytes), &text);
    return text;
}

// Both are milliseconds counted from the same start, so the second includes the first.
struct Times
{
    double shown = 0;      // first screen painted
    double laidOut = 0;    // and every block laid out
};

// What the editor window does to open a file, up to the first painted
// screen; then until every block is laid out (the layout colours each
// block before it lays it out).
Times editorOpen(const QString& path, const QByteArray& bytes)
{
    Editor editor;
    editor.resize(1000, 800);
    editor.show();
    // The empty window is created, shown and settled before the timer starts, which keeps that
    // cost out of the figures.
    bench::processUntilIdle(5);
    Times times;
    QElapsedTimer timer;
    timer.start();
    const QString text = decoded(bytes);
    editor.setPlainText(text);
    editor.setLanguage(detectLanguage(path, text), false);
    QCoreApplication::processEvents();
    // An update would only schedule a paint for later; repaint() paints before it returns, so the
    // time read next includes it.
    editor.viewport()->repaint();
    times.shown = timer.nsecsElapsed() / 1e6;
    QAbstractTextDocumentLayout* layout = editor.document()->documentLayout();
    layout->blockBoundingRect(editor.document()->lastBlock());
    layout->documentSize();
    bench::processUntilIdle(5);
    // The Editor's layout lays out the rest in steps on the event loop.
    bench::waitUntilLaidOut(editor.document());
    times.laidOut = timer.nsecsElapsed() / 1e6;
    return times;
}

// The toolkit's plain-text widget with the same text, up to its first
// painted screen.
double plainTextEditOpen(const QByteArray& bytes)
{
    QPlainTextEdit edit;
    // The same size as the Editor's window, so that both paint a comparable screen.
    edit.resize(1000, 800);
    edit.show();
    bench::processUntilIdle(5);
    QElapsedTimer timer;
    timer.start();
    edit.setPlainText(decoded(bytes));
    QCoreApplication::processEvents();
    edit.viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// The toolkit's rich-text widget with the same text, until every block is
// laid out.
double textEditAllLaidOut(const QByteArray& bytes)
{
    QTextEdit edit;
    edit.resize(1000, 800);
    edit.show();
    bench::processUntilIdle(5);
    QElapsedTimer timer;
    timer.start();
    edit.setPlainText(decoded(bytes));
    QCoreApplication::processEvents();
    edit.viewport()->repaint();
    QAbstractTextDocumentLayout* layout = edit.document()->documentLayout();
    // QTextEdit lays text out lazily, and painting the first screen needs only the top of it.
    // Asking for the last block's rectangle and then for the document's size forces the layout
    // through to the end; the values themselves are not used.
    layout->blockBoundingRect(edit.document()->lastBlock());
    layout->documentSize();
    bench::processUntilIdle(5);
    return timer.nsecsElapsed() / 1e6;
}

double peerRun(const QString& peer, const QString& path)
{
    QProcess process;
    // Output goes straight to the null device, so the figure does not include this process
    // collecting the coloured text through a pipe.
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    // Started before the process, so the figure covers launching the program and reading the file
    // as well as highlighting.
    timer.start();
    process.start(peer, {QStringLiteral("-f"), QStringLiteral("ansi"), path});
    process.waitForFinished(120000);
    return timer.nsecsElapsed() / 1e6;
}

// True only when the whole array was accepted; a short write counts as failure. The file is closed
// on return, before its path is passed on.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Median of three runs of each, interleaved.
void firstPaint(const QString& name, const QString& path, const QByteArray& bytes,
                const QString& peer, bool allLaidOut)
{
    // The last two lists stay empty when their measurement is not wanted or not possible. The
    // reports below test the same conditions, so no median is taken of an empty list.
    std::vector<double> shown, laidOut, floor, textEditFloor, peerTimes;
    // Taking turns spreads a slow spell of the machine over all the candidates instead of charging
    // it to one. With 40, 90 and 42 ms the median is 42, so a single outlier does not show.
    for (int run = 0; run < 3; ++run) {
        floor.push_back(plainTextEditOpen(bytes));
        const Times times = editorOpen(path, bytes);
        shown.push_back(times.shown);
        laidOut.push_back(times.laidOut);
        if (allLaidOut)
            textEditFloor.push_back(textEditAllLaidOut(bytes));
        if (!peer.isEmpty())
            peerTimes.push_back(peerRun(peer, path));
    }
    const QString first = QStringLiteral("editor_first_paint_real_%1_100k").arg(name);
    report(first, bench::median(shown), QStringLiteral("ms"));
    report(first + QStringLiteral("_floor"), bench::median(floor), QStringLiteral("ms"));
    if (peer.isEmpty())
        std::printf("%s_peer: kate-syntax-highlighter is absent (package libkf5syntaxhighlighting-tools, "
                    "scripts/install-deps --bench), not measured\n",
                    qPrintable(first));
    else
        report(first + QStringLiteral("_peer"), bench::median(peerTimes), QStringLiteral("ms"));
    // The full layout is timed in every run, but reported only where the rich-text floor was
    // measured to set beside it.
    if (allLaidOut) {
        const QString all = QStringLiteral("editor_all_laid_out_real_%1_100k").arg(name);
        report(all, bench::median(laidOut), QStringLiteral("ms"));
        report(all + QStringLiteral("_floor"), bench::median(textEditFloor), QStringLiteral("ms"));
    }
    std::fflush(stdout);
}

// A key typed at the end of the text, to the finished repaint: median of 30.
double keystrokeAtEndMs(Editor& editor)
{
    // A cursor made from the document is independent of the one the widget shows, so it has to be
    // set on the editor before keys will go there.
    QTextCursor cursor(editor.document());
    cursor.movePosition(QTextCursor::End);
    editor.setTextCursor(cursor);
    editor.ensureCursorVisible();
    bench::processUntilIdle(5);
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < 30; ++i) {
        timer.start();
        // Qt's text widgets insert the text an event carries, not one derived from the key code,
        // so the "a" must be given as well.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&editor, &release);
        editor.viewport()->repaint();
        // Inside the timed part, so work the key leaves to the event loop counts towards this key
        // and not the next.
        bench::processUntilIdle(5);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return bench::median(times);
}

// Opens the file in a shown Editor as the window does, to the first
// painted screen.
double openMs(Editor& editor, const QString& path, const QByteArray& bytes)
{
    // The Editor belongs to the caller, which can go on to measure the opened text, as the
    // keystroke benchmark does.
    editor.resize(1000, 800);
    editor.show();
    bench::processUntilIdle(5);
    QElapsedTimer timer;
    timer.start();
    const QString text = decoded(bytes);
    editor.setPlainText(text);
    editor.setLanguage(detectLanguage(path, text), false);
    QCoreApplication::processEvents();
    editor.viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// A line of `size` characters without spaces.
QByteArray oneLine(qsizetype size)
{
    const QByteArray unit("abcdefghijklmnopqrstuvwxyz0123456789_ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QByteArray line;
    line.reserve(size + 1);
    // Whole units of 63 characters are added until the size is reached, then the excess is cut.
    // For 10,000,000 that is 158,731 units, or 10,000,053 characters, cut by 53. The newline comes
    // on top of the size.
    while (line.size() < size)
        line.append(unit);
    line.truncate(size);
    line.append('\n');
    return line;
}

// Minified JSON of about `size` bytes on one line.
QByteArray minifiedJson(qsizetype size)
{
    QByteArray json("[");
    json.reserve(size + 200);
    // The size is tested before each item, so the text passes it by at most one item and the
    // closing bracket; the 200 bytes of reserve cover that.
    for (int i = 0; json.size() < size; ++i) {
        if (i > 0)
            json.append(',');
        // The first arg() fills both %1 places and the second fills %2, leaving ".5" as it stands.
        // Item 1000 gets the id 1000 and, as 1000 % 997 is 3, the price 3.5.
        json.append(QStringLiteral("{\"id\":%1,\"name\":\"item %1\",\"tags\":[\"a\",\"b\"],"
                                   "\"price\":%2.5,\"ok\":true,\"note\":null}")
                        .arg(i)
                        .arg(i % 997)
                        .toUtf8());
    }
    json.append("]\n");
    return json;
}

} // namespace

CORVALA_BENCHMARK(editor_first_paint)
{
    // Named and declared first, so it outlives every Editor made below; an unnamed temporary would
    // be gone at the end of this statement.
    bench::WithoutLanguageServers noServers;
    QTemporaryDir files;
    // With folders given, only these are searched and not PATH. The result is empty when the
    // program is in neither, which firstPaint takes as absent.
    const QString peer = QStandardPaths::findExecutable(QStringLiteral("kate-syntax-highlighter"),
                                                        {QStringLiteral("/usr/bin"),
                                                         QStringLiteral("/usr/local/bin")});

    const QByteArray cpp = realText({QStringLiteral("/usr/include/c++"),
                                     QStringLiteral("/usr/include/x86_64-linux-gnu/qt6/QtCore")},
                                    {}, 100000);
    if (cpp.isEmpty()) {
        std::printf("editor_first_paint_real_cpp_100k: skipped, fewer than 100000 lines of C++ "
                    "headers under /usr/include\n");
    } else {
        // The file's ending matters: the path is given to detectLanguage and to the command-line
        // highlighter.
        const QString path = files.filePath(QStringLiteral("real.cpp"));
        if (!writeFile(path, cpp))
            qFatal("bench: cannot write %s", qPrintable(path));
        firstPaint(QStringLiteral("cpp"), path, cpp, peer, true);
    }

    // The suffix keeps out the other files in these folders, such as compiled modules.
    const QByteArray python = realText(pythonRoots(), {QStringLiteral(".py")}, 100000);
    if (python.isEmpty()) {
        std::printf("editor_first_paint_real_python_100k: skipped, fewer than 100000 lines of "
                    "Python under /usr/lib/python3*\n");
    } else {
        const QString path = files.filePath(QStringLiteral("real.py"));
        if (!writeFile(path, python))
            qFatal("bench: cannot write %s", qPrintable(path));
        firstPaint(QStringLiteral("python"), path, python, peer, false);
    }
    std::fflush(stdout);
}

CORVALA_BENCHMARK(editor_long_lines)
{
    bench::WithoutLanguageServers noServers;
    QTemporaryDir files;
    {
        const QByteArray bytes = oneLine(10 * 1000 * 1000);
        // Nothing is written here; the path only supplies a name for detectLanguage, and the text
        // comes from the bytes.
        const QString path = files.filePath(QStringLiteral("line.txt"));
        Editor editor;
        report(QStringLiteral("editor_open_10mb_line"), openMs(editor, path, bytes),
               QStringLiteral("ms"));
    }
    {
        const QByteArray bytes = oneLine(1000 * 1000);
        const QString path = files.filePath(QStringLiteral("line.c"));
        Editor editor;
        // Called for its effect, with the time dropped: it shows and fills the Editor that the
        // keys are then sent to.
        openMs(editor, path, bytes);
        report(QStringLiteral("editor_keystroke_1mb_line"), keystrokeAtEndMs(editor),
               QStringLiteral("ms"));
    }
    {
        const QByteArray bytes = minifiedJson(10 * 1000 * 1000);
        const QString path = files.filePath(QStringLiteral("data.json"));
        Editor editor;
        report(QStringLiteral("editor_open_minified_json_10mb"), openMs(editor, path, bytes),
               QStringLiteral("ms"));
        report(QStringLiteral("editor_open_minified_json_10mb_floor"), plainTextEditOpen(bytes),
               QStringLiteral("ms"));
    }
}
