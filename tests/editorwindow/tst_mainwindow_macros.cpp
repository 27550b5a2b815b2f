// Keyboard macros in the text editor window: what a recording takes,
// replaying, the settings entry, the saved-macros submenu and managing them.
#include "editing/editor.h"
#include "editing/language.h"
#include "editorwindow/macrostore.h"
#include "editorwindow/mainwindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLockFile>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest/QtTest>

#include <memory>
#include <optional>
#include <vector>

using corvala::test::DialogAnswerer;
using Step = MainWindow::MacroStep;

namespace {

// Steps as text, so that a difference shows which step and field.
QString describe(const QList<Step>& steps)
{
    // Two steps with equal fields give equal text, e.g. Key_A without modifiers typing "a" gives
    // {65,0,"a"}. An empty list gives an empty string.
    QStringList parts;
    // The step's text goes in with the last arg call, so a % sign in it is not taken for a
    // placeholder. The quotes make an empty text visible as "".
    for (const Step& step : steps)
        parts << QStringLiteral("{%1,%2,\"%3\"}").arg(step.key).arg(step.modifiers).arg(step.text);
    return parts.join(QLatin1Char(' '));
}

// One key event sent to a widget.
struct KeyInput
{
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    // True for the presses a held key sends after its first one.
    bool autoRepeat;
};

// Without text the press stands for a key that types nothing, such as an arrow or a bare modifier.
KeyInput press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString(),
               bool autoRepeat = false)
{
    return {QEvent::KeyPress, key, modifiers, text, autoRepeat};
}

KeyInput release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
{
    return {QEvent::KeyRelease, key, modifiers, text, false};
}

// Delivers the event straight to the widget and returns when it has been handled, whether or not
// the widget has the focus. This is how a tab that is not current can get keys too.
void send(QWidget* widget, const KeyInput& input)
{
    QKeyEvent event(input.type, input.key, input.modifiers, input.text, input.autoRepeat);
    QCoreApplication::sendEvent(widget, &event);
}

// The steps a recording of plain typing gives, one for each character. The key code is the
// distance of the upper-case character from 'A' added to Key_A: "b" gives Key_A + 1 = Key_B, and
// the digit "3" gives Key_A - 14 = Key_3. Modifiers stay 0, so a capital letter would lack its
// Shift; the callers pass lower-case text.
QList<Step> typing(const QString& text)
{
    QList<Step> steps;
    for (const QChar c : text)
        steps.append(Step{Qt::Key_A + (c.toUpper().unicode() - 'A'), 0, QString(c)});
    return steps;
}

// The raw bytes of the settings entry, read past the window, so that a test sees what was stored
// and not what the window holds in memory.
QByteArray storedEntries()
{
    return QSettings().value(QStringLiteral("macros/entries")).toByteArray();
}

// Puts any bytes in the entry, well-formed or not. sync() writes them out before the function
// returns, without waiting for the event loop.
void storeEntries(const QByteArray& bytes)
{
    QSettings settings;
    settings.setValue(QStringLiteral("macros/entries"), bytes);
    settings.sync();
}

// Texts in menu order and as the actions hold them: an ampersand in a macro name appears doubled.
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

// Queues an answer for a name dialog. The text is captured by value because the answer runs later,
// when the caller's string may be gone.
void answerText(DialogAnswerer& answerer, const QString& text)
{
    // A dialog of another kind is closed unanswered: the modal call returns and the checks after
    // it can fail, where the test would otherwise hang.
    answerer.answerWith([text](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        if (!input) {
            dialog->close();
            return;
        }
        input->setTextValue(text);
        input->accept();
    });
}

} // namespace

// addColumn and QFETCH need these types known to the meta-type system. The macro specializes a
// template of the global namespace, so it has to stand after the unnamed namespace is closed.
Q_DECLARE_METATYPE(QList<KeyInput>)
Q_DECLARE_METATYPE(QList<Step>)

class TestMainWindowMacros : public QObject
{
    Q_OBJECT

private:
    // Null when the index has no tab or the tab holds no Editor. The callers use the result
    // unchecked, so they open the documents first.
    static Editor* editorAt(MainWindow& w, int index) { return dynamic_cast<Editor*>(w.tabs->widget(index)); }
    // The temporary message only: empty once it was cleared or its time has run out.
    static QString status(MainWindow& w) { return w.statusBar()->currentMessage(); }

    // Leaves two things behind: the macro in recordedMacro and the typed text in the document. A
    // later replay adds to that text, so expected results must count it.
    static void record(MainWindow& w, const QString& text)
    {
        w.startMacroRecording();
        QTest::keyClicks(w.currentEditor(), text);
        w.stopMacroRecording();
    }

private slots:
    // QtTest runs this before each data row too, so a macro stored by one row is not there for the
    // next.
    void init() { corvala::test::clearSettings(); }

    void recordsKeyPressesOfTheCurrentEditor_data()
    {
        QTest::addColumn<QList<KeyInput>>("keys");
        QTest::addColumn<QList<Step>>("recorded");
        // A step keeps its modifiers as a plain int, hence the conversion of the flags.
        const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
        // The release between the two presses leaves no step: a step stands for a press.
        QTest::newRow("letters and Return")
            << QList<KeyInput>{press(Qt::Key_A, Qt::NoModifier, "a"), release(Qt::Key_A, Qt::NoModifier, "a"),
                               press(Qt::Key_Return, Qt::NoModifier, "\r")}
            << QList<Step>{{Qt::Key_A, 0, "a"}, {Qt::Key_Return, 0, "\r"}};
        // The shortcuts that drive macros must not end up in one: a recorded play shortcut would
        // start a replay from inside a replay.
        QTest::newRow("play and record shortcuts skipped")
            << QList<KeyInput>{press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier),
                               press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier)}
            << QList<Step>{};
        // Skipping asks for exactly Ctrl+Shift with P or R. One more modifier, or another letter
        // with the same two, is an ordinary key and is recorded without text.
        QTest::newRow("with Alt too they are keys")
            << QList<KeyInput>{press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier),
                               press(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier)}
            << QList<Step>{{Qt::Key_P, ctrlShift | int(Qt::AltModifier), ""}, {Qt::Key_X, ctrlShift, ""}};
        // Three presses and a release give one step: the two presses marked as auto-repeat are
        // dropped.
        QTest::newRow("a held key counts once")
            << QList<KeyInput>{press(Qt::Key_B, Qt::NoModifier, "b"), press(Qt::Key_B, Qt::NoModifier, "b", true),
                               press(Qt::Key_B, Qt::NoModifier, "b", true), release(Qt::Key_B)}
            << QList<Step>{{Qt::Key_B, 0, "b"}};
        // A modifier pressed alone is no step, as it comes back in the modifiers of the key that
        // follows. Of the six presses here only the last is kept, with Shift in its own field.
        QTest::newRow("bare modifiers skipped, Shift+A kept")
            << QList<KeyInput>{press(Qt::Key_Shift, Qt::ShiftModifier), press(Qt::Key_Control, Qt::ControlModifier),
                               press(Qt::Key_Alt, Qt::AltModifier), press(Qt::Key_Meta, Qt::MetaModifier),
                               press(Qt::Key_unknown), press(Qt::Key_A, Qt::ShiftModifier, "A")}
            << QList<Step>{{Qt::Key_A, int(Qt::ShiftModifier), "A"}};
        // Keys that type nothing are steps all the same, with an empty text: the replay has to
        // move the cursor as the user did.
        QTest::newRow("navigation without text")
            << QList<KeyInput>{press(Qt::Key_Left), press(Qt::Key_Home, Qt::ShiftModifier)}
            << QList<Step>{{Qt::Key_Left, 0, ""}, {Qt::Key_Home, int(Qt::ShiftModifier), ""}};
    }

    void recordsKeyPressesOfTheCurrentEditor()
    {
        QFETCH(QList<KeyInput>, keys);
        QFETCH(QList<Step>, recorded);
        // Built with true the window starts without a document, so the two calls below make the
        // tabs 0 and 1, and the second is the current one.
        MainWindow w(nullptr, true);
        w.newDocument();
        w.newDocument();
        Editor* other = editorAt(w, 0);
        Editor* current = editorAt(w, 1);

        // While recording, stop is the one macro command of the four checked that can be used.
        // Playing and saving wait until the recording is complete.
        w.startMacroRecording();
        QCOMPARE(status(w), QStringLiteral("Registrazione macro in corso..."));
        QVERIFY(!w.macroStartRecordingAction->isEnabled());
        QVERIFY(w.macroStopRecordingAction->isEnabled());
        QVERIFY(!w.macroPlayRecordedAction->isEnabled());
        QVERIFY(!w.macroSaveRecordedAction->isEnabled());
        // Both editors get the same keys in turn, so a key taken from the wrong tab would show up
        // as a doubled step.
        for (const KeyInput& key : keys) {
            send(current, key);
            send(other, key);  // not the current tab: never recorded
        }
        // Steps are in recordedMacro as soon as the key is pressed. The same check after the stop
        // shows that stopping neither adds nor drops any.
        QCOMPARE(describe(w.recordedMacro), describe(recorded));
        w.stopMacroRecording();
        QCOMPARE(describe(w.recordedMacro), describe(recorded));
        QVERIFY(w.macroStartRecordingAction->isEnabled());
        QVERIFY(!w.macroStopRecordingAction->isEnabled());
        // A recording without steps leaves play and save disabled, and its message says it is
        // empty instead of giving a count.
        QCOMPARE(w.macroPlayRecordedAction->isEnabled(), !recorded.isEmpty());
        QCOMPARE(w.macroSaveRecordedAction->isEnabled(), !recorded.isEmpty());
        QCOMPARE(status(w), recorded.isEmpty()
                                ? QStringLiteral("Registrazione macro vuota")
                                : QStringLiteral("Macro registrata: %1 operazioni").arg(recorded.size()));
        // Keys after the stop are not recorded.
        send(current, press(Qt::Key_Z, Qt::NoModifier, "z"));
        QCOMPARE(describe(w.recordedMacro), describe(recorded));
    }

    // Keys typed through the window while the completion pop-up is open go
    // to the pop-up first: they are recorded all the same, and the replay
    // types what was typed, the row chosen in the pop-up included.
    void recordsKeysTypedWhileThePopupIsOpen()
    {
        // The built-in completion only: no language server from the search path.
        QTemporaryDir emptyPath;
        // Saved here and put back once the languages are set. No check stands between, since a
        // failed one would return early and leave the later tests with the changed PATH.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(emptyPath.path()));
        MainWindow w(nullptr, true);
        w.newDocument();
        w.newDocument();
        // Both tabs get the language: the replay in the second one needs the same completions to
        // turn Down and Return into the same word.
        for (int i = 0; i < 2; ++i)
            editorAt(w, i)->setLanguage(findLanguage(QStringLiteral("Python")), true);
        qputenv("PATH", path);
        w.tabs->setCurrentIndex(0);
        w.show();
        w.activateWindow();
        // Keys sent through the window reach the editor by way of the focus, so the window has to
        // be active and the editor focused before typing starts.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        Editor* typed = editorAt(w, 0);

        w.startMacroRecording();
        QTRY_VERIFY(typed->hasFocus());
        QWindow* window = w.windowHandle();
        // Sends the keys to the window and not to the editor: that way an open pop-up gets them
        // first, as with a real keyboard. The send() helper would go past it.
        const auto typeText = [window](const char* text) {
            for (const char* c = text; *c; ++c)
                QTest::keyClick(window, *c);
        };
        // Two letters are enough to open the pop-up. Typing on to the end of "print" and then "su"
        // leaves one open again, which the second check confirms.
        typeText("pr");
        QVERIFY(QApplication::activePopupWidget());
        typeText("int su");
        QVERIFY(QApplication::activePopupWidget());
        // Down picks a row and Return takes it, which closes the pop-up and completes "su" to
        // "super" with its brackets. The x then lands between them.
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!QApplication::activePopupWidget());
        QTest::keyClick(window, Qt::Key_X);
        w.stopMacroRecording();
        const QString result = typed->toPlainText();
        QCOMPARE(result, QStringLiteral("print super(x)"));

        // The recording holds the keys and not their effect: "su", Down and Return stand there,
        // and the completed word does not.
        QList<Step> expected = typing("print");
        expected.append(Step{Qt::Key_Space, 0, QStringLiteral(" ")});
        expected.append(typing("su"));
        expected.append(Step{Qt::Key_Down, 0, QString()});
        expected.append(Step{Qt::Key_Return, 0, QStringLiteral("\r")});
        expected.append(typing("x"));
        QCOMPARE(describe(w.recordedMacro), describe(expected));

        // The second document is empty, so equal text means that the replay opened the completion
        // there and chose the same row.
        w.tabs->setCurrentIndex(1);
        w.macroPlayRecordedAction->trigger();
        QCOMPARE(editorAt(w, 1)->toPlainText(), result);
    }

    void replayIsOneUndoStep_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("result");
        QTest::newRow("one character three times") << typing("x") << 3 << "qxxx";
        QTest::newRow("two keys twice") << typing("ab") << 2 << "qabab";
        // One round adds a line break, "a" and "b", then Backspace takes the "b" away: "q" becomes
        // "q\na", and the second round makes it "q\na\na".
        QTest::newRow("with Return and Backspace")
            << QList<Step>{{Qt::Key_Return, 0, "\r"}, {Qt::Key_A, 0, "a"}, {Qt::Key_B, 0, "b"},
                           {Qt::Key_Backspace, 0, "\b"}}
            << 2 << "q\na\na";
    }

    void replayIsOneUndoStep()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(int, times);
        QFETCH(QString, result);
        // Built with false the window starts with a document, so tab 0 exists at once.
        MainWindow w(nullptr, false);
        Editor* editor = editorAt(w, 0);
        // Typed before the replay, this letter shows where one undo stops: it must take back all
        // rounds together and leave what was there before.
        QTest::keyClicks(editor, QStringLiteral("q"));

        w.playMacro(steps, times);
        QCOMPARE(editor->toPlainText(), result);
        QCOMPARE(status(w), QStringLiteral("Macro eseguita %1 volta/e").arg(times));
        // The flag must be down again after the replay, or the window would go on taking the
        // user's keys for played ones.
        QVERIFY(!w.macroPlaying);
        editor->undo();
        QCOMPARE(editor->toPlainText(), QStringLiteral("q"));
    }

    void replayIsRefusedSilently()
    {
        MainWindow w(nullptr, true);
        w.playMacro(typing("x"), 1);  // no document
        QVERIFY(status(w).isEmpty());

        w.newDocument();
        Editor* editor = editorAt(w, 0);
        w.playMacro({}, 3);  // nothing to play
        QVERIFY(status(w).isEmpty());

        // Making the tab read-only shows a message of its own. It is cleared so that an empty
        // status bar below speaks for the replay alone.
        w.toggleTabReadOnly(editor);
        w.statusBar()->clearMessage();
        // Counts the dialogs shown: zero means that the refused replay did not ask or warn either.
        DialogAnswerer answerer;
        w.playMacro(typing("x"), 3);
        QCOMPARE(editor->toPlainText(), QString());
        QVERIFY(status(w).isEmpty());
        QCOMPARE(answerer.count(), 0);
    }

    void replayStopsARecordingAndIsNotRecorded()
    {
        MainWindow w(nullptr, false);
        Editor* editor = editorAt(w, 0);
        w.startMacroRecording();
        QTest::keyClicks(editor, QStringLiteral("z"));
        // Starting a replay ends the running recording first. The recorded macro stays "z":
        // neither the played keys nor the steps passed in take its place.
        w.playMacro(typing("xy"), 2);
        QVERIFY(!w.macroRecording);
        QCOMPARE(describe(w.recordedMacro), describe(typing("z")));
        QVERIFY(w.macroPlayRecordedAction->isEnabled());
        QCOMPARE(editor->toPlainText(), QStringLiteral("zxyxy"));

        // The play command replays what was recorded.
        w.macroPlayRecordedAction->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("zxyxyz"));
    }

    void playingSeveralTimesAsksHowOften()
    {
        MainWindow w(nullptr, false);
        Editor* editor = editorAt(w, 0);
        DialogAnswerer answerer;
        // With nothing recorded the command shows a message and does not go on to ask for a
        // number, hence a single dialog.
        w.playRecordedMacroRepeatedly();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Macro"));
        QCOMPARE(answerer.last().text, QStringLiteral("Registra o seleziona prima una macro."));

        record(w, QStringLiteral("k"));
        int value = 0;
        int minimum = 0;
        int maximum = 0;
        // Notes what the dialog offers before changing it. A QVERIFY that fails in here leaves
        // just the lambda; the test itself goes on to the checks below.
        answerer.answerWith([&](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input);
            value = input->intValue();
            minimum = input->intMinimum();
            maximum = input->intMaximum();
            input->setIntValue(4);
            input->accept();
        });
        w.playRecordedMacroRepeatedly();
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().title, QStringLiteral("Riproduci macro"));
        QCOMPARE(answerer.last().text, QStringLiteral("Numero di ripetizioni:"));
        QCOMPARE(value, 2);
        QCOMPARE(minimum, 1);
        QCOMPARE(maximum, 1000);
        // Recording typed one "k" and the four rounds add four. One undo takes the four back and
        // leaves the recorded one.
        QCOMPARE(editor->toPlainText(), QStringLiteral("kkkkk"));
        editor->undo();
        QCOMPARE(editor->toPlainText(), QStringLiteral("k"));
    }

    void storedMacrosRoundTrip()
    {
        MainWindow w(nullptr, true);
        const QList<Step> steps{{Qt::Key_A, int(Qt::ShiftModifier), "A"}, {Qt::Key_Return, 0, "\r"},
                                {Qt::Key_Left, int(Qt::ControlModifier), ""}};
        w.storeMacro(QStringLiteral("uno"), steps);
        // Compared byte for byte, so any change to the stored form shows here. The fields stand in
        // alphabetical order, as QJsonObject keeps its keys. The numbers are the Qt values of the
        // steps above: 65 is Key_A, 33554432 Shift, 16777220 Return, 16777234 Left and 67108864
        // Control.
        QCOMPARE(storedEntries(),
                 QByteArray("{\"uno\":[{\"key\":65,\"modifiers\":33554432,\"text\":\"A\"},"
                            "{\"key\":16777220,\"modifiers\":0,\"text\":\"\\r\"},"
                            "{\"key\":16777234,\"modifiers\":67108864,\"text\":\"\"}]}"));
        QCOMPARE(describe(w.loadMacro(QStringLiteral("uno"))), describe(steps));
        // An unknown name gives an empty list, the same result as a macro stored without steps.
        QVERIFY(w.loadMacro(QStringLiteral("due")).isEmpty());

        // Storing under the same name replaces; other names stay.
        w.storeMacro(QStringLiteral("due"), typing("d"));
        w.storeMacro(QStringLiteral("uno"), typing("u"));
        QCOMPARE(describe(w.loadMacro(QStringLiteral("uno"))), describe(typing("u")));
        QCOMPARE(describe(w.loadMacro(QStringLiteral("due"))), describe(typing("d")));
    }

    // Two running instances that store macros at the same moment keep each
    // other's macros.
    void twoInstancesKeepEachOthersMacros()
    {
        // A separate program, because the macros must come from other processes. It gets the path
        // of the gate file, a prefix for the names and the number of macros.
        const QString writer = corvala::test::helperProgramDir() + QStringLiteral("/corvala_macro_writer");
        QTemporaryDir gates;
        QVERIFY(gates.isValid());
        constexpr int perInstance = 40;
        QStringList all;
        for (int i = 0; i < perInstance; ++i)
            all << QStringLiteral("primo%1").arg(i) << QStringLiteral("secondo%1").arg(i);
        // Sorted as text, which puts "primo10" before "primo2". The stored names are sorted the
        // same way, so the lists can be compared as they are.
        std::sort(all.begin(), all.end());
        // A lost macro needs the two to meet inside one read-modify-write;
        // several rounds make that near certain without the lock.
        for (int round = 0; round < 4; ++round) {
            // Emptied for each round: the names are the same every time, and a macro left from the
            // round before would hide a lost one.
            corvala::test::clearSettings();
            // A new gate for each round, as the file of the round before is still there.
            const QString gate = gates.filePath(QStringLiteral("gate-%1").arg(round));
            QProcess a;
            QProcess b;
            // The writers' error output goes to that of the test, while their standard output
            // stays readable for the wait below.
            a.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            b.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            a.start(writer, {gate, QStringLiteral("primo"), QString::number(perInstance)});
            b.start(writer, {gate, QStringLiteral("secondo"), QString::number(perInstance)});
            // Both writers have to report by some output before the gate file is made. Otherwise
            // one could be done before the other has started, and they would not meet.
            QVERIFY(a.waitForReadyRead(30000));
            QVERIFY(b.waitForReadyRead(30000));
            QFile gateFile(gate);
            QVERIFY(gateFile.open(QIODevice::WriteOnly));
            gateFile.close();
            QVERIFY(a.waitForFinished(60000));
            QVERIFY(b.waitForFinished(60000));
            QCOMPARE(a.exitCode(), 0);
            QCOMPARE(b.exitCode(), 0);
            QStringList stored = parseMacroEntries(storedEntries()).keys();
            std::sort(stored.begin(), stored.end());
            // The sizes are compared first, so a failure tells how many macros were lost before
            // the lists are compared.
            QCOMPARE(stored.size(), all.size());
            QCOMPARE(stored, all);
        }
        MainWindow w(nullptr, true);
        // The names alone do not show that the content came through too, so one macro is read
        // back: its single step types "3".
        QCOMPARE(describe(w.loadMacro(QStringLiteral("secondo13"))), describe({{Qt::Key_3, 0, "3"}}));
    }

    // Three running instances that store a hundred macros each at the same
    // moment lose none: each waits its turn for the settings change lock,
    // however often the others take it meanwhile.
    void threeInstancesStoringAtOnceLoseNone()
    {
        const QString writer = corvala::test::helperProgramDir() + QStringLiteral("/corvala_macro_writer");
        QTemporaryDir gates;
        QVERIFY(gates.isValid());
        constexpr int perInstance = 100;
        const QStringList prefixes{QStringLiteral("primo"), QStringLiteral("secondo"), QStringLiteral("terzo")};
        QStringList all;
        for (const QString& prefix : prefixes) {
            for (int i = 0; i < perInstance; ++i)
                all << prefix + QString::number(i);
        }
        std::sort(all.begin(), all.end());
        corvala::test::clearSettings();
        const QString gate = gates.filePath(QStringLiteral("gate"));
        // A QProcess can be neither copied nor moved, so the vector holds pointers. They also end
        // the processes' lifetime when a check returns early.
        std::vector<std::unique_ptr<QProcess>> writers;
        for (const QString& prefix : prefixes) {
            writers.push_back(std::make_unique<QProcess>());
            writers.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writers.back()->start(writer, {gate, prefix, QString::number(perInstance)});
        }
        for (const auto& process : writers)
            QVERIFY(process->waitForReadyRead(30000));
        QFile gateFile(gate);
        QVERIFY(gateFile.open(QIODevice::WriteOnly));
        gateFile.close();
        // The exit status comes before the exit code, because the code means nothing after a
        // crash. The wait is longer than with two writers, as 300 stores have to take turns.
        for (const auto& process : writers) {
            QVERIFY(process->waitForFinished(120000));
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
        }
        QStringList stored = parseMacroEntries(storedEntries()).keys();
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored.size(), all.size());
        QCOMPARE(stored, all);
        // The last writer must have taken its lock file away. One left behind would hold up the
        // next store.
        QVERIFY(!QFileInfo::exists(QSettings().fileName() + QStringLiteral(".recent-lock")));
    }

    // A store waits for the settings change lock. One kept by a running
    // instance all the time stops it: nothing is written, the user is told,
    // and the macro stays recorded in the window to be saved again. One left
    // behind (older than the stale time) is broken.
    void aStoreWritesOnlyWithTheLock_data()
    {
        QTest::addColumn<bool>("stale");
        QTest::newRow("kept by a running instance") << false;
        QTest::newRow("left behind") << true;
    }

    void aStoreWritesOnlyWithTheLock()
    {
        QFETCH(bool, stale);
        MainWindow w(nullptr, true);
        // Shortens the wait for the lock, so that the row in which it is not released gives up
        // after 300 ms.
        w.macroLockWaitMs = 300;
        QVERIFY(w.storeMacro(QStringLiteral("prima"), typing("p")));
        const QByteArray before = storedEntries();
        // Must be the very path the window locks, beside the settings file. With another name the
        // store would meet no lock and the kept row would fail.
        const QString lockPath = QSettings().fileName() + QStringLiteral(".recent-lock");

        // The other instance's lock. Left behind, it names a process that
        // still runs (this one): only its age makes it stale.
        std::optional<QLockFile> kept;
        if (stale) {
            QByteArray content;
            {
                // Takes a real lock just to copy what QLockFile writes in it. The end of the block
                // unlocks and deletes the file, and the code below writes it again by hand, with
                // no QLockFile holding it.
                QLockFile taken(lockPath);
                QVERIFY(taken.tryLock(0));
                QFile lockFile(lockPath);
                QVERIFY(lockFile.open(QIODevice::ReadOnly));
                content = lockFile.readAll();
            }
            QFile lockFile(lockPath);
            QVERIFY(lockFile.open(QIODevice::WriteOnly));
            QCOMPARE(lockFile.write(content), content.size());
            // Flushed before the time is set: bytes still in the buffer would be written on close
            // and make the file new again.
            QVERIFY(lockFile.flush());
            QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                         QFileDevice::FileModificationTime));
            lockFile.close();
        } else {
            // Held in an optional so that the test can release it in the middle, when the other
            // instance is to let go. Until then it is a fresh lock of a live process.
            kept.emplace(lockPath);
            QVERIFY(kept->tryLock(0));
        }

        // Emptied first, so that steps found here after the failed store can only have been put
        // back by that store.
        w.recordedMacro.clear();
        DialogAnswerer answerer;
        // Returns whether the macro was stored: true when the old lock could be broken, false when
        // the wait ran out.
        QCOMPARE(w.storeMacro(QStringLiteral("seconda"), typing("se")), stale);
        if (stale) {
            QCOMPARE(answerer.count(), 0);
            QCOMPARE(describe(w.loadMacro(QStringLiteral("seconda"))), describe(typing("se")));
            // The store also removes the lock after its work, so the next one finds the way free.
            QVERIFY(!QFileInfo::exists(lockPath));
            return;
        }
        // The failed store leaves the entry exactly as it was and the menu without the new name.
        // The steps are back in the window, with play and save enabled.
        QCOMPARE(storedEntries(), before);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Macro"));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QVERIFY2(answerer.last().text.contains(QStringLiteral("“seconda”")), qPrintable(answerer.last().text));
        QCOMPARE(menuTexts(w.savedMacrosMenu), QStringList{QStringLiteral("prima")});
        QCOMPARE(describe(w.recordedMacro), describe(typing("se")));
        QVERIFY(w.macroPlayRecordedAction->isEnabled());
        QVERIFY(w.macroSaveRecordedAction->isEnabled());

        // Once the other instance lets go, the kept macro is saved again.
        kept.reset();
        // Forgets the warning, so that the count of one below is the name dialog alone and no
        // second warning came.
        answerer.clear();
        answerer.answerWith([](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input);
            input->setTextValue(QStringLiteral("seconda"));
            input->accept();
        });
        // The message shows for a few seconds: caught as it is shown.
        QSignalSpy shown(w.statusBar(), &QStatusBar::messageChanged);
        w.saveRecordedMacro();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(describe(w.loadMacro(QStringLiteral("seconda"))), describe(typing("se")));
        QCOMPARE(describe(w.loadMacro(QStringLiteral("prima"))), describe(typing("p")));
        QVERIFY(!shown.isEmpty());
        // The first message after the save, with its text as the signal's first argument. The
        // message that may follow when it is cleared does not matter.
        QCOMPARE(shown.first().first().toString(), QStringLiteral("Macro “seconda” salvata"));
    }

    // A macro another instance stores while the management dialog is open
    // stays; the dialog's own changes are made too.
    void managingKeepsMacrosStoredMeanwhile()
    {
        MainWindow w(nullptr, true);
        w.storeMacro(QStringLiteral("alfa"), typing("a"));
        w.storeMacro(QStringLiteral("beta"), typing("b"));
        DialogAnswerer answerer;
        answerer.answerWith([&](QWidget* dialog) {
            // Found by object name, so these names are part of what the dialog has to keep.
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("macroManagementList"));
            auto* remove = dialog->findChild<QPushButton*>(QStringLiteral("macroDeleteButton"));
            QVERIFY(list && remove);
            list->setCurrentRow(0);
            // Row 0 is "alfa", the first by name. It is deleted before the other macro is stored,
            // so the dialog's view of the entry is out of date when it closes.
            remove->click();
            // The other instance: a store of its own, straight to the file.
            QJsonObject entries = parseMacroEntries(storedEntries());
            entries.insert(QStringLiteral("altrove"), macroStepsToJson(typing("x")));
            storeEntries(serializeMacroEntries(entries));
            dialog->close();
        });
        w.manageMacros();
        QCOMPARE(answerer.count(), 1);
        QStringList names = parseMacroEntries(storedEntries()).keys();
        names.sort();
        // "alfa" is gone and "altrove" is there: the dialog applies its own change and does not
        // write back the list it opened with. The inner parentheses keep the commas in the braces
        // from splitting the macro's arguments.
        QCOMPARE(names, (QStringList{QStringLiteral("altrove"), QStringLiteral("beta")}));
        QCOMPARE(menuTexts(w.savedMacrosMenu), (QStringList{QStringLiteral("altrove"), QStringLiteral("beta")}));
    }

    void unreadableEntriesReadAsNoMacros_data()
    {
        // Text that does not parse, valid JSON of the wrong kind, and no bytes at all are treated
        // alike.
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("broken JSON") << QByteArray("{\"uno\":[{\"key\":65");
        QTest::newRow("an array") << QByteArray("[{\"key\":65}]");
        QTest::newRow("a string") << QByteArray("\"uno\"");
        QTest::newRow("not JSON at all") << QByteArray("\xFF\xFE garbage");
        QTest::newRow("nothing") << QByteArray();
    }

    void unreadableEntriesReadAsNoMacros()
    {
        QFETCH(QByteArray, stored);
        // Stored before the window is made, so the window meets the bad entry when it first fills
        // its menu.
        storeEntries(stored);
        MainWindow w(nullptr, true);
        QVERIFY(w.loadMacro(QStringLiteral("uno")).isEmpty());
        // With no macros the submenu holds one disabled line that says so. It goes away with the
        // first macro stored.
        QCOMPARE(menuTexts(w.savedMacrosMenu), QStringList{QStringLiteral("Nessuna macro registrata")});
        QVERIFY(!w.savedMacrosMenu->actions().first()->isEnabled());

        // The next store starts afresh and replaces the unreadable text.
        w.storeMacro(QStringLiteral("nuova"), typing("n"));
        QCOMPARE(storedEntries(), QByteArray("{\"nuova\":[{\"key\":78,\"modifiers\":0,\"text\":\"n\"}]}"));
        QCOMPARE(menuTexts(w.savedMacrosMenu), QStringList{QStringLiteral("nuova")});
    }

    void stepsReadWhatTheyCan()
    {
        // Fields are read one by one, and one that is absent or of the wrong type counts as 0 or
        // empty: the key "65" is a string, 66.5 no whole number, the text 7 no string. The 42 is
        // no object and gives an empty step, so five entries stay five steps. Unknown fields are
        // ignored, and "n" is no array and has no steps.
        storeEntries("{\"m\":[{\"text\":\"x\"},{\"key\":\"65\",\"modifiers\":true},{\"key\":66.5,\"text\":7},"
                     "42,{\"key\":67,\"modifiers\":33554432,\"text\":\"C\",\"extra\":1}],\"n\":{}}");
        MainWindow w(nullptr, true);
        const QList<Step> expected{{0, 0, "x"}, {0, 0, ""}, {0, 0, ""}, {0, 0, ""},
                                   {Qt::Key_C, int(Qt::ShiftModifier), "C"}};
        QCOMPARE(describe(w.loadMacro(QStringLiteral("m"))), describe(expected));
        QVERIFY(w.loadMacro(QStringLiteral("n")).isEmpty());
    }

    void aStoreTheSettingsCannotKeepIsReported()
    {
        MainWindow w(nullptr, true);
        w.storeMacro(QStringLiteral("prima"), typing("p"));
        const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
        DialogAnswerer answerer;
        {
            // Limited to this block, so the folder can be written to again before the checks and
            // the next test.
            corvala::test::LockedFolder locked(folder);
            if (!locked.refusesNewFiles())
                QSKIP("this file system lets the folder be written to");
            w.storeMacro(QStringLiteral("seconda"), typing("s"));
        }
        // One warning and not two, with a text of its own: it speaks of the settings and does not
        // name the macro.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Macro"));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QCOMPARE(answerer.last().text, QStringLiteral("Impossibile salvare le macro nelle impostazioni."));
    }

    void savedMacrosSubmenuRunsAMacro()
    {
        MainWindow w(nullptr, false);
        w.storeMacro(QStringLiteral("beta"), typing("b"));
        w.storeMacro(QStringLiteral("Alfa"), typing("a"));
        w.storeMacro(QStringLiteral("gamma & co"), typing("g"));
        w.storeMacro(QStringLiteral("vuota"), {});
        // The list is sorted by name and not by the order of storing. The ampersand is doubled in
        // the text, since a menu takes a single one as the mark of a shortcut letter.
        QCOMPARE(menuTexts(w.savedMacrosMenu), (QStringList{QStringLiteral("Alfa"), QStringLiteral("beta"),
                                                            QStringLiteral("gamma && co"), QStringLiteral("vuota")}));
        // The action's data keeps the name as it was given. Looking a macro up by the menu text
        // would miss this one.
        QCOMPARE(w.savedMacrosMenu->actions().at(2)->data().toString(), QStringLiteral("gamma & co"));

        Editor* editor = editorAt(w, 0);
        // Choosing a saved macro plays it once and also makes it the recorded one, so the play and
        // save commands now work on it.
        w.savedMacrosMenu->actions().at(2)->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("g"));
        QCOMPARE(describe(w.recordedMacro), describe(typing("g")));
        QVERIFY(w.macroPlayRecordedAction->isEnabled());
        QVERIFY(w.macroSaveRecordedAction->isEnabled());

        // A macro without steps replaces the recorded one as well: play and save are disabled
        // again, and the text does not change.
        w.savedMacrosMenu->actions().at(3)->trigger();
        QVERIFY(w.recordedMacro.isEmpty());
        QVERIFY(!w.macroPlayRecordedAction->isEnabled());
        QVERIFY(!w.macroSaveRecordedAction->isEnabled());
        QCOMPARE(editor->toPlainText(), QStringLiteral("g"));
    }

    void savingTheRecordedMacro_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("replaceAnswer");  // 0: no question
        QTest::addColumn<QString>("storedUnderName");
        // The blanks around the name are cut off before it is used. Zero also tells the test to
        // expect one dialog, because the name is new.
        QTest::newRow("new name, trimmed") << "  nuova  " << 0 << "r";
        // The old macro types "v" and the recorded one "r", so the last column tells which of the
        // two is under the name afterwards.
        QTest::newRow("existing name, No") << "vecchia" << int(QMessageBox::No) << "v";
        QTest::newRow("existing name, Yes") << "vecchia" << int(QMessageBox::Yes) << "r";
    }

    void savingTheRecordedMacro()
    {
        QFETCH(QString, typed);
        QFETCH(int, replaceAnswer);
        QFETCH(QString, storedUnderName);
        MainWindow w(nullptr, false);
        w.storeMacro(QStringLiteral("vecchia"), typing("v"));
        record(w, QStringLiteral("r"));

        DialogAnswerer answerer;
        // Answers are used in the order they are queued: the name first, then the question whether
        // to replace, which comes up just for a name already taken.
        answerText(answerer, typed);
        if (replaceAnswer)
            answerer.answer(QMessageBox::StandardButton(replaceAnswer));
        w.saveRecordedMacro();
        QCOMPARE(answerer.count(), replaceAnswer ? 2 : 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Salva macro"));
        QCOMPARE(answerer.seen().first().text, QStringLiteral("Nome della macro:"));
        const QString name = typed.trimmed();
        if (replaceAnswer) {
            QCOMPARE(answerer.last().title, QStringLiteral("Sostituisci macro"));
            QCOMPARE(answerer.last().text, QStringLiteral("Esiste già una macro chiamata “vecchia”. Sostituirla?"));
        }
        QCOMPARE(describe(w.loadMacro(name)), describe(typing(storedUnderName)));
        // Zero counts as stored too: with a new name there is nothing to refuse.
        const bool stored = replaceAnswer != int(QMessageBox::No);
        // After a No the status bar still shows the message from the end of the recording, as the
        // refused save puts up none of its own.
        QCOMPARE(status(w), stored ? QStringLiteral("Macro “%1” salvata").arg(name)
                                   : QStringLiteral("Macro registrata: 1 operazioni"));
        // "vecchia" was there from the start, so that name leaves one entry whatever the answer. A
        // new name makes it two.
        QCOMPARE(w.savedMacrosMenu->actions().size(), name == QLatin1String("vecchia") ? 1 : 2);
    }

    void managingRenamesAndDeletes()
    {
        MainWindow w(nullptr, true);
        w.storeMacro(QStringLiteral("alfa"), typing("a"));
        w.storeMacro(QStringLiteral("Beta"), typing("b"));
        w.storeMacro(QStringLiteral("gamma"), typing("g"));

        DialogAnswerer answerer;
        QStringList listed;
        QStringList afterwards;
        QSize size;
        answerer.answerWith([&](QWidget* dialog) {
            size = dialog->size();
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("macroManagementList"));
            QVERIFY(list);
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text();
            QPushButton* rename = nullptr;
            QPushButton* remove = nullptr;
            // Told apart by the text they show, since the dialog has other buttons or may get
            // them.
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("Rinomina..."))
                    rename = button;
                else if (button->text() == QLatin1String("Elimina"))
                    remove = button;
            }
            QVERIFY(rename && remove);
            // "alfa" takes the name "gamma": the old gamma is gone.
            list->setCurrentRow(0);
            // Queued from inside the running answer: the click below opens the name dialog on top
            // of this one and returns when it has been answered.
            answerText(answerer, QStringLiteral(" gamma "));
            rename->click();
            // "Beta" is deleted.
            list->setCurrentRow(1);
            // The renamed macro keeps its row and the old "gamma" leaves its own, so the list
            // reads "gamma", "Beta" and row 1 is "Beta". Sorting the list again after the rename
            // would put another macro there.
            remove->click();
            for (int i = 0; i < list->count(); ++i)
                afterwards << list->item(i)->text();
            dialog->close();
        });
        w.manageMacros();
        // The management dialog and the name dialog: neither taking over the name "gamma" nor
        // deleting brings up a question.
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Gestisci macro"));
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Rinomina macro"));
        QCOMPARE(answerer.seen().at(1).text, QStringLiteral("Nuovo nome:"));
        QCOMPARE(size, QSize(430, 330));
        // Sorted without regard to case; by character codes "Beta" would come before "alfa".
        QCOMPARE(listed, (QStringList{QStringLiteral("alfa"), QStringLiteral("Beta"), QStringLiteral("gamma")}));
        QCOMPARE(afterwards, QStringList{QStringLiteral("gamma")});

        // The name now holds the steps of "alfa", so the rename replaced the macro that had it and
        // did not merge the two.
        QCOMPARE(describe(w.loadMacro(QStringLiteral("gamma"))), describe(typing("a")));
        QVERIFY(w.loadMacro(QStringLiteral("alfa")).isEmpty());
        QVERIFY(w.loadMacro(QStringLiteral("Beta")).isEmpty());
        QCOMPARE(parseMacroEntries(storedEntries()).keys(), QStringList{QStringLiteral("gamma")});
        QCOMPARE(menuTexts(w.savedMacrosMenu), QStringList{QStringLiteral("gamma")});
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
CORVALA_TEST_MAIN(TestMainWindowMacros)
#include "tst_mainwindow_macros.moc"
