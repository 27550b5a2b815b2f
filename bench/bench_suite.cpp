// The suite window: building a window of each mode, and one keystroke in a
// long page-layout document with the status line kept up to date.

#include "bench/benchmark.h"

#include "resources/resources.h"
#include "suite/suitewindow.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

void processUntilIdle()
{
    bench::processUntilIdle(5);
}

using bench::median;

// About 300 A4 pages of running text in 12-point Arial: paragraphs of some
// eighty words, five hundred words a page.
QString longText()
{
    static const QStringList words = {
        QStringLiteral("documento"), QStringLiteral("pagina"),  QStringLiteral("il"),      QStringLiteral("testo"),
        QStringLiteral("della"),     QStringLiteral("suite"),   QStringLiteral("scrive"),  QStringLiteral("una"),
        QStringLiteral("relazione"), QStringLiteral("con"),     QStringLiteral("parole"),  QStringLiteral("e"),
        QStringLiteral("numeri"),    QStringLiteral("2024,"),   QStringLiteral("tabelle"), QStringLiteral("note."),
    };
    QString text;
    const int totalWords = 300 * 500;
    for (int i = 0; i < totalWords; ++i) {
        text += words.at((i * 7 + i / 13) % words.size());
        text += (i % 80 == 79) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

} // namespace

CORVALA_BENCHMARK(suite_window_create)
{
    initCorvalaResources();
    for (int mode = 0; mode < 3; ++mode) {
        // The first window of the process also loads fonts and plug-ins.
        delete new SuiteWindow(SuiteMode(mode), nullptr);
        std::vector<double> times;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer timer;
            timer.start();
            auto* window = new SuiteWindow(SuiteMode(mode), nullptr);
            times.push_back(timer.nsecsElapsed() / 1e6);
            delete window;
            processUntilIdle();
        }
        report(QStringLiteral("suite_window_create_mode%1").arg(mode), median(times), QStringLiteral("ms"));
    }
}

CORVALA_BENCHMARK(suite_keystroke)
{
    initCorvalaResources();
    SuiteWindow window(SuiteMode::Zuzadivovero, nullptr);
    window.show();
    QTextEdit* editor = window.textEditor();
    QTextDocument* document = editor->document();
    editor->setPlainText(longText());
    document->documentLayout()->documentSize();
    processUntilIdle();
    editor->setFocus();

    // The same sixty keystrokes, typed in the middle of the text, several
    // times over: each time from the same text, undoing the last round. A
    // keystroke's time is its shortest over the rounds, so a pause of the
    // machine that one round happens to meet (another process, the host of
    // this virtual machine) does not count as the editor's; a slow keystroke
    // of the editor is slow in every round.
    constexpr int Keystrokes = 60;
    constexpr int Rounds = 5;
    std::vector<double> times(Keystrokes, std::numeric_limits<double>::max());
    for (int round = 0; round < Rounds; ++round) {
        while (document->isUndoAvailable())
            document->undo();
        QTextCursor cursor(document);
        cursor.setPosition(document->characterCount() / 2);
        editor->setTextCursor(cursor);
        processUntilIdle();
        for (int i = 0; i < Keystrokes; ++i) {
            const QString letter(QChar(u'a' + i % 26));
            QElapsedTimer timer;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, letter);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, letter);
            QApplication::sendEvent(editor, &press);
            QApplication::sendEvent(editor, &release);
            processUntilIdle();
            times[size_t(i)] = std::min(times[size_t(i)], timer.nsecsElapsed() / 1e6);
        }
    }
    report(QStringLiteral("suite_keystroke_300_pages_median"), median(times), QStringLiteral("ms"));
    report(QStringLiteral("suite_keystroke_300_pages_max"), *std::max_element(times.begin(), times.end()),
           QStringLiteral("ms"));
    document->setModified(false);
}
