// What the windows that record and dictate into documents share: the spacing
// of inserted labels and text, the overlay's place, recording file names,
// where a recording starts (beside the document or in the fallback folder)
// and the stored recording gain.
#include "audio/audioglue.h"

#include "audio/dictationoverlay.h"
#include "audio/recordingcontroller.h"
#include "tests/support/fakeaudioinput.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QtTest/QtTest>

#include <memory>

using corvala::test::FakeMicrophoneScope;
using corvala::test::audioFormat;

// Qt Test calls init() before and cleanup() after each row of a test, so a row that removes the
// microphone or blocks a folder can't affect the next. The settings, the fake microphone and the
// application data folder are the state the tests share.
class TestAudioGlue : public QObject
{
    Q_OBJECT

private:
    // Made anew by init() and dropped by cleanup(). Tests change the fake through mic(), as
    // recordingStarts() does with present.
    std::unique_ptr<FakeMicrophoneScope> microphone;

    // The fallback folder the tests expect, worked out apart from the tested code.
    // recordingStarts() also blocks it by putting a file at this path.
    static QString appRecordingFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recording");
    }

private slots:
    void init()
    {
        corvala::test::clearSettings();
        microphone = std::make_unique<FakeMicrophoneScope>();
        // One format, both supported and preferred, so a recording in these tests starts without
        // depending on the formats of real hardware.
        microphone->mic().supported = {audioFormat(QAudioFormat::Int16, 1, 44100)};
        microphone->mic().preferred = audioFormat(QAudioFormat::Int16, 1, 44100);
        // The parent of the recording folder goes as a whole, because a row may have left a
        // regular file named "recording" in it. Removing only that path as a folder would leave
        // the file there.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    }

    void cleanup()
    {
        microphone.reset();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    }

    // A space is added on a side only where a neighbour on the same line exists and is not white
    // space already. The cursor ends behind the inserted text and its added space: "ab" at 1
    // becomes "a X b" with the cursor at 4, before the b, while "a\tb" at 1 becomes "a X\tb" with
    // the cursor at 3, before the tab.
    void spacingRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("cursorAfter");
        QTest::newRow("between letters") << "ab" << 1 << 1 << "a X b" << 4;
        QTest::newRow("empty line") << "" << 0 << 0 << "X" << 1;
        QTest::newRow("start of a line") << "ab" << 0 << 0 << "X ab" << 2;
        QTest::newRow("end of a line") << "ab" << 2 << 2 << "ab X" << 4;
        QTest::newRow("after a space") << "a b" << 2 << 2 << "a X b" << 4;
        QTest::newRow("before a tab") << "a\tb" << 1 << 1 << "a X\tb" << 3;
        QTest::newRow("after a no-break space") << QStringLiteral("a\u00a0b") << 2 << 2 << QStringLiteral("a\u00a0X b")
                                                << 4;
        QTest::newRow("after next-line") << QStringLiteral("a\u0085b") << 2 << 2 << QStringLiteral("a\u0085X b") << 4;
        QTest::newRow("after an em space") << QStringLiteral("a\u2003b") << 2 << 2 << QStringLiteral("a\u2003X b")
                                           << 4;
        QTest::newRow("start of the second line") << "ab\ncd" << 3 << 3 << "ab\nX cd" << 5;
        QTest::newRow("end of the first line") << "ab\ncd" << 2 << 2 << "ab X\ncd" << 4;
        // The neighbours that count are those outside the selection. Replacing "bc" leaves a space
        // on both sides, so nothing is added and the cursor stops at 3.
        QTest::newRow("selection between spaces") << "a bc d" << 2 << 4 << "a X d" << 3;
        QTest::newRow("selection inside a word") << "abcd" << 1 << 3 << "a X d" << 4;
        QTest::newRow("selection over two lines") << "ab\ncd" << 1 << 4 << "a X d" << 4;
        // The anchor is 4 and the position 2, so the neighbours have to be taken from the ends of
        // the selection in text order, not from anchor and position.
        QTest::newRow("backwards selection") << "a bc d" << 4 << 2 << "a X d" << 3;
        // The length is passed because the text would otherwise end at the NUL. NUL is no white
        // space, so it gets a space after it: six units in all, with the cursor at 5.
        QTest::newRow("after a NUL character") << QString::fromUtf16(u"a\u0000b", 3) << 2 << 2
                                               << QString::fromUtf16(u"a\u0000 X b", 6) << 5;
        // Positions count UTF-16 units and the emoji takes two, so 2 is the place before the b.
        // The three inserted characters move the cursor to 5.
        QTest::newRow("after an emoji") << QStringLiteral("\U0001F600b") << 2 << 2 << QStringLiteral("\U0001F600 X b")
                                        << 5;
    }

    void spacingRule()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, expected);
        QFETCH(int, cursorAfter);
        QTextDocument document;
        document.setPlainText(text);
        QTextCursor cursor(&document);
        // The first call moves anchor and position together, the second only the position. Equal
        // values therefore give a plain caret, and an end below the start gives a backwards
        // selection.
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        insertWithSpacing(cursor, QStringLiteral("X"));
        // The raw text: toPlainText() would turn a no-break space into a space.
        QCOMPARE(document.toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')), expected);
        QCOMPARE(cursor.position(), cursorAfter);
        QVERIFY(!cursor.hasSelection());
    }

    // The panel is centred, with 18 pixels left below it, and neither coordinate goes below 0. For
    // 1000 x 600 that is (1000 - 492) / 2 = 254 and 600 - 126 - 18 = 456. The division rounds
    // down, so a spare width of 3 gives 1 and a spare width of 1 gives 0.
    void overlayPosition_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("overlay");
        QTest::addColumn<QPoint>("expected");
        const QSize panel(492, 126);
        QTest::newRow("roomy") << QSize(1000, 600) << panel << QPoint(254, 456);
        QTest::newRow("odd spare width") << QSize(495, 600) << panel << QPoint(1, 456);
        QTest::newRow("spare width 2") << QSize(494, 600) << panel << QPoint(1, 456);
        QTest::newRow("spare width 1") << QSize(493, 600) << panel << QPoint(0, 456);
        QTest::newRow("narrower than the panel") << QSize(300, 600) << panel << QPoint(0, 456);
        // 144 is exactly the panel's 126 plus the gap of 18, so y reaches 0 without clamping. The
        // next row would give 100 - 126 - 18 = -44 and is clamped.
        QTest::newRow("just high enough") << QSize(1000, 144) << panel << QPoint(254, 0);
        QTest::newRow("lower than the panel") << QSize(1000, 100) << panel << QPoint(254, 0);
        QTest::newRow("empty area") << QSize(0, 0) << panel << QPoint(0, 0);
    }

    void overlayPosition()
    {
        QFETCH(QSize, area);
        QFETCH(QSize, overlay);
        QFETCH(QPoint, expected);
        QCOMPARE(dictationOverlayPosition(area, overlay), expected);
    }

    void recordingFileNames()
    {
        const QDateTime start(QDate(2024, 3, 9), QTime(7, 5, 2));
        // Only the first eight hex digits of the id go into the name, without the brace. The date
        // and time parts are padded with zeros, so 7:05:02 becomes 070502.
        const QUuid id(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"));
        QCOMPARE(recordingFileName(start, id), QStringLiteral("audio-20240309-070502-0a1b2c3d.wav"));
    }

    // A recording goes beside its document; a folder that cannot be made or
    // a file that cannot be created there sends it to the application's
    // folder, any other refusal does not.
    void recordingStarts_data()
    {
        // Beside the document: "" nothing in the way, "file" a file named
        // "recording", "taken" a folder where the recording file would go.
        QTest::addColumn<QString>("beside");
        // Puts a regular file where the fallback's recording folder belongs, so that the folder
        // can't be made.
        QTest::addColumn<bool>("fallbackBlocked");
        QTest::addColumn<bool>("hasMicrophone");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("error");      // "*": some text, else exactly this
        QTest::newRow("beside the document") << "" << false << true << int(RecordingStart::Started) << "";
        QTest::newRow("folder cannot be made") << "file" << false << true << int(RecordingStart::StartedInFallback)
                                               << "";
        QTest::newRow("file cannot be created") << "taken" << false << true
                                                << int(RecordingStart::StartedInFallback) << "";
        // The place beside the document is usable here, so the refusal is final and the fallback
        // is not tried. In the next row the fallback is tried first and the same message comes
        // from there.
        QTest::newRow("no microphone") << "" << false << false << int(RecordingStart::Failed)
                                       << "Nessun microfono disponibile.";
        QTest::newRow("no microphone for the fallback")
            << "file" << false << false << int(RecordingStart::Failed) << "Nessun microfono disponibile.";
        // Neither folder could be made, so no attempt to record left a message and the error is
        // empty. In the next row the attempt beside the document had already failed with a
        // message, which is kept.
        QTest::newRow("fallback folder cannot be made")
            << "file" << true << true << int(RecordingStart::FallbackUnavailable) << "";
        QTest::newRow("fallback folder cannot be made after a failed file")
            << "taken" << true << true << int(RecordingStart::FallbackUnavailable) << "*";
    }

    void recordingStarts()
    {
        QFETCH(QString, beside);
        QFETCH(bool, fallbackBlocked);
        QFETCH(bool, hasMicrophone);
        QFETCH(int, outcome);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString document = corvala::test::writeTestFile(dir, QStringLiteral("nota.txt"), "testo");
        const QString folder = dir.filePath(QStringLiteral("recording"));
        // Chosen before the start and passed in, so that the "taken" rows can put a folder at
        // exactly this name.
        const QString name = recordingFileName(QDateTime::currentDateTime(), QUuid::createUuid());
        if (beside == QLatin1String("file"))
            corvala::test::writeTestFile(dir, QStringLiteral("recording"), "not a folder");
        // The recording folder exists and is usable, but a folder can't be opened as a file, so
        // only the creation of the file fails.
        if (beside == QLatin1String("taken"))
            QVERIFY(QDir().mkpath(folder + QLatin1Char('/') + name));
        if (fallbackBlocked) {
            // The parent has to exist before the blocking file can be created in it, as init()
            // removed the whole tree.
            QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
            QFile blocker(appRecordingFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        microphone->mic().present = hasMicrophone;

        RecordingController recorder;
        const RecordingStart start = startRecordingBeside(recorder, document, name);
        QCOMPARE(int(start.outcome), outcome);
        // Both kinds of success must agree with the recorder's own state, and so must both kinds
        // of failure.
        QCOMPARE(start.started(), bool(recorder.isRecording));
        // This stays the folder beside the document even when the recording went to the fallback.
        QCOMPARE(start.folder, folder);
        if (error == QLatin1String("*"))
            QVERIFY(!start.error.isEmpty());
        else
            QCOMPARE(start.error, error);
        // In the rows here, only an obstacle beside the document leads to the fallback. A missing
        // microphone alone leaves fallbackFolder empty.
        const bool fallbackTried = !beside.isEmpty();
        QCOMPARE(start.fallbackFolder, fallbackTried ? appRecordingFolder() : QString());
        // Called in the failed rows too, where nothing is being recorded. The files are looked at
        // only after it.
        recorder.stop();

        if (start.outcome == RecordingStart::Started) {
            QCOMPARE(start.target, QStringLiteral("recording/") + name);
            QVERIFY(QFileInfo(folder + QLatin1Char('/') + name).isFile());
        } else if (start.outcome == RecordingStart::StartedInFallback) {
            const QString file = appRecordingFolder() + QLatin1Char('/') + name;
            QVERIFY(QFileInfo(file).isFile());
            // Outside the document's folder a relative link would not find the file, so the target
            // is an absolute URL. It is compared after conversion back to a path, which undoes any
            // percent encoding.
            QVERIFY2(start.target.startsWith(QLatin1String("file:///")), qPrintable(start.target));
            QCOMPARE(QUrl(start.target).toLocalFile(), file);
        } else {
            // isFile() rather than exists(), because in a "taken" row a folder of this name is
            // there on purpose. In the fallback folder nothing of this name may exist.
            QVERIFY(!QFileInfo(folder + QLatin1Char('/') + name).isFile());
            QVERIFY(!QFileInfo(appRecordingFolder() + QLatin1Char('/') + name).exists());
        }
    }

    // The stored gain is read as an integer and clamped; a change reaches
    // the recorder and the settings, and a window without a recorder still
    // keeps it.
    void recordingGain_data()
    {
        // Values are kept within 25 to 100, with 75 when the key is absent. Text that is no number
        // reads as the integer 0 and so ends at 25, not at the default.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("percent");
        QTest::newRow("absent") << QVariant() << 75;
        QTest::newRow("in range") << QVariant(40) << 40;
        QTest::newRow("too high") << QVariant(150) << 100;
        QTest::newRow("too low") << QVariant(10) << 25;
        QTest::newRow("not a number") << QVariant(QStringLiteral("forte")) << 25;
    }

    void recordingGain()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, percent);
        // An invalid QVariant means that the key is not written, which is how the "absent" row
        // differs from a stored value.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("audio/recordingGain"), stored);
        QCOMPARE(storedRecordingGain(), percent);

        RecordingController recorder;
        applyRecordingGain(recorder, percent);
        QCOMPARE(recorder.inputGain.load(), percent / 100.0f);
        // Applying a gain must not write it: a stored 150 stays 150 although 100 was applied, and
        // an absent key stays absent.
        QCOMPARE(QSettings().value(QStringLiteral("audio/recordingGain")), stored);

        // Outside the box's range the recorder's gain stays within its own.
        applyRecordingGain(recorder, 10);
        QCOMPARE(recorder.inputGain.load(), 0.25f);
        applyRecordingGain(recorder, 300);
        QCOMPARE(recorder.inputGain.load(), 1.0f);

        changeRecordingGain(&recorder, 55);
        QCOMPARE(recorder.inputGain.load(), 0.55f);
        QCOMPARE(storedRecordingGain(), 55);
        // Without a recorder only the setting moves to 30. The recorder made above keeps 0.55, as
        // nothing passes the new setting on to it.
        changeRecordingGain(nullptr, 30);
        QCOMPARE(recorder.inputGain.load(), 0.55f);
        QCOMPARE(storedRecordingGain(), 30);
    }

    // A recording shows the overlay listening in recording mode; its end
    // takes both back.
    void overlayShowsARecording()
    {
        DictationOverlay overlay;
        // No recorder or dictation controller is connected, so mode and state can come only from
        // this call.
        showRecordingOnOverlay(overlay, true);
        QVERIFY(overlay.recordingMode);
        QCOMPARE(overlay.currentState(), DictationController::Listening);
        showRecordingOnOverlay(overlay, false);
        QVERIFY(!overlay.recordingMode);
        QCOMPARE(overlay.currentState(), DictationController::Idle);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
CORVALA_TEST_MAIN(TestAudioGlue)
#include "tst_audioglue.moc"
