// The text editor window's file and editing commands on large documents:
// saving 100,000 lines (UTF-8 and ANSI), replacing all of 1,000 and 10,000
// matches, and replaying a 50-key macro 1,000 times.

#include "bench/benchmark.h"

#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "editorwindow/textsearch.h"
#include "resources/resources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <vector>

namespace {

// Prose in Italian, `lines` lines; every `step`-th line (when step > 0)
// holds the word "segnaposto" once.
QString prose(int lines, int step)
{
    static const QString rows[] = {
        QStringLiteral("La città è già sveglia: caffè, giornali e qualche perché ancora aperto."),
        QStringLiteral("    Più tardi, alle 10:30, il treno per Cefalù partirà dal binario 4."),
        QStringLiteral("Nota a margine — verificare le cifre dell'ultimo trimestre (±2%)."),
        QStringLiteral("\tvalore = calcola(indice, 0x1F) + 3.5; // da rivedere"),
    };
    QString text;
    text.reserve(lines * 72);
    for (int n = 0; n < lines; ++n) {
        text += rows[n % 4];
        if (step > 0 && n % step == 0)
            text += QStringLiteral(" segnaposto");
        text += QLatin1Char('\n');
    }
    return text;
}

QTabWidget* tabsOf(MainWindow& window)
{
    return window.findChild<QTabWidget*>();
}

// Opens `bytes` as a file in the window and returns the tab's editor.
Editor* openBytes(MainWindow& window, const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    if (!window.openFile(path))
        qFatal("cannot open %s", qPrintable(path));
    bench::processUntilIdle();
    return dynamic_cast<Editor*>(tabsOf(window)->currentWidget());
}

void benchSave(MainWindow& window, const QString& path, const QByteArray& bytes, const QString& name)
{
    Editor* editor = openBytes(window, path, bytes);
    const int index = tabsOf(window)->currentIndex();
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        editor->document()->setModified(true);
        QElapsedTimer timer;
        timer.start();
        if (!window.saveDocument(index, false))
            qFatal("save failed: %s", qPrintable(path));
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    QFile written(path);
    if (!written.open(QIODevice::ReadOnly) || written.readAll() != bytes)
        qFatal("%s: the saved file differs from the opened one", qPrintable(name));
    report(name, bench::median(runs), QStringLiteral("ms"));
}

// Replace all, then one undo, three times; the median of the replacements.
// The figure includes laying out and painting the changed document.
void benchReplaceAll(MainWindow& window, int matches, const QString& name)
{
    window.addDocument(QString(), prose(100000, 100000 / matches), false, TextEncoding::Utf8);
    bench::processUntilIdle();
    auto* editor = dynamic_cast<Editor*>(tabsOf(window)->currentWidget());
    const QString before = editor->toPlainText();

    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const int count = replaceAllInDocument(editor->document(), QStringLiteral("segnaposto"),
                                               QStringLiteral("testo sostituito"));
        bench::processUntilIdle();
        runs.push_back(timer.nsecsElapsed() / 1e6);
        if (count != matches)
            qFatal("%s: %d replacements instead of %d", qPrintable(name), count, matches);

        editor->undo();
        bench::processUntilIdle();
        if (editor->toPlainText() != before)
            qFatal("%s: one undo does not restore the text", qPrintable(name));
    }
    report(name, bench::median(runs), QStringLiteral("ms"));
}

void benchMacroReplay(MainWindow& window)
{
    window.newDocument();
    bench::processUntilIdle();
    auto* editor = dynamic_cast<Editor*>(tabsOf(window)->currentWidget());
    // 50 keys: a line of 44 characters, Return, then moves and a deletion.
    QList<MainWindow::MacroStep> steps;
    const QString line = QStringLiteral("riga di prova della macro con qualche parola");
    for (const QChar c : line)
        steps.append({c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_Space, 0, QString(c)});
    steps.append({Qt::Key_Return, 0, QStringLiteral("\r")});
    steps.append({Qt::Key_Up, 0, QString()});
    steps.append({Qt::Key_End, 0, QString()});
    steps.append({Qt::Key_Backspace, 0, QStringLiteral("\b")});
    steps.append({Qt::Key_Down, 0, QString()});
    steps.append({Qt::Key_Home, 0, QString()});
    if (steps.size() != 50)
        qFatal("macro of %d keys", int(steps.size()));

    QElapsedTimer timer;
    timer.start();
    window.playMacro(steps, 1000);
    bench::processUntilIdle();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (editor->document()->blockCount() != 1001)
        qFatal("macro replay: %d lines instead of 1001", editor->document()->blockCount());
    editor->undo();
    if (!editor->document()->isEmpty())
        qFatal("macro replay: one undo does not remove it");
    report(QStringLiteral("editor_macro_replay"), elapsed, QStringLiteral("ms"));
}

} // namespace

CORVALA_BENCHMARK(editor_files)
{
    initCorvalaResources();
    const bench::WithoutLanguageServers noServers;

    QTemporaryDir folder;
    {
        MainWindow window(nullptr, true);
        window.show();
        bench::processUntilIdle();

        QString text = prose(100000, 0);
        benchSave(window, folder.filePath(QStringLiteral("testo-utf8.txt")), text.toUtf8(),
                  QStringLiteral("editor_save_100k_lines_utf8"));
        benchSave(window, folder.filePath(QStringLiteral("testo-ansi.txt")),
                  text.replace(QStringLiteral("—"), QStringLiteral("-"))
                      .replace(QStringLiteral("±"), QStringLiteral("+/-"))
                      .toLatin1(),
                  QStringLiteral("editor_save_100k_lines_ansi"));
        benchReplaceAll(window, 1000, QStringLiteral("editor_replace_all_1k"));
        benchReplaceAll(window, 10000, QStringLiteral("editor_replace_all_10k"));
        benchMacroReplay(window);
    }
}
