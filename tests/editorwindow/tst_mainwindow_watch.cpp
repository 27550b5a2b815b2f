// Files of the text editor window that another program changes, replaces or
// deletes while they are open: reload, questions, saves over them.
#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/secondwriter.h"
#include "tests/support/testenvironment.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest/QtTest>

#include <sys/stat.h>

using corvala::test::DialogAnswerer;
using corvala::test::DiskWrite;
using corvala::test::writeAsOtherProgram;

namespace {

// Generous for a busy machine: notices settle for a fraction of a second.
constexpr int watchTimeoutMs = 15000;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QTabWidget* tabsOf(MainWindow& w)
{
    return qobject_cast<QTabWidget*>(w.centralWidget());
}

// Runs a program of the system to its end, as a user in a terminal would.
bool runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// A program of the system: binary data no text editor should change.
const QString systemProgram = QStringLiteral("/usr/bin/true");

QByteArray repeated(char c, int size)
{
    return QByteArray(size, c);
}

// Every message the status bar showed, however short it stayed.
struct StatusMessages
{
    explicit StatusMessages(MainWindow& w) : spy(w.statusBar(), &QStatusBar::messageChanged) {}
    bool any(const QString& part) const
    {
        for (const QList<QVariant>& message : spy) {
            if (message.value(0).toString().contains(part))
                return true;
        }
        return false;
    }
    QSignalSpy spy;
};

} // namespace

class TestMainWindowWatch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        return corvala::test::writeTestFile(*dir, name, bytes);
    }

private slots:
    void init()
    {
        corvala::test::clearSettings();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void unmodifiedDocumentReloads_data()
    {
        QTest::addColumn<DiskWrite>("how");
        QTest::newRow("rewrite in place") << DiskWrite::InPlace;
        QTest::newRow("replace by rename") << DiskWrite::AtomicReplace;
    }

    // No edits to lose: the tab shows the new content and the status bar
    // says so, naming the file; no question. The next change is seen too.
    void unmodifiedDocumentReloads()
    {
        QFETCH(DiskWrite, how);
        const QString file = writeFile(QStringLiteral("note.txt"), "prima versione\n");
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        StatusMessages status(w);
        QVERIFY(w.openFile(file));
        Editor* editor = w.currentEditor();

        QVERIFY(writeAsOtherProgram(file, how, "seconda versione\r\nsu due righe\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(editor->toPlainText(), QStringLiteral("seconda versione\nsu due righe\n"),
                                  watchTimeoutMs);
        QVERIFY(!editor->document()->isModified());
        QVERIFY(status.any(file));
        // The reloaded file keeps its own line endings when saved.
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(readAll(file), QByteArray("seconda versione\r\nsu due righe\r\n"));

        QVERIFY(writeAsOtherProgram(file, DiskWrite::InPlace, "terza\n"));
        QTRY_COMPARE_WITH_TIMEOUT(editor->toPlainText(), QStringLiteral("terza\n"), watchTimeoutMs);
        QCOMPARE(answerer.count(), 0);
    }

    // Formatted text kept as its HTML rendering comes back formatted, not as
    // HTML source.
    void formattedDocumentReloadsFormatted()
    {
        const QString file = dir->filePath(QStringLiteral("formattato.html"));
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        const int index =
            w.addDocument(QString(), QStringLiteral("<p>Ciao <b>mondo</b></p>"), true, TextEncoding::Utf8);
        w.setDocumentPath(index, file);
        QVERIFY(w.saveDocument(index, false));
        QVERIFY(readAll(file).contains("mondo</span>"));
        Editor* editor = w.currentEditor();

        QVERIFY(writeAsOtherProgram(file, DiskWrite::AtomicReplace,
                                    "<html><body><p>Nuovo <b>grassetto</b></p></body></html>"));
        QTRY_COMPARE_WITH_TIMEOUT(editor->toPlainText(), QStringLiteral("Nuovo grassetto"), watchTimeoutMs);
        QVERIFY(editor->richText);
        QTextCursor cursor(editor->document());
        cursor.setPosition(QStringLiteral("Nuovo g").size());
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
        QVERIFY(!editor->document()->isModified());
        QCOMPARE(answerer.count(), 0);
    }

    void modifiedDocumentAsks_data()
    {
        QTest::addColumn<DiskWrite>("how");
        QTest::addColumn<bool>("reload");
        QTest::newRow("in place, reload") << DiskWrite::InPlace << true;
        QTest::newRow("in place, keep") << DiskWrite::InPlace << false;
        QTest::newRow("renamed over, reload") << DiskWrite::AtomicReplace << true;
        QTest::newRow("renamed over, keep") << DiskWrite::AtomicReplace << false;
    }

    // With unsaved edits the user chooses: reload and lose them, or keep
    // them; kept edits are saved over the changed file only after a second
    // question.
    void modifiedDocumentAsks()
    {
        QFETCH(DiskWrite, how);
        QFETCH(bool, reload);
        const QString file = writeFile(QStringLiteral("note.txt"), "originale\n");
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = w.currentEditor();
        editor->insertPlainText(QStringLiteral("mia modifica "));

        answerer.answerWith(DialogAnswerer::clickButton(reload ? QStringLiteral("Ricarica e perdi le modifiche")
                                                               : QStringLiteral("Mantieni le modifiche")));
        QVERIFY(writeAsOtherProgram(file, how, "dell'altro programma\n"));
        QVERIFY(answerer.waitForDialogs(1, watchTimeoutMs));
        QCOMPARE(answerer.last().title, QStringLiteral("File modificato"));
        QVERIFY(answerer.last().text.contains(file));

        if (reload) {
            QTRY_COMPARE(editor->toPlainText(), QStringLiteral("dell'altro programma\n"));
            QVERIFY(!editor->document()->isModified());
            return;
        }
        QCOMPARE(editor->toPlainText(), QStringLiteral("mia modifica originale\n"));
        QVERIFY(editor->document()->isModified());

        answerer.answer(QMessageBox::No);
        QVERIFY(!w.saveDocument(0, false));
        QCOMPARE(answerer.count(), 2);
        QVERIFY(answerer.last().text.contains(file));
        QVERIFY(answerer.last().text.contains(QStringLiteral("modificato da un altro programma")));
        QCOMPARE(readAll(file), QByteArray("dell'altro programma\n"));

        answerer.answer(QMessageBox::Yes);
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(readAll(file), QByteArray("mia modifica originale\n"));
        // Saved: the file is the document's again, nothing more to ask.
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(answerer.count(), 3);
    }

    // A deleted file is reported, naming it; the document stays, and a save
    // creates the file again only after the user agreed.
    void deletedFileIsReportedAndRecreatedOnAgreement()
    {
        const QString file = writeFile(QStringLiteral("note.txt"), "resta aperto\n");
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = w.currentEditor();

        QVERIFY(writeAsOtherProgram(file, DiskWrite::Remove));
        QVERIFY(answerer.waitForDialogs(1, watchTimeoutMs));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QVERIFY(answerer.last().text.contains(file));
        QCOMPARE(editor->toPlainText(), QStringLiteral("resta aperto\n"));

        answerer.answer(QMessageBox::No);
        QVERIFY(!w.saveDocument(0, false));
        QCOMPARE(answerer.count(), 2);
        QVERIFY(answerer.last().text.contains(file));
        QVERIFY(!QFileInfo::exists(file));

        answerer.answer(QMessageBox::Yes);
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(readAll(file), QByteArray("resta aperto\n"));
        QCOMPARE(answerer.count(), 3);
    }

    // The window's own atomic save is no change on disk, and the file stays
    // watched with its new identity. A second file of the same folder,
    // changed afterwards, shows that the notices of the save were looked at.
    void ownSaveIsNoChange()
    {
        const QString file = writeFile(QStringLiteral("mia.txt"), "mia\n");
        const QString witness = writeFile(QStringLiteral("testimone.txt"), "testimone\n");
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        StatusMessages status(w);
        QVERIFY(w.openFile(file));
        Editor* editor = w.currentEditor();
        QVERIFY(w.openFile(witness));
        Editor* other = w.currentEditor();

        editor->insertPlainText(QStringLiteral("salvata "));
        QVERIFY(w.saveDocument(tabsOf(w)->indexOf(editor), false));
        corvala::test::waitPast(1000);
        QVERIFY(writeAsOtherProgram(witness, DiskWrite::InPlace, "cambiato\n"));
        QTRY_COMPARE_WITH_TIMEOUT(other->toPlainText(), QStringLiteral("cambiato\n"), watchTimeoutMs);
        corvala::test::waitPast(1000);
        QCOMPARE(answerer.count(), 0);
        QVERIFY(!status.any(QFileInfo(file).fileName() + QStringLiteral(" è stato modificato")));

        editor->insertPlainText(QStringLiteral("di nuovo "));
        QVERIFY(w.saveDocument(tabsOf(w)->indexOf(editor), false));
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(readAll(file), QByteArray("salvata di nuovo mia\n"));

        QVERIFY(writeAsOtherProgram(file, DiskWrite::AtomicReplace, "altro\n"));
        QTRY_COMPARE_WITH_TIMEOUT(editor->toPlainText(), QStringLiteral("altro\n"), watchTimeoutMs);
    }

    // A save right after another program replaced the file, before any
    // notice was looked at, asks first; the watcher's own question waits
    // until that one is closed instead of opening over it.
    void saveAsksBeforeNoticeAndQuestionsDoNotStack()
    {
        const QString file = writeFile(QStringLiteral("note.txt"), "originale\n");
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = w.currentEditor();
        editor->insertPlainText(QStringLiteral("mia "));

        QVERIFY(writeAsOtherProgram(file, DiskWrite::AtomicReplace, "altro programma\n"));
        int dialogsWhileOpen = -1;
        answerer.answerWith([&answerer, &dialogsWhileOpen](QWidget* dialog) {
            // Long enough for every notice of the replace to come in.
            QTest::qWait(2500);
            dialogsWhileOpen = answerer.count();
            qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::No)->click();
        });
        QVERIFY(!w.saveDocument(0, false));
        QCOMPARE(dialogsWhileOpen, 1);
        QVERIFY(answerer.seen().first().text.contains(file));
        QCOMPARE(readAll(file), QByteArray("altro programma\n"));

        // Then the change is told, once; unanswered, the edits stay.
        QVERIFY(answerer.waitForDialogs(2, watchTimeoutMs));
        QCOMPARE(answerer.last().title, QStringLiteral("File modificato"));
        corvala::test::waitPast(2000);
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(editor->toPlainText(), QStringLiteral("mia originale\n"));
    }

    void reloadHasTheChecksOfAnOpen_data()
    {
        QTest::addColumn<QByteArray>("bytes");     // the new content; empty: the system program, copied over
        QTest::addColumn<QString>("announced");    // title of the box that tells, empty for none
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("saveAsks");        // a save over the file asks first
        QTest::newRow("a program copied over it") << QByteArray() << "File binario" << true << false;
        QTest::newRow("a paragraph separator")
            << QByteArray("uno\xE2\x80\xA9" "due\n") << "Interruzioni di riga" << false << true;
        QTest::newRow("U+FDD0") << QByteArray("uno\xEF\xB7\x90" "due\n") << "Interruzioni di riga" << false
                                << true;
        QTest::newRow("U+FDD1") << QByteArray("uno\r\n\xEF\xB7\x91" "due\r\n") << "Interruzioni di riga"
                                << false << true;
        QTest::newRow("a line of 25000 characters")
            << QByteArray("corta\n") + repeated('x', 25000) + QByteArray("\n") << QString() << true << false;
    }

    // A file another program rewrites goes through the checks of an open:
    // binary data is locked with the binary message; characters the editor
    // cannot give back are announced and a save over them asks; lines too
    // long to lay out are cut and read-only. A read-only tab takes no key,
    // and its save writes the file's own bytes.
    void reloadHasTheChecksOfAnOpen()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, announced);
        QFETCH(bool, readOnly);
        QFETCH(bool, saveAsks);
        const QString file = writeFile(QStringLiteral("note.txt"), "testo\n");
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = w.currentEditor();

        if (bytes.isEmpty()) {
            QVERIFY(runProgram(QStringLiteral("cp"), {systemProgram, file}));
            bytes = readAll(systemProgram);
        } else {
            QVERIFY(writeAsOtherProgram(file, DiskWrite::AtomicReplace, bytes));
        }
        if (announced.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(editor->hasCutLines(), watchTimeoutMs);
        } else {
            QVERIFY(answerer.waitForDialogs(1, watchTimeoutMs));
            QCOMPARE(answerer.last().title, announced);
            QVERIFY(answerer.last().text.contains(file));
        }
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(answerer.count(), announced.isEmpty() ? 0 : 1);
        QCOMPARE(editor->isReadOnly(), readOnly);
        QVERIFY(!editor->document()->isModified());

        QTest::keyClicks(editor, QStringLiteral("z"));
        QCOMPARE(editor->document()->isModified(), !readOnly);
        if (readOnly) {
            QVERIFY(w.saveDocument(0, false));
            QCOMPARE(answerer.count(), announced.isEmpty() ? 0 : 1);
            QCOMPARE(readAll(file), bytes);
            return;
        }
        answerer.answer(QMessageBox::No);
        QCOMPARE(w.saveDocument(0, false), !saveAsks);
        QCOMPARE(answerer.count(), saveAsks ? 2 : 1);
        QCOMPARE(readAll(file), bytes);
        QVERIFY(answerer.last().text.contains(QStringLiteral("U+2029")));
    }

    void windowLockOutlivesAReload_data()
    {
        QTest::addColumn<QByteArray>("first");   // empty: the system program
        QTest::addColumn<bool>("lockedByUser");
        QTest::addColumn<bool>("readOnly");      // after the reload of a short text file
        const QByteArray cut = QByteArray("a\n") + repeated('y', 3 * 10000 + 7) + QByteArray("\n");
        QTest::newRow("cut lines, locked by the user") << cut << true << true;
        QTest::newRow("cut lines only") << cut << false << false;
        QTest::newRow("a program, locked on opening") << QByteArray() << false << true;
    }

    // The lock of the window (the user's, or the one a binary file got)
    // stays when the file comes back as short lines of text; the lock of
    // cut lines goes with them.
    void windowLockOutlivesAReload()
    {
        QFETCH(QByteArray, first);
        QFETCH(bool, lockedByUser);
        QFETCH(bool, readOnly);
        const QString file = dir->filePath(QStringLiteral("dati.txt"));
        if (first.isEmpty())
            QVERIFY(runProgram(QStringLiteral("cp"), {systemProgram, file}));
        else
            writeFile(QStringLiteral("dati.txt"), first);
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = w.currentEditor();
        QVERIFY(editor->isReadOnly());
        if (lockedByUser)
            w.toggleTabReadOnly(editor);

        QVERIFY(writeAsOtherProgram(file, DiskWrite::InPlace, "righe corte\n"));
        QTRY_COMPARE_WITH_TIMEOUT(editor->toPlainText(), QStringLiteral("righe corte\n"), watchTimeoutMs);
        QVERIFY(!editor->hasCutLines());
        QCOMPARE(editor->isReadOnly(), readOnly);
        QCOMPARE(editor->property("tabReadOnly").toBool(), readOnly);
        QTest::keyClicks(editor, QStringLiteral("z"));
        QCOMPARE(editor->document()->isModified(), !readOnly);
    }

    void removedFileCountsAsUnsaved_data()
    {
        QTest::addColumn<bool>("moved");        // moved away with mv, else deleted with rm
        QTest::addColumn<bool>("closeWindow");  // else the tab
        QTest::addColumn<int>("answer");        // to the save question
        QTest::newRow("rm, close the tab, save") << false << false << int(QMessageBox::Save);
        QTest::newRow("mv, close the window, save") << true << true << int(QMessageBox::Save);
        QTest::newRow("rm, close the window, cancel") << false << true << int(QMessageBox::Cancel);
        QTest::newRow("mv, close the tab, discard") << true << false << int(QMessageBox::Discard);
    }

    // Once another program deleted or moved its file, the tab holds the only
    // copy of the document: it shows as changed, closing the tab or the
    // window asks to save it, and saving writes the file again.
    void removedFileCountsAsUnsaved()
    {
        QFETCH(bool, moved);
        QFETCH(bool, closeWindow);
        QFETCH(int, answer);
        const QByteArray bytes("unica copia\r\nseconda riga\n");
        const QString file = writeFile(QStringLiteral("note.txt"), bytes);
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = w.currentEditor();

        if (moved)
            QVERIFY(runProgram(QStringLiteral("mv"), {file, dir->filePath(QStringLiteral("altrove.txt"))}));
        else
            QVERIFY(runProgram(QStringLiteral("rm"), {file}));
        QVERIFY(answerer.waitForDialogs(1, watchTimeoutMs));
        QCOMPARE(answerer.last().title, QStringLiteral("File eliminato"));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(tabsOf(w)->tabText(0), QStringLiteral("note.txt *"));

        answerer.answer(QMessageBox::StandardButton(answer));
        answerer.answer(QMessageBox::Yes);   // to write the file again
        bool closed = false;
        if (closeWindow) {
            QCloseEvent event;
            QApplication::sendEvent(&w, &event);
            closed = event.isAccepted();
        } else {
            closed = w.closeDocument(0);
        }
        QVERIFY(answerer.count() >= 2);
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Modifiche non salvate"));
        QCOMPARE(closed, answer != QMessageBox::Cancel);
        if (answer == QMessageBox::Save) {
            QCOMPARE(answerer.count(), 3);
            QVERIFY(answerer.last().text.contains(file));
            QCOMPARE(readAll(file), bytes);
        } else {
            QCOMPARE(answerer.count(), 2);
            QVERIFY(!QFileInfo::exists(file));
        }
        if (answer == QMessageBox::Cancel) {
            QCOMPARE(tabsOf(w)->count(), 1);
            QCOMPARE(editor->toPlainText(), QStringLiteral("unica copia\nseconda riga\n"));
        }
    }

    void unreadableChangeKeepsTheDocument_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("UTF-16 of odd length") << QStringLiteral("odd");
        QTest::newRow("larger than the editor takes") << QStringLiteral("huge");
        QTest::newRow("a folder in its place") << QStringLiteral("folder");
        QTest::newRow("a named pipe in its place") << QStringLiteral("fifo");
    }

    // What cannot be read is not loaded: a box names the file and why, the
    // tab keeps its text, nothing hangs.
    void unreadableChangeKeepsTheDocument()
    {
        QFETCH(QString, kind);
        const QString file = writeFile(QStringLiteral("note.txt"), "testo buono\n");
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = w.currentEditor();

        if (kind == QLatin1String("odd")) {
            QVERIFY(writeAsOtherProgram(file, DiskWrite::AtomicReplace, QByteArray("\xFF\xFE" "a\0b", 5)));
        } else if (kind == QLatin1String("huge")) {
            QFile big(file);
            QVERIFY(big.open(QIODevice::ReadWrite));
            QVERIFY(big.resize(qint64(300) * 1024 * 1024));  // sparse: no space used
        } else {
            QVERIFY(QFile::remove(file));
            if (kind == QLatin1String("folder"))
                QVERIFY(QDir().mkdir(file));
            else
                QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        }
        QVERIFY(answerer.waitForDialogs(1, watchTimeoutMs));
        QCOMPARE(answerer.last().title, QStringLiteral("Ricaricamento fallito"));
        QVERIFY(answerer.last().text.contains(file));
        QCOMPARE(editor->toPlainText(), QStringLiteral("testo buono\n"));
        corvala::test::waitPast(1500);
        QCOMPARE(answerer.count(), 1);
    }
};

CORVALA_TEST_MAIN(TestMainWindowWatch)
#include "tst_mainwindow_watch.moc"
