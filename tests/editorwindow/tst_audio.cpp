// Recording and dictation in the text editor window, with the fake
// microphone and the whisper stand-in: labels and files, the fallback folder,
// the link index, refusals, dictated text, the overlay and the choosers.
#include "audio/audioglue.h"
#include "audio/audiolinks.h"
#include "audio/dictationoverlay.h"
#include "audio/recordingcontroller.h"
#include "audio/wavheader.h"
#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "suite/suitewindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/fakeaudioinput.h"
#include "tests/support/testenvironment.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QUrl>
#include <QtEndian>
#include <QtTest/QtTest>

#include <cmath>
#include <functional>
#include <memory>

using corvala::test::DialogAnswerer;
using corvala::test::FakeMicrophoneScope;
using corvala::test::audioFormat;

namespace {

// Mono 16-bit samples of a 440 Hz tone at `rate`.
QByteArray tone(int rate, int milliseconds)
{
    // The length is int arithmetic, so rate * milliseconds has to stay below 2^31. At 16000 Hz,
    // 500 ms gives 8000 samples or 16000 bytes; at 44100 Hz, 300 ms gives 13230 samples or 26460
    // bytes.
    const int count = rate * milliseconds / 1000;
    QByteArray bytes(count * 2, Qt::Uninitialized);
    // Each pass fills two bytes, so no byte of the uninitialized array is left unset. The peak of
    // 12000 stays well inside the qint16 range, and the byte order is little-endian whatever the
    // host uses.
    for (int i = 0; i < count; ++i)
        qToLittleEndian(qint16(std::lround(12000 * std::sin(2 * M_PI * 440.0 * i / rate))), bytes.data() + 2 * i);
    return bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Callers that
// look for some content in it therefore fail on a missing file without a separate check.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for data-driven ones
// around each row. A row thus starts with its own folder, its own fake microphone and cleared
// settings. Windows are locals of the test functions, so they are gone before cleanup() takes the
// microphone and the folder away.
class TestMainWindowAudio : public QObject
{
    Q_OBJECT

private:
    // Declared before the microphone, so that if the members are destroyed without cleanup() the
    // folder still goes last, the same order cleanup() uses.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeMicrophoneScope> microphone;

    // Valid only between init() and cleanup(), since it dereferences the scope object without a
    // check.
    corvala::test::FakeMicrophone& mic() { return microphone->mic(); }

    // These shortcuts are static because they need nothing but the window, which lets lambdas that
    // do not capture `this` call them, as those in oneAudioInputAcrossWindows() do.
    static RecordingController* recorder(MainWindow& w) { return w.recordingController; }
    static DictationController* dictation(MainWindow& w) { return w.dictationController; }
    static DictationOverlay* overlay(MainWindow& w) { return w.dictationOverlay; }
    static QAction* recordAction(MainWindow& w) { return w.recordAction; }
    static QTabWidget* tabs(MainWindow& w) { return w.tabs; }
    static QString status(MainWindow& w) { return w.statusBar()->currentMessage(); }

    // A saved document `name` in folder `folder` of the test directory,
    // holding `text`, opened in a new tab of `w`.
    Editor* openSaved(MainWindow& w, const QString& folder, const QString& name, const QString& text)
    {
        // mkpath() also succeeds when the folder is already there, so several documents can be
        // opened from one folder; dictationOutcomes() does so with "o".
        QDir().mkpath(dir->filePath(folder));
        const QString path = dir->filePath(folder + QLatin1Char('/') + name);
        QFile file(path);
        // The QtTest check macros return without a value and cannot be used in a function that
        // returns a pointer, so a failed write ends the program instead.
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            qFatal("cannot write %s", qPrintable(path));
        // Closing flushes the text to disk before the window is told about the path.
        file.close();
        // The tab's content is passed in as `text`, not read back from the file. The cast gives
        // null if the new tab is not an Editor, and callers use the result unchecked.
        const int index = w.addDocument(path, text, false, TextEncoding::Utf8);
        return dynamic_cast<Editor*>(w.tabs->widget(index));
    }

    // textCursor() returns a copy, so the moved cursor has to be set back on the editor.
    // setPosition() moves the anchor too, which drops any selection.
    static void placeCursor(Editor* editor, int position)
    {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(position);
        editor->setTextCursor(cursor);
    }

    // The recording files in `folder`.
    static QStringList recordings(const QString& folder)
    {
        // Gives bare file names, so callers put the folder in front. A folder that does not exist
        // gives an empty list too, which the tests for refused recordings rely on.
        return QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
    }

    // Points the program at the fake whisper-cli and tells that one how to behave, through
    // variables a child process inherits. The tests call this before they make a window. They hold
    // for the whole process until cleanup() unsets them; a test that skips this call runs with no
    // whisper program configured through them.
    void useWhisperStandIn(const QString& mode, const QByteArray& text = QByteArray())
    {
        qputenv("CORVALA_WHISPER_CLI",
                QFile::encodeName(corvala::test::helperProgramDir() + QStringLiteral("/fake-whisper-cli")));
        qputenv("CORVALA_WHISPER_MODEL",
                QFile::encodeName(corvala::test::writeTestFile(*dir, QStringLiteral("ggml-test.bin"), "model")));
        qputenv("FAKE_WHISPER_MODE", mode.toUtf8());
        // Passed on as raw bytes, so that leading blanks and line ends in the text reach the fake
        // program and the trimming can be tested.
        qputenv("FAKE_WHISPER_TEXT", text);
    }

    // Starts dictation with F12's command and feeds half a second of speech.
    void dictateSomething(MainWindow& w)
    {
        // Dictation may take a few turns of the event loop to start, hence the waiting comparison.
        // The helper leaves it listening; ending it is up to the caller.
        w.toggleDictation();
        QTRY_COMPARE(dictation(w)->currentState(), DictationController::Listening);
        QVERIFY(mic().running);
        // The 16000 bytes go in as five pieces of 3200 bytes, each 1600 samples or 100 ms, the way
        // a microphone hands over sound bit by bit. A negative result from deliver() counts as a
        // failure.
        const QByteArray speech = tone(16000, 500);
        for (qsizetype at = 0; at < speech.size(); at += 3200)
            QVERIFY(mic().deliver(speech.mid(at, 3200)) >= 0);
        // Lets events queued by the delivery run before the caller looks at the window or ends the
        // dictation.
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        // Removes paths stored by an earlier test; whisperChoosers() needs its key to be absent at
        // the start.
        corvala::test::clearSettings();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Before any window exists: its controllers take the microphone then.
        microphone = std::make_unique<FakeMicrophoneScope>();
        // Two mono 16-bit formats: 44100 Hz, which is also the preferred one and the rate of the
        // recorded tone, and 16000 Hz, the rate of the tone fed to dictation.
        mic().supported = {audioFormat(QAudioFormat::Int16, 1, 44100), audioFormat(QAudioFormat::Int16, 1, 16000)};
        mic().preferred = audioFormat(QAudioFormat::Int16, 1, 44100);
        // The fallback folder lives here and would outlast a test. The "both blocked" row leaves a
        // regular file in its place, on which mkpath() in the "index blocked" row would fail, and
        // old recordings would upset the count of exactly one.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    }

    void cleanup()
    {
        // The microphone goes first, while the folder still exists.
        microphone.reset();
        dir.reset();
        // Without this, the "whisper missing" row would still find the program set by the row
        // before it.
        for (const char* name : {"CORVALA_WHISPER_CLI", "CORVALA_WHISPER_MODEL", "FAKE_WHISPER_MODE", "FAKE_WHISPER_TEXT"})
            qunsetenv(name);
    }

    // ---- Recording -------------------------------------------------------

    void recordsBesideTheDocument()
    {
        MainWindow w(nullptr, true);
        Editor* editor = openSaved(w, QStringLiteral("a"), QStringLiteral("b.txt"), QStringLiteral("primasecondo"));
        const QString document = dir->filePath(QStringLiteral("a/b.txt"));
        // Position 5 lies between "prima" and "secondo", with no white space on either side, so
        // the label has to bring both of its own spaces.
        placeCursor(editor, 5);
        // One second of slack, because the file name keeps whole seconds only: a start at
        // 10:00:05.700 reads back as 10:00:05.000, which is before the moment the test noted.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

        // trigger() goes through the same path as the menu or the shortcut, including the flip of
        // the action's checked state that the next lines look at.
        recordAction(w)->trigger();
        QVERIFY(recorder(w)->isRecording);
        QVERIFY(recordAction(w)->isChecked());
        QCOMPARE(w.recordingTarget.data(), editor);
        QCOMPARE(editor->toPlainText(), QStringLiteral("prima [Registrazione_1] secondo"));
        // "prima " is 6 characters and the label 17, and the added space makes 24: the cursor
        // stands right before "secondo", ready for more typing.
        QCOMPARE(editor->textCursor().position(), 24);
        QCOMPARE(status(w), QStringLiteral("Registrazione audio in corso · premi Stop per terminare"));
        // The window is never shown here, so isVisible() would be false whatever the overlay did.
        // isVisibleTo() asks whether it would show together with the tab area.
        QVERIFY(overlay(w)->isVisibleTo(tabs(w)));
        QVERIFY(overlay(w)->recordingMode);
        // The overlay shares its state type with dictation; recordingMode is what tells the two
        // uses apart.
        QCOMPARE(overlay(w)->currentState(), DictationController::Listening);

        // The file: in the document's "recording" folder, named from the
        // start time and eight hexadecimal digits, linked as number 1.
        const QString folder = dir->filePath(QStringLiteral("a/recording"));
        const QStringList files = recordings(folder);
        QCOMPARE(files.size(), 1);
        const QRegularExpressionMatch name =
            QRegularExpression(QStringLiteral("^audio-(\\d{8}-\\d{6})-[0-9a-f]{8}\\.wav$")).match(files.first());
        QVERIFY2(name.hasMatch(), qPrintable(files.first()));
        // Parsing the stamp also proves that it is a real date and time, as an invalid one would
        // fail the range check below.
        const QDateTime started = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        // The lower bound loses its milliseconds so that it is compared in whole seconds, like the
        // name.
        QVERIFY2(started >= before.addMSecs(-before.time().msec()) && started <= QDateTime::currentDateTime(),
                 qPrintable(name.captured(1)));
        const QString wav = folder + QLatin1Char('/') + files.first();
        // The label carries only a number. The link index turns "recording-id:1" into the full
        // path, given the document it belongs to.
        QCOMPARE(resolveAudioTarget(document, QStringLiteral("recording-id:1")), wav);
        // The index lies beside the recordings, named after the document, and stores the path
        // relative to the document's folder rather than the full one.
        QVERIFY(readFile(folder + QStringLiteral("/b.txt.links.json"))
                    .contains(QStringLiteral("\"recording/%1\"").arg(files.first())));

        // The tone has the preferred format, so its 26460 bytes are expected in the file one for
        // one.
        const QByteArray captured = tone(44100, 300);
        QVERIFY(mic().deliver(captured) >= 0);

        // The same command stops it.
        recordAction(w)->trigger();
        QVERIFY(!recorder(w)->isRecording);
        QVERIFY(!recordAction(w)->isChecked());
        QCOMPARE(status(w), QStringLiteral("Registrazione audio salvata."));
        QVERIFY(!overlay(w)->isVisibleTo(tabs(w)));
        QVERIFY(!overlay(w)->recordingMode);
        QFile file(wav);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first 44 bytes are the WAV header. Its data size is compared after the stop and has
        // to equal the bytes delivered, which shows that nothing was lost or added.
        const WavInfo info = parseWavHeader(file.read(44));
        QVERIFY(info.valid);
        QCOMPARE(qint64(info.dataBytes), qint64(captured.size()));

        // The next one, at the end of the text, takes number 2.
        placeCursor(editor, editor->toPlainText().size());
        recordAction(w)->trigger();
        QVERIFY(recorder(w)->isRecording);
        QCOMPARE(editor->toPlainText(), QStringLiteral("prima [Registrazione_1] secondo [Registrazione_2]"));
        // stopAudio() is the other way to end a recording, without the action.
        w.stopAudio();
        QVERIFY(!recorder(w)->isRecording);
        QCOMPARE(recordings(folder).size(), 2);
        QVERIFY(!resolveAudioTarget(document, QStringLiteral("recording-id:2")).isEmpty());
        // The second file's name is not known in advance, so only its folder is compared with that
        // of the first.
        QCOMPARE(QFileInfo(resolveAudioTarget(document, QStringLiteral("recording-id:2"))).absolutePath(),
                 QFileInfo(wav).absolutePath());
    }

    void failuresAndTheFallbackFolder_data()
    {
        // Each situation is a word group the test function compares with to prepare the disk, the
        // microphone or the text. Only the first row expects no warning, and it alone records in
        // the fallback folder.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("warning");   // empty: none; %1 folder, %2 fallback, %3 document
        QTest::addColumn<bool>("recordsInFallback");
        QTest::newRow("document folder not writable") << "folder blocked" << QString() << true;
        QTest::newRow("fallback not writable either")
            << "both blocked" << "Impossibile registrare in %1. Impossibile creare %2" << false;
        QTest::newRow("no microphone") << "no microphone" << "Impossibile registrare in %1. Nessun microfono disponibile."
                                       << false;
        QTest::newRow("link index not writable")
            << "index blocked" << "Impossibile salvare l'indice delle registrazioni per %3" << false;
        // The link index ignores numbers from INT_MAX on.
        QTest::newRow("numbers used up")
            << "numbers used up"
            << "Impossibile registrare in %1. Impossibile aggiungere una registrazione: i numeri delle registrazioni "
               "di questo documento sono esauriti."
            << false;
    }

    void failuresAndTheFallbackFolder()
    {
        QFETCH(QString, situation);
        QFETCH(QString, warning);
        QFETCH(bool, recordsInFallback);

        MainWindow w(nullptr, true);
        Editor* editor = openSaved(w, QStringLiteral("doc"), QStringLiteral("n.txt"), QStringLiteral("ab"));
        const QString document = dir->filePath(QStringLiteral("doc/n.txt"));
        const QString folder = dir->filePath(QStringLiteral("doc/recording"));
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString fallback = appData + QStringLiteral("/recording");
        // init() removed this folder, and a file that blocks the fallback can only be created
        // inside an existing one.
        QVERIFY(QDir().mkpath(appData));
        // A regular file where a folder must go cannot be worked around, not
        // even by root.
        const auto block = [](const QString& path) {
            // Succeeds only if the one byte was written; the file is closed when it goes out of
            // scope.
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
        };
        if (situation == QLatin1String("folder blocked") || situation == QLatin1String("both blocked"))
            QVERIFY(block(folder));
        if (situation == QLatin1String("both blocked"))
            QVERIFY(block(fallback));
        // Switched off after the window was made, so the refusal has to come from the attempt to
        // record and not from the window's setup.
        if (situation == QLatin1String("no microphone"))
            mic().present = false;
        if (situation == QLatin1String("index blocked")) {
            // A directory with the index file's own name keeps the index from being written there,
            // and a regular file named "index" blocks the one in the fallback folder. Both are
            // needed, as either place could take the index. The recording folder itself stays
            // usable, so the failure comes at the linking step.
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/n.txt.links.json")));
            QVERIFY(QDir().mkpath(fallback));
            QVERIFY(block(fallback + QStringLiteral("/index")));
        }
        // The label holds INT_MAX - 1, the last usable number; the next would be 2147483647, which
        // the index ignores.
        if (situation == QLatin1String("numbers used up"))
            editor->setPlainText(QStringLiteral("a[Registrazione_2147483646]b"));
        // Between the two letters, or in the "numbers used up" row between the "a" and the label.
        placeCursor(editor, 1);
        const QString textBefore = editor->toPlainText();

        // Created before the command, so that a message box opened while the command runs is
        // already being watched for.
        DialogAnswerer answerer;
        recordAction(w)->trigger();
        if (!warning.isEmpty()) {
            QVERIFY(answerer.waitForDialogs(1));
            const DialogAnswerer::Seen seen = answerer.last();
            QCOMPARE(seen.title, QStringLiteral("Registrazione audio"));
            QCOMPARE(seen.icon, QMessageBox::Warning);
            // Plain replacement instead of QString::arg(), because rows use different markers.
            // arg() fills the lowest marker present, so in the row that has only %3 it would put
            // the folder where the document belongs.
            QCOMPARE(seen.text, QString(warning)
                                    .replace(QStringLiteral("%1"), folder)
                                    .replace(QStringLiteral("%2"), fallback)
                                    .replace(QStringLiteral("%3"), document));
            QVERIFY(!recorder(w)->isRecording);
            QVERIFY(!recordAction(w)->isChecked());
            // A refused recording must leave no label behind in the text.
            QCOMPARE(editor->toPlainText(), textBefore);
            // The window must also forget the editor it was about to record into.
            QVERIFY(w.recordingTarget.isNull());
            // Nothing is left behind.
            if (QFileInfo(folder).isDir())
                QCOMPARE(recordings(folder), QStringList());
            // Where the row put a regular file in the folder's place there is nothing to list,
            // hence the isDir() checks.
            if (QFileInfo(fallback).isDir())
                QCOMPARE(recordings(fallback), QStringList());
            QVERIFY(status(w) != QStringLiteral("Registrazione audio salvata."));
            return;
        }

        // Only the row without a warning gets this far; the column guards against a row that
        // leaves the warning empty by mistake.
        QVERIFY(recordsInFallback);
        QVERIFY(recorder(w)->isRecording);
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(status(w), QStringLiteral("Cartella del documento non scrivibile: audio salvato in %1").arg(fallback));
        // The label looks the same as for a recording beside the document; only the link behind it
        // differs.
        QCOMPARE(editor->toPlainText(), QStringLiteral("a [Registrazione_1] b"));
        const QStringList files = recordings(fallback);
        QCOMPARE(files.size(), 1);
        const QString wav = fallback + QLatin1Char('/') + files.first();
        // Linked by its file URL, in the index kept for the document in the
        // application data folder.
        QCOMPARE(resolveAudioTarget(document, QStringLiteral("recording-id:1")), wav);
        recordAction(w)->trigger();
        QVERIFY(!recorder(w)->isRecording);
        // No sound was delivered, so the file may consist of the 44 header bytes alone.
        QVERIFY(QFileInfo(wav).size() >= 44);
    }

    void untitledDocumentIsSavedFirst()
    {
        // Without a file name the save dialog comes first; a cancelled (or
        // failed) save starts nothing.
        MainWindow w(nullptr, false);
        // With false as the second argument the window starts with an editor tab, which has no
        // file yet. Given true it starts without a document, as dictationNeedsADocument() shows.
        Editor* editor = dynamic_cast<Editor*>(tabs(w)->currentWidget());
        QVERIFY(editor);
        editor->setPlainText(QStringLiteral("testo"));
        DialogAnswerer answerer;   // cancels every dialog
        recordAction(w)->trigger();
        QVERIFY(!recorder(w)->isRecording);
        QVERIFY(!recordAction(w)->isChecked());
        QCOMPARE(editor->toPlainText(), QStringLiteral("testo"));
        // Saving comes before the microphone, so a cancelled save never opens it.
        QCOMPARE(mic().startCount, 0);
    }

    void playbackRefusals()
    {
        MainWindow w(nullptr, true);
        Editor* editor = openSaved(w, QStringLiteral("p"), QStringLiteral("p.txt"), QStringLiteral("nessuna etichetta"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The text has no label at all, so there is nothing to play.
        w.playPauseRecording();
        QCOMPARE(status(w), QStringLiteral("Seleziona un riferimento audio esistente nel testo."));

        // While recording, neither the command nor a click on the label plays.
        recordAction(w)->trigger();
        QVERIFY(recorder(w)->isRecording);
        const QString text = editor->toPlainText();
        // The label is searched for because the place of insertion depends on the cursor; three
        // characters further is safely within it.
        const int label = int(text.indexOf(QStringLiteral("[Registrazione_1]")));
        QVERIFY(label >= 0);
        placeCursor(editor, label + 3);
        // The path is already known while the recording still runs, so the refusals below are not
        // due to a missing file.
        QCOMPARE(w.audioPathNearCursor(editor), resolveAudioTarget(editor->property("filePath").toString(),
                                                                   QStringLiteral("recording-id:1")));
        w.statusBar()->clearMessage();
        w.playPauseRecording();
        QCOMPARE(status(w), QStringLiteral("Termina la registrazione prima di ascoltare."));
        // Cleared again because the next check expects the very same message, which would
        // otherwise still be there from the command.
        w.statusBar()->clearMessage();
        // The rectangle is in viewport coordinates, which is what mouseClick() on the viewport
        // takes. The cursor was put inside the label, so the click lands on it.
        const QRect labelRect = editor->cursorRect();
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, labelRect.center());
        QCOMPARE(status(w), QStringLiteral("Termina la registrazione prima di ascoltare."));
        w.stopAudio();

        // A document without a path has no recording near the cursor.
        const int untitled = w.addDocument(QString(), QStringLiteral("[Registrazione_1]"), false, TextEncoding::Utf8);
        QCOMPARE(w.audioPathNearCursor(dynamic_cast<Editor*>(tabs(w)->widget(untitled))), QString());
    }

    // ---- Recording and dictation refuse each other -------------------------

    void recordingAndDictationExcludeEachOther()
    {
        // The fake program is needed as the second half of the test really starts dictation.
        useWhisperStandIn(QStringLiteral("text"), "ciao");
        MainWindow w(nullptr, true);
        Editor* editor = openSaved(w, QStringLiteral("x"), QStringLiteral("x.txt"), QStringLiteral("ab"));

        recordAction(w)->trigger();
        QVERIFY(recorder(w)->isRecording);
        w.dictationAction->trigger();
        QCOMPARE(status(w), QStringLiteral("Termina la registrazione audio prima di avviare la dettatura."));
        QCOMPARE(dictation(w)->currentState(), DictationController::Idle);
        // Recording has to end here, or the dictation below would be refused as well.
        w.stopAudio();

        dictateSomething(w);
        // Taken while dictation runs, so the comparison afterwards shows that the refused command
        // inserted no label.
        const QString before = editor->toPlainText();
        recordAction(w)->trigger();
        QCOMPARE(status(w), QStringLiteral("Termina la dettatura prima di registrare l'audio."));
        QVERIFY(!recorder(w)->isRecording);
        // Triggering the action flipped its check mark; a refusal has to put it back.
        QVERIFY(!recordAction(w)->isChecked());
        QCOMPARE(editor->toPlainText(), before);
        dictation(w)->stop();
    }

    void readOnlyTabsTakeNoAudio()
    {
        useWhisperStandIn(QStringLiteral("text"), "ciao");
        MainWindow w(nullptr, true);
        Editor* editor = openSaved(w, QStringLiteral("x"), QStringLiteral("x.txt"), QStringLiteral("ab"));
        w.toggleTabReadOnly(editor);
        QVERIFY(editor->isReadOnly());

        recordAction(w)->trigger();
        QCOMPARE(status(w), QStringLiteral("Disattiva la sola lettura della scheda prima di registrare l'audio."));
        QVERIFY(!recorder(w)->isRecording);
        // The list is empty both when the folder was never created and when it holds no recording.
        QVERIFY(recordings(dir->filePath(QStringLiteral("x/recording"))).isEmpty());

        w.dictationAction->trigger();
        QCOMPARE(status(w), QStringLiteral("Disattiva la sola lettura della scheda prima di avviare la dettatura."));
        QCOMPARE(dictation(w)->currentState(), DictationController::Idle);
        // One check for both commands: neither of them opened the microphone.
        QCOMPARE(mic().startCount, 0);
        QCOMPARE(editor->toPlainText(), QStringLiteral("ab"));
    }

    // ---- Dictation --------------------------------------------------------

    // With two windows shown (two text editors, or a text editor and the
    // suite's page window), F12 is the active window's: dictation starts
    // there and only there. Were it the application's, both would claim it
    // and it would start in neither.
    void f12DictatesInTheActiveWindow_data()
    {
        QTest::addColumn<bool>("withSuite");
        QTest::newRow("two text editor windows") << false;
        QTest::newRow("a text editor and a suite window") << true;
    }

    void f12DictatesInTheActiveWindow()
    {
        QFETCH(bool, withSuite);
        useWhisperStandIn(QStringLiteral("text"), "ciao");
        MainWindow editorWindow(nullptr, true);
        Editor* editor = openSaved(editorWindow, QStringLiteral("a"), QStringLiteral("a.txt"), QStringLiteral("uno"));
        // At the end of "uno", so that the dictated word follows it.
        placeCursor(editor, 3);
        // Only one of the two is filled, depending on the row. Both are declared out here so that
        // the window outlives the branch and the lambda that reads its text.
        std::unique_ptr<MainWindow> secondEditor;
        std::unique_ptr<SuiteWindow> suite;
        QWidget* other = nullptr;
        DictationController* otherDictation = nullptr;
        std::function<QString()> otherText;
        if (withSuite) {
            suite = std::make_unique<SuiteWindow>(SuiteMode::Zuzadivovero);
            const QString path = corvala::test::writeTestFile(*dir, QStringLiteral("b.txt"), "due");
            QVERIFY(suite->openFile(path));
            QTextCursor cursor = suite->textEditor()->textCursor();
            cursor.movePosition(QTextCursor::End);
            suite->textEditor()->setTextCursor(cursor);
            other = suite.get();
            // The suite window's controller is found by type among its direct children; the check
            // after the branches fails the test if there is none.
            for (QObject* child : suite->children()) {
                if (auto* found = dynamic_cast<DictationController*>(child))
                    otherDictation = found;
            }
            otherText = [&suite] { return suite->textEditor()->toPlainText(); };
        } else {
            secondEditor = std::make_unique<MainWindow>(nullptr, true);
            Editor* second = openSaved(*secondEditor, QStringLiteral("b"), QStringLiteral("b.txt"), QStringLiteral("due"));
            placeCursor(second, 3);
            other = secondEditor.get();
            otherDictation = dictation(*secondEditor);
            otherText = [second] { return second->toPlainText(); };
        }
        QVERIFY(otherDictation);
        // Both windows have to be on screen, since the test is about which of two shown windows
        // gets the key.
        for (QWidget* window : {static_cast<QWidget*>(&editorWindow), other}) {
            window->resize(700, 500);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        DialogAnswerer answerer;

        // Runs one whole dictation with real key presses in `window`, and checks before and after
        // that the other window's controller stays idle.
        const auto dictateWithF12 = [this](QWidget* window, DictationController* active, DictationController* idle) {
            // Shortcuts go to the active window, so the key is sent only once the window system
            // has made it the active one.
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            // A key press instead of trigger(), which would call the command directly and skip the
            // choice between the two windows' shortcuts.
            QTest::keyClick(window, Qt::Key_F12);
            QTRY_COMPARE(active->currentState(), DictationController::Listening);
            QCOMPARE(idle->currentState(), DictationController::Idle);
            const QByteArray speech = tone(16000, 500);
            for (qsizetype at = 0; at < speech.size(); at += 3200)
                QVERIFY(mic().deliver(speech.mid(at, 3200)) >= 0);
            // The speech has reached the window's controller once its overlay shows it.
            auto* shown = dynamic_cast<DictationOverlay*>(window->findChild<QWidget*>(QStringLiteral("dictationOverlay")));
            QVERIFY(shown);
            QTRY_VERIFY(std::any_of(shown->targetBarLevels().begin(), shown->targetBarLevels().end(),
                                    [](float level) { return level > 0.0f; }));
            QTest::keyClick(window, Qt::Key_F12);   // ends it, in the same window
            // Transcription runs a separate program, so it gets 15 seconds instead of the macro's
            // usual five.
            QTRY_COMPARE_WITH_TIMEOUT(active->currentState(), DictationController::Idle, 15000);
            QCOMPARE(idle->currentState(), DictationController::Idle);
        };

        dictateWithF12(&editorWindow, dictation(editorWindow), otherDictation);
        // A failed check inside the lambda returns from the lambda only, so the test function has
        // to stop by itself.
        if (QTest::currentTestFailed())
            return;
        // A space is added before the word, and none after it at the end of the text.
        QCOMPARE(editor->toPlainText(), QStringLiteral("uno ciao"));
        QCOMPARE(otherText(), QStringLiteral("due"));

        // The same again with the roles exchanged, which shows that neither window holds on to the
        // key.
        dictateWithF12(other, otherDictation, dictation(editorWindow));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(otherText(), QStringLiteral("due ciao"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("uno ciao"));
        QCOMPARE(answerer.count(), 0);
    }

    void oneAudioInputAcrossWindows_data()
    {
        // The test function reads these strings: one starting with "suite" means the suite window,
        // and one ending in "dictates" means dictation rather than recording. The suite appears
        // only with "dictates".
        QTest::addColumn<QString>("first");    // "<window> dictates" or "<window> records"
        QTest::addColumn<QString>("second");   // the same, in the other window
        QTest::addColumn<QString>("refusal");  // what the second window says
        const QString dictating = QStringLiteral("La dettatura è già in corso in un'altra finestra");
        QTest::newRow("two text editors, F12 in both") << "editor dictates" << "other editor dictates" << dictating;
        QTest::newRow("F12 in the suite while a text editor dictates")
            << "editor dictates" << "suite dictates" << dictating;
        QTest::newRow("F12 in a text editor while the suite dictates")
            << "suite dictates" << "editor dictates" << dictating;
        QTest::newRow("F12 while another text editor records")
            << "editor records" << "other editor dictates" << "È in corso una registrazione audio";
        QTest::newRow("recording while another text editor dictates")
            << "editor dictates" << "other editor records" << "È in corso una dettatura";
    }

    // One audio input at a time in the whole program: while one window
    // dictates or records, F12 (or recording) in another starts nothing and
    // says why; the first goes on, its words land in its own document, and
    // once it ends the second window's command works.
    void oneAudioInputAcrossWindows()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, refusal);
        useWhisperStandIn(QStringLiteral("text"), "ciao");

        // The windows: a text editor, and another text editor or the suite.
        struct Window
        {
            std::function<void()> dictate;   // F12
            std::function<void()> record;
            // Null until found, which the test checks once both windows are set up.
            DictationController* dictation = nullptr;
            RecordingController* recorder = nullptr;
            std::function<QString()> text;
        };
        MainWindow editorWindow(nullptr, true);
        Editor* editor = openSaved(editorWindow, QStringLiteral("a"), QStringLiteral("a.txt"), QStringLiteral("uno"));
        placeCursor(editor, 3);
        // Filled in the order the members are declared: dictate, record, the two controllers,
        // text.
        const Window one{[&editorWindow] { editorWindow.dictationAction->trigger(); },
                         [&editorWindow] { recordAction(editorWindow)->trigger(); }, dictation(editorWindow),
                         recorder(editorWindow), [editor] { return editor->toPlainText(); }};
        Window two;
        std::unique_ptr<MainWindow> otherEditor;
        std::unique_ptr<SuiteWindow> suite;
        // One mention of the suite in either column makes it the second window; otherwise that is
        // another text editor.
        if (first.startsWith(QLatin1String("suite")) || second.startsWith(QLatin1String("suite"))) {
            suite = std::make_unique<SuiteWindow>(SuiteMode::Zuzadivovero);
            QVERIFY(suite->openFile(corvala::test::writeTestFile(*dir, QStringLiteral("b.txt"), "due")));
            QTextCursor cursor = suite->textEditor()->textCursor();
            cursor.movePosition(QTextCursor::End);
            suite->textEditor()->setTextCursor(cursor);
            QAction* f12 = nullptr;
            for (QAction* action : suite->findChildren<QAction*>()) {
                // The suite's dictation command is picked out by its shortcut.
                if (action->shortcut() == QKeySequence(Qt::Key_F12))
                    f12 = action;
            }
            QVERIFY(f12);
            // `record` stays empty for the suite, and calling an empty std::function throws, so a
            // row must not ask the suite to record.
            two.dictate = [f12] { f12->trigger(); };
            for (QObject* child : suite->children()) {
                if (auto* found = dynamic_cast<DictationController*>(child))
                    two.dictation = found;
                if (auto* found = dynamic_cast<RecordingController*>(child))
                    two.recorder = found;
            }
            SuiteWindow* window = suite.get();
            two.text = [window] { return window->textEditor()->toPlainText(); };
        } else {
            otherEditor = std::make_unique<MainWindow>(nullptr, true);
            Editor* second = openSaved(*otherEditor, QStringLiteral("b"), QStringLiteral("b.txt"), QStringLiteral("due"));
            placeCursor(second, 3);
            MainWindow* window = otherEditor.get();
            two = Window{[window] { window->dictationAction->trigger(); },
                         [window] { recordAction(*window)->trigger(); }, dictation(*window), recorder(*window),
                         [second] { return second->toPlainText(); }};
        }
        QVERIFY(two.dictation && two.recorder);
        // `two` starts only when the suite acts first. For "suite dictates" followed by "editor
        // dictates", `two` starts and `one` is refused; in the other rows it is the reverse.
        const Window& starting = first.startsWith(QLatin1String("suite")) ? two : one;
        const Window& refused = first.startsWith(QLatin1String("suite")) ? one : two;
        // Both texts are noted before anything starts, because a recording puts its label in at
        // once.
        const QString startingText = starting.text();
        const QString refusedText = refused.text();
        const bool firstDictates = first.endsWith(QLatin1String("dictates"));
        const bool secondDictates = second.endsWith(QLatin1String("dictates"));
        DialogAnswerer answerer;

        if (firstDictates) {
            starting.dictate();
            QTRY_COMPARE(starting.dictation->currentState(), DictationController::Listening);
        } else {
            starting.record();
            QVERIFY(starting.recorder->isRecording);
        }
        QCOMPARE(mic().capturingPorts, 1);
        // Counting from here leaves just the box that the refusal brings up.
        const int boxes = answerer.count();

        if (secondDictates)
            refused.dictate();
        else
            refused.record();
        // Compared without waiting: the refused window must not even begin to listen.
        QCOMPARE(refused.dictation->currentState(), DictationController::Idle);
        QVERIFY(!refused.recorder->isRecording);
        // This is the highest number of captures at one time, so it would also reveal a second one
        // that was opened and closed again at once.
        QCOMPARE(mic().mostCapturingPorts, 1);
        QCOMPARE(refused.text(), refusedText);
        QCOMPARE(answerer.count(), boxes + 1);
        // The box is titled after the refused command, not after the one that is running.
        QCOMPARE(answerer.last().title,
                 secondDictates ? QStringLiteral("Dettatura vocale") : QStringLiteral("Registrazione audio"));
        QVERIFY2(answerer.last().text.contains(refusal), qPrintable(answerer.last().text));

        // The first goes on: its speech, its words, its document.
        if (firstDictates) {
            QCOMPARE(starting.dictation->currentState(), DictationController::Listening);
            const QByteArray speech = tone(16000, 500);
            for (qsizetype at = 0; at < speech.size(); at += 3200)
                QVERIFY(mic().deliver(speech.mid(at, 3200)) >= 0);
            QCoreApplication::processEvents();
            // The same command ends the dictation it started.
            starting.dictate();
            QTRY_COMPARE_WITH_TIMEOUT(starting.dictation->currentState(), DictationController::Idle, 15000);
            // For a text editor "uno" becomes "uno ciao", for the suite "due" becomes "due ciao".
            QCOMPARE(starting.text(), startingText + QStringLiteral(" ciao"));
        } else {
            QVERIFY(starting.recorder->isRecording);
            starting.record();
            QVERIFY(!starting.recorder->isRecording);
        }
        // The input must be released by now, as the next step depends on it.
        QCOMPARE(mic().capturingPorts, 0);

        // The microphone is free: the second window's command works now.
        if (secondDictates) {
            refused.dictate();
            QTRY_COMPARE(refused.dictation->currentState(), DictationController::Listening);
            // No speech was fed this time; it is enough that dictation starts and comes back to
            // idle.
            refused.dictation->stop();
            QTRY_COMPARE_WITH_TIMEOUT(refused.dictation->currentState(), DictationController::Idle, 15000);
        } else {
            refused.record();
            QVERIFY(refused.recorder->isRecording);
            refused.record();
        }
        // Still 1 after everything, so the handover from one window to the other did not overlap
        // either.
        QCOMPARE(mic().mostCapturingPorts, 1);
    }

    void dictatesIntoTheDocument()
    {
        // The blanks and the line end around the words have to be trimmed before they are
        // inserted.
        useWhisperStandIn(QStringLiteral("text"), "  ciao mondo \n");
        MainWindow w(nullptr, true);
        Editor* editor = openSaved(w, QStringLiteral("d"), QStringLiteral("d.txt"), QStringLiteral("uno due"));
        placeCursor(editor, 3);
        w.resize(900, 600);
        // Shown here, unlike in the recording test, so the overlay can be checked with plain
        // isVisible().
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        dictateSomething(w);
        QCOMPARE(status(w), QStringLiteral("Dettatura attiva · F12 per terminare"));
        QVERIFY(overlay(w)->isVisible());
        QVERIFY(!overlay(w)->recordingMode);
        QCOMPARE(overlay(w)->pos(), dictationOverlayPosition(tabs(w)->size(), overlay(w)->size()));
        // The levels follow the speech with some delay: wait until all 24 bars are there and at
        // least one has risen.
        QTRY_VERIFY(overlay(w)->targetBarLevels().size() == 24
                    && *std::max_element(overlay(w)->targetBarLevels().begin(), overlay(w)->targetBarLevels().end())
                           > 0.0f);

        w.dictationAction->trigger();   // F12 again ends it
        // The state changes within the command itself; the words come later.
        QCOMPARE(dictation(w)->currentState(), DictationController::Transcribing);
        QCOMPARE(status(w), QStringLiteral("Trascrizione in corso..."));
        QTRY_COMPARE_WITH_TIMEOUT(dictation(w)->currentState(), DictationController::Idle, 15000);
        QCOMPARE(editor->toPlainText(), QStringLiteral("uno ciao mondo due"));
        // The words went in at position 3 with a space before them, and the blank already in front
        // of "due" serves as the one after. 3 + 1 + 10 gives 14, right behind "mondo".
        QCOMPARE(editor->textCursor().position(), 14);
        QCOMPARE(status(w), QStringLiteral("Dettatura inserita nel documento."));
        QVERIFY(!overlay(w)->isVisible());
    }

    void dictationOutcomes_data()
    {
        // An empty mode means that no whisper program is set up, and an empty warningStart that no
        // message box may appear. For the two failures the status bar and the box begin with the
        // same text.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("targetChange");  // while the user speaks: "closed", "locked" or none
        QTest::addColumn<QString>("expectedStatus");
        QTest::addColumn<QString>("warningStart");
        QTest::newRow("target tab closed") << "text" << QByteArray("ciao") << "closed" << "Nessuna parola riconosciuta."
                                           << QString();
        QTest::newRow("target tab made read-only")
            << "text" << QByteArray("ciao") << "locked"
            << "Disattiva la sola lettura della scheda prima di avviare la dettatura." << QString();
        QTest::newRow("only white space") << "text" << QByteArray(" \n\t ") << "" << "Nessuna parola riconosciuta."
                                          << QString();
        QTest::newRow("whisper fails") << "fail" << QByteArray() << ""
                                       << "La trascrizione Whisper non è riuscita:"
                                       << "La trascrizione Whisper non è riuscita:";
        QTest::newRow("whisper missing") << "" << QByteArray() << "" << "whisper-cli non è installato o non è nel PATH."
                                         << "whisper-cli non è installato o non è nel PATH.";
    }

    void dictationOutcomes()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, text);
        QFETCH(QString, targetChange);
        QFETCH(QString, expectedStatus);
        QFETCH(QString, warningStart);
        if (!mode.isEmpty())
            useWhisperStandIn(mode, text);
        MainWindow w(nullptr, true);
        Editor* first = openSaved(w, QStringLiteral("o"), QStringLiteral("first.txt"), QStringLiteral("uno"));
        Editor* second = openSaved(w, QStringLiteral("o"), QStringLiteral("second.txt"), QStringLiteral("due"));
        // Opening the second file may have changed the current tab; dictation has to start in the
        // first.
        tabs(w)->setCurrentWidget(first);

        DialogAnswerer answerer;
        if (mode.isEmpty()) {
            // Without whisper the attempt fails by itself, so there is no speech to feed and
            // nothing to end.
            w.toggleDictation();
        } else {
            dictateSomething(w);
            if (targetChange == QLatin1String("closed")) {
                QVERIFY(w.closeDocument(tabs(w)->indexOf(first)));
                // The editor goes with its tab, so the pointer is cleared; the text check at the
                // end skips a null one.
                first = nullptr;
                // The guarded pointer turns null only when the editor is really destroyed, which
                // can come after closeDocument() returns.
                QTRY_VERIFY(w.dictationTarget.isNull());
            } else if (targetChange == QLatin1String("locked")) {
                // Locked after dictation began, so the check made at the start has passed and the
                // refusal must come when the words are to be inserted.
                w.toggleTabReadOnly(first);
                QVERIFY(first->isReadOnly());
            }
            w.toggleDictation();
        }
        QTRY_COMPARE_WITH_TIMEOUT(dictation(w)->currentState(), DictationController::Idle, 15000);
        if (!warningStart.isEmpty()) {
            QVERIFY(answerer.waitForDialogs(1));
            QCOMPARE(answerer.last().title, QStringLiteral("Dettatura vocale"));
            QVERIFY2(answerer.last().text.startsWith(warningStart), qPrintable(answerer.last().text));
        } else {
            QCOMPARE(answerer.count(), 0);
        }
        // Only the beginning is compared, because the failure message goes on with details after
        // the colon.
        QVERIFY2(status(w).startsWith(expectedStatus), qPrintable(status(w)));
        if (first)
            QCOMPARE(first->toPlainText(), QStringLiteral("uno"));
        // The words must not slip into the other document either, even when it is the only tab
        // left.
        QCOMPARE(second->toPlainText(), QStringLiteral("due"));
    }

    void dictationNeedsADocument()
    {
        MainWindow w(nullptr, true);
        w.dictationAction->trigger();
        QCOMPARE(status(w), QStringLiteral("Apri un documento prima di iniziare la dettatura."));
        QCOMPARE(dictation(w)->currentState(), DictationController::Idle);
        QCOMPARE(mic().startCount, 0);
    }

    // ---- Overlay and choosers ---------------------------------------------

    void overlayFollowsTheTabArea()
    {
        MainWindow w(nullptr, true);
        openSaved(w, QStringLiteral("v"), QStringLiteral("v.txt"), QString());
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // From roomy to very low, the last one to try the overlay where height is scarce.
        for (const QSize& size : {QSize(1000, 700), QSize(640, 420), QSize(500, 200)}) {
            w.resize(size);
            // The overlay is moved after the tab area gets its new size, so the position is waited
            // for.
            QTRY_COMPARE(overlay(w)->pos(), dictationOverlayPosition(tabs(w)->size(), overlay(w)->size()));
            const QRect placed = overlay(w)->geometry();
            const int spare = tabs(w)->width() - placed.width();
            // Centred to within one pixel: with 301 spare pixels, 150 on the left and 151 on the
            // right differ by 1. When the overlay is as wide as the tab area or wider there is
            // nothing to centre.
            QVERIFY(qAbs(placed.left() - (spare - placed.left())) <= 1 || spare <= 1);
            // 18 pixels above the bottom edge, but never above the top: in an area 400 high an
            // overlay 60 high would stand at 322, and in one 70 high at 0.
            QCOMPARE(placed.top(), qMax(0, tabs(w)->height() - placed.height() - 18));
        }
    }

    void whisperChoosers_data()
    {
        // The command is the action's exact text and the key is where the path is stored. An empty
        // filter list means that the filters are not compared.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("program") << "Seleziona whisper-cli..." << "Seleziona whisper-cli"
                                 << "speech/whisperExecutable" << QStringList();
        QTest::newRow("model") << "Seleziona modello Whisper..." << "Seleziona modello Whisper"
                               << "speech/whisperModel"
                               << QStringList{QStringLiteral("Modelli Whisper (*.bin)"), QStringLiteral("Tutti i file (*)")};
    }

    void whisperChoosers()
    {
        QFETCH(QString, command);
        QFETCH(QString, title);
        QFETCH(QString, key);
        QFETCH(QStringList, filters);
        const QString chosen = corvala::test::writeTestFile(*dir, QStringLiteral("scelto.bin"), "model");
        MainWindow w(nullptr, true);
        QAction* action = nullptr;
        // The actions have no accessor used here, so the command is found by its visible text.
        for (QAction* candidate : w.findChildren<QAction*>()) {
            if (candidate->text() == command)
                action = candidate;
        }
        QVERIFY(action);

        // A cancelled chooser stores nothing; an accepted one the path.
        DialogAnswerer answerer;
        answerer.answerWith([](QWidget* chooser) { static_cast<QDialog*>(chooser)->reject(); });
        action->trigger();
        // init() cleared the settings, so a key found here could only come from the cancelled
        // chooser.
        QVERIFY(!QSettings().contains(key));
        QStringList seenFilters;
        // Replaces the cancelling answer. The name filters are read while the chooser is still
        // open, since it may be gone once the command returns.
        answerer.answerWith([&](QWidget* chooser) {
            if (auto* fileDialog = qobject_cast<QFileDialog*>(chooser))
                seenFilters = fileDialog->nameFilters();
            QVERIFY(corvala::test::chooseFileIn(chooser, chosen));
        });
        action->trigger();
        // Two choosers in all, one for each time the command ran, and no message box besides.
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().title, title);
        QCOMPARE(QSettings().value(key).toString(), chosen);
        if (!filters.isEmpty())
            QCOMPARE(seenFilters, filters);
    }
};

CORVALA_TEST_MAIN(TestMainWindowAudio)
#include "tst_audio.moc"
