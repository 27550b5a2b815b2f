// The Editor on a large C++ document: opening it, one keystroke, and the
// local completion candidates.

#include "bench/benchmark.h"

#include "editing/editor.h"
#include "editing/language.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>

#include <algorithm>
#include <vector>

namespace {

QString generatedDocument(int lines)
{
    QStringList text;
    text.reserve(lines);
    text << QStringLiteral("#include <vector>") << QStringLiteral("#include <string>")
         << QString();
    for (int n = 0; text.size() < lines; ++n) {
        text << QStringLiteral("// Section %1: helpers for the widget factory").arg(n)
             << QStringLiteral("static int computeValue%1(int alpha, int beta)").arg(n)
             << QStringLiteral("{")
             << QStringLiteral("    int total = alpha * %1 + beta; /* scale */").arg(n)
             << QStringLiteral("    for (int i = 0; i < beta; ++i) {")
             << QStringLiteral("        total += helperFunction(i, \"label %1\", 0x%2);").arg(n).arg(n, 0, 16)
             << QStringLiteral("    }")
             << QStringLiteral("    return total + std::max(valueOf%1, 3.5);").arg(n)
             << QStringLiteral("}")
             << QString();
    }
    text.resize(lines);
    return text.join(QLatin1Char('\n'));
}

} // namespace

CORVALA_BENCHMARK(editor)
{
    const bench::WithoutLanguageServers noServers;

    const QString text = generatedDocument(20000);
    QElapsedTimer timer;
    {
        Editor editor;
        editor.resize(1000, 800);
        editor.show();
        bench::processUntilIdle();

        // (a) Text, language and highlighting, and the whole layout.
        timer.start();
        editor.setPlainText(text);
        editor.setLanguage(findLanguage(QStringLiteral("C++")), false);
        editor.document()->documentLayout()->documentSize();
        const QTextBlock last = editor.document()->lastBlock();
        editor.document()->documentLayout()->blockBoundingRect(last);
        bench::processUntilIdle();
        report(QStringLiteral("editor_open_20000_lines"), timer.nsecsElapsed() / 1e6,
               QStringLiteral("ms"));

        // (b) One keystroke in the middle: a letter at the end of an
        // identifier, which also rebuilds the completion candidates.
        QTextCursor cursor(editor.document()->findBlockByNumber(10005));
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 3);   // after "total"
        editor.setTextCursor(cursor);
        std::vector<double> keystrokes;
        for (int i = 0; i < 30; ++i) {
            timer.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(&editor, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(&editor, &release);
            bench::processUntilIdle();
            keystrokes.push_back(timer.nsecsElapsed() / 1e6);
        }
        report(QStringLiteral("editor_keystroke_median"), bench::median(keystrokes), QStringLiteral("ms"));
        report(QStringLiteral("editor_keystroke_max"),
               *std::max_element(keystrokes.begin(), keystrokes.end()), QStringLiteral("ms"));

        // (c) Local candidates for a two-letter prefix.
        cursor = QTextCursor(editor.document()->findBlockByNumber(10007));
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertText(QStringLiteral("\n    he"));
        editor.setTextCursor(cursor);
        std::vector<double> completions;
        for (int i = 0; i < 30; ++i) {
            timer.start();
            editor.updateCompletions(false);
            completions.push_back(timer.nsecsElapsed() / 1e6);
        }
        report(QStringLiteral("editor_completion_two_letters_median"), bench::median(completions),
               QStringLiteral("ms"));
        report(QStringLiteral("editor_completion_two_letters_max"),
               *std::max_element(completions.begin(), completions.end()), QStringLiteral("ms"));
    }
}
