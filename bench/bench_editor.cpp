// The Editor on real code: opening a large C++ file (beside a command-line
// highlighter on the same file), and keystrokes at the top and in the middle
// of it.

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
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>

#include <algorithm>
#include <vector>

namespace {

// The first `lines` lines of the system's C++ headers, concatenated in a
// fixed order (repeated if the headers hold fewer lines).
QByteArray realCode(int lines)
{
    static QByteArray all;
    if (all.isEmpty()) {
        QStringList files;
        for (const QString& root : {QStringLiteral("/usr/include/c++"),
                                    QStringLiteral("/usr/include/x86_64-linux-gnu/qt6/QtCore")}) {
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
        }
        std::sort(files.begin(), files.end());
        qsizetype lineCount = 0;
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            all += bytes;
            lineCount += bytes.count('\n');
            if (lineCount > 400000)
                break;
        }
        if (all.isEmpty())
            qFatal("bench: no C++ headers found under /usr/include");
    }
    QByteArray text;
    qsizetype at = 0;
    for (int n = 0; n < lines; ++n) {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0) {
            at = 0;
            end = all.indexOf('\n', at);
        }
        text.append(all.constData() + at, end - at + 1);
        at = end + 1;
    }
    return text;
}

void processUntilIdle()
{
    bench::processUntilIdle(5);
}

using bench::median;

struct OpenTimes
{
    double shown = 0;      // coloured text on screen, ready for keys
    double complete = 0;   // and every block laid out
};

// What the editor window does to open a file: decode the bytes, give the
// text and the detected language to a shown Editor and paint it; then,
// separately, until the last block is laid out too.
OpenTimes openMs(Editor& editor, const QString& path, const QByteArray& bytes)
{
    OpenTimes times;
    QElapsedTimer timer;
    timer.start();
    QString text;
    decodeText(bytes, detectEncoding(bytes), &text);
    editor.setPlainText(text);
    editor.setLanguage(detectLanguage(path, text), false);
    // Back in the event loop, as after opening a file in the window.
    QCoreApplication::processEvents();
    editor.viewport()->repaint();
    times.shown = timer.nsecsElapsed() / 1e6;
    QAbstractTextDocumentLayout* layout = editor.document()->documentLayout();
    layout->blockBoundingRect(editor.document()->lastBlock());
    layout->documentSize();
    processUntilIdle();
    // The Editor's layout lays out the rest in steps on the event loop.
    bench::waitUntilLaidOut(editor.document());
    times.complete = timer.nsecsElapsed() / 1e6;
    return times;
}

// Median of 30 letters typed at the end of the first identifier of a line
// near `blockNumber`: key event to finished repaint, completion included.
double keystrokeMs(Editor& editor, int blockNumber)
{
    QTextBlock block = editor.document()->findBlockByNumber(blockNumber);
    while (block.isValid() && !block.text().contains(QRegularExpression(QStringLiteral("[A-Za-z_]{3}"))))
        block = block.next();
    const QRegularExpressionMatch word =
        QRegularExpression(QStringLiteral("[A-Za-z_]{3,}")).match(block.text());
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + int(word.capturedEnd()));
    editor.setTextCursor(cursor);
    editor.ensureCursorVisible();
    processUntilIdle();
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < 30; ++i) {
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&editor, &release);
        editor.viewport()->repaint();
        processUntilIdle();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

} // namespace

CORVALA_BENCHMARK(editor)
{
    // Keep language servers out of the measurement: an empty search path.
    QTemporaryDir emptyPath;
    const QByteArray savedPath = qgetenv("PATH");
    QTemporaryDir files;
    const QString peer = QStandardPaths::findExecutable(QStringLiteral("kate-syntax-highlighter"));
    qputenv("PATH", QFile::encodeName(emptyPath.path()));

    for (int lines : {10000, 20000, 50000, 100000}) {
        const QByteArray bytes = realCode(lines);
        const QString path = files.filePath(QStringLiteral("code%1.cpp").arg(lines));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("bench: cannot write %s", qPrintable(path));
        file.close();

        Editor editor;
        editor.resize(1000, 800);
        editor.show();
        processUntilIdle();
        const OpenTimes times = openMs(editor, path, bytes);
        const double open = times.shown;
        report(QStringLiteral("editor_open_scaling_%1").arg(lines), open, QStringLiteral("ms"));
        if (lines != 100000)
            continue;
        report(QStringLiteral("editor_open_100k_lines"), open, QStringLiteral("ms"));
        report(QStringLiteral("editor_open_100k_lines_all_laid_out"), times.complete,
               QStringLiteral("ms"));

        if (peer.isEmpty()) {
            report(QStringLiteral("editor_open_vs_peer (kate-syntax-highlighter missing)"), 0,
                   QStringLiteral("x"));
        } else {
            QProcess process;
            process.setStandardOutputFile(QProcess::nullDevice());
            QElapsedTimer timer;
            timer.start();
            process.start(peer, {QStringLiteral("-f"), QStringLiteral("ansi"), path});
            process.waitForFinished(120000);
            const double peerMs = timer.nsecsElapsed() / 1e6;
            report(QStringLiteral("editor_open_peer"), peerMs, QStringLiteral("ms"));
            report(QStringLiteral("editor_open_vs_peer"), open / peerMs, QStringLiteral("x"));
            report(QStringLiteral("editor_open_vs_peer_all_laid_out"), times.complete / peerMs,
                   QStringLiteral("x"));
        }

        report(QStringLiteral("editor_keystroke_100k_top"), keystrokeMs(editor, 10),
               QStringLiteral("ms"));
        report(QStringLiteral("editor_keystroke_100k_middle"), keystrokeMs(editor, 50000),
               QStringLiteral("ms"));
    }
    qputenv("PATH", savedPath);
}
