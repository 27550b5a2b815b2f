// Recordings and dictation in page-layout documents, through the window's
// commands: the fake microphone stands in for the device and the whisper
// stand-in program for the speech recognizer.

#include "audio/audiolinks.h"
#include "audio/dictationcontroller.h"
#include "audio/dictationoverlay.h"
#include "audio/recordingcontroller.h"
#include "suite/suitewindow.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/fakeaudioinput.h"
#include "tests/support/testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtEndian>
#include <QtTest/QtTest>

#include <cmath>
#include <memory>

using namespace corvala::test;

namespace {

// Looks at the window's direct children and gives the first one of type T, or nullptr when none
// matches. The dynamic_cast picks the type by C++ run-time type information, so no object name is
// needed. The tests use it to reach the recording and dictation controllers.
template <typename T>
T* childOf(SuiteWindow& window)
{
    for (QObject* child : window.children()) {
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    }
    return nullptr;
}

// Searches the whole widget tree by object name, unlike childOf, which stays on the first level. A
// missing widget gives nullptr, because dynamic_cast passes a null pointer through.
DictationOverlay* overlayOf(SuiteWindow& window)
{
    return dynamic_cast<DictationOverlay*>(window.findChild<QWidget*>(QStringLiteral("dictationOverlay")));
}

// A quarter second of a 440 Hz tone, 16-bit mono at 44.1 kHz.
QByteArray toneBlock()
{
    // 44100 / 4 = 11025 samples of two bytes give 22050 bytes. The buffer may start uninitialised
    // because the loop writes every byte, the last sample landing at offsets 22048 and 22049.
    QByteArray block(44100 / 4 * 2, Qt::Uninitialized);
    // The peak of 8000 stays well inside the range of qint16. A quarter second holds exactly 110
    // periods of 440 Hz, so blocks delivered one after another join without a jump.
    for (int i = 0; i < 44100 / 4; ++i)
        qToLittleEndian(qint16(std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * i / 44100.0))), block.data() + 2 * i);
    return block;
}

// The document's text as stored: no-break spaces stay, paragraphs end in
// line feeds.
QString rawText(const QTextEdit* editor)
{
    // toPlainText() would turn a no-break space into an ordinary blank, and the label test that
    // depends on the difference could no longer tell them apart.
    return editor->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// A folder that does not exist gives an empty list, so callers can check "no recording was left"
// without first asking whether the folder was created.
QStringList wavFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
}

} // namespace

// Drives recording and dictation by triggering the window's actions, then reads the outcome from
// the status bar, the text, the controllers' state and the files on disk. Each test builds its own
// windows, while the fake microphone and the settings are renewed in init(). The recogniser is
// chosen through environment variables set once in initTestCase(), before the first window exists.
// Tests that expect a modal dialog register the answer before triggering the command.
class TestSuiteAudio : public QObject
{
    Q_OBJECT

private:
    // Created in init() and dropped in cleanup(), so mic() may be called only from within a test;
    // outside it the pointer is null.
    std::unique_ptr<FakeMicrophoneScope> scope;
    FakeMicrophone& mic() { return scope->mic(); }

    // A saved page document in `dir` with `text` and the caret at `caret`,
    // as the current tab.
    QTextEdit* openDocument(SuiteWindow& window, const QTemporaryDir& dir, const QString& name, const QString& text,
                            int caret)
    {
        const QString path = writeTestFile(dir, name, text.toUtf8());
        if (!window.openFile(path))
            return nullptr;
        QTextEdit* editor = window.textEditor();
        QTextCursor cursor(editor->document());
        // Positions count characters of the document, and a paragraph break counts as one: in
        // "uno\ndue" position 3 is the end of the first paragraph and 4 the start of the second.
        cursor.setPosition(caret);
        // A QTextCursor made from the document is independent of the editor's own caret, so it has
        // to be handed back for the commands to see the new position.
        editor->setTextCursor(cursor);
        return editor;
    }

    // trigger() runs the command's slots before it returns, so callers can check its immediate
    // effects on the next line. A disabled action would do nothing.
    static void record(SuiteWindow& window) { actionOf(window, "impRecordAudioAction")->trigger(); }
    static void stop(SuiteWindow& window) { actionOf(window, "impStopAudioAction")->trigger(); }
    static void dictate(SuiteWindow& window) { actionOf(window, "impDictationAction")->trigger(); }

private slots:
    // Runs once, ahead of all tests. A failed check here makes Qt Test skip the tests, so a helper
    // program that was not built is reported once, by its path, and not as a series of dictation
    // failures.
    void initTestCase()
    {
        const QString whisper = helperProgramDir() + QStringLiteral("/fake-whisper-cli");
        QVERIFY2(QFileInfo(whisper).isExecutable(), qPrintable(whisper + QStringLiteral(" is not built")));
        qputenv("CORVALA_WHISPER_CLI", QFile::encodeName(whisper));
        const QString model = sandboxRoot() + QStringLiteral("/ggml-test.bin");
        // Opening for writing creates the file and nothing is written to it, so the model is an
        // empty file that merely exists under the given path.
        QFile modelFile(model);
        QVERIFY(modelFile.open(QIODevice::WriteOnly));
        modelFile.close();
        qputenv("CORVALA_WHISPER_MODEL", QFile::encodeName(model));
        qputenv("FAKE_WHISPER_MODE", "text");
    }

    // Runs before every test and every data row. Removing the application's data folder matters to
    // the fallback test, which expects exactly one WAV file there, and to the index test, which
    // leaves folders in the place of index files.
    void init()
    {
        clearSettings();
        scope = std::make_unique<FakeMicrophoneScope>();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    }

    // The windows are local to the test functions, so they are already destroyed when the
    // microphone goes away.
    void cleanup() { scope.reset(); }

    // The spin box shows a percentage and the controller holds the same value as a factor. An
    // invalid QVariant stands for a key that was never stored and leads to 75; stored values are
    // clamped to 25 to 100, so 10 becomes 25 and 130 becomes 100.
    void gainComesFromTheSettings_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<float>("gain");
        QTest::newRow("fresh installation") << QVariant() << 75 << 0.75f;
        QTest::newRow("below the range") << QVariant(10) << 25 << 0.25f;
        QTest::newRow("above the range") << QVariant(130) << 100 << 1.0f;
        QTest::newRow("in range") << QVariant(60) << 60 << 0.6f;
    }

    void gainComesFromTheSettings()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        QFETCH(float, gain);
        // Must happen before the window is built, because the control is checked straight after
        // construction. The row without a value leaves the key absent, which is not the same as
        // storing an empty one.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("audio/recordingGain"), stored);
        SuiteWindow window(SuiteMode::Zuzadivovero);
        auto* control = window.findChild<QSpinBox*>(QStringLiteral("impRecordingGainControl"));
        QVERIFY(control);
        QCOMPARE(control->value(), shown);
        RecordingController* recorder = childOf<RecordingController>(window);
        QVERIFY(recorder);
        // QCOMPARE compares floats with a small relative tolerance, so a percentage divided by 100
        // need not match the literal to the last bit.
        QCOMPARE(recorder->inputGain.load(), gain);

        // A change applies at once and is kept.
        control->setValue(40);
        QCOMPARE(recorder->inputGain.load(), 0.4f);
        QCOMPARE(QSettings().value(QStringLiteral("audio/recordingGain")).toInt(), 40);
    }

    // An untitled document is saved first; the recording goes to the
    // "recording" folder beside it, its label into the text, its file into
    // the document's index; it plays back from the label near the caret.
    void recordingIntoAnUntitledDocument()
    {
        // Declared before the window so that it is destroyed after it: the folder outlives the
        // window that has a document open in it.
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        // isVisible() is true only when all parents are shown too, so the overlay checks below
        // need a window that is really on screen.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTextEdit* editor = window.textEditor();
        editor->setPlainText(QStringLiteral("Appunti"));
        // setPlainText() leaves the caret at the start, and the label would then come before the
        // word.
        editor->moveCursor(QTextCursor::End);

        DialogAnswerer answerer;
        const QString document = dir.filePath(QStringLiteral("diario.cvl"));
        // The save dialog is modal and opens inside record(), so the answer must be ready
        // beforehand or the call would not return. The count checked afterwards shows that one
        // dialog was answered.
        answerFileDialog(answerer, document, QString());
        record(window);
        QCOMPARE(answerer.count(), 1);
        RecordingController* recorder = childOf<RecordingController>(window);
        QVERIFY(recorder->isRecording);
        QVERIFY(actionOf(window, "impRecordAudioAction")->isChecked());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Registrazione audio in corso · premi Stop per terminare"));
        DictationOverlay* overlay = overlayOf(window);
        QVERIFY(overlay->isVisible());
        QVERIFY(overlay->recordingMode);
        // The label is in the text as soon as recording runs, not only after the stop. The caret
        // stood right after a letter, so a blank was put in front.
        QCOMPARE(editor->toPlainText(), QStringLiteral("Appunti [Registrazione_1]"));
        QVERIFY(QFileInfo::exists(document));

        // Four quarter-second blocks make one second of sound, 88200 bytes of samples.
        for (int i = 0; i < 4; ++i)
            QVERIFY(mic().deliver(toneBlock()) > 0);
        stop(window);
        QVERIFY(!recorder->isRecording);
        QVERIFY(!actionOf(window, "impRecordAudioAction")->isChecked());
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Registrazione audio salvata."));
        QVERIFY(!overlay->isVisible());
        QVERIFY(!overlay->recordingMode);

        const QString folder = dir.filePath(QStringLiteral("recording"));
        const QStringList files = wavFilesIn(folder);
        QCOMPARE(files.size(), 1);
        // The name is built from eight digits, six digits and eight lower-case hexadecimal digits.
        QVERIFY2(QRegularExpression(QStringLiteral("^audio-\\d{8}-\\d{6}-[0-9a-f]{8}\\.wav$")).match(files[0]).hasMatch(),
                 qPrintable(files[0]));
        const QString wav = folder + QLatin1Char('/') + files[0];
        // The product is evaluated from left to right: 4 * 44100 / 4 * 2 = 88200. The file must
        // therefore be larger than 88243 bytes, that is at least the 44-byte header of a plain PCM
        // WAV file plus all the samples delivered.
        QVERIFY(QFileInfo(wav).size() > 44 + 4 * 44100 / 4 * 2 - 1);
        QFile index(folder + QStringLiteral("/diario.cvl.links.json"));
        QVERIFY(index.open(QIODevice::ReadOnly));
        // The index is a JSON object from the label's number, as a string key, to the file's path
        // relative to the document's folder.
        QCOMPARE(QJsonDocument::fromJson(index.readAll()).object().value(QStringLiteral("1")).toString(),
                 QStringLiteral("recording/") + files[0]);

        // Playback: the label nearest to the caret names the file.
        editor->moveCursor(QTextCursor::Start);
        QCOMPARE(window.audioPathNearCursor(editor), wav);
        QCOMPARE(window.audioPathNearCursor(nullptr), QString());
    }

    // Where the caret stands decides the blanks around a new label; the
    // number follows the largest one in the text.
    void labelPlacement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("expected");
        // A blank is added on a side only where a character other than white space touches the
        // label. Paragraph edges, blanks, tabs and no-break spaces count as separators already, so
        // they get nothing added and are kept as they were.
        QTest::newRow("between two letters") << "ab" << 1 << "a [Registrazione_1] b";
        QTest::newRow("empty paragraph") << "" << 0 << "[Registrazione_1]";
        QTest::newRow("start of a paragraph") << "uno\ndue" << 4 << "uno\n[Registrazione_1] due";
        QTest::newRow("end of a paragraph") << "uno\ndue" << 3 << "uno [Registrazione_1]\ndue";
        QTest::newRow("after a blank") << "a b" << 2 << "a [Registrazione_1] b";
        QTest::newRow("before a blank") << "a b" << 1 << "a [Registrazione_1] b";
        QTest::newRow("after a no-break space") << QStringLiteral("a\u00a0b") << 2
                                                << QStringLiteral("a\u00a0[Registrazione_1] b");
        QTest::newRow("after a tab") << "a\tb" << 2 << "a\t[Registrazione_1] b";
        // "[Registrazione_4]" has 17 characters, so with the blank and the "x" position 19 is the
        // end of the text. The new label gets 5, one above the largest number present, although
        // the document has no other labels.
        QTest::newRow("numbered after the largest label") << "[Registrazione_4] x" << 19
                                                          << "[Registrazione_4] x [Registrazione_5]";
    }

    void labelPlacement()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QTextEdit* editor = openDocument(window, dir, QStringLiteral("note.txt"), text, caret);
        QVERIFY(editor);
        record(window);
        QVERIFY(childOf<RecordingController>(window)->isRecording);
        // No sound was delivered, yet the file must still be there after the stop, as the last
        // check shows.
        stop(window);
        QCOMPARE(rawText(editor), expected);
        // The number is taken from the expected text: 5 for the row that starts from label 4,
        // otherwise 1.
        const int number = expected.contains(QLatin1String("_5")) ? 5 : 1;
        // Follows the link the way a label is resolved, from the number through the index to a
        // path, so the check covers both the index entry and the file behind it.
        const QString file = resolveAudioTarget(window.pathFor(tabsOf(window)->currentIndex()),
                                                QStringLiteral("recording-id:%1").arg(number));
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
    }

    // A document whose folder takes no "recording" folder records into the
    // application's data folder and links the file by its URL.
    void recordingFallsBackToTheDataFolder()
    {
        QTemporaryDir dir;
        // A plain file already has the name "recording", so a folder of that name cannot be
        // created beside the document.
        writeTestFile(dir, QStringLiteral("recording"), "a file where the folder would go");
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QTextEdit* editor = openDocument(window, dir, QStringLiteral("lettera.txt"), QStringLiteral("Cara"), 4);
        record(window);
        QVERIFY(childOf<RecordingController>(window)->isRecording);
        stop(window);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Cara [Registrazione_1]"));

        const QString fallback =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recording");
        const QStringList files = wavFilesIn(fallback);
        QCOMPARE(files.size(), 1);
        const QString wav = fallback + QLatin1Char('/') + files[0];
        const QString documentPath = dir.filePath(QStringLiteral("lettera.txt"));
        QCOMPARE(resolveAudioTarget(documentPath, QStringLiteral("recording-id:1")), wav);
        // In the data folder the index is named after the SHA-256 of the document's absolute path
        // in UTF-8, so documents with the same name in different folders do not share an index.
        const QByteArray digest = QCryptographicHash::hash(QFileInfo(documentPath).absoluteFilePath().toUtf8(),
                                                           QCryptographicHash::Sha256);
        QFile index(fallback + QStringLiteral("/index/") + QString::fromLatin1(digest.toHex()) + QStringLiteral(".json"));
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QString target = QJsonDocument::fromJson(index.readAll()).object().value(QStringLiteral("1")).toString();
        // The recording does not lie beside the document, so the entry is an absolute file URL
        // where the usual case stores a relative path.
        QVERIFY2(target.startsWith(QLatin1String("file:///")), qPrintable(target));
        QCOMPARE(QUrl(target).toLocalFile(), wav);
    }

    // A recording that cannot start, or whose number or link cannot be
    // had, leaves no file, no label and no "saved" message; a recording that
    // started but cannot be entered into the index is stopped and deleted.
    void recordingFailuresLeaveNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");   // the warning's text, %1 the document
        QTest::addColumn<bool>("started");
        QTest::newRow("no microphone") << "nomicrophone" << "Ordine" << "Nessun microfono disponibile." << false;
        // 2147483646 is one below the largest 32-bit signed integer. With that label in the text
        // the request for a next number is refused before the microphone is started.
        QTest::newRow("numbers used up")
            << "" << "[Registrazione_2147483646]"
            << "Impossibile aggiungere una registrazione: i numeri delle registrazioni di questo documento sono "
               "esauriti."
            << false;
        QTest::newRow("index cannot be written") << "noindex" << "Ordine"
                                                 << "Impossibile salvare l'indice delle registrazioni per %1" << true;
    }

    void recordingFailuresLeaveNothing()
    {
        QFETCH(QString, situation);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(bool, started);
        QTemporaryDir dir;
        const QString documentPath = dir.filePath(QStringLiteral("verbale.txt"));
        // The microphone must be gone before record() is triggered, which is when the device is
        // asked for.
        if (situation == QLatin1String("nomicrophone"))
            mic().present = false;
        if (situation == QLatin1String("noindex")) {
            // Both places of the index are taken by folders.
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("recording/verbale.txt.links.json"))));
            // The document is not written until openDocument() below. absoluteFilePath() only
            // works on the path's text, so the digest is the same before and after.
            const QByteArray digest = QCryptographicHash::hash(QFileInfo(documentPath).absoluteFilePath().toUtf8(),
                                                               QCryptographicHash::Sha256);
            QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                  + QStringLiteral("/recording/index/") + QString::fromLatin1(digest.toHex())
                                  + QStringLiteral(".json")));
        }
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QTextEdit* editor = openDocument(window, dir, QStringLiteral("verbale.txt"), text, 0);

        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        // The warning is modal and is shown from within record(), so its answer is registered
        // first; the box is kept in the list for the checks that follow.
        answerBox(answerer, QMessageBox::Ok, &boxes);
        record(window);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Registrazione audio"));
        // The document's path is filled in only where the message has a place for it; arg() on a
        // text without one would print a Qt warning.
        QCOMPARE(boxes[0].text, message.contains(QLatin1String("%1")) ? message.arg(documentPath) : message);
        // Separates refusals made before the device is touched from the index failure, which is
        // found only once the microphone has been started.
        QCOMPARE(mic().startCount > 0, started);
        QVERIFY(!childOf<RecordingController>(window)->isRecording);
        // In the index row the folder exists and a recording had begun, so an empty list means the
        // file was deleted. In the other rows no recording was ever started.
        QVERIFY(wavFilesIn(dir.filePath(QStringLiteral("recording"))).isEmpty());
        QCOMPARE(rawText(editor), text);
        QVERIFY(window.statusBar()->currentMessage() != QStringLiteral("Registrazione audio salvata."));
        QVERIFY(!actionOf(window, "impRecordAudioAction")->isChecked());
    }

    void playbackNeedsALabelAndNoRecording()
    {
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        openDocument(window, dir, QStringLiteral("vuoto.txt"), QStringLiteral("nessuna nota"), 0);
        // The text holds no label, so there is nothing near the caret to play and the command
        // answers with a message.
        actionOf(window, "impPlayPauseAudioAction")->trigger();
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Seleziona un riferimento audio esistente nel testo."));

        record(window);
        QVERIFY(childOf<RecordingController>(window)->isRecording);
        // The running recording has already put its label into the text, so the refusal comes from
        // the recording itself and not from a missing reference.
        actionOf(window, "impPlayPauseAudioAction")->trigger();
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Termina la registrazione prima di ascoltare."));
        stop(window);
    }

    // Recording and dictation refuse to start while the other runs, and
    // neither starts in a read-only tab.
    void refusals()
    {
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QTextEdit* editor = openDocument(window, dir, QStringLiteral("rifiuti.txt"), QStringLiteral("testo"), 5);
        RecordingController* recorder = childOf<RecordingController>(window);
        DictationController* dictation = childOf<DictationController>(window);

        // Dictation under way: no recording.
        dictate(window);
        QCOMPARE(dictation->currentState(), DictationController::Listening);
        record(window);
        QVERIFY(!recorder->isRecording);
        QVERIFY(!actionOf(window, "impRecordAudioAction")->isChecked());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Termina la dettatura prima di registrare una nota audio."));
        dictation->stop();   // a stop while listening: transcribing, then idle
        // The transcription ends in the event loop, so the state has to be waited for. The next
        // part needs an idle dictation, or the recording would be refused again.
        QTRY_COMPARE(dictation->currentState(), DictationController::Idle);

        // Recording under way: no dictation.
        record(window);
        QVERIFY(recorder->isRecording);
        dictate(window);
        QCOMPARE(dictation->currentState(), DictationController::Idle);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Termina la registrazione audio prima di avviare la dettatura."));
        stop(window);
        // Taken after the allowed recording has added its label, so the last check compares with
        // the text as it stood just before the tab became read-only.
        const QString recorded = editor->toPlainText();

        // Read-only: neither.
        auto* readOnly = qobject_cast<QToolButton*>(
            tabsOf(window)->tabBar()->tabButton(tabsOf(window)->currentIndex(), QTabBar::LeftSide));
        readOnly->click();
        QVERIFY(editor->isReadOnly());
        // The counter already includes the starts made above, so only an unchanged value shows
        // that neither command touched the microphone.
        const int starts = mic().startCount;
        record(window);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Disattiva la sola lettura della scheda prima di registrare una nota audio."));
        dictate(window);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Disattiva la sola lettura della scheda prima di iniziare la dettatura."));
        QCOMPARE(mic().startCount, starts);
        QVERIFY(!recorder->isRecording);
        QCOMPARE(dictation->currentState(), DictationController::Idle);
        QCOMPARE(editor->toPlainText(), recorded);
    }

    // F12 starts dictation, F12 while listening ends it; the recognised text,
    // trimmed, goes to the caret with one blank on each side.
    void dictationInsertsTheRecognisedText_data()
    {
        QTest::addColumn<QByteArray>("recognised");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("status");
        // The recogniser's "  ok  " is trimmed to "ok" and then set off from both letters. Text
        // made only of white space is trimmed to nothing, and then not even the separating blanks
        // are inserted.
        QTest::newRow("word between two letters") << QByteArray("  ok  ") << "a ok b"
                                                  << "Dettatura inserita nel documento Zuzadivovero.";
        QTest::newRow("nothing recognised") << QByteArray(" \n ") << "ab" << "Nessuna parola riconosciuta.";
    }

    void dictationInsertsTheRecognisedText()
    {
        QFETCH(QByteArray, recognised);
        QFETCH(QString, expected);
        QFETCH(QString, status);
        // Set before dictation begins, because a program inherits the environment as it is when it
        // is started.
        qputenv("FAKE_WHISPER_TEXT", recognised);
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTextEdit* editor = openDocument(window, dir, QStringLiteral("dettato.txt"), QStringLiteral("ab"), 1);
        DictationController* dictation = childOf<DictationController>(window);
        DictationOverlay* overlay = overlayOf(window);

        dictate(window);
        QCOMPARE(dictation->currentState(), DictationController::Listening);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Dettatura attiva · F12 per terminare"));
        QVERIFY(overlay->isVisible());
        QVERIFY(!overlay->recordingMode);
        QTabWidget* tabs = tabsOf(window);
        // Centred across the tab widget, with its lower edge 18 pixels above the bottom. With tabs
        // 800 wide and an overlay 300 wide, the left edge would be at 250.
        QCOMPARE(overlay->pos(), QPoint((tabs->width() - overlay->width()) / 2, tabs->height() - overlay->height() - 18));
        for (int i = 0; i < 4; ++i)
            QVERIFY(mic().deliver(toneBlock()) > 0);
        // The blocks reach the controller in the event loop; their levels
        // then show in the overlay.
        QTRY_VERIFY(std::any_of(overlay->targetBarLevels().begin(), overlay->targetBarLevels().end(),
                                [](float level) { return level > 0.0f; }));

        dictate(window);
        // The state changes within the command itself, before the event loop runs again, so a
        // plain comparison is enough here. The end of the transcription comes later and is waited
        // for.
        QCOMPARE(dictation->currentState(), DictationController::Transcribing);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Trascrizione in corso..."));
        dictate(window);   // ignored while transcribing
        QCOMPARE(dictation->currentState(), DictationController::Transcribing);
        // A separate program has to start, run and deliver its result, so the wait is longer than
        // the default five seconds of QTRY_COMPARE.
        QTRY_COMPARE_WITH_TIMEOUT(dictation->currentState(), DictationController::Idle, 15000);
        QCOMPARE(editor->toPlainText(), expected);
        QCOMPARE(window.statusBar()->currentMessage(), status);
        QVERIFY(!overlay->isVisible());
    }

    // Two page windows shown: F12 is the active window's, so dictation
    // starts in it and in no other (an application-wide F12 would be
    // ambiguous and start nothing).
    void f12DictatesInTheActiveWindow()
    {
        qputenv("FAKE_WHISPER_TEXT", "ciao");
        QTemporaryDir dir;
        SuiteWindow first(SuiteMode::Zuzadivovero);
        SuiteWindow second(SuiteMode::Zuzadivovero);
        QTextEdit* firstEditor = openDocument(first, dir, QStringLiteral("uno.txt"), QStringLiteral("uno"), 3);
        QTextEdit* secondEditor = openDocument(second, dir, QStringLiteral("due.txt"), QStringLiteral("due"), 3);
        QVERIFY(firstEditor && secondEditor);
        // Both windows are on screen before any key is pressed, otherwise the shortcut would have
        // no second window to be confused with.
        for (SuiteWindow* window : {&first, &second}) {
            window->resize(800, 600);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        // Nothing is registered to be answered: the count at the end proves that no dialog came up
        // in either window.
        DialogAnswerer answerer;
        // Each window takes its turn as the active one, so the result cannot depend on which was
        // created first. One turn runs until dictation is idle again before the other begins,
        // since both windows use the same fake microphone.
        for (SuiteWindow* active : {&first, &second}) {
            SuiteWindow* other = active == &first ? &second : &first;
            DictationController* dictation = childOf<DictationController>(*active);
            DictationController* idle = childOf<DictationController>(*other);
            active->activateWindow();
            // Shortcuts are matched against the active window, and activation is granted
            // asynchronously by the window system, so the key must wait for it.
            QVERIFY(QTest::qWaitForWindowActive(active));
            QTest::keyClick(active, Qt::Key_F12);
            QTRY_COMPARE(dictation->currentState(), DictationController::Listening);
            QCOMPARE(idle->currentState(), DictationController::Idle);
            for (int i = 0; i < 4; ++i)
                QVERIFY(mic().deliver(toneBlock()) > 0);
            // The blocks have reached the window's controller once its overlay shows them.
            DictationOverlay* overlay = overlayOf(*active);
            QTRY_VERIFY(std::any_of(overlay->targetBarLevels().begin(), overlay->targetBarLevels().end(),
                                    [](float level) { return level > 0.0f; }));
            QTest::keyClick(active, Qt::Key_F12);
            QTRY_COMPARE_WITH_TIMEOUT(dictation->currentState(), DictationController::Idle, 15000);
            QCOMPARE(idle->currentState(), DictationController::Idle);
        }
        // The caret stood after the last letter, so one blank goes in front of the word and none
        // behind it. Each text holds the word once, which shows that the other window's turn left
        // it alone.
        QCOMPARE(firstEditor->toPlainText(), QStringLiteral("uno ciao"));
        QCOMPARE(secondEditor->toPlainText(), QStringLiteral("due ciao"));
        QCOMPARE(answerer.count(), 0);
    }

    void dictationFailureIsTold()
    {
        mic().present = false;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        answerBox(answerer, QMessageBox::Ok, &boxes);
        dictate(window);
        // Waiting covers a failure that is reported from the event loop as well as one reported
        // within the command. The same text is expected in the box and in the status bar.
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Dettatura vocale"));
        QCOMPARE(boxes[0].text, QStringLiteral("Nessun microfono disponibile."));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Nessun microfono disponibile."));
    }

    void dictationNeedsAPageEditor()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        // An unmodified document closes without a question about saving, which would otherwise
        // block the test. With its first tab closed the window has no page editor to dictate into.
        window.textEditor()->document()->setModified(false);
        QVERIFY(window.closeTab(0));
        dictate(window);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Apri un documento Zuzadivovero prima di iniziare la dettatura."));
        QCOMPARE(childOf<DictationController>(window)->currentState(), DictationController::Idle);
    }
};

// The class carries Q_OBJECT and is defined in a .cpp file, so the output of moc has to be
// included after it; without it the test slots' meta-object would be missing at link time.
CORVALA_TEST_MAIN(TestSuiteAudio)
#include "tst_suiteaudio.moc"
