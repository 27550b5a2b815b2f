// Running documents from the text editor window with the real interpreters
// and compilers: sh, bash, python3, perl, awk, gcc/clang and g++/clang++.
#include "app/settingsstore.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editorwindow/mainwindow.h"
#include "editorwindow/runplans.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest/QtTest>

#include <sys/stat.h>

using corvala::test::DialogAnswerer;

namespace {

// Builds the answer for the arguments dialog. The line is captured by value because the handler
// runs later, when the dialog opens, and by then the caller's temporary string is gone.
DialogAnswerer::Handler typeArguments(const QString& line)
{
    return [line](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        // QVERIFY leaves only this lambda. For another kind of dialog the failure is recorded
        // here, nothing is accepted, and the test function itself goes on.
        QVERIFY(input);
        input->setTextValue(line);
        input->accept();
    };
}

// The process has ended (a zombie waiting for its reaper counts as ended).
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The kernel drops the entry once the process has been reaped, so a file that cannot be opened
    // means the process has ended.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may itself hold blanks or parentheses, so the
    // state is looked up after the last one. In "412 (sleep) Z 1" that is index 10, and the state
    // letter is at 10 + 2 = 12.
    const qsizetype close = line.lastIndexOf(')');
    // An empty read, as when the process vanishes between open and read, gives close = -1 and also
    // counts as ended.
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace

// Drives a real MainWindow through whole runs: a test writes a document into the shared folder,
// opens it, runs it and compares the console's text, the status message or the dialogs shown.
// Answers to dialogs are queued in a DialogAnswerer before the call that opens them, since that
// call comes back only after the dialog has been dealt with. The search path, the settings and the
// list of opened addresses belong to the whole process, so init() resets them before each test and
// each data row. Waiting has to turn the event loop, or no output reaches the console.
class TestMainWindowRun : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's browser and default application.
    void openUrl(const QUrl& url) { openedUrls << url; }

private:
    // Lives as long as the test object, so files of earlier tests and rows stay in it. It is also
    // the working folder the programs are expected to report, as the documents lie directly in it.
    QTemporaryDir dir;
    // Taken once before the first test. Some tests replace PATH with a folder of fake programs,
    // and init() puts this value back.
    QByteArray originalPath;
    // Filled by openUrl() in place of a browser or viewer being started; emptied before each test.
    QList<QUrl> openedUrls;

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        return corvala::test::writeTestFile(dir, name, bytes);
    }

    // Tests count on this file being executable and on one from writeFile() not being so: the rows
    // of resolvesToolsInOrder() tell the two apart by that alone.
    QString writeProgram(const QString& name, const QByteArray& script)
    {
        return corvala::test::writeTestProgram(dir, name, script);
    }

    // A folder that holds only the given programs, to stand as the search path.
    QString binFolder(const QString& name, const QStringList& programs)
    {
        const QString folder = dir.filePath(name);
        // Made even when the list is empty: an existing folder without programs is how a test
        // makes every search for a tool fail.
        QDir().mkpath(folder);
        for (const QString& program : programs)
            writeProgram(name + QLatin1Char('/') + program, "#!/bin/sh\necho fake\n");
        return folder;
    }

    // Gives an empty string while there is no console, so a polling loop can call it before a run
    // has started or after its console was closed.
    static QString consoleText(MainWindow& w) { return w.runConsole ? w.runConsole->toPlainText() : QString(); }

    // Runs the current document until its console holds `characters`
    // characters; the longest time between two turns of the event loop
    // meanwhile, in ms, or -1 when the console did not fill within a minute.
    qint64 runUntilTheConsoleHolds(MainWindow& w, int characters)
    {
        // Stays 0 until the first tick. A value of 0 or more is a measurement, and -1 is kept for
        // a console that did not fill.
        qint64 longestGap = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(5);
        // restart() returns the time since the previous tick and starts again from zero. Ticks at
        // 5, 10 and 310 ms give gaps of 5, 5 and 300, so the result is 300. The lambda refers to
        // locals, which is sound because the ticker dies with this function.
        connect(&ticker, &QTimer::timeout, this, [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
        // Started before the clock, so the time spent launching the program is not counted as a
        // gap.
        w.runCurrentDocument(false);
        // Has to be valid before the first timeout, because restart() on a timer that was never
        // started gives no defined value.
        sinceTick.start();
        ticker.start();
        // qWaitFor turns the event loop between checks; that lets the ticker fire and the
        // program's output be read. The size comes from the document, which avoids copying
        // megabytes of text at each check.
        const bool filled = QTest::qWaitFor(
            [&] { return w.runConsole && w.runConsole->document()->characterCount() > characters; }, 60000);
        // Callers test for >= 0 as well as for the upper bound, as -1 alone would pass as a very
        // short gap.
        return filled ? longestGap : -1;
    }
    static QPushButton* stopButton(QPlainTextEdit* console)
    {
        // The button is looked up in the dialog around this console, not in the main window, so
        // each console gives its own. A null console gives null.
        return console ? console->window()->findChild<QPushButton*>(QStringLiteral("runStopButton")) : nullptr;
    }
    static QString status(MainWindow& w) { return w.statusBar()->currentMessage(); }

    // Runs the current document with the arguments line given, and waits
    // until the run has ended.
    static QString runToEnd(MainWindow& w, int timeoutMs = 20000)
    {
        // With false no arguments dialog opens; the program gets whatever w.lastRunArguments
        // holds.
        w.runCurrentDocument(false);
        return waitForRunEnd(w, timeoutMs);
    }

    // Waits until the run under way has ended; the console's text.
    static QString waitForRunEnd(MainWindow& w, int timeoutMs = 20000)
    {
        // No console means the run was refused, so there is nothing to wait for and the full
        // timeout is not spent.
        if (!w.runConsole)
            return QString();
        // Either closing line ends the wait: that of a finished program or that of a failed
        // compile. The code may be negative. The line "[esecuzione interrotta]" does not match, so
        // a stopped run still has to report its end.
        const QRegularExpression end(QStringLiteral("\\[(processo terminato|compilazione fallita) · codice -?\\d+\\]"));
        QElapsedTimer timer;
        timer.start();
        // qWait turns the event loop, without which the text would never change. On a timeout the
        // text so far is returned, and the caller's comparison fails with that text in its
        // message.
        while (!end.match(consoleText(w)).hasMatch() && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        return consoleText(w);
    }

private slots:
    void initTestCase()
    {
        // A temporary folder of this test program's own: the run folder lives there.
        const QString tmp = corvala::test::sandboxRoot() + QStringLiteral("/tmp");
        // The folder has to exist before it becomes the temporary folder, as the run folder is
        // created below it.
        QVERIFY(QDir().mkpath(tmp));
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // QDir::tempPath() reads TMPDIR on each call, so the change takes effect in this running
        // process; the check makes sure of it before anything is built there.
        QCOMPARE(QDir::tempPath(), tmp);
        originalPath = qgetenv("PATH");
        // From here on QDesktopServices::openUrl() calls the slot openUrl() for these two schemes
        // and opens nothing on the desktop. The slot is found by name, so renaming it means
        // changing the strings too.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    }

    void cleanupTestCase()
    {
        // The handlers point at this object, so they are taken away before it is destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void init()
    {
        // A tool stored by one row would otherwise be found by the next: "runner/tools/python" set
        // in one row would decide the result of a row that expects the search path to be used.
        corvala::test::clearSettings();
        qputenv("PATH", originalPath);
        openedUrls.clear();
    }

    // Checks that the arguments line is asked for on demand, split with its quotes respected, and
    // kept in the window for later runs of any document until another line is accepted.
    void runsWithTheArgumentsAcceptedLast()
    {
        MainWindow w(nullptr, true);
        const QString path =
            writeFile(QStringLiteral("args.sh"), "echo \"cwd=$(pwd)\"\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
        QVERIFY(w.openFile(path));
        DialogAnswerer answerer;

        // F5 before any arguments were accepted: none.
        QString text = runToEnd(w);
        QVERIFY2(text.startsWith(QStringLiteral("Esecuzione di %1...\n").arg(path)), qPrintable(text));
        // One line break belongs to echo, and two more are put before the closing line. The loop
        // over "$@" prints nothing, which shows that no argument was passed, not even an empty
        // one.
        QVERIFY2(text.contains(QStringLiteral("cwd=%1\n\n\n[processo terminato · codice 0]").arg(dir.path())),
                 qPrintable(text));
        QCOMPARE(w.runConsole->window()->windowTitle(), QStringLiteral("Output esecuzione · args.sh"));
        // The button goes dark together with the closing line, so it can be checked right after
        // the wait.
        QVERIFY(!stopButton(w.runConsole)->isEnabled());

        // Shift+F5: a line with a quoted blank gives two arguments.
        answerer.answerWith(typeArguments(QStringLiteral("a \"b c\"")));
        w.runCurrentDocument(true);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Argomenti del programma"));
        QCOMPARE(answerer.last().text, QStringLiteral("Argomenti da passare al programma:"));
        // Each run gets a console of its own, so the closing line of the previous run cannot
        // satisfy this wait.
        QTRY_VERIFY(consoleText(w).contains(QStringLiteral("[processo terminato")));
        QVERIFY2(consoleText(w).contains(QStringLiteral("[a]\n[b c]\n")), qPrintable(consoleText(w)));

        // F5 reuses that line, for another document too.
        const QString other = writeFile(QStringLiteral("other.sh"), "echo \"$# args: $2\"\n");
        QVERIFY(w.openFile(other));
        text = runToEnd(w);
        QVERIFY2(text.contains(QStringLiteral("2 args: b c\n")), qPrintable(text));
        QCOMPARE(answerer.count(), 1);

        // A cancelled arguments dialog runs nothing and keeps the line.
        QPlainTextEdit* lastConsole = w.runConsole;
        answerer.answerWith([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
        w.runCurrentDocument(true);
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(w.runConsole.data(), lastConsole);
        QCOMPARE(w.lastRunArguments, QStringLiteral("a \"b c\""));
    }

    void runsScriptsWithTheirInterpreters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("output");
        // All rows run with the single quoted argument "x y". Shell, Bash and AWK print only the
        // first argument, so a line wrongly split at the blank would show just "x".
        QTest::newRow("Shell") << "hello.sh" << QByteArray("echo \"sh $1\"\n") << "sh x y";
        // Arrays are bash's own: sh would fail here.
        QTest::newRow("Bash") << "hello.bash" << QByteArray("w=(b a s h)\necho \"${w[*]} $1\"\n") << "b a s h x y";
        // The printed list shows the quotes round each element, so one argument with a blank looks
        // different from two.
        QTest::newRow("Python") << "hello.py" << QByteArray("import sys\nprint('py', sys.argv[1:])\n")
                                << "py ['x y']";
        QTest::newRow("Perl") << "hello.pl" << QByteArray("print \"perl @ARGV\\n\";\n") << "perl x y";
        // The file holds the program; the arguments are in ARGV.
        QTest::newRow("AWK") << "hello.awk" << QByteArray("BEGIN { print \"awk\", ARGV[1] }\n") << "awk x y";
    }

    void runsScriptsWithTheirInterpreters()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, source);
        QFETCH(QString, output);
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(writeFile(name, source)));
        // Set directly, which has the same effect as a line accepted in the dialog earlier,
        // without a dialog to answer.
        w.lastRunArguments = QStringLiteral("\"x y\"");
        DialogAnswerer answerer;
        w.runCurrentDocument(false);
        // Told as the program starts: the event loop has not turned since,
        // so the message cannot have timed out yet.
        QCOMPARE(status(w), QStringLiteral("Programma avviato"));
        // The run was started above, so only the waiting half of runToEnd() is used.
        const QString text = waitForRunEnd(w);
        QCOMPARE(answerer.count(), 0);
        // The expected output of a row has no final line break; the first of the three added here
        // is the program's own.
        QVERIFY2(text.contains(output + QStringLiteral("\n\n\n[processo terminato · codice 0]")), qPrintable(text));
    }

    void compilesCppAndRunsItInTheSourceFolder()
    {
        MainWindow w(nullptr, true);
        // Needs C++17 (the plan asks for it; clang++ 14 defaults to C++14).
        const QString path = writeFile(QStringLiteral("prog.cpp"), R"(#include <iostream>
#include <optional>
#include <unistd.h>
int main(int argc, char** argv)
{
    char cwd[4096];
    std::optional<const char*> where = getcwd(cwd, sizeof cwd);
    if constexpr (sizeof(int) > 0)
        std::cout << "cwd=" << *where << "\n";
    for (int i = 1; i < argc; ++i)
        std::cout << "[" << argv[i] << "]\n";
    return 3;
}
)");
        QVERIFY(w.openFile(path));
        w.lastRunArguments = QStringLiteral("one \"two three\"");
        DialogAnswerer answerer;
        // Compiling takes longer than starting a script, hence a minute where scripts get twenty
        // seconds.
        const QString text = runToEnd(w, 60000);
        QCOMPARE(answerer.count(), 0);
        // A compiled document opens its console with the compile line; a script's console opens
        // with "Esecuzione di".
        QVERIFY2(text.startsWith(QStringLiteral("Compilazione di %1...\n").arg(path)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\n[compilazione completata · avvio programma]\n")), qPrintable(text));
        // The folder is that of the source, not the run folder the executable lies in, so files
        // named relative to the source are found.
        QVERIFY2(text.contains(QStringLiteral("cwd=%1\n[one]\n[two three]\n").arg(dir.path())), qPrintable(text));
        // The code 3 comes from the program; a compiler's result would stand in the other closing
        // line.
        QVERIFY2(text.endsWith(QStringLiteral("[processo terminato · codice 3]")), qPrintable(text));
        QVERIFY(!stopButton(w.runConsole)->isEnabled());

        // The program was built in the per-user run folder, which is private.
        const QString runFolder = editorwindow::defaultRunFolder();
        QVERIFY(QFileInfo(runFolder + QStringLiteral("/prog")).isExecutable());
        // In QFileDevice permissions each class of users has one hex digit, and 0x0077 covers
        // group and others. Mode 0700 leaves 0 after the mask; 0755 would leave 0x0055 and fail.
        QCOMPARE(QFileInfo(runFolder).permissions() & 0x0077, QFileDevice::Permissions());
        // The folder above is held to the same rule, since whoever may write there could replace
        // the run folder itself.
        QCOMPARE(QFileInfo(QFileInfo(runFolder).absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
    }

    // "demo.tar.c" has to build "demo.tar". Cutting at the first dot would give "demo", and
    // sources that differ only after that dot would share one executable.
    void compilesCNamedAfterAllButItsLastSuffix()
    {
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(writeFile(QStringLiteral("demo.tar.c"),
                                     "#include <stdio.h>\nint main(void) { puts(\"c ok\"); return 0; }\n")));
        const QString text = runToEnd(w, 60000);
        QVERIFY2(text.contains(QStringLiteral("c ok\n\n\n[processo terminato · codice 0]")), qPrintable(text));
        QVERIFY(QFileInfo(editorwindow::defaultRunFolder() + QStringLiteral("/demo.tar")).isExecutable());
    }

    void stopsAfterAFailedCompile()
    {
        MainWindow w(nullptr, true);
        // The unclosed parenthesis makes the compiler give up with exit code 1, which the closing
        // line repeats.
        QVERIFY(w.openFile(writeFile(QStringLiteral("broken.c"), "int main( {\n")));
        const QString text = runToEnd(w, 60000);
        QVERIFY2(text.contains(QStringLiteral("broken.c")), qPrintable(text));  // the compiler's message
        QVERIFY2(text.contains(QStringLiteral("error")), qPrintable(text));
        // The failed compile has a closing line of its own, and nothing may follow it: the checks
        // below exclude both the start line and the end line of a program.
        QVERIFY2(text.endsWith(QStringLiteral("\n\n[compilazione fallita · codice 1]")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("avvio programma")));
        QVERIFY(!text.contains(QStringLiteral("processo terminato")));
        QVERIFY(!stopButton(w.runConsole)->isEnabled());
        // No executable may remain under this name, or a later run could start a program that does
        // not match its source.
        QVERIFY(!QFileInfo::exists(editorwindow::defaultRunFolder() + QStringLiteral("/broken")));
    }

    void stopEndsTheProgramAndItsChildren()
    {
        MainWindow w(nullptr, true);
        // The shell starts a second process in the background, prints its id and then waits for
        // it. Ending the shell alone would leave that sleep running, which is what the child's id
        // lets the test find out.
        QVERIFY(w.openFile(writeFile(QStringLiteral("sleeper.sh"), "sleep 60 &\necho \"child $!\"\nwait\n")));
        w.runCurrentDocument(false);
        QVERIFY(w.runConsole);
        static const QRegularExpression childLine(QStringLiteral("child (\\d+)"));
        // Output arrives through the event loop, so the line is polled for; only then is there an
        // id to read.
        QTRY_VERIFY(childLine.match(consoleText(w)).hasMatch());
        const qint64 child = childLine.match(consoleText(w)).captured(1).toLongLong();
        // Makes the later check mean something: a child that had never been alive would count as
        // gone too.
        QVERIFY(!processGone(child));

        QPushButton* stop = stopButton(w.runConsole);
        QVERIFY(stop->isEnabled());
        QElapsedTimer timer;
        timer.start();
        stop->click();
        // The clock runs over click() itself, so waiting done inside the stop is included. A
        // program that ignored the signal would use up the grace time and exceed this bound.
        QVERIFY(timer.elapsed() < 1200);  // it ended on the polite signal
        // Here the program ends within the grace time, so its end line is written first and the
        // stop line comes last. killsAProgramThatIgnoresTheStopSignal() sees the reverse order.
        QTRY_VERIFY(consoleText(w).endsWith(QStringLiteral("\n\n[esecuzione interrotta]")));
        QVERIFY(consoleText(w).contains(QStringLiteral("[processo terminato")));
        QVERIFY(!stop->isEnabled());
        // Polled, because the child's end need not coincide with that of the shell.
        QTRY_VERIFY(processGone(child));

        // Nothing runs any more.
        w.findChild<QAction*>(QStringLiteral("stopRunAction"))->trigger();
        QCOMPARE(status(w), QStringLiteral("Nessun programma in esecuzione"));
    }

    // The console is read-only and its dialog has no default button: Return
    // or Enter pressed there neither stops the program nor closes the console.
    void returnInTheConsoleLeavesTheProgramRunning_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // The Enter key of the number pad arrives with the keypad modifier, so the row sends it
        // that way.
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier);
    }

    void returnInTheConsoleLeavesTheProgramRunning()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        MainWindow w(nullptr, true);
        // Sleeps far longer than the test takes, so an end seen here can only come from the key
        // presses.
        QVERIFY(w.openFile(writeFile(QStringLiteral("waiting.sh"), "echo started\nsleep 60\n")));
        w.runCurrentDocument(false);
        QVERIFY(w.runConsole);
        // The line also marks the point from which the console's text stays still, which the
        // comparison with `before` needs.
        QTRY_VERIFY_WITH_TIMEOUT(consoleText(w).contains(QStringLiteral("started\n")), 20000);
        QPlainTextEdit* console = w.runConsole;
        auto* dialog = qobject_cast<QDialog*>(console->window());
        QVERIFY(dialog && dialog->isVisible());
        // QDialog clicks its default button for a Return that the focused widget leaves unused, so
        // a single default button here would be enough to stop the run or close the console.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            QVERIFY2(!button->isDefault(), qPrintable(button->text()));
        const QString before = consoleText(w);

        console->setFocus();
        QTest::keyClick(console, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyClick(console, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Lets time pass before checking that nothing happened; a check at once could come before
        // the reaction it is meant to exclude.
        corvala::test::waitPast(100);
        QVERIFY(dialog->isVisible());
        // Checked before use, because the window clears runProcess when a console is closed.
        QVERIFY(w.runProcess);
        QCOMPARE(w.runProcess->state(), QProcess::Running);
        QCOMPARE(consoleText(w), before);
        QVERIFY(stopButton(console)->isEnabled());
    }

    // A program that prints beyond the console's limits: the console keeps
    // the last part, at most 100,000 lines and 16 Mi characters, says first
    // that earlier output was dropped, and ends with the program's last line.
    void theConsoleKeepsTheLastPartOfALongOutput_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("lastLine");
        // 150,000 short lines are under a million characters, so only the line limit is reached
        // here.
        QTest::newRow("lines") << QByteArray("seq 1 150000\n") << "150000";
        // Each line is 1,000 digits and a break, so 20,000 of them make 20,020,000 characters,
        // beyond 16,777,216, while the line count stays far below 100,000. Only the character
        // limit is reached.
        QTest::newRow("characters") << QByteArray("yes \"$(printf '%01000d' 0)\" | head -n 20000\necho last\n")
                                    << "last";
    }

    void theConsoleKeepsTheLastPartOfALongOutput()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, lastLine);
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(writeFile(QStringLiteral("long.sh"), source)));
        w.runCurrentDocument(false);
        QVERIFY(w.runConsole);
        QTextDocument* document = w.runConsole->document();
        // Polls the last block alone; fetching the whole text would copy up to 16 Mi characters at
        // each check.
        QTRY_VERIFY_WITH_TIMEOUT(document->lastBlock().text().startsWith(QStringLiteral("[processo terminato")),
                                 180000);
        QCOMPARE(document->lastBlock().text(), QStringLiteral("[processo terminato · codice 0]"));
        // The count takes in the notice at the top and the closing lines, so these have to fit
        // within the limit as well.
        QVERIFY2(document->blockCount() <= 100000, qPrintable(QString::number(document->blockCount())));
        // characterCount() counts one separator for each block besides the visible characters.
        QVERIFY2(document->characterCount() <= 16 * 1024 * 1024,
                 qPrintable(QString::number(document->characterCount())));
        QCOMPARE(document->firstBlock().text(),
                 QStringLiteral("[output precedente scartato: la console conserva solo l'ultima parte]"));
        // The program's last line, the empty line after its line break, the
        // empty line before the closing one.
        const QTextBlock end = document->lastBlock();
        // Reads backwards from the closing line: an empty block, another empty block, then the
        // program's last line. For the second row the blocks are "last", "", "" and the closing
        // line.
        QCOMPARE(end.previous().text(), QString());
        QCOMPARE(end.previous().previous().text(), QString());
        QCOMPARE(end.previous().previous().previous().text(), lastLine);
    }

    // Closing the window while a program runs ends the program with its
    // children, as closing its console does; none is left running alone.
    void closingTheWindowEndsTheProgramAndItsChildren()
    {
        auto* w = new MainWindow(nullptr, true);
        // The window deletes itself once closed, so it lives on the heap and the guarded pointer
        // below tells when it is gone.
        w->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<MainWindow> window(w);
        QVERIFY(w->openFile(writeFile(QStringLiteral("sleeper.sh"), "sleep 60 &\necho \"child $!\"\nwait\n")));
        w->runCurrentDocument(false);
        QVERIFY(w->runConsole);
        static const QRegularExpression childLine(QStringLiteral("child (\\d+)"));
        QTRY_VERIFY(childLine.match(consoleText(*w)).hasMatch());
        const qint64 child = childLine.match(consoleText(*w)).captured(1).toLongLong();
        QVERIFY(!processGone(child));
        // Read before closing, as the process object cannot be asked once the window has been
        // deleted.
        const qint64 program = w->runProcess->processId();

        // True means the close was accepted although a program was running.
        QVERIFY(w->close());
        // Deletion on close happens in a later turn of the event loop, hence the polling.
        QTRY_VERIFY(!window);
        QTRY_VERIFY(processGone(program));
        QTRY_VERIFY(processGone(child));
    }

    void killsAProgramThatIgnoresTheStopSignal()
    {
        MainWindow w(nullptr, true);
        // The trap makes the shell ignore SIGTERM, and the sleeps it starts inherit that. "ready"
        // is printed after the trap is set, so waiting for it keeps the stop from arriving too
        // early.
        QVERIFY(w.openFile(writeFile(QStringLiteral("stubborn.sh"), "trap '' TERM\necho ready\nwhile :; do sleep 1; done\n")));
        w.runCurrentDocument(false);
        QTRY_VERIFY(consoleText(w).contains(QStringLiteral("ready")));
        w.stopRunningProgram();
        QTRY_VERIFY(consoleText(w).contains(QStringLiteral("[processo terminato")));
        // Killed after the grace time: its end comes after the stop line.
        const QString text = consoleText(w);
        // The stop line is written when the grace time is over and the kill is sent; the end line
        // follows once the process has really gone.
        QVERIFY2(text.indexOf(QStringLiteral("[esecuzione interrotta]")) < text.indexOf(QStringLiteral("[processo terminato")),
                 qPrintable(text));
    }

    // Goes through three consoles of one window: a finished run, a running one that must not be
    // disturbed by the first, and one that is closed while its program runs.
    void oneProgramPerWindowAndEachConsoleOwnsItsRun()
    {
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(writeFile(QStringLiteral("quick.sh"), "echo quick\n")));
        runToEnd(w);
        // Guarded, because closing a console deletes it and the test has to notice that.
        QPointer<QPlainTextEdit> first = w.runConsole;
        QVERIFY(first);

        QVERIFY(w.openFile(writeFile(QStringLiteral("slow.sh"), "sleep 60 &\necho \"child $!\"\nwait\n")));
        w.runCurrentDocument(false);
        QPointer<QPlainTextEdit> second = w.runConsole;
        QVERIFY(second && second != first);
        QTRY_VERIFY(consoleText(w).contains(QStringLiteral("child ")));

        // A second program is refused while one runs.
        w.runCurrentDocument(false);
        // The refusal is shown inside the call, so it can be counted at once; the running program
        // and its console stay as they were.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Esegui"));
        QCOMPARE(answerer.last().text,
                 QStringLiteral("Un programma è già in esecuzione. Interrompilo prima di avviarne un altro."));
        QCOMPARE(w.runConsole.data(), second.data());

        // The old console's stop button stops nothing of the newer run, and
        // closing it leaves the newer run stoppable.
        stopButton(first)->setEnabled(true);
        stopButton(first)->click();
        QVERIFY(!second->toPlainText().contains(QStringLiteral("[esecuzione interrotta]")));
        first->window()->close();
        // The console is deleted after the close in a later turn of the event loop.
        QTRY_VERIFY(!first);
        // Closing a console may clear the window's run only when it is the current one. Otherwise
        // the stop action below would find nothing to stop.
        QCOMPARE(w.runConsole.data(), second.data());
        w.findChild<QAction*>(QStringLiteral("stopRunAction"))->trigger();
        QTRY_VERIFY(second->toPlainText().contains(QStringLiteral("[esecuzione interrotta]")));

        // Closing a console kills its program and forgets the run.
        w.runCurrentDocument(false);
        QPointer<QPlainTextEdit> third = w.runConsole;
        static const QRegularExpression childLine(QStringLiteral("child (\\d+)"));
        QTRY_VERIFY(childLine.match(third->toPlainText()).hasMatch());
        const qint64 child = childLine.match(third->toPlainText()).captured(1).toLongLong();
        third->window()->close();
        QTRY_VERIFY(!third);
        // Both pointers have to be empty: the window decides from them whether a program is
        // running, and the stop below must answer that none is.
        QVERIFY(!w.runConsole);
        QVERIFY(!w.runProcess);
        QTRY_VERIFY(processGone(child));
        w.stopRunningProgram();
        QCOMPARE(status(w), QStringLiteral("Nessun programma in esecuzione"));
    }

    void savesAChangedDocumentBeforeItRuns()
    {
        MainWindow w(nullptr, true);
        const QString path = writeFile(QStringLiteral("saved.sh"), "echo old\n");
        // Taken before the document is opened, so a write caused by opening or by running would
        // show up in the comparison.
        const QDateTime written = QFileInfo(path).lastModified();
        QVERIFY(w.openFile(path));
        auto* editor = dynamic_cast<Editor*>(w.tabs->currentWidget());
        DialogAnswerer answerer;

        // Unchanged: run as it is, the file is not written.
        QVERIFY(runToEnd(w).contains(QStringLiteral("old\n")));
        // Checks that running an unchanged document leaves the file's time alone; tools that watch
        // the file would otherwise see a change.
        QCOMPARE(QFileInfo(path).lastModified(), written);

        // Changed: written in place first, and the new text runs.
        editor->selectAll();
        // Replaces the selection as typing would, so the document becomes modified; the next line
        // makes sure of it, since the save depends on that flag.
        editor->insertPlainText(QStringLiteral("echo new\n"));
        QVERIFY(editor->document()->isModified());
        QVERIFY(runToEnd(w).contains(QStringLiteral("new\n")));
        // The save before a run asks no question when the document already has a file.
        QCOMPARE(answerer.count(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("echo new\n"));
        QVERIFY(!editor->document()->isModified());
    }

    void anUntitledDocumentIsSavedThroughTheDialogFirst()
    {
        MainWindow w(nullptr, true);
        w.newDocument();
        auto* editor = dynamic_cast<Editor*>(w.tabs->currentWidget());
        editor->setPlainText(QStringLiteral("#!/bin/sh\necho \"from $(basename \"$0\")\"\n"));
        // Without a file name there is no suffix to tell the language, and a document without a
        // language is refused before it comes to saving.
        w.selectLanguage(findLanguage(QStringLiteral("Shell")));
        DialogAnswerer answerer;

        // Cancelled: nothing runs and nothing more is said.
        answerer.answerWith([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
        w.runCurrentDocument(false);
        // The count of 1 is the save dialog alone: cancelling is the user's decision and brings no
        // message after it.
        QCOMPARE(answerer.count(), 1);
        QVERIFY(!w.runConsole);

        // Saved: it runs from its new file.
        const QString target = dir.filePath(QStringLiteral("fresh.sh"));
        answerer.answerWith(DialogAnswerer::chooseFile(target));
        const QString text = runToEnd(w);
        QCOMPARE(answerer.count(), 2);
        // The script prints the name it was started under, which shows that the saved file runs
        // and not a copy with another name.
        QVERIFY2(text.contains(QStringLiteral("from fresh.sh\n")), qPrintable(text));
        QCOMPARE(w.documentPath(w.tabs->currentIndex()), target);
    }

    void refusesWhatCannotBeRun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("languageTool");  // stored for the document's language
        QTest::addColumn<QString>("message");
        QTest::newRow("plain text") << "notes.txt" << QString()
                                    << "Seleziona un linguaggio di programmazione prima di eseguire.";
        // An executable stored for the language does not make it runnable by itself: the message
        // is the same as without one, because there is no plan that says how to call it.
        QTest::newRow("Kotlin, with an executable chosen for it")
            << "Main.kt" << "/bin/sh"
            << "L'esecuzione automatica non è ancora configurata per Kotlin. Puoi selezionare manualmente un "
               "eseguibile dal menu Esegui.";
        QTest::newRow("Batch") << "job.bat" << QString()
                               << "L'esecuzione automatica non è ancora configurata per Batch. Puoi selezionare "
                                  "manualmente un eseguibile dal menu Esegui.";
    }

    void refusesWhatCannotBeRun()
    {
        QFETCH(QString, name);
        QFETCH(QString, languageTool);
        QFETCH(QString, message);
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(writeFile(name, "x\n")));
        // The key names Kotlin outright, as only that row stores an executable. A further row with
        // a tool for another language would need its own key here.
        if (!languageTool.isEmpty())
            QSettings().setValue(QStringLiteral("runner/languages/Kotlin"), languageTool);
        DialogAnswerer answerer;
        w.runCurrentDocument(false);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Esegui"));
        QCOMPARE(answerer.last().text, message);
        // A refusal comes before a console or a process is made, so neither may exist.
        QVERIFY(!w.runConsole);
        QVERIFY(!w.runProcess);
    }

    void doesNothingWithoutADocument()
    {
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        // Called with true, which normally asks for arguments: without a document not even that
        // dialog may open.
        w.runCurrentDocument(true);
        QTest::qWait(50);
        QCOMPARE(answerer.count(), 0);
        QVERIFY(!w.runConsole);
    }

    void resolvesToolsInOrder_data()
    {
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QString>("stored");  // under "runner/tools/python"; "@x" is a program x of the fixture
        QTest::addColumn<QString>("expected");
        // Both names are present here, so the result shows that the order of the candidates
        // decides.
        QTest::newRow("first candidate") << QStringList{"python3", "python"} << QString() << "python3";
        QTest::newRow("second candidate") << QStringList{"python"} << QString() << "python";
        QTest::newRow("stored executable wins") << QStringList{"python3", "python"} << "@custom" << "custom";
        // A stored path counts only if it is an executable file. This row and the next two each
        // break that condition in one way and have to fall back to the search path.
        QTest::newRow("stored file not executable") << QStringList{"python3"} << "@plain" << "python3";
        QTest::newRow("stored folder") << QStringList{"python3"} << "@folder" << "python3";
        QTest::newRow("stored path missing") << QStringList{"python"} << "/nowhere/python" << "python";
        QTest::newRow("nothing") << QStringList{} << QString() << QString();
    }

    void resolvesToolsInOrder()
    {
        QFETCH(QStringList, onPath);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // The folder is named after the row, for example "bin-second-candidate", because `dir`
        // outlives the rows: in one shared folder the python3 of the first row would be found by
        // the row that has only python.
        const QString bin = binFolder(QStringLiteral("bin-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'), onPath);
        const QString custom = writeProgram(QStringLiteral("custom"), "#!/bin/sh\n");
        const QString plain = writeFile(QStringLiteral("plain"), "#!/bin/sh\n");
        QDir().mkpath(dir.filePath(QStringLiteral("folder")));
        // "@custom" becomes the full path of `custom` in the test folder; that path is not known
        // yet when the rows are written.
        if (stored.startsWith(QLatin1Char('@')))
            stored = dir.filePath(stored.mid(1));
        if (!stored.isEmpty())
            QSettings().setValue(QStringLiteral("runner/tools/python"), stored);
        // The search path is replaced, not extended, so that a Python installed on the machine
        // cannot be found.
        qputenv("PATH", QFile::encodeName(bin));

        MainWindow w(nullptr, true);
        const QString found = w.resolveRunTool(QStringLiteral("python"), {QStringLiteral("python3"), QStringLiteral("python")});
        // Nothing found is reported as an empty string, not as a bare tool name left to the system
        // to look up.
        if (expected.isEmpty())
            QCOMPARE(found, QString());
        else if (expected == QLatin1String("custom"))
            QCOMPARE(found, custom);
        else
            QCOMPARE(found, bin + QLatin1Char('/') + expected);
        Q_UNUSED(plain);
    }

    void theLanguagesExecutableComesFirst_data()
    {
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("ending");
        QTest::newRow("executable") << true << "chosen tool ran\n\n\n[processo terminato · codice 0]";
        // Then the plan's own search, where a stored tool comes first.
        QTest::newRow("not executable") << false << "[processo terminato · codice 1]";
    }

    void theLanguagesExecutableComesFirst()
    {
        QFETCH(bool, executable);
        QFETCH(QString, ending);
        const QString chosen = writeFile(QStringLiteral("my-shell"), "#!/bin/sh\necho \"chosen tool ran\"\n");
        // Only the execute right decides between the two rows; the file's content is the same.
        QFile::setPermissions(chosen, executable ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                 : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QSettings().setValue(QStringLiteral("runner/languages/Shell"), chosen);
        // /bin/false prints nothing and exits with 1. Code 1 in the second row therefore shows
        // that the stored tool was used, ahead of the real sh, whose output the last check
        // excludes. In the first row the language's own executable wins over it.
        QSettings().setValue(QStringLiteral("runner/tools/sh"), QStringLiteral("/bin/false"));
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(writeFile(QStringLiteral("which.sh"), "echo \"sh ran\"\n")));
        DialogAnswerer answerer;
        const QString text = runToEnd(w);
        QCOMPARE(answerer.count(), 0);
        QVERIFY2(text.endsWith(ending), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("sh ran")));
    }

    void offersTheMissingToolsPageOrAnExecutable_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("download page") << "Scarica Python";
        QTest::newRow("choose an executable") << "Seleziona eseguibile...";
        QTest::newRow("cancel") << "Cancel";
    }

    void offersTheMissingToolsPageOrAnExecutable()
    {
        QFETCH(QString, button);
        // An empty folder as the whole search path makes the missing Python certain on any
        // machine.
        qputenv("PATH", QFile::encodeName(binFolder(QStringLiteral("empty-bin"), {})));
        // Named by its full path in the script's first line, /bin/sh is found without a search
        // path, and echo is built into the shell, so this works although PATH leads nowhere.
        const QString chosen = writeProgram(QStringLiteral("my-python"), "#!/bin/sh\necho \"my python: $1\"\n");
        MainWindow w(nullptr, true);
        const QString doc = writeFile(QStringLiteral("missing.py"), "print('x')\n");
        QVERIFY(w.openFile(doc));

        DialogAnswerer answerer;
        QString informative;
        answerer.answerWith([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            // Read while the box is open, as it may not exist any more after the run call.
            informative = box->informativeText();
            // Found by its standard role, so the label it carries in the current language does not
            // matter.
            if (button == QLatin1String("Cancel"))
                box->button(QMessageBox::Cancel)->click();
            else
                DialogAnswerer::clickButton(button)(dialog);
        });
        // A second answer for the file dialog, which opens only in the row that chooses an
        // executable. In the other rows it stays unused, and the count of 1 confirms that.
        answerer.answerWith(DialogAnswerer::chooseFile(chosen));
        w.runCurrentDocument(false);
        // The first dialog is compared, because in the choosing row the last one is the file
        // dialog.
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Compilatore o interprete non trovato"));
        QCOMPARE(answerer.seen().first().text, QStringLiteral("Corvala+ non ha trovato Python nel sistema."));
        QCOMPARE(informative, QStringLiteral("Puoi aprire la pagina ufficiale per scaricarlo oppure selezionare un "
                                             "eseguibile già installato."));
        QVERIFY(!w.runConsole);  // nothing restarts by itself

        const QString stored = QSettings().value(QStringLiteral("runner/tools/python")).toString();
        // Opening the download page settles nothing: no tool is stored, so the next run would ask
        // again.
        if (button.startsWith(QLatin1String("Scarica"))) {
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(openedUrls.size(), 1);
            QCOMPARE(openedUrls.first().host(), QStringLiteral("www.python.org"));
            QVERIFY(stored.isEmpty());
        } else if (button.startsWith(QLatin1String("Seleziona"))) {
            QCOMPARE(answerer.count(), 2);
            QCOMPARE(answerer.last().title, QStringLiteral("Seleziona Python"));
            // Stored under the tool and not under the language, so each plan that looks for this
            // tool can use it.
            QCOMPARE(stored, chosen);
            // The next run uses it.
            const QString text = runToEnd(w);
            QVERIFY2(text.contains(QStringLiteral("my python: %1\n").arg(doc)), qPrintable(text));
        } else {
            QCOMPARE(answerer.count(), 1);
            QVERIFY(openedUrls.isEmpty());
            QVERIFY(stored.isEmpty());
        }
    }

    void javaWithoutItsRuntimeNamesTheRuntime()
    {
        // A compiler without a runtime: "javac" alone on the search path.
        qputenv("PATH", QFile::encodeName(binFolder(QStringLiteral("javac-only"), {QStringLiteral("javac")})));
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(writeFile(QStringLiteral("Main.java"), "class Main {}\n")));
        DialogAnswerer answerer;
        w.runCurrentDocument(false);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Compilatore o interprete non trovato"));
        QCOMPARE(answerer.last().text, QStringLiteral("Corvala+ non ha trovato Java Runtime nel sistema."));
        QVERIFY(!w.runConsole);
    }

    void opensMarkupWithTheDefaultApplication_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("HTML") << "page.html";
        QTest::newRow("SVG") << "picture.svg";
        QTest::newRow("XML") << "data.xml";
    }

    void opensMarkupWithTheDefaultApplication()
    {
        QFETCH(QString, name);
        MainWindow w(nullptr, true);
        const QString path = writeFile(name, "<x/>\n");
        QVERIFY(w.openFile(path));
        DialogAnswerer answerer;
        // The arguments are asked for and kept even though the document is handed to another
        // application, so the line is there for the next program.
        answerer.answerWith(typeArguments(QStringLiteral("p q")));
        w.runCurrentDocument(true);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(w.lastRunArguments, QStringLiteral("p q"));
        // Arrives through the handler for the "file" scheme set in initTestCase(). The comparison
        // covers the number of calls as well as the path.
        QCOMPARE(openedUrls, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(status(w), QStringLiteral("Documento aperto nel browser"));
        QVERIFY(!w.runConsole);
    }

    void refusesARunFolderOthersCanWrite()
    {
        const QString runFolder = editorwindow::defaultRunFolder();
        // Creates the folder, so that the test does not depend on an earlier one having compiled
        // something.
        QVERIFY(editorwindow::prepareRunFolder(runFolder, nullptr));
        // Mode 0777 lets any user put a program in the place of the one just built, which is why
        // the run has to be refused.
        QVERIFY(::chmod(QFile::encodeName(runFolder), 0777) == 0);
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(writeFile(QStringLiteral("unsafe.c"), "int main(void) { return 0; }\n")));
        w.runCurrentDocument(false);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Esegui"));
        QVERIFY2(answerer.last().text.contains(QStringLiteral("scrivibile da altri")), qPrintable(answerer.last().text));
        QVERIFY(!w.runConsole);
        // The refusal comes before the compiler starts, so no executable may lie in the folder.
        QVERIFY(!QFileInfo::exists(runFolder + QStringLiteral("/unsafe")));

        // A script is not built there and still runs.
        QVERIFY(w.openFile(writeFile(QStringLiteral("fine.sh"), "echo fine\n")));
        QVERIFY(runToEnd(w).contains(QStringLiteral("fine\n")));
        // The folder is shared by the tests of this program, and with the open mode a compile
        // would be refused again.
        QVERIFY(::chmod(QFile::encodeName(runFolder), 0700) == 0);
    }

    void decodesCharactersSplitAcrossReads()
    {
        MainWindow w(nullptr, true);
        // "è" (C3 A8) and "€" (E2 82 AC) each arrive in two reads; the last
        // byte on standard output never completes its character.
        QVERIFY(w.openFile(writeFile(QStringLiteral("split.sh"),
                                     "printf 'caff\\303'; sleep 0.3; printf '\\250\\n'\n"
                                     "printf 'costo \\342\\202' >&2; sleep 0.3; printf '\\254\\n' >&2\n"
                                     "sleep 0.3; printf 'fine\\303'\n")));
        const QString text = runToEnd(w);
        // The stray byte C3 waits for a continuation until the program ends and is then shown as
        // U+FFFD, ahead of the closing line. As "fine" has no line break of its own, only the two
        // added ones follow.
        QVERIFY2(text.contains(QStringLiteral("caffè\ncosto €\nfine\uFFFD\n\n[processo terminato · codice 0]")),
                 qPrintable(text));
    }

    void staysResponsiveWhileAProgramPrintsWithoutEnd()
    {
        MainWindow w(nullptr, true);
        // With exec the shell is replaced by yes, so the process the window started is itself the
        // one that prints.
        QVERIFY(w.openFile(writeFile(QStringLiteral("flood.sh"), "exec yes 'riga di prova 0123456789'\n")));
        // A frozen window stalls for seconds; a busy machine alone has been
        // seen to hold the event loop for about one.
        // 2 Mi characters are 84,000 of its lines, within the console's
        // 100,000; it then goes on past them, dropping the oldest.
        const qint64 longestGap = runUntilTheConsoleHolds(w, 2 * 1024 * 1024);
        // The lower bound rejects -1, the result for a console that did not fill in time.
        QVERIFY2(longestGap >= 0 && longestGap < 1500, qPrintable(QString::number(longestGap)));
        // Goes on until lines are really being dropped, as that work too happens while the window
        // has to respond.
        QTRY_VERIFY_WITH_TIMEOUT(w.runConsole->document()->firstBlock().text().startsWith(
                                     QStringLiteral("[output precedente scartato")),
                                 60000);
        w.stopRunningProgram();
        QTRY_VERIFY_WITH_TIMEOUT(consoleText(w).endsWith(QStringLiteral("[esecuzione interrotta]")), 20000);
        // Whole lines only, in order.
        const QStringList lines = consoleText(w).split(QLatin1Char('\n'));
        QCOMPARE(lines.at(1), QStringLiteral("riga di prova 0123456789"));
        QCOMPARE(lines.at(lines.size() / 2), QStringLiteral("riga di prova 0123456789"));
    }

    // One endless line: the pane shows it in lines of bounded length, so
    // each insertion stays as cheap as with ordinary lines.
    void staysResponsiveWhileAProgramPrintsWithoutALineBreak()
    {
        MainWindow w(nullptr, true);
        // tr takes out each line break, so the program's output is a single line that never ends.
        QVERIFY(w.openFile(writeFile(QStringLiteral("endless.sh"), "yes 0123456789 | tr -d '\\n'\n")));
        const qint64 longestGap = runUntilTheConsoleHolds(w, 3 * 1024 * 1024);
        QVERIFY2(longestGap >= 0 && longestGap < 1500, qPrintable(QString::number(longestGap)));
        w.stopRunningProgram();
        QTRY_VERIFY_WITH_TIMEOUT(consoleText(w).endsWith(QStringLiteral("[esecuzione interrotta]")), 20000);
        const QStringList lines = consoleText(w).split(QLatin1Char('\n'));
        // 3 Mi characters in pieces of at most 4,096 need at least 768 lines, so fewer would mean
        // a longer line somewhere.
        QVERIFY(lines.size() > 3 * 1024 * 1024 / 4096);
        for (const QString& line : lines)
            QVERIFY2(line.size() <= 4096, qPrintable(QString::number(line.size())));
        QCOMPARE(lines.at(1).left(20), QStringLiteral("01234567890123456789"));
    }

    void choosesTheExecutableOfTheCurrentLanguage()
    {
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        // There is no document and so no language to store a choice for: a message appears and no
        // file dialog.
        w.chooseRunTool();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().text, QStringLiteral("Seleziona prima il linguaggio del documento."));

        const QString chosen = writeProgram(QStringLiteral("perl-wrapper"), "#!/bin/sh\n");
        QVERIFY(w.openFile(writeFile(QStringLiteral("tool.pl"), "1;\n")));
        answerer.answerWith(DialogAnswerer::chooseFile(chosen));
        // Goes through the menu action here and calls the method directly elsewhere in this test,
        // so the connection between the two is covered as well.
        w.findChild<QAction*>(QStringLiteral("chooseRunToolAction"))->trigger();
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().title, QStringLiteral("Seleziona compilatore o interprete per Perl"));
        // Stored under the language's name, the key that theLanguagesExecutableComesFirst() shows
        // being looked at before the tools.
        QCOMPARE(QSettings().value(QStringLiteral("runner/languages/Perl")).toString(), chosen);

        // Cancelled: the stored path stays.
        answerer.answerWith([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
        w.chooseRunTool();
        QCOMPARE(QSettings().value(QStringLiteral("runner/languages/Perl")).toString(), chosen);
    }

    void saysWhenAChoiceCannotBeStored()
    {
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(writeFile(QStringLiteral("store.pl"), "1;\n")));
        // A folder where the settings file should be: nothing can be written.
        const QString settingsFile = QSettings().fileName();
        QFile::remove(settingsFile);
        // With a folder of the same name in its place the settings file cannot be created,
        // whatever rights the user has; taking away write permission would not stop root.
        QVERIFY(QDir().mkpath(settingsFile));
        DialogAnswerer answerer;
        answerer.answerWith(DialogAnswerer::chooseFile(writeProgram(QStringLiteral("perl-x"), "#!/bin/sh\n")));
        w.chooseRunTool();
        // Removed before the checks, because a failing check leaves the function at once and the
        // folder would then block the settings of later tests.
        QVERIFY(QDir().rmdir(settingsFile));
        // Two dialogs: the file choice, then the warning that it could not be kept.
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QCOMPARE(answerer.last().text, settingsNotSavedMessage(settingsFile));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc file
// included below has to come after it.
CORVALA_TEST_MAIN(TestMainWindowRun)
#include "tst_runwindow.moc"
