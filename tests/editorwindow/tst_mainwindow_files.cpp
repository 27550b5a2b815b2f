// Files in the text editor window: opening, saving (plain text or HTML, the
// recordings that follow a document, failed writes), encodings, languages,
// the recent-files submenu and PDF export.
#include "app/recentfiles.h"
#include "audio/audiolinks.h"
#include "editing/documentcolouring.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editorwindow/documentfiles.h"
#include "editorwindow/mainwindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>


using corvala::test::DialogAnswerer;
using corvala::test::FileSizeLimit;
using corvala::test::LockedFolder;

namespace {

// What a file dialog showed before it was answered.
struct FileDialogSeen
{
    // These three are filled while the dialog is still open and before the test changes its filter
    // or name, so they hold the window's own proposals. They stay empty when the dialog that came
    // up was not a file dialog.
    QString title;
    QString filter;
    QString proposed;  // the file name it offered
};

// Answers the next dialog, a file dialog: notes what it showed, picks the
// filter (when given) and the path. An empty path, or one whose folder does
// not exist (the dialog would fall back to another folder), cancels.
void answerFileDialog(DialogAnswerer& answerer, const QString& path, const QString& filter = QString(),
                      FileDialogSeen* seen = nullptr)
{
    // The answer runs later, when the window opens its dialog, so path and filter are captured by
    // value. `seen` stays a plain pointer: the struct it points to must outlive the call that
    // opens the dialog.
    answerer.answerWith([path, filter, seen](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        // Some other dialog came up instead. Closing it lets the window's call return, and the
        // test then fails on its own checks rather than waiting for an answer.
        if (!files) {
            dialog->close();
            return;
        }
        // Read before selectNameFilter() and setDirectory() below, which would replace what the
        // window had proposed.
        if (seen) {
            seen->title = files->windowTitle();
            seen->filter = files->selectedNameFilter();
            const QStringList selected = files->selectedFiles();
            seen->proposed = selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
        }
        if (!filter.isEmpty())
            files->selectNameFilter(filter);
        if (path.isEmpty() || !QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
            files->reject();
            return;
        }
        // selectFile() leaves the name field alone while it has the focus.
        files->setDirectory(QFileInfo(path).absolutePath());
        // "fileNameEdit" is the object name of the name field in Qt's own file dialog. The name is
        // set there directly, so it counts even while the field has the focus; a name without a
        // suffix reaches the window as typed.
        if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(path).fileName());
        // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
        // compile, and since the function is virtual QFileDialog's version still runs, with its
        // own checks, such as the question before replacing an existing file.
        static_cast<QDialog*>(files)->accept();  // QFileDialog::accept, as the Save button does
    });
}

// Answers the next message box with the button of this text.
void answerButton(DialogAnswerer& answerer, const QString& text)
{
    // The text is compared whole, so it must be spelled exactly as the button shows it, as in
    // "Salva come HTML..." with its three dots.
    answerer.answerWith([text](QWidget* dialog) {
        const QList<QAbstractButton*> buttons = dialog->findChildren<QAbstractButton*>();
        for (QAbstractButton* button : buttons) {
            if (button->text() == text) {
                // The click may finish the box, so the search stops here and does not touch the
                // remaining buttons.
                button->click();
                return;
            }
        }
        // Without a button of that text the box is closed unanswered: the calling test goes on and
        // fails on the result of the save instead of hanging.
        dialog->close();
    });
}

// Answers the next dialog, the print dialog, with its "Print to File (PDF)"
// printer writing `target`; `toFile` tells whether the dialog offered it.
void answerPrintToFile(DialogAnswerer& answerer, const QString& target, bool* toFile)
{
    // `target` is copied, `toFile` is written through the pointer when the dialog opens; the
    // caller's bool must start as false and live until printDocument() has returned.
    answerer.answerWith([target, toFile](QWidget* dialog) {
        // "printers" and "filename" are object names inside Qt's print dialog for Unix. Where the
        // dialog lacks either of them, or lists no PDF printer, it is closed and `toFile` keeps
        // its false, which the callers turn into a skipped test.
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
        const int index = printers ? printers->findText(QStringLiteral("Print to File (PDF)")) : -1;
        if (index < 0 || !name) {
            dialog->close();
            return;
        }
        // The printer is chosen before the name is typed, so that nothing the dialog does on a
        // change of printer can overwrite the target.
        printers->setCurrentIndex(index);
        name->setText(target);
        *toFile = true;
        static_cast<QDialog*>(dialog)->accept();
    });
}

// A file that cannot be opened gives a marker text, not an empty array. Tests that expect an empty
// file, such as the save after cutting everything, would otherwise pass when the file is missing.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The action reached from the menu bar through menu titles, then its text.
QAction* menuAction(MainWindow& w, const QStringList& path)
{
    // Walks down one menu level for each text. With {"F&ormato", "Codifica", name} the first round
    // searches the menu bar, the second the entries of F&ormato, the third those of Codifica. An
    // empty path gives null.
    QList<QAction*> actions = w.menuBar()->actions();
    QAction* found = nullptr;
    for (const QString& text : path) {
        // The path goes on but the last match is a plain command without a submenu, so there is
        // nothing to descend into.
        if (found && !(found->menu()))
            return nullptr;
        if (found)
            actions = found->menu()->actions();
        found = nullptr;
        // as_const keeps the range-for from detaching, that is copying, the shared list.
        for (QAction* action : std::as_const(actions)) {
            // An entry that opens a submenu is compared by the submenu's title, a command by its
            // own text. Ampersands that mark mnemonics are part of both, hence "F&ormato" and
            // "&Modifica" in the tests.
            if ((action->menu() ? action->menu()->title() : action->text()) == text) {
                found = action;
                break;
            }
        }
        if (!found)
            return nullptr;
    }
    return found;
}

// A negative languageIndex stands for plain text and gives an empty name, so the data rows can
// write "" for no language. Any other value must be a valid index into languages().
QString languageName(const Editor* editor)
{
    return editor->languageIndex < 0 ? QString() : languages().at(editor->languageIndex).name;
}

} // namespace

// Qt Test calls each test slot once per row of the slot with the same name plus _data, and init()
// before each row. QFETCH reads the columns by name, so a renamed column must be renamed in both.
// A failed QCOMPARE or QVERIFY returns from the function it stands in at once, and the later
// checks of that row do not run.
class TestMainWindowFiles : public QObject
{
    Q_OBJECT

private:
    // Holds the folder of the current row. init() puts a new one in its place, and destroying the
    // old QTemporaryDir removes its files, so paths from an earlier row must not be kept.
    std::unique_ptr<QTemporaryDir> dir;

    // Builds the name without touching the disk; it is also used for files that must not exist yet
    // and for folders that are missing on purpose.
    QString path(const QString& name) const { return dir->filePath(name); }
    // Returns the full path of the file written, which is what openFile() and documentPath() are
    // compared with. The name may hold a folder, as in "vecchia/nota.txt"; the tests create that
    // folder first.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        return corvala::test::writeTestFile(*dir, name, bytes);
    }
    // Null when there is no such tab or its page is not an Editor. The pointer belongs to the
    // window and must not be used after the tab or the window is gone.
    static Editor* editorAt(MainWindow& w, int index) { return dynamic_cast<Editor*>(w.tabs->widget(index)); }
    static QString status(MainWindow& w) { return w.statusBar()->currentMessage(); }

    // An untitled tab holding formatted text ("Ciao mondo", "mondo" bold).
    static Editor* addFormatted(MainWindow& w)
    {
        // The empty path makes the tab untitled, and the true asks for the text to be read as
        // HTML. With false the same markup would be shown literally, as savesPlainTextOrHtml()
        // does for its unformatted rows.
        const int index = w.addDocument(QString(), QStringLiteral("<p>Ciao <b>mondo</b></p>"), true, TextEncoding::Utf8);
        return editorAt(w, index);
    }

private slots:
    // Runs before every row, not once per function. The recent files live in QSettings, so without
    // the clearing, entries of one row would turn up in the next and the checks on the first entry
    // or on an empty submenu would depend on the order of the tests.
    void init()
    {
        corvala::test::clearSettings();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // --- Opening -------------------------------------------------------

    void openingAnOpenPathShowsItsTab_data()
    {
        // With the same spelling the window finds the tab and the count stays at 2. The path with
        // "/./" names the same file in other characters and gets a third tab: open tabs are
        // matched by how the path is written.
        QTest::addColumn<bool>("sameForm");
        QTest::addColumn<int>("tabCount");
        QTest::newRow("the same written form") << true << 2;
        QTest::newRow("another written form (./)") << false << 3;
    }

    void openingAnOpenPathShowsItsTab()
    {
        QFETCH(bool, sameForm);
        QFETCH(int, tabCount);
        const QString file = writeFile(QStringLiteral("a.txt"), "alfa\n");
        const QString other = writeFile(QStringLiteral("b.txt"), "beta\n");
        // With true as second argument the window starts without a tab, so the first file opened
        // gets index 0. Tests that need a ready untitled tab pass false and use index 0 right
        // away.
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        QVERIFY(w.openFile(other));
        // The newest entry comes first: b.txt was opened after a.txt.
        QCOMPARE(recentFiles().first(), other);

        // The file changes on disk: a tab that is only shown again keeps its text.
        {
            // The inner block closes the file before it is opened again below, so the appended
            // line is on disk by then and a tab that reads it must show it.
            QFile append(file);
            QVERIFY(append.open(QIODevice::Append));
            append.write("nuovo\n");
        }
        const QString again = sameForm ? file : dir->path() + QStringLiteral("/./a.txt");
        // openFile() reports success also when it merely brings an existing tab to the front.
        QVERIFY(w.openFile(again));
        QCOMPARE(w.tabs->count(), tabCount);
        // The text tells which path was taken: "alfa\n" alone means the first tab was shown again
        // as it was, the added "nuovo" line means the file was read anew into tab 2.
        const QString shown = editorAt(w, w.tabs->currentIndex())->toPlainText();
        QCOMPARE(shown, sameForm ? QStringLiteral("alfa\n") : QStringLiteral("alfa\nnuovo\n"));
        QCOMPARE(w.tabs->currentIndex(), sameForm ? 0 : 2);
        // Either way the file is the newest entry of the recent list.
        QCOMPARE(recentFiles().first(), file);
    }

    void failedOpensAndTheRecentList_data()
    {
        // staysInRecentList is about the target when the target is the remembered file itself. A
        // file that cannot be decoded or is too large is still there and stays listed; one that is
        // gone is dropped. For the folder and the pipe the target was not listed before, and it
        // must not get in.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("staysInRecentList");
        QTest::addColumn<QString>("title");
        QTest::newRow("file gone") << "gone" << false << "Apertura fallita";
        QTest::newRow("UTF-16 of odd length") << "odd" << true << "Errore di codifica";
        QTest::newRow("too large for the editor") << "huge" << true << "Apertura fallita";
        QTest::newRow("folder") << "folder" << false << "Apertura fallita";
        QTest::newRow("named pipe") << "fifo" << false << "Apertura fallita";
    }

    void failedOpensAndTheRecentList()
    {
        QFETCH(QString, kind);
        QFETCH(bool, staysInRecentList);
        QFETCH(QString, title);
        // Five bytes: the UTF-16 LE mark, one full code unit for "a" and half of the next. The
        // length is given because the literal holds a zero byte, at which a plain C string would
        // end. The mark and the "a" are separate literals since "a" would be taken as a further
        // hex digit of \xFE.
        const QString listed = writeFile(QStringLiteral("doc.txt"), kind == QLatin1String("odd")
                                                                        ? QByteArray("\xFF\xFE" "a\0b", 5)
                                                                        : QByteArray("testo\n"));
        QString target = listed;
        if (kind == QLatin1String("folder")) {
            target = path(QStringLiteral("cartella.txt"));
            QVERIFY(QDir().mkpath(target));
        } else if (kind == QLatin1String("fifo")) {
            target = path(QStringLiteral("tubo.txt"));
            // Opening a pipe for reading blocks until someone writes to it. The window has to
            // recognise the kind of file before it tries to read, or this row would hang instead
            // of failing.
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        }
        // Remembered while the file is still whole; it is spoiled afterwards, as happens to a file
        // that was listed some time ago.
        rememberRecentFile(listed, QStringLiteral("Corvala+"));
        if (kind == QLatin1String("gone")) {
            QVERIFY(QFile::remove(listed));
        } else if (kind == QLatin1String("huge")) {
            // A sparse file: big on paper, nothing on disk.
            QFile huge(listed);
            QVERIFY(huge.resize(qint64(300) * 1024 * 1024));
        }

        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(!w.openFile(target));
        // One box and no tab: the failure is told once, and no empty tab is left behind for a file
        // that could not be read.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, title);
        QCOMPARE(answerer.last().icon, QMessageBox::Critical);
        QVERIFY(!answerer.last().text.isEmpty());
        QCOMPARE(w.tabs->count(), 0);
        // The stored list, before any reading tidies it.
        QStringList stored;
        for (const QVariant& entry : QSettings().value(QStringLiteral("recentFileEntries")).toList())
            stored << entry.toMap().value(QStringLiteral("path")).toString();
        // For "gone", "odd" and "huge" target and listed are the same, so this compares with the
        // column: false, true, true. For "folder" and "fifo" they differ, the right side is true,
        // and the untouched doc.txt must still be listed.
        QCOMPARE(stored.contains(listed), staysInRecentList || target != listed);
        // The other half for the folder and the pipe: their own path must not have been stored. In
        // the remaining rows the second condition holds and this line checks nothing.
        QVERIFY(!stored.contains(target) || target == listed);
    }

    void recentFilesSubmenu()
    {
        MainWindow w(nullptr, true);
        // The submenu is filled when it is about to show. Emitting the signal by hand does this
        // without putting a menu on the screen; entries read before it would be those of the last
        // filling.
        emit w.recentFilesMenu->aboutToShow();
        QList<QAction*> entries = w.recentFilesMenu->actions();
        // An empty list still gives one entry, disabled, so that the submenu does not open as a
        // blank box.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first()->text(), QStringLiteral("Nessun file recente"));
        QVERIFY(!entries.first()->isEnabled());

        const QString first = writeFile(QStringLiteral("uno.txt"), "1");
        const QString second = writeFile(QStringLiteral("R&D.txt"), "2");
        rememberRecentFile(first, QStringLiteral("Corvala+"));
        rememberRecentFile(second, QStringLiteral("Corvala+"));
        emit w.recentFilesMenu->aboutToShow();
        entries = w.recentFilesMenu->actions();
        QCOMPARE(entries.size(), 2);
        // In a menu text a single ampersand marks the mnemonic and is not drawn, so the file name
        // R&D.txt has to be written with two. The tooltip takes the path as it is. The file
        // remembered last stands first.
        QCOMPARE(entries.at(0)->text(), QStringLiteral("R&&D.txt"));
        QCOMPARE(entries.at(0)->toolTip(), second);
        QCOMPARE(entries.at(1)->text(), QStringLiteral("uno.txt"));
        QCOMPARE(entries.at(1)->toolTip(), first);

        // The actions come from the filling above. The menu is not refilled in between, so the
        // second trigger further down still carries the path of a file that has been deleted by
        // then.
        entries.at(1)->trigger();
        QCOMPARE(w.tabs->count(), 1);
        QCOMPARE(w.documentPath(0), first);

        // A file gone since: the box, and the entry leaves the list.
        QVERIFY(QFile::remove(second));
        DialogAnswerer answerer;
        entries.at(0)->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Apertura fallita"));
        QCOMPARE(recentFiles(), QStringList{first});
    }

    // --- Saving --------------------------------------------------------

    // Open and save without a change: the same bytes, whatever the file's
    // encoding, line breaks and special spaces.
    void savingAnUnchangedFileKeepsItsBytes_data()
    {
        // The bytes compared at the end are those written here, so a row fails if opening or
        // saving normalises anything: the mark, a line break, a special space or a broken
        // sequence.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("warning");  // the title of the box shown on opening, if any
        QTest::newRow("UTF-8 BOM and CRLF") << QByteArray("\xEF\xBB\xBFriga 1\r\nriga 2\r\n") << "";
        // Bytes C2 A0 are U+00A0. QTextDocument's toPlainText() turns it into an ordinary space,
        // so a save built on that text would change this file.
        QTest::newRow("no-break spaces") << QByteArray("10\xC2\xA0km\n\xC2\xA0\xC2\xA0voce\n") << "";
        // Bytes E2 80 A8 are U+2028, a line separator inside a block. It must come back as itself
        // and not as the line feed that toPlainText() makes of it.
        QTest::newRow("line separator") << QByteArray("prima\xE2\x80\xA8seconda\n") << "";
        QTest::newRow("CR only") << QByteArray("a\rb\r") << "";
        // E8 followed by a space is not valid UTF-8, so the file is read as Windows-1252. Byte 81
        // has no character there and must survive all the same.
        QTest::newRow("Windows-1252") << QByteArray("caff\xE8 \x80\xA0\x81\r\nfine") << "";
        // Ten bytes: the mark and four code units, "a", U+00A0, CR and LF. The length has to be
        // given for the literals with zero bytes and must be adjusted whenever such a row is
        // edited.
        QTest::newRow("UTF-16 LE with CRLF") << QByteArray("\xFF\xFE" "a\0\xA0\0\r\0\n\0", 10) << "";
        QTest::newRow("UTF-16 BE with BOM") << QByteArray("\xFE\xFF\0x\0\n", 6) << "";
        // Damaged files open and come back unchanged.
        QTest::newRow("only a BOM") << QByteArray("\xEF\xBB\xBF") << "";
        // After the mark comes D800, a high surrogate, followed by "x" instead of its low half.
        // Converted strictly it would turn into a replacement character and the bytes would be
        // lost.
        QTest::newRow("UTF-16 lone surrogate") << QByteArray("\xFF\xFE\x00\xD8x\0", 6) << "";
        // C3 announces a second byte that does not come, so the file is not valid UTF-8 and has to
        // come back with that single byte at its end.
        QTest::newRow("cut-off UTF-8") << QByteArray("caff\xC3") << "";
        QTest::newRow("binary with NULs") << QByteArray("\x7F" "ELF\0\0\x01\x02\r\n\xFF\0", 13) << "File binario";
    }

    void savingAnUnchangedFileKeepsItsBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, warning);
        const QString file = writeFile(QStringLiteral("documento.txt"), bytes);
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        // The answerer exists before this call because a file that looks binary brings up a box
        // while it opens. With no answer queued the box is still recorded and dismissed.
        QVERIFY(w.openFile(file));
        QCOMPARE(answerer.count(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QCOMPARE(answerer.last().title, warning);
        QVERIFY(w.saveDocument(0, false));
        // The count is the same as after opening: the save of an unchanged file, damaged or binary
        // ones included, asks nothing more.
        QCOMPARE(answerer.count(), warning.isEmpty() ? 0 : 1);
        QCOMPARE(readAll(file), bytes);
    }

    void typedLinesFollowTheFileConvention()
    {
        // Both lines end in CRLF, so after opening the cursor's last position is on an empty third
        // line. The typed "tre" goes there, and the Return after it must be written as CRLF like
        // the others.
        const QString file = writeFile(QStringLiteral("dos.txt"), "uno\r\ndue\r\n");
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("tre"));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(readAll(file), QByteArray("uno\r\ndue\r\ntre\r\n"));
        // A save clears the modified mark, and with it goes the star that the tab title shows for
        // unsaved changes.
        QVERIFY(!editor->document()->isModified());
        QCOMPARE(w.tabs->tabText(0), QStringLiteral("dos.txt"));
        QCOMPARE(status(w), QStringLiteral("Salvato ") + file);
    }

    // Each row: a file, the line the user edits (typing "X" at its end) and
    // the file after that edit. An edit undone gives the file back whole; an
    // edit kept changes that line only: every other line keeps its bytes,
    // its own line ending included. Line breaks the editor cannot keep are
    // announced on opening and written only when the user agrees; data that
    // looks binary opens locked.
    void linesNobodyEditedKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("edited");
        QTest::addColumn<QString>("warning");  // the title of the box shown on opening, if any

        QTest::newRow("lone CR among LF") << QByteArray("uno\ndue\rtre\nquattro\n") << 3
                                          << QByteArray("uno\ndue\rtre\nquattroX\n") << "";
        QTest::newRow("mixed CRLF and LF") << QByteArray("a\r\nb\nc\r\nd\n\r\ne") << 0
                                           << QByteArray("aX\r\nb\nc\r\nd\n\r\ne") << "";
        QTest::newRow("CRLF file, one LF line") << QByteArray("uno\r\ndue\ntre\r\n") << 2
                                                << QByteArray("uno\r\ndue\ntreX\r\n") << "";
        QTest::newRow("edited line keeps its own ending") << QByteArray("uno\ndue\r\ntre\n") << 1
                                                          << QByteArray("uno\ndueX\r\ntre\n") << "";
        QTest::newRow("CR at the end of the file") << QByteArray("prima\nseconda\r") << 0
                                                   << QByteArray("primaX\nseconda\r") << "";
        QTest::newRow("mixed, Windows-1252") << QByteArray("caff\xE8\r\n\x80\n\xA0\r") << 1
                                             << QByteArray("caff\xE8\r\n\x80X\n\xA0\r") << "";
        QTest::newRow("mixed, UTF-16 LE") << QByteArray("\xFF\xFE" "a\0\r\0b\0\n\0", 10) << 1
                                          << QByteArray("\xFF\xFE" "a\0\r\0b\0X\0\n\0", 12) << "";
        // E2 80 A9 is U+2029, which the document takes as a block boundary like any line break.
        // What was there can no longer be told, so it is written as this file's own ending, LF,
        // once the user has agreed.
        QTest::newRow("paragraph separator") << QByteArray("uno\xE2\x80\xA9" "due\ntre\n") << 2
                                             << QByteArray("uno\ndue\ntreX\n") << "Interruzioni di riga";
        QTest::newRow("U+FDD0 and U+FDD1") << QByteArray("a\xEF\xB7\x90" "b\xEF\xB7\x91" "c\r\nd\r\n") << 3
                                           << QByteArray("a\r\nb\r\nc\r\ndX\r\n") << "Interruzioni di riga";
        QTest::newRow("NUL bytes") << QByteArray("\x7F" "ELF\x02\x01\0\0\r\n\rdati\n\x01\x02\nfine", 23) << 4
                                   << QByteArray("\x7F" "ELF\x02\x01\0\0\r\n\rdati\n\x01\x02\nfineX", 24)
                                   << "File binario";
        // Enough control characters make a file count as binary even without a zero byte, and it
        // opens locked like the rows around it.
        QTest::newRow("control bytes, no NUL") << QByteArray("\x01\x02\x03\x04\x05\r\x06\x07\n\x0E\x0F\x10\r\nfine")
                                               << 1
                                               << QByteArray("\x01\x02\x03\x04\x05\r\x06\x07X\n\x0E\x0F\x10\r\nfine")
                                               << "File binario";
        QTest::newRow("binary, not UTF-8") << QByteArray("MZ\x90\0\x03\0\r\xE9\x81\n\r\n\xC3" "fine", 17) << 0
                                           << QByteArray("MZ\x90\0\x03\0X\r\xE9\x81\n\r\n\xC3" "fine", 18)
                                           << "File binario";
    }

    void linesNobodyEditedKeepTheirBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        QFETCH(QByteArray, edited);
        QFETCH(QString, warning);
        // The title of the opening box decides what the row goes through: "File binario" opens
        // locked, "Interruzioni di riga" asks again at the save, and an empty title means no box
        // at either point.
        const bool binary = warning == QLatin1String("File binario");
        const bool unkept = warning == QLatin1String("Interruzioni di riga");

        const QString file = writeFile(QStringLiteral("righe.txt"), bytes);
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(file));
        QCOMPARE(answerer.count(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty()) {
            QCOMPARE(answerer.last().title, warning);
            QCOMPARE(answerer.last().icon, QMessageBox::Warning);
            QVERIFY(answerer.last().text.contains(file));
        }
        Editor* editor = editorAt(w, 0);
        QCOMPARE(editor->isReadOnly(), binary);
        if (binary) {
            // The lock is the tab's own: the user lifts it as any other.
            QCOMPARE(w.tabs->tabBar()->tabButton(0, QTabBar::LeftSide)->property("checked").toBool(), true);
            // From here on the binary rows run like the others: once unlocked, the tab can be
            // edited and saved without a further question.
            w.toggleTabReadOnly(editor);
            QVERIFY(!editor->isReadOnly());
        }
        // Types through key events and not through the cursor, so the editor's own key handling
        // takes part. The block is looked up anew at each call, as undo may have replaced it.
        const auto typeAtEndOfLine = [&] {
            QTextCursor cursor(editor->document()->findBlockByNumber(line));
            cursor.movePosition(QTextCursor::EndOfBlock);
            editor->setTextCursor(cursor);
            QTest::keyClicks(editor, QStringLiteral("X"));
        };

        // Edited and undone: nothing changes.
        typeAtEndOfLine();
        editor->undo();
        // Forgets the box shown on opening, so that the count below covers the save alone.
        answerer.clear();
        if (unkept)
            answerer.answer(QMessageBox::No);
        // In the unkept rows the box is answered with No, the save reports false and the file is
        // not touched. In the other rows it succeeds and has to write the original bytes, although
        // the document was edited in between.
        QCOMPARE(w.saveDocument(0, false), !unkept);
        QCOMPARE(answerer.count(), unkept ? 1 : 0);
        QCOMPARE(readAll(file), bytes);

        // One line edited: only that line changes.
        typeAtEndOfLine();
        if (unkept)
            answerer.answer(QMessageBox::Yes);
        // Now the box, if one comes, is answered with Yes and the changed line breaks are written.
        // The file then holds only breaks that the editor can keep, so the save after this one has
        // nothing to ask.
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(readAll(file), edited);
        // Once written, the file holds nothing to ask about.
        answerer.clear();
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(readAll(file), edited);
    }

    // Joining two lines leaves the break that ended the lower one, with its
    // ending; a paste leaves the line it lands in ending as it did, and its
    // own line breaks take the ending Return gives there (that line's). One
    // undo gives the file back.
    void joinsAndPastesKeepLineEndings_data()
    {
        // A line break counts as one position whether it is CR, LF or CRLF in the file. Two
        // characters and one break make each line three positions long, so 4 is between "L" and
        // "1" and 10 between "L" and "3".
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("anchor");   // document positions: the lines
        QTest::addColumn<int>("position"); // start at 0, 3, 6, 9, 12, 15
        QTest::addColumn<QByteArray>("saved");
        // The file is "L0\r\nL1\nL2\rL3\r\nL4\r\nL5\n": mostly CRLF.
        QTest::newRow("Backspace at the start of L3") << "Backspace" << 9 << 9
                                                      << QByteArray("L0\r\nL1\nL2L3\r\nL4\r\nL5\n");
        // Position 6 is the start of L2. Backspace removes the LF that ended L1, and the joined
        // line ends with the lone CR that belonged to L2. If the upper line's ending were kept, LF
        // would stand there.
        QTest::newRow("Backspace at the start of L2") << "Backspace" << 6 << 6
                                                      << QByteArray("L0\r\nL1L2\rL3\r\nL4\r\nL5\n");
        QTest::newRow("Backspace at the start of L1") << "Backspace" << 3 << 3
                                                      << QByteArray("L0L1\nL2\rL3\r\nL4\r\nL5\n");
        QTest::newRow("Backspace at the start of L5") << "Backspace" << 15 << 15
                                                      << QByteArray("L0\r\nL1\nL2\rL3\r\nL4L5\n");
        QTest::newRow("Delete at the end of L2") << "Delete" << 8 << 8
                                                 << QByteArray("L0\r\nL1\nL2L3\r\nL4\r\nL5\n");
        QTest::newRow("Delete at the end of L1") << "Delete" << 5 << 5
                                                 << QByteArray("L0\r\nL1L2\rL3\r\nL4\r\nL5\n");
        QTest::newRow("Delete at the end of L0") << "Delete" << 2 << 2
                                                 << QByteArray("L0L1\nL2\rL3\r\nL4\r\nL5\n");
        // Word deletion at a line's end removes the break alone, and the word on the next line
        // stays. It goes through another key binding than Delete, so it needs its own rows.
        QTest::newRow("Ctrl+Delete at the end of L1") << "Ctrl+Delete" << 5 << 5
                                                      << QByteArray("L0\r\nL1L2\rL3\r\nL4\r\nL5\n");
        QTest::newRow("Ctrl+Backspace at the start of L2") << "Ctrl+Backspace" << 6 << 6
                                                           << QByteArray("L0\r\nL1L2\rL3\r\nL4\r\nL5\n");
        // From 4 to 10 goes "1", all of L2 and the "L" of L3. What is left is the "L" of L1 and
        // the "3" of L3, so the line reads L3 again and keeps the CRLF of the lower line.
        QTest::newRow("Delete of a selection over three lines")
            << "Delete" << 4 << 10 << QByteArray("L0\r\nL3\r\nL4\r\nL5\n");
        // The same range with the anchor at its end: the result must not depend on the direction
        // in which the user selected.
        QTest::newRow("Backspace of a selection, backwards") << "Backspace" << 10 << 4
                                                             << QByteArray("L0\r\nL3\r\nL4\r\nL5\n");
        // The selection runs from the middle of L2 to the middle of L4; the joined line LZ4 takes
        // the CRLF of L4, where the selection ended.
        QTest::newRow("typed over a selection") << "type Z" << 7 << 13 << QByteArray("L0\r\nL1\nLZ4\r\nL5\n");
        // Removing the selection first joins "L" and "2" into a line ending in CR. The Return then
        // splits that line, and the new break takes its ending, so both parts end in CR although
        // the file is mostly CRLF.
        QTest::newRow("Return over a selection") << "Return" << 4 << 7
                                                 << QByteArray("L0\r\nL\r2\rL3\r\nL4\r\nL5\n");
        QTest::newRow("cut") << "cut" << 4 << 7 << QByteArray("L0\r\nL2\rL3\r\nL4\r\nL5\n");
        QTest::newRow("Delete from the context menu") << "menu Delete" << 7 << 10
                                                      << QByteArray("L0\r\nL1\nL3\r\nL4\r\nL5\n");
        QTest::newRow("Cut from the context menu") << "menu Cut" << 4 << 7
                                                   << QByteArray("L0\r\nL2\rL3\r\nL4\r\nL5\n");
        // The clipboard holds "X\r\nY": its own ending does not count.
        QTest::newRow("paste at the start of L2") << "paste" << 6 << 6
                                                  << QByteArray("L0\r\nL1\nX\rYL2\rL3\r\nL4\r\nL5\n");
        // The pasted break falls inside L2, a line ending in CR. "LX" therefore gets a CR, neither
        // the CRLF of the clipboard nor the file's commonest ending, and "Y2" keeps the CR that
        // was there.
        QTest::newRow("paste in the middle of L2") << "paste" << 7 << 7
                                                   << QByteArray("L0\r\nL1\nLX\rY2\rL3\r\nL4\r\nL5\n");
        QTest::newRow("paste at the end of L2") << "paste" << 8 << 8
                                                << QByteArray("L0\r\nL1\nL2X\rY\rL3\r\nL4\r\nL5\n");
        QTest::newRow("paste at the start of L1") << "paste" << 3 << 3
                                                  << QByteArray("L0\r\nX\nYL1\nL2\rL3\r\nL4\r\nL5\n");
        // L3 ends in CRLF, so here the pasted break is written as CRLF. Together with the rows
        // before it this shows that the ending follows the line and is not fixed.
        QTest::newRow("paste in the middle of L3") << "paste" << 10 << 10
                                                   << QByteArray("L0\r\nL1\nL2\rLX\r\nY3\r\nL4\r\nL5\n");
        // Position 17 is the end of L5, before its final LF. The pasted break becomes LF, and "Y"
        // takes over the ending that closed the file.
        QTest::newRow("paste at the end of L5") << "paste" << 17 << 17
                                                << QByteArray("L0\r\nL1\nL2\rL3\r\nL4\r\nL5X\nY\n");
        QTest::newRow("paste over a selection") << "paste" << 4 << 7
                                                << QByteArray("L0\r\nLX\rY2\rL3\r\nL4\r\nL5\n");
    }

    void joinsAndPastesKeepLineEndings()
    {
        QFETCH(QString, edit);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(QByteArray, saved);
        const QByteArray original("L0\r\nL1\nL2\rL3\r\nL4\r\nL5\n");
        const QString file = writeFile(QStringLiteral("righe.txt"), original);
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);
        // Two steps make a selection: the first call sets anchor and position, the second moves
        // the position alone. With equal numbers nothing is selected and the edit works at a bare
        // cursor.
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);

        if (edit == QLatin1String("Backspace")) {
            QTest::keyClick(editor, Qt::Key_Backspace);
        } else if (edit == QLatin1String("Delete")) {
            QTest::keyClick(editor, Qt::Key_Delete);
        } else if (edit == QLatin1String("Ctrl+Backspace")) {
            QTest::keyClick(editor, Qt::Key_Backspace, Qt::ControlModifier);
        } else if (edit == QLatin1String("Ctrl+Delete")) {
            QTest::keyClick(editor, Qt::Key_Delete, Qt::ControlModifier);
        } else if (edit == QLatin1String("type Z")) {
            QTest::keyClicks(editor, QStringLiteral("Z"));
        } else if (edit == QLatin1String("Return")) {
            QTest::keyClick(editor, Qt::Key_Return);
        } else if (edit == QLatin1String("cut")) {
            w.cutAction->trigger();
            // The selection from 4 to 7 is the "1", the break and the "L". On the clipboard the
            // break is a line feed, whatever ending the file has there.
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1\nL"));
        } else if (edit.startsWith(QLatin1String("menu "))) {
            // The event goes to the viewport, which receives the mouse in a scrolling widget. The
            // test needs the menu to be still open when sendEvent() returns, since it then finds
            // it as the active popup.
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), editor->viewport()->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(editor->viewport(), &event);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            // Found by object name, not by text, so a translated label or a changed mnemonic does
            // not matter here.
            auto* action = menu->findChild<QAction*>(edit.endsWith(QLatin1String("Cut")) ? QStringLiteral("edit-cut")
                                                                                             : QStringLiteral("edit-delete"));
            QVERIFY(action);
            action->trigger();
            // Triggering an action from code does not close its menu. An open popup would stay
            // over the window during the rest of the test.
            menu->close();
        } else if (edit == QLatin1String("paste")) {
            // Set just before the paste, with a CRLF on purpose: no row of the table may show that
            // CRLF in a line that ends otherwise.
            QGuiApplication::clipboard()->setText(QStringLiteral("X\r\nY"));
            w.pasteAction->trigger();
        }
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(readAll(file), saved);

        // The edit is one undo step.
        editor->undo();
        QVERIFY(w.saveDocument(0, false));
        // One undo has to bring back the line endings as well as the characters. A text that looks
        // right but had lost which line ended in CR would fail here.
        QCOMPARE(readAll(file), original);
        QCOMPARE(answerer.count(), 0);
    }

    // Select All and Cut of a whole file: the clipboard holds its lines (a
    // line feed between them, every other character as the file has it),
    // as plain text; after Undo the save writes the file byte for byte.
    void cutAllThenUndoGivesTheBytesBack()
    {
        // The lines hold characters that are easily damaged on the way: a tab, an accented letter,
        // a no-break space and an emoji, which takes two UTF-16 units.
        QByteArray original;
        for (int i = 0; i < 20000; ++i) {
            original += QStringLiteral("riga %1\tcaff\u00e8\u00a0\U0001F600").arg(i).toUtf8();
            // Mixes the endings in a fixed pattern: CRLF for 3, 10, 17 and so on, CR for 5, 16, 27
            // and so on, LF for the rest. Where both conditions hold, as for 38, the first one
            // wins and the line gets CRLF.
            original += i % 7 == 3 ? "\r\n" : i % 11 == 5 ? "\r" : "\n";
        }
        // The last line holds a line separator, which has to survive, and has no ending, so a save
        // that adds one would be noticed.
        original += "ultima\xE2\x80\xA8senza fine";
        const QString file = writeFile(QStringLiteral("righe.txt"), original);
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);

        w.selectAllAction->trigger();
        w.cutAction->trigger();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        // Plain text must be the sole format offered. A rich format beside it would bring
        // formatting along when the text is pasted elsewhere.
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        // CRLF is replaced before the lone CR. The other way round each CRLF would become two line
        // feeds and the expected text would be too long.
        const QString lines = QString::fromUtf8(original)
                                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                  .replace(u'\r', u'\n');
        QCOMPARE(data->text().size(), lines.size());
        QVERIFY2(data->text() == lines, "the file's lines");
        QVERIFY(editor->document()->isEmpty());
        QVERIFY(w.saveDocument(0, false));
        // An emptied document writes a file of zero bytes, with no line ending left over from the
        // lines that were cut. The marker of readAll() makes sure that the file is really there.
        QCOMPARE(readAll(file), QByteArray());

        w.undoAction->trigger();
        QVERIFY(w.saveDocument(0, false));
        QVERIFY2(readAll(file) == original, "the file, byte for byte");
        QCOMPARE(answerer.count(), 0);
    }

    // A program opened by mistake: locked, and even after an edit and its
    // undo the saved copy is the program, byte for byte.
    void aProgramComesBackWhole()
    {
        // The program is read here and written into the test folder under its own name; the window
        // gets to see the copy alone. The file has to exist on the machine, otherwise the test
        // fails with the system's message.
        QFile original(QStringLiteral("/usr/bin/ls"));
        QVERIFY2(original.open(QIODevice::ReadOnly), qPrintable(original.errorString()));
        const QByteArray program = original.readAll();
        // Guards against a stub: with a handful of bytes the comparison further down would prove
        // little.
        QVERIFY(program.size() > 1000);
        const QString file = writeFile(QStringLiteral("ls"), program);

        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(file));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("File binario"));
        Editor* editor = editorAt(w, 0);
        QVERIFY(editor->isReadOnly());
        // The keys are sent to a locked tab and must do nothing; the document does not even count
        // as modified.
        QTest::keyClicks(editor, QStringLiteral("X"));
        QVERIFY(!editor->document()->isModified());

        w.toggleTabReadOnly(editor);
        editor->moveCursor(QTextCursor::Start);
        QTest::keyClicks(editor, QStringLiteral("X"));
        QVERIFY(w.saveDocument(0, false));
        // Compared inside QVERIFY2, with a short message instead of the data. One typed character
        // has to be one added byte, so no other byte of the program may have been converted.
        QVERIFY2(readAll(file) == QByteArray("X") + program, "one byte added in front, nothing else");
        editor->undo();
        QVERIFY(w.saveDocument(0, false));
        QVERIFY2(readAll(file) == program, "the program, byte for byte");
        // Still the one box from opening: neither lifting the lock nor the two saves asked about
        // the binary content again.
        QCOMPARE(answerer.count(), 1);
    }

    // Target suffix x formatted text x HTML language, checked on the bytes
    // written; formatted text to another suffix asks first.
    void savesPlainTextOrHtml_data()
    {
        // `answer` and `written` work together: without an answer the save must ask nothing, and
        // an empty `written` means that the save is given up and leaves no file. `asHtml` picks
        // which of the two texts taken before the save the file must equal.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<bool>("htmlLanguage");
        QTest::addColumn<QString>("answer");   // the button of "Formattazione del testo", empty: no question
        QTest::addColumn<QString>("written");  // file written, empty: none
        QTest::addColumn<bool>("asHtml");      // the editor's HTML rendering was written
        QTest::newRow("txt, plain") << "notes.txt" << false << false << "" << "notes.txt" << false;
        QTest::newRow("txt, formatted, plain text") << "notes.txt" << true << false << "Salva come testo semplice"
                                                    << "notes.txt" << false;
        QTest::newRow("txt, formatted, as HTML") << "notes.txt" << true << false << "Salva come HTML..."
                                                 << "notes.html" << true;
        QTest::newRow("txt, formatted, cancel") << "notes.txt" << true << false << "Cancel" << "" << false;
        QTest::newRow("html, formatted") << "page.html" << true << false << "" << "page.html" << true;
        // The suffix is recognised whatever its case, and the name is kept as typed, not turned
        // into lower case.
        QTest::newRow("HTM, formatted") << "page.HTM" << true << false << "" << "page.HTM" << true;
        QTest::newRow("html, plain") << "page.html" << false << false << "" << "page.html" << false;
        // Formatting plus the HTML language: the text itself is HTML source. It is written as
        // plain text, not rendered to HTML a second time, and the html suffix raises no question.
        QTest::newRow("html, formatted HTML source") << "page.html" << true << true << "" << "page.html"
                                                     << false;
        // With the HTML language but a suffix that is not HTML, the formatting would still be
        // lost, so the question comes as for any other formatted text.
        QTest::newRow("py, formatted HTML source asks too") << "x.py" << true << true << "Salva come testo semplice"
                                                            << "x.py" << false;
    }

    void savesPlainTextOrHtml()
    {
        QFETCH(QString, name);
        QFETCH(bool, formatted);
        QFETCH(bool, htmlLanguage);
        QFETCH(QString, answer);
        QFETCH(QString, written);
        QFETCH(bool, asHtml);

        MainWindow w(nullptr, true);
        Editor* editor = formatted ? addFormatted(w)
                                   : editorAt(w, w.addDocument(QString(), QStringLiteral("Ciao <b>mondo</b>"), false,
                                                               TextEncoding::Utf8));
        if (htmlLanguage)
            editor->setLanguage(findLanguage(QStringLiteral("HTML")), true);
        // Taken before the save: the file is compared with the document as the user saw it, so a
        // save that changed the document first could not hide it.
        const QString html = editor->toHtml();
        const QString plain = editor->toPlainText();

        DialogAnswerer answerer;
        // Answers are used in the order in which they are queued: the save dialog, then the
        // question about the formatting, then in one row a second file dialog. Queuing them
        // otherwise would hand a box to the wrong handler.
        answerFileDialog(answerer, path(name));
        FileDialogSeen htmlDialog;
        if (!answer.isEmpty())
            answerButton(answerer, answer);
        // The path is given without a suffix. The row expects notes.html, so the window has to add
        // the suffix itself.
        if (answer == QLatin1String("Salva come HTML..."))
            answerFileDialog(answerer, path(QStringLiteral("notes")), QString(), &htmlDialog);
        const bool saved = w.saveDocument(0, false);

        QCOMPARE(saved, !written.isEmpty());
        if (!answer.isEmpty()) {
            // Entry 0 is the file dialog and entry 1 the question: the window can tell that
            // formatting would be lost once it knows the suffix chosen.
            QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Formattazione del testo"));
            QCOMPARE(answerer.seen().at(1).text, QStringLiteral("Questo formato di file non può conservare la formattazione del testo."));
        } else {
            QCOMPARE(answerer.count(), 1);  // the save dialog alone
        }
        if (answer == QLatin1String("Salva come HTML...")) {
            QCOMPARE(htmlDialog.title, QStringLiteral("Salva come HTML"));
            QCOMPARE(htmlDialog.proposed, QStringLiteral("notes.html"));
        }
        // Lists the whole folder, so a notes.txt written before the question, or a temporary file
        // left behind, fails the row as well.
        const QStringList files = QDir(dir->path()).entryList(QDir::Files);
        if (written.isEmpty()) {
            QVERIFY(files.isEmpty());
            // After Cancel the tab is still untitled. Taking over the path already would send the
            // next save to a file that the user gave up.
            QCOMPARE(w.documentPath(0), QString());
            return;
        }
        QCOMPARE(files, QStringList{written});
        QCOMPARE(readAll(path(written)), (asHtml ? html : plain).toUtf8());
        QCOMPARE(w.documentPath(0), path(written));
        QCOMPARE(editor->richText, formatted);  // a save never drops the formatting
    }

    void formattedTextSavedAsHtmlStaysHtml_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("answer");  // the button of "Formattazione del testo", empty: no question
        QTest::newRow("saved as page.html") << "page.html" << "";
        QTest::newRow("notes.txt, saved as HTML") << "notes.txt" << "Salva come HTML...";
    }

    // Formatted text written as HTML keeps being written as HTML: the file's
    // name does not turn the document into HTML source, whose next save would
    // put the bare text over the formatting.
    void formattedTextSavedAsHtmlStaysHtml()
    {
        // The two rows reach an HTML file in different ways, straight from the save dialog or
        // through the question after a name in .txt, and must behave alike from then on.
        QFETCH(QString, name);
        QFETCH(QString, answer);
        MainWindow w(nullptr, true);
        Editor* editor = addFormatted(w);
        DialogAnswerer answerer;
        answerFileDialog(answerer, path(name));
        if (!answer.isEmpty()) {
            answerButton(answerer, answer);
            answerFileDialog(answerer, path(QStringLiteral("notes.html")));
        }
        QVERIFY(w.saveDocument(0, false));
        const QString file = w.documentPath(0);
        QVERIFY(file.endsWith(QStringLiteral(".html")));
        QCOMPARE(readAll(file), editor->toHtml().toUtf8());

        // An edit after the first save, so that the second one has something new to write. The
        // space and the words typed must land in the file as HTML too.
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(" e oltre"));
        const int dialogs = answerer.count();
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(answerer.count(), dialogs);  // saved in place, nothing asked
        QCOMPARE(readAll(file), editor->toHtml().toUtf8());
        // The equality above would also hold for two texts without formatting. The bold weight in
        // the file shows that it really got there.
        QVERIFY(readAll(file).contains("font-weight:700"));
        // The suffix .html would normally select the HTML language. Here it must not: with that
        // language the next save would write the bare text, as the HTML source row of
        // savesPlainTextOrHtml() shows.
        QVERIFY(editor->languageIndex != findLanguage(QStringLiteral("HTML")));
    }

    // A paste into a plain-text file. Formatting it brings marks the
    // document, so the save asks (here: plain text); a picture never reaches
    // the file as an object replacement character. Text copied from another
    // tab brings none.
    void pastedFormattingIsNotDroppedUnasked_data()
    {
        // `formatted` is what the editor's richText must be after the paste, and thereby whether
        // the save asks. `saved` is the plain text in each case.
        QTest::addColumn<QString>("html");  // empty: text copied from another tab
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("bold") << "<b>grassetto</b> normale" << true << QByteArray("inizio\ngrassetto normale");
        QTest::newRow("coloured") << "<span style=\"color:#c00000\">rosso</span>" << true << QByteArray("inizio\nrosso");
        // In the document a picture is one object replacement character. The plain text drops it,
        // which leaves the spaces from before and after it side by side.
        QTest::newRow("picture") << "foto <img src=\"foto.png\"> fine" << true << QByteArray("inizio\nfoto  fine");
        QTest::newRow("centred") << "<p align=\"center\">titolo</p>" << true << QByteArray("inizio\ntitolo");
        // The list item starts a block of its own, so the empty last line of "inizio\n" stays and
        // a blank line stands between the two.
        QTest::newRow("list") << "<ul><li>voce</li></ul>" << true << QByteArray("inizio\n\nvoce");
        QTest::newRow("bare HTML text") << "solo testo" << false << QByteArray("inizio\nsolo testo");
        // The copied text comes from a document with CRLF. It arrives as plain lines and takes the
        // LF of the file it is pasted into.
        QTest::newRow("from another tab") << "" << false << QByteArray("inizio\nuno\ndue");
    }

    void pastedFormattingIsNotDroppedUnasked()
    {
        QFETCH(QString, html);
        QFETCH(bool, formatted);
        QFETCH(QByteArray, saved);
        const QString file = writeFile(QStringLiteral("note.txt"), "inizio\n");
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);
        if (html.isEmpty()) {
            // The second tab is there just to copy from. Tab 0 is made current again afterwards,
            // because the paste action works on the current tab.
            w.addDocument(QString(), QStringLiteral("uno\r\ndue"), false, TextEncoding::Utf8);
            Editor* other = editorAt(w, 1);
            other->selectAll();
            other->copy();
            w.tabs->setCurrentIndex(0);
        } else {
            // The clipboard takes ownership of the QMimeData, so the object is neither deleted nor
            // kept here.
            auto* data = new QMimeData;
            data->setHtml(html);
            QGuiApplication::clipboard()->setMimeData(data);
        }
        editor->moveCursor(QTextCursor::End);
        w.pasteAction->trigger();
        // The mark is set by the paste itself, before any save. HTML that carries no formatting,
        // such as "solo testo", must not set it, or each plain web text would lead to a question.
        QCOMPARE(editor->richText, formatted);

        DialogAnswerer answerer;
        if (formatted)
            answerButton(answerer, QStringLiteral("Salva come testo semplice"));
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(answerer.count(), formatted ? 1 : 0);
        if (formatted)
            QCOMPARE(answerer.last().title, QStringLiteral("Formattazione del testo"));
        QCOMPARE(readAll(file), saved);
    }

    // Plain text chosen over the formatting writes plain text and leaves the
    // document formatted, as it is shown: each later save to a plain format
    // asks again, and a save as HTML writes the formatting.
    void plainAnswerKeepsTheFormatting_data()
    {
        // Formatting can come in by a paste or by the window's own commands. `shown` is a piece of
        // style that the HTML file must hold; the pasted colour #336 is short for #333366, which
        // is how it is written out.
        QTest::addColumn<QString>("source");    // how the formatting came in
        QTest::addColumn<QByteArray>("shown");  // what of it the HTML file holds
        QTest::newRow("pasted from a web page") << "paste" << QByteArray("color:#333366");
        QTest::newRow("bold chosen") << "bold" << QByteArray("font-weight:700");
    }

    void plainAnswerKeepsTheFormatting()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, shown);
        const QString file = writeFile(QStringLiteral("script.py"), "x = 1\n");
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);
        editor->moveCursor(QTextCursor::End);
        if (source == QLatin1String("paste")) {
            // Web pages put both forms on the clipboard. The paste has to take the HTML one,
            // otherwise richText below would stay false.
            auto* data = new QMimeData;
            data->setHtml(QStringLiteral("<pre style=\"color:#336\">print(x)</pre>"));
            data->setText(QStringLiteral("print(x)"));
            QGuiApplication::clipboard()->setMimeData(data);
            w.pasteAction->trigger();
        } else {
            // Nothing is selected, so the command sets the format for what is typed next:
            // "print(x)" becomes bold and "x = 1" does not.
            w.boldAction->trigger();
            QTest::keyClicks(editor, QStringLiteral("print(x)"));
        }
        QVERIFY(editor->richText);
        // Kept for the comparison after the first save, which must leave the document's formatting
        // exactly as it was.
        const QString formatted = editor->toHtml();

        DialogAnswerer answerer;
        answerButton(answerer, QStringLiteral("Salva come testo semplice"));
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Formattazione del testo"));
        QCOMPARE(readAll(file), QByteArray("x = 1\nprint(x)"));
        // The answer counts for that one save. If it cleared richText, the next save would write
        // plain text without asking and the user would not learn that the formatting is missing
        // from the file.
        QVERIFY(editor->richText);
        QCOMPARE(editor->toHtml(), formatted);

        // Each save to the plain file asks again.
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("y = 2"));
        answerButton(answerer, QStringLiteral("Salva come testo semplice"));
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().title, QStringLiteral("Formattazione del testo"));
        QCOMPARE(readAll(file), QByteArray("x = 1\nprint(x)\ny = 2"));
        // Cancel makes the save report false. The count still goes up by one, as the question was
        // asked.
        answerer.answer(QMessageBox::Cancel);
        QVERIFY(!w.saveDocument(0, false));
        QCOMPARE(answerer.count(), 3);
        QCOMPARE(answerer.last().title, QStringLiteral("Formattazione del testo"));

        // The same tab saved as HTML: the formatting reaches the file.
        const QString page = path(QStringLiteral("script.html"));
        // A save under a new name: the true in the next call opens the file dialog although the
        // document has a path. The HTML suffix can hold the formatting, so the dialog is the one
        // window counted.
        answerFileDialog(answerer, page);
        QVERIFY(w.saveDocument(0, true));
        QCOMPARE(answerer.count(), 4);
        QCOMPARE(w.documentPath(0), page);
        const QByteArray written = readAll(page);
        QVERIFY2(written.contains(shown), written.constData());
        QCOMPARE(written, editor->toHtml().toUtf8());
        // The file saved before keeps its last plain contents; the HTML goes to the new path
        // alone.
        QCOMPARE(readAll(file), QByteArray("x = 1\nprint(x)\ny = 2"));
    }

    void untitledDocumentsGetASuffix_data()
    {
        // An empty `filter` leaves the proposed one selected. `written` then shows where the
        // suffix came from: the language's filter, the text filter for "all files", or the name as
        // typed.
        QTest::addColumn<QString>("language");  // empty: plain text
        QTest::addColumn<QString>("filter");    // chosen filter, empty: the one proposed
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("proposedFilter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("languageAfter");
        // Choosing Python puts its shebang line in front of the typed "x = 1", so that line is
        // part of the bytes expected in the Python rows.
        const QByteArray python("#!/usr/bin/env python3\nx = 1");
        QTest::newRow("plain text") << "" << "" << "appunti" << "File di testo (*.txt)" << "appunti.txt"
                                    << QByteArray("x = 1") << "";
        QTest::newRow("language filter proposed") << "Python" << "" << "script" << "Python (*.py *.pyw)"
                                                  << "script.py" << python << "Python";
        // "All files" names no suffix, so .txt is added. The language stays Python all the same,
        // because the user chose it and the suffix does not override that.
        QTest::newRow("all files: txt") << "Python" << "Tutti i file (*)" << "script" << "Python (*.py *.pyw)"
                                        << "script.txt" << python << "Python";
        // A typed suffix is kept although the text filter is selected, and since no language was
        // chosen, .cpp then selects C++.
        QTest::newRow("typed suffix kept, language found") << "" << "" << "main.cpp" << "File di testo (*.txt)"
                                                           << "main.cpp" << QByteArray("x = 1") << "C++";
    }

    void untitledDocumentsGetASuffix()
    {
        QFETCH(QString, language);
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, proposedFilter);
        QFETCH(QString, written);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, languageAfter);

        MainWindow w(nullptr, false);
        Editor* editor = editorAt(w, 0);
        QTest::keyClicks(editor, QStringLiteral("x = 1"));
        if (!language.isEmpty())
            w.selectLanguage(findLanguage(language));

        DialogAnswerer answerer;
        FileDialogSeen seen;
        answerFileDialog(answerer, path(typed), filter, &seen);
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(seen.title, QStringLiteral("Salva file"));
        // Read by the answer before it changed the filter, so this is the filter that the window
        // had selected from the document's language.
        QCOMPARE(seen.filter, proposedFilter);
        QCOMPARE(w.documentPath(0), path(written));
        QCOMPARE(readAll(path(written)), bytes);
        QCOMPARE(languageName(editor), languageAfter);
        // The entry holds the name with its suffix, not what was typed, and the application under
        // which it is remembered.
        QCOMPARE(recentFileEntries().first().path, path(written));
        QCOMPARE(recentFileEntries().first().application, QStringLiteral("Corvala+"));
    }

    void anAddedSuffixNeverReplacesAFileUnasked_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    void anAddedSuffixNeverReplacesAFileUnasked()
    {
        QFETCH(bool, replace);
        // The user types "lettera", which does not exist, so the file dialog has no reason to ask.
        // The name becomes lettera.txt after the dialog has closed, and the window has to notice
        // the existing file itself.
        const QString existing = writeFile(QStringLiteral("lettera.txt"), "vecchia");
        MainWindow w(nullptr, false);
        QTest::keyClicks(editorAt(w, 0), QStringLiteral("nuova"));

        DialogAnswerer answerer;
        answerFileDialog(answerer, path(QStringLiteral("lettera")));
        // Queued after the file dialog because the question comes second. With No the save reports
        // false, and the count of 2 shows that the file dialog is not opened again.
        answerer.answer(replace ? QMessageBox::Yes : QMessageBox::No);
        QCOMPARE(w.saveDocument(0, false), replace);
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().title, QStringLiteral("Salva file"));
        QVERIFY(answerer.last().text.contains(existing));
        QCOMPARE(readAll(existing), replace ? QByteArray("nuova") : QByteArray("vecchia"));
    }

    void charactersOutsideTheEncodingAreRefused_data()
    {
        // Windows-1252 has the euro sign, at byte 80, but no a with macron. In the first row
        // `bytes` is therefore the old content of the file, in the second the old content plus
        // that byte.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a macron") << QStringLiteral("ā") << false << QByteArray("caf\xE9");
        QTest::newRow("euro sign") << QStringLiteral("€") << true << QByteArray("caf\xE9\x80");
    }

    void charactersOutsideTheEncodingAreRefused()
    {
        QFETCH(QString, typed);
        QFETCH(bool, saved);
        QFETCH(QByteArray, bytes);
        // A lone E9 at the end is not valid UTF-8, so the file opens as ANSI, which is checked
        // below before anything is typed.
        const QString file = writeFile(QStringLiteral("ansi.txt"), "caf\xE9");
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);
        QCOMPARE(editor->encoding, TextEncoding::Ansi);
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(typed);

        DialogAnswerer answerer;
        QCOMPARE(w.saveDocument(0, false), saved);
        QCOMPARE(readAll(file), bytes);
        // After the refusal the document is still modified, so the user's text is still marked as
        // unsaved.
        QCOMPARE(editor->document()->isModified(), !saved);
        if (!saved) {
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(answerer.last().title, QStringLiteral("Codifica non compatibile"));
            QCOMPARE(answerer.last().text, QStringLiteral("Il documento contiene caratteri non rappresentabili in %1.")
                                               .arg(encodingName(TextEncoding::Ansi)));
            // Converted to UTF-8 it can be saved.
            answerer.clear();
            // The conversion changes the encoding a save will use, not the text. The é that was
            // one byte, E9, is then written as C3 A9 and the ā as C4 81.
            w.convertEncoding(TextEncoding::Utf8);
            QCOMPARE(answerer.count(), 0);
            QVERIFY(w.saveDocument(0, false));
            QCOMPARE(readAll(file), QByteArray("caf\xC3\xA9\xC4\x81"));
        }
    }

    void lineSeparatorsBecomeLineBreaksInAnsi()
    {
        // Shift+Return types a line separator, which Windows-1252 has not:
        // the ANSI file gets a line break of its own convention instead.
        const QString file = writeFile(QStringLiteral("ansi.txt"), "uno\r\ndue");
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);
        editor->moveCursor(QTextCursor::End);
        QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(editor, QStringLiteral("tre"));
        // Checked on the raw text because toPlainText() would show a line feed here and hide which
        // of the two characters was typed.
        QVERIFY(editor->document()->toRawText().contains(QChar::LineSeparator));
        DialogAnswerer answerer;
        w.convertEncoding(TextEncoding::Ansi);  // already ANSI: nothing
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(answerer.count(), 0);
        // The break before "tre" was one line separator in the document. It is written as CRLF
        // because the file's other line ends that way.
        QCOMPARE(readAll(file), QByteArray("uno\r\ndue\r\ntre"));
    }

    void saveAllSavesModifiedDocumentsUntilOneFails()
    {
        const QString a = writeFile(QStringLiteral("a.txt"), "a");
        const QString b = writeFile(QStringLiteral("b.txt"), "b");
        const QString c = writeFile(QStringLiteral("c.txt"), "c");
        MainWindow w(nullptr, true);
        for (const QString& file : {a, b, c})
            QVERIFY(w.openFile(file));
        // b only changes its encoding: not saved by "Salva tutto".
        w.tabs->setCurrentIndex(1);
        // A conversion sets encodingChanged and leaves the document's own modified flag alone.
        // Saving everything goes by the latter, so tab 1 is passed over and b.txt keeps its single
        // byte.
        w.convertEncoding(TextEncoding::Utf16LeBom);
        editorAt(w, 0)->insertPlainText(QStringLiteral("1"));
        editorAt(w, 2)->insertPlainText(QStringLiteral("3"));

        DialogAnswerer answerer;
        w.saveAllDocuments();
        QCOMPARE(answerer.count(), 0);
        // The cursor is at the start of a freshly opened file, which is why the digit stands
        // before the letter.
        QCOMPARE(readAll(a), QByteArray("1a"));
        QCOMPARE(readAll(b), QByteArray("b"));
        QCOMPARE(readAll(c), QByteArray("3c"));
        QVERIFY(editorAt(w, 1)->encodingChanged);

        // A failure stops the loop: the first tab's folder is gone.
        editorAt(w, 0)->insertPlainText(QStringLiteral("2"));
        editorAt(w, 2)->insertPlainText(QStringLiteral("4"));
        // The tab keeps its path in this property. Pointing it at a folder that does not exist
        // makes the write fail without a change to the file system.
        w.tabs->widget(0)->setProperty("filePath", path(QStringLiteral("sparita/a.txt")));
        w.saveAllDocuments();
        // One box: tab 0 failed and the loop ended there. Tab 2 comes later, so c.txt still has
        // its old content and the document remains modified.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Salvataggio fallito"));
        QCOMPARE(readAll(c), QByteArray("3c"));
        QVERIFY(editorAt(w, 2)->document()->isModified());
    }

    void failedWritesLeaveTheOldFileWhole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only folder") << "locked";
        QTest::newRow("device") << "device";
        QTest::newRow("disk full") << "full";
    }

    void failedWritesLeaveTheOldFileWhole()
    {
        QFETCH(QString, kind);
        // Old and new contents differ in size and in letter, so a file that was shortened,
        // overwritten in part or mixed would be noticed.
        const QByteArray old(3000, 'o');
        QVERIFY(QDir().mkpath(path(QStringLiteral("cartella"))));
        const QString file = writeFile(QStringLiteral("cartella/doc.txt"), old);
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);
        // Larger than the limit, in lines short enough to be edited.
        editor->setPlainText((QString(999, QLatin1Char('n')) + QLatin1Char('\n')).repeated(20));
        // setPlainText() resets the modified flag, so it is set by hand. The new text is 20 times
        // 1000 characters, 20,000 bytes in UTF-8, well over the limit of 8192 used below.
        editor->document()->setModified(true);

        DialogAnswerer answerer;
        bool saved = true;
        QString target = file;
        if (kind == QLatin1String("locked")) {
            // The lock here and the size limit further down are locals of their branches and wrap
            // the save alone. Where the folder can be written to in spite of the lock, the failure
            // cannot be produced and the row is skipped.
            LockedFolder locked(path(QStringLiteral("cartella")));
            if (!locked.refusesNewFiles())
                QSKIP("this file system lets the folder be written to");
            saved = w.saveDocument(0, false);
        } else if (kind == QLatin1String("device")) {
            // /dev/full is a Linux device on which every write fails as if the disk were full. It
            // can be opened, so the failure shows up when the data is written and not earlier.
            if (!QFileInfo::exists(QStringLiteral("/dev/full")))
                QSKIP("/dev/full is not available here");
            target = QStringLiteral("/dev/full");
            w.tabs->widget(0)->setProperty("filePath", target);
            saved = w.saveDocument(0, false);
        } else {
            // 8192 lies between the 3000 bytes of the old file and the 20,000 of the new one: the
            // write starts and then breaks off part of the way.
            FileSizeLimit limit(8192);
            QVERIFY(limit.isActive());
            saved = w.saveDocument(0, false);
        }

        QVERIFY(!saved);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Salvataggio fallito"));
        QCOMPARE(answerer.last().icon, QMessageBox::Critical);
        QVERIFY2(answerer.last().text.startsWith(QStringLiteral("Impossibile salvare %1: ").arg(target)),
                 qPrintable(answerer.last().text));
        // Longer than the fixed beginning, so some reason follows the colon. Its wording depends
        // on the system and is not compared.
        QVERIFY(answerer.last().text.size() > QStringLiteral("Impossibile salvare %1: ").arg(target).size());
        QCOMPARE(readAll(file), old);
        // No temporary file is left beside the document, whichever step of the save failed.
        QCOMPARE(QDir(path(QStringLiteral("cartella"))).entryList(QDir::Files), QStringList{QStringLiteral("doc.txt")});
        QVERIFY(editor->document()->isModified());
        QVERIFY(status(w).isEmpty());
        // A save that writes a new file and renames it over the target would put an ordinary file
        // in the device's place. This checks that it is still a device.
        if (kind == QLatin1String("device"))
            QVERIFY(!QFileInfo(target).isFile());
    }

    void savingElsewhereTakesTheRecordingsAlong()
    {
        // Old folder: a recording behind a label, a legacy link, and the index.
        const QString oldFolder = path(QStringLiteral("vecchia"));
        const QString newFolder = path(QStringLiteral("nuova"));
        QVERIFY(QDir().mkpath(oldFolder + QStringLiteral("/recording")));
        QVERIFY(QDir().mkpath(newFolder + QStringLiteral("/recording")));
        // Three ways to a recording: the label holds just the number 1 and is looked up in the
        // folder's index, while the other two name a file relative to the document. All of them
        // would lead nowhere from the new folder if only the text were saved there.
        const QString text = QStringLiteral("Nota [Registrazione_1] e [Audio: vecchia](recording/legacy.wav) "
                                            "e [Audio: altra](recording/clash.wav)\n");
        const QString oldPath = writeFile(QStringLiteral("vecchia/nota.txt"), text.toUtf8());
        writeFile(QStringLiteral("vecchia/recording/voce.wav"), "RIFF voce");
        writeFile(QStringLiteral("vecchia/recording/legacy.wav"), "RIFF legacy");
        writeFile(QStringLiteral("vecchia/recording/clash.wav"), "RIFF clash vecchio");
        writeFile(QStringLiteral("nuova/recording/clash.wav"), "RIFF clash nuovo");
        QString error;
        // Writes the index entry for number 1. Without it the label in the text would lead to no
        // file, and there would be nothing to take along for it.
        QVERIFY2(registerRecordingLink(oldPath, 1, QStringLiteral("recording/voce.wav"), &error), qPrintable(error));

        MainWindow w(nullptr, true);
        // Made as a tab directly, so the legacy links stay in the text.
        w.addDocument(oldPath, text, false, TextEncoding::Utf8);

        DialogAnswerer answerer;
        const QString newPath = newFolder + QStringLiteral("/nota.txt");
        answerFileDialog(answerer, newPath);
        QVERIFY(w.saveDocument(0, true));
        // The file dialog alone: recordings are copied without a question, and the name clash is
        // not asked about either.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(w.documentPath(0), newPath);
        QCOMPARE(readAll(newPath), text.toUtf8());
        QCOMPARE(readAll(newFolder + QStringLiteral("/recording/voce.wav")), QByteArray("RIFF voce"));
        // Resolved from the new document, the number leads into the new folder. So the index entry
        // was carried over as well as the sound file; a copy without the entry would leave the
        // label dead.
        QCOMPARE(resolveAudioTarget(newPath, QStringLiteral("recording-id:1")),
                 newFolder + QStringLiteral("/recording/voce.wav"));
        QCOMPARE(readAll(newFolder + QStringLiteral("/recording/legacy.wav")), QByteArray("RIFF legacy"));
        // A file of the same name already there is not replaced.
        QCOMPARE(readAll(newFolder + QStringLiteral("/recording/clash.wav")), QByteArray("RIFF clash nuovo"));
        // The old document is still there with its text: saving elsewhere copies and does not
        // move.
        QCOMPARE(readAll(oldPath), text.toUtf8());
    }

    void aDocumentThatCannotBeEncodedCopiesNoRecording()
    {
        const QString oldFolder = path(QStringLiteral("vecchia"));
        QVERIFY(QDir().mkpath(oldFolder + QStringLiteral("/recording")));
        // The ā at the end cannot be written in ANSI, which makes the save fail, while both links
        // before it lead to recordings that would otherwise be copied.
        const QString text = QStringLiteral("[Registrazione_1] [Audio: a](recording/legacy.wav) ā");
        const QString oldPath = writeFile(QStringLiteral("vecchia/nota.txt"), "x");
        writeFile(QStringLiteral("vecchia/recording/voce.wav"), "RIFF voce");
        writeFile(QStringLiteral("vecchia/recording/legacy.wav"), "RIFF legacy");
        QString error;
        QVERIFY(registerRecordingLink(oldPath, 1, QStringLiteral("recording/voce.wav"), &error));

        MainWindow w(nullptr, true);
        w.addDocument(oldPath, text, false, TextEncoding::Ansi);
        DialogAnswerer answerer;
        const QString newFolder = path(QStringLiteral("nuova"));
        QVERIFY(QDir().mkpath(newFolder));
        answerFileDialog(answerer, newFolder + QStringLiteral("/nota.txt"));
        QVERIFY(!w.saveDocument(0, true));
        QCOMPARE(answerer.last().title, QStringLiteral("Codifica non compatibile"));
        // Looks for folders too, so an empty "recording" folder would also fail. The text
        // therefore has to be encoded before anything is created or copied at the new place.
        QVERIFY(QDir(newFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QCOMPARE(w.documentPath(0), oldPath);
    }

    // --- Encodings -----------------------------------------------------

    void rereadingInAnotherEncoding_data()
    {
        // `chosen` and `encodingAfter` are TextEncoding values as int. An empty boxTitle means
        // that the file is read again; otherwise the choice is refused and the last two columns
        // show the state from opening.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("boxTitle");  // empty: re-read
        QTest::addColumn<int>("encodingAfter");
        QTest::addColumn<QString>("textAfter");
        // C3 A0, one "à" in UTF-8, becomes two characters: Ã and a no-break space. The latter is
        // given as an ordinary space by toPlainText(), and the CRLF as one line feed.
        QTest::newRow("UTF-8 read as ANSI") << QByteArray("citt\xC3\xA0\r\n") << int(TextEncoding::Ansi) << ""
                                            << int(TextEncoding::Ansi) << QStringLiteral("cittÃ \n");
        // A file whose first bytes are the UTF-8 mark does not start with the UTF-16 one, so the
        // choice is refused and the encoding found on opening stays.
        QTest::newRow("UTF-8 BOM is not UTF-16 LE") << QByteArray("\xEF\xBB\xBFtesto") << int(TextEncoding::Utf16LeBom)
                                                    << "BOM assente" << int(TextEncoding::Utf8Bom)
                                                    << QStringLiteral("testo");
        QTest::newRow("no BOM for UTF-8 BOM") << QByteArray("testo") << int(TextEncoding::Utf8Bom) << "BOM assente"
                                              << int(TextEncoding::Utf8) << QStringLiteral("testo");
        // The lone C3 made the file open as ANSI, where it is "Ã". Asked for UTF-8, the window
        // finds the sequence cut off and keeps the text that it has.
        QTest::newRow("cut-off UTF-8") << QByteArray("ok \xC3") << int(TextEncoding::Utf8) << "Errore di codifica"
                                       << int(TextEncoding::Ansi) << QStringLiteral("ok Ã");
        QTest::newRow("UTF-16 LE with its BOM") << QByteArray("\xFF\xFEo\0k\0", 6) << int(TextEncoding::Utf16LeBom)
                                                << "" << int(TextEncoding::Utf16LeBom) << QStringLiteral("ok");
    }

    void rereadingInAnotherEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, chosen);
        QFETCH(QString, boxTitle);
        QFETCH(int, encodingAfter);
        QFETCH(QString, textAfter);
        const QString file = writeFile(QStringLiteral("doc.txt"), bytes);
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);
        // The mark had already made the file open as UTF-16 LE, so choosing that encoding would
        // change nothing. Setting another value first makes the choice a real one.
        if (chosen == int(TextEncoding::Utf16LeBom) && boxTitle.isEmpty())
            editor->encoding = TextEncoding::Utf8;  // as if the file had been read otherwise
        // Serves as a trace: reading the file again replaces the text and clears the flag, a
        // refusal leaves it set. The check of richText below tells the two apart even where the
        // text looks the same.
        editor->richText = true;

        DialogAnswerer answerer;
        // The actions are indexed by the numeric value of TextEncoding, so their order in the
        // window has to follow the enum.
        w.encodingActions.at(chosen)->trigger();
        QCOMPARE(answerer.count(), boxTitle.isEmpty() ? 0 : 1);
        if (!boxTitle.isEmpty())
            QCOMPARE(answerer.last().title, boxTitle);
        QCOMPARE(int(editor->encoding), encodingAfter);
        // Clicking a checkable action checks it at once. After a refusal the window must move the
        // mark back to the encoding really in use.
        QVERIFY(w.encodingActions.at(encodingAfter)->isChecked());
        QCOMPARE(editor->toPlainText(), textAfter);
        QVERIFY(!editor->document()->isModified());
        QVERIFY(!editor->encodingChanged);
        QCOMPARE(editor->richText, !boxTitle.isEmpty());
        QCOMPARE(w.encodingLabel->text(), encodingName(TextEncoding(encodingAfter)));
        // A re-read file is written back as it is.
        if (boxTitle.isEmpty()) {
            QVERIFY(w.saveDocument(0, false));
            QCOMPARE(readAll(file), bytes);
        }
    }

    void rereadingAskToSaveChangesFirst()
    {
        const QString file = writeFile(QStringLiteral("doc.txt"), "testo");
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);
        editor->insertPlainText(QStringLiteral("nuovo "));

        DialogAnswerer answerer;
        answerer.answer(QMessageBox::Cancel);
        // Reading the file again would throw away what was typed, hence the question. After Cancel
        // encoding, check mark and text are as before.
        w.encodingActions.at(int(TextEncoding::Ansi))->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Modifiche non salvate"));
        QCOMPARE(editor->encoding, TextEncoding::Utf8);
        QVERIFY(w.encodingActions.at(int(TextEncoding::Utf8))->isChecked());
        QCOMPARE(editor->toPlainText(), QStringLiteral("nuovo testo"));

        answerer.answer(QMessageBox::Save);
        w.encodingActions.at(int(TextEncoding::Ansi))->trigger();
        QCOMPARE(editor->encoding, TextEncoding::Ansi);
        // The save happens first and in the old encoding, then the file is read in the new one.
        // The text is plain ASCII, whose bytes are the same in both, so it comes back unaltered.
        QCOMPARE(readAll(file), QByteArray("nuovo testo"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("nuovo testo"));
    }

    void choosingAnEncodingForAnUntitledDocument_data()
    {
        QTest::addColumn<QString>("text");
        // `marked` says whether the choice counts as an unsaved change. An empty untitled tab has
        // nothing to lose, so it gets the encoding without a star in its title.
        QTest::addColumn<bool>("marked");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("with text") << QStringLiteral("ciao") << true;
    }

    void choosingAnEncodingForAnUntitledDocument()
    {
        QFETCH(QString, text);
        QFETCH(bool, marked);
        MainWindow w(nullptr, true);
        w.addDocument(QString(), text, false, TextEncoding::Utf8);
        Editor* editor = editorAt(w, 0);
        DialogAnswerer answerer;
        // Without a file there is nothing to read again: the choice sets how the text will be
        // written and leaves the text as it is.
        w.encodingActions.at(int(TextEncoding::Utf16BeBom))->trigger();
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(editor->encoding, TextEncoding::Utf16BeBom);
        QCOMPARE(editor->encodingChanged, marked);
        QCOMPARE(editor->toPlainText(), text);
        QCOMPARE(w.tabs->tabText(0), marked ? QStringLiteral("Senza titolo *") : QStringLiteral("Senza titolo"));
        QCOMPARE(w.encodingLabel->text(), encodingName(TextEncoding::Utf16BeBom));
    }

    void convertingKeepsTheTextAndMarksTheDocument()
    {
        const QString file = writeFile(QStringLiteral("doc.txt"), "\xC4\x81 e \xE2\x82\xAC\n");  // "ā e €"
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);

        DialogAnswerer answerer;
        // The ā has no ANSI byte. The check comes at the conversion, not at the next save, and
        // leaves the encoding and its check mark on UTF-8.
        w.convertEncoding(TextEncoding::Ansi);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Codifica non compatibile"));
        QCOMPARE(editor->encoding, TextEncoding::Utf8);
        QVERIFY(!editor->encodingChanged);
        QVERIFY(w.encodingActions.at(int(TextEncoding::Utf8))->isChecked());

        w.convertEncoding(TextEncoding::Utf16BeBom);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(editor->encoding, TextEncoding::Utf16BeBom);
        QVERIFY(editor->encodingChanged);
        // The star appears for a changed encoding even though no character was edited, because a
        // save would now write other bytes.
        QCOMPARE(w.tabs->tabText(0), QStringLiteral("doc.txt *"));
        QVERIFY(w.encodingActions.at(int(TextEncoding::Utf16BeBom))->isChecked());
        QCOMPARE(readAll(file), QByteArray("\xC4\x81 e \xE2\x82\xAC\n"));  // not before the save

        QVERIFY(w.saveDocument(0, false));
        // The mark and six code units make 14 bytes: ā is 01 01, then space, e, space, the euro
        // sign as 20 AC and the line feed.
        QCOMPARE(readAll(file), QByteArray("\xFE\xFF\x01\x01\0 \0e\0 \x20\xAC\0\n", 14));
        QVERIFY(!editor->encodingChanged);
        QCOMPARE(w.tabs->tabText(0), QStringLiteral("doc.txt"));
    }

    void readOnlyTabRefusesTextAndEncodingChanges_data()
    {
        QTest::addColumn<bool>("binary");        // a program the window locked, else a text with cut lines
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("refusal");    // part of the message that refuses it
        // Runs the same commands against both kinds of lock. For each there are six commands, four
        // conversions and the two OpenPGP entries, 12 rows, so 24 in all.
        for (const bool binary : {true, false}) {
            const char* lock = binary ? "program" : "cut lines";
            // The reason differs with the lock. For the binary file it is the general notice in
            // the status bar; the notice about cut lines is recognised by the number in it.
            const QString readOnly = binary ? QStringLiteral("Sola lettura attiva · clicca per modificare")
                                            : QString::number(10000);
            const TextEncoding current = binary ? TextEncoding::Ansi : TextEncoding::Utf8;
            const QList<QStringList> commands = {
                {"&Modifica", "&Annulla"}, {"&Modifica", "&Ripeti"}, {"&Modifica", "&Taglia"},
                {"&Modifica", "&Incolla"}, {"F&ormato", "Grassetto"}, {"F&ormato", "Centra"}};
            for (const QStringList& command : commands)
                QTest::addRow("%s: %s", lock, qPrintable(command.last())) << binary << command << readOnly;
            for (const TextEncoding encoding : {TextEncoding::Ansi, TextEncoding::Utf8, TextEncoding::Utf8Bom,
                                                TextEncoding::Utf16BeBom, TextEncoding::Utf16LeBom}) {
                // Converting to the encoding already in use changes nothing and need not be
                // refused, so that row is left out. The program opens as ANSI and the text as
                // UTF-8.
                if (encoding == current)
                    continue;
                const QString name = encodingName(encoding);
                QTest::addRow("%s: Converti in %s", lock, qPrintable(name))
                    << binary << QStringList{"F&ormato", QStringLiteral("Converti in %1").arg(name)} << readOnly;
            }
            // The OpenPGP commands refuse with a box and not in the status bar. Both of their
            // texts start with "Disattiva", by which the test below tells the two ways apart.
            QTest::addRow("%s: encrypt", lock)
                << binary << QStringList{"&Strumenti", "OpenPGP", "Crittografa documento con OpenPGP"}
                << QStringLiteral("Disattiva la sola lettura della scheda prima di crittografare");
            QTest::addRow("%s: decrypt", lock)
                << binary << QStringList{"&Strumenti", "OpenPGP", "Decrittografa documento OpenPGP"}
                << QStringLiteral("Disattiva la sola lettura della scheda prima di decrittografare");
        }
    }

    // A read-only tab (a program locked on opening, or a text whose long
    // lines are shown cut) keeps its text and its encoding whatever command
    // that changes them or what a save writes is chosen: each says why it is
    // refused, and a save writes the file's own bytes.
    void readOnlyTabRefusesTextAndEncodingChanges()
    {
        QFETCH(bool, binary);
        QFETCH(QStringList, command);
        QFETCH(QString, refusal);
        QByteArray bytes;
        if (binary) {
            QFile program(QStringLiteral("/usr/bin/true"));
            QVERIFY2(program.open(QIODevice::ReadOnly), qPrintable(program.errorString()));
            bytes = program.readAll();
        } else {
            // One line of 25,000 characters is long enough to be shown cut, which locks the tab.
            // The accent makes the encoding matter and the single CRLF among LF would show a
            // rewritten ending.
            bytes = QByteArray("caff\xC3\xA8\n") + QByteArray(25000, 'x') + QByteArray("\r\nfine\n");
        }
        const QString file = writeFile(QStringLiteral("dati"), bytes);
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(file));
        // Forgets the box shown for the program on opening; the count below is for the command
        // alone.
        answerer.clear();
        Editor* editor = editorAt(w, 0);
        QVERIFY(editor->isReadOnly());
        const TextEncoding encoding = editor->encoding;
        const QString html = editor->toHtml();
        // Gives each command something to do: text to paste here, and a selection below for
        // cutting and formatting. Otherwise an unchanged document would prove nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("incollato"));
        QTextCursor selection(editor->document());
        selection.setPosition(1);
        selection.setPosition(4, QTextCursor::KeepAnchor);
        editor->setTextCursor(selection);
        // Clears whatever opening the file had announced, so a message found afterwards was put
        // there by the command.
        w.statusBar()->clearMessage();

        QAction* action = menuAction(w, command);
        QVERIFY(action);
        // trigger() does nothing on a disabled action, and then no reason would be shown. The
        // commands must stay enabled in a locked tab for this test to pass.
        action->trigger();
        // A box, or the status bar, which nothing has changed since.
        const bool box = refusal.startsWith(QLatin1String("Disattiva"));
        QCOMPARE(answerer.count(), box ? 1 : 0);
        const QString told = box ? answerer.last().text : w.statusBar()->currentMessage();
        QVERIFY2(told.contains(refusal), qPrintable(told));

        QCOMPARE(editor->encoding, encoding);
        QVERIFY(!editor->encodingChanged);
        QVERIFY(!editor->document()->isModified());
        QVERIFY(!editor->richText);
        // Compares the whole rendering, so a change of format without a change of text, such as
        // bold or centred, is noticed too.
        QVERIFY(editor->toHtml() == html);
        QVERIFY(w.encodingActions.at(int(encoding))->isChecked());

        // The save itself is allowed and succeeds. For the cut lines it must write the full 25,000
        // characters of the file, not the shortened line on the screen.
        QVERIFY(w.saveDocument(0, false));
        QVERIFY2(readAll(file) == bytes, "the file's own bytes");
    }

    void encodingRereadsAReadOnlyTab_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QByteArray>("bytes");   // empty: an untitled tab
        QTest::addColumn<bool>("reread");
        // Eight zero bytes make the file binary and locked, but its bytes are still valid UTF-8,
        // so it starts in that encoding like the other rows.
        QTest::newRow("program") << "program" << (QByteArray("caff\xC3\xA8 ") + QByteArray(8, '\0') + "dati\n")
                                 << true;
        QTest::newRow("cut lines") << "cut lines"
                                   << QByteArray("caff\xC3\xA8\n") + QByteArray(25000, 'x') + QByteArray("\r\nfine\n")
                                   << true;
        QTest::newRow("locked by the user") << "user" << QByteArray("caff\xC3\xA8\r\nfine\n") << true;
        // Without a file the encoding is what a save will write.
        QTest::newRow("untitled, locked by the user") << "user" << QByteArray() << false;
    }

    // "Codifica" reads the file again in another encoding and changes no
    // byte of it: a read-only tab takes the new text and stays read-only;
    // "Converti in" is still refused, and a save writes the file's bytes.
    void encodingRereadsAReadOnlyTab()
    {
        QFETCH(QString, lock);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, reread);
        const QString file = bytes.isEmpty() ? QString() : writeFile(QStringLiteral("dati"), bytes);
        DialogAnswerer answerer;
        MainWindow w(nullptr, true);
        if (file.isEmpty())
            w.addDocument(QString(), QStringLiteral("caff\u00e8"), false, TextEncoding::Utf8);
        else
            QVERIFY(w.openFile(file));
        Editor* editor = editorAt(w, 0);
        if (lock == QLatin1String("user"))
            w.toggleTabReadOnly(editor);
        QVERIFY(editor->isReadOnly());
        QCOMPARE(editor->encoding, TextEncoding::Utf8);
        QVERIFY(editor->toPlainText().startsWith(QStringLiteral("caff\u00e8")));
        // One for the program, none for the rest. The boxes shown by the new reading are counted
        // from here.
        const int boxes = answerer.count();

        QAction* reading = menuAction(w, {"F&ormato", "Codifica", encodingName(TextEncoding::Ansi)});
        QVERIFY(reading);
        reading->trigger();
        // With a file, choosing an encoding changes how the same bytes are read, which a locked
        // tab allows. Without one it would change what a save writes, so the lock refuses it.
        QCOMPARE(editor->encoding, reread ? TextEncoding::Ansi : TextEncoding::Utf8);
        QVERIFY(w.encodingActions.at(int(editor->encoding))->isChecked());
        // The è of the file is C3 A8. Read as ANSI the two bytes become two characters, which
        // shows that the text was really decoded again.
        QVERIFY(editor->toPlainText().startsWith(reread ? QStringLiteral("caff\u00c3\u00a8")
                                                        : QStringLiteral("caff\u00e8")));
        QVERIFY(editor->isReadOnly());
        QVERIFY(!editor->encodingChanged);
        QVERIFY(!editor->document()->isModified());
        // The lines are cut again after the second reading; a text shown whole would lift the
        // reason for the lock.
        QCOMPARE(editor->hasCutLines(), lock == QLatin1String("cut lines"));
        // The program is told about again, as on opening; nothing else asks.
        for (int seen = boxes; seen < answerer.count(); ++seen)
            QCOMPARE(answerer.seen().at(seen).title, QStringLiteral("File binario"));
        QCOMPARE(answerer.count() - boxes, lock == QLatin1String("program") ? 1 : 0);
        if (!file.isEmpty())
            QVERIFY2(readAll(file) == bytes, "no byte changed on disk");

        const TextEncoding now = editor->encoding;
        // Converting would change the bytes that a save writes, so the lock still refuses it after
        // the encoding was successfully changed for reading.
        QAction* converting = menuAction(w, {"F&ormato", QStringLiteral("Converti in %1").arg(encodingName(TextEncoding::Utf16LeBom))});
        QVERIFY(converting);
        converting->trigger();
        QCOMPARE(editor->encoding, now);
        QVERIFY(!editor->encodingChanged);
        // An untitled tab has no file to compare with, and saving it would open a file dialog that
        // no answer is queued for.
        if (file.isEmpty())
            return;
        QVERIFY(w.saveDocument(0, false));
        QVERIFY2(readAll(file) == bytes, "the file's own bytes");
    }

    // --- Languages -----------------------------------------------------

    void choosingALanguageRewritesTheShebang_data()
    {
        // Anchor and position are given before and after the change, since the selection has to
        // stay on the same characters while the line above them grows, shrinks or disappears.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("language");  // empty: plain text
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("anchorAfter");
        QTest::addColumn<int>("positionAfter");
        // "#!/bin/sh\n" is 10 characters, "#!/usr/bin/env python3\n" 23.
        QTest::newRow("shebang dropped for plain text")
            << "#!/bin/sh\necho ciao" << 15 << 19 << "" << "echo ciao" << 5 << 9;
        // Position 12 is 2 characters into "echo". The old line takes 10 away and the new one adds
        // 23, so the cursor ends up at 12 - 10 + 23 = 25, still 2 characters into the word.
        QTest::newRow("shebang replaced")
            << "#!/bin/sh\necho ciao" << 12 << 12 << "Python" << "#!/usr/bin/env python3\necho ciao" << 25 << 25;
        // The anchor at 3 lies in the line that is replaced. It keeps its place there, as the new
        // line is long enough, while the position after the line moves from 12 to 25.
        QTest::newRow("selection inside the old line")
            << "#!/bin/sh\necho" << 3 << 12 << "Python" << "#!/usr/bin/env python3\necho" << 3 << 25;
        // C++ has no shebang, so the old line is removed and nothing takes its place. The anchor
        // inside it falls back to 0 and the position goes from 12 to 2.
        QTest::newRow("inside the old line, nothing inserted")
            << "#!/bin/sh\necho" << 4 << 12 << "C++" << "echo" << 0 << 2;
        // There is no old line to take away: both ends move by the 23 characters of the new one.
        QTest::newRow("shebang added") << "print(1)" << 0 << 8 << "Python"
                                       << "#!/usr/bin/env python3\nprint(1)" << 23 << 31;
        // The old line has no line break after it. The new one gets one all the same, so the
        // cursor lands at 23, on an empty second line ready for typing.
        QTest::newRow("only a shebang line") << "#!/bin/sh" << 9 << 9 << "Python" << "#!/usr/bin/env python3\n"
                                             << 23 << 23;
        QTest::newRow("only a shebang line, removed") << "#!/bin/sh" << 9 << 9 << "" << "" << 0 << 0;
        // Lines typed with Shift+Return share a block; the first of them is
        // the shebang line, the others are the user's text.
        QTest::newRow("line separators, shebang dropped")
            << "#!/bin/sh\u2028echo ciao\u2028ls\nfine" << 15 << 19 << "" << "echo ciao\u2028ls\nfine" << 5 << 9;
        // The separator after the old line is kept and serves the new one. Replacing the whole
        // block instead would delete "echo" and "ls" as well, which are in the same block.
        QTest::newRow("line separators, shebang replaced")
            << "#!/bin/sh\u2028echo\u2028ls" << 12 << 12 << "Python" << "#!/usr/bin/env python3\u2028echo\u2028ls"
            << 25 << 25;
        // Here the line is new, so it gets a block of its own with an ordinary line break. The
        // separator between the two lines of the user is not touched.
        QTest::newRow("line separator, shebang added")
            << "print(1)\u2028print(2)" << 0 << 0 << "Python" << "#!/usr/bin/env python3\nprint(1)\u2028print(2)"
            << 23 << 23;
    }

    void choosingALanguageRewritesTheShebang()
    {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(QString, language);
        QFETCH(QString, result);
        QFETCH(int, anchorAfter);
        QFETCH(int, positionAfter);

        MainWindow w(nullptr, true);
        w.addDocument(QString(), text, false, TextEncoding::Utf8);
        Editor* editor = editorAt(w, 0);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);

        // Plain text has no index in the language list and its own action, so it is passed as -1
        // here and expected as -1 in languageIndex.
        const int index = language.isEmpty() ? -1 : findLanguage(language);
        QAction* action = index < 0 ? w.plainTextAction : w.languageActions.at(index);
        action->trigger();
        // The text as it is saved: line separators are not line feeds.
        const auto documentText = [editor] { return documentFileText(editor->document(), LineEnding::Lf); };
        QCOMPARE(documentText(), result);
        QCOMPARE(editor->textCursor().anchor(), anchorAfter);
        QCOMPARE(editor->textCursor().position(), positionAfter);
        QCOMPARE(editor->languageIndex, index);
        // Remembers that the user chose, plain text included. aChosenLanguageSticksAfterSaving()
        // shows the effect: a later save under another suffix does not change the language.
        QVERIFY(editor->languageChosenByUser);
        QVERIFY(action->isChecked());
        QCOMPARE(w.languageLabel->text(), language.isEmpty() ? QStringLiteral("File di testo normale") : language);

        // One undo step gives the text back.
        editor->undo();
        QCOMPARE(documentText(), text);
        // Removing the old line and adding the new one count as one step together; a second step
        // left on the stack would mean that the first undo had gone back halfway.
        QVERIFY(!editor->document()->isUndoAvailable());
    }

    void aMatchingShebangIsLeftAlone()
    {
        MainWindow w(nullptr, true);
        w.addDocument(QString(), QStringLiteral("#!/usr/bin/env python3\nx = 1"), false, TextEncoding::Utf8);
        Editor* editor = editorAt(w, 0);
        w.selectLanguage(findLanguage(QStringLiteral("Python")));
        QCOMPARE(editor->toPlainText(), QStringLiteral("#!/usr/bin/env python3\nx = 1"));
        // The choice alone is no change to the document. Rewriting the line with the same
        // characters would mark it as modified and add an undo step.
        QVERIFY(!editor->document()->isModified());
        QVERIFY(editor->languageChosenByUser);
    }

    void aReadOnlyDocumentKeepsItsShebang()
    {
        MainWindow w(nullptr, true);
        w.addDocument(QString(), QStringLiteral("#!/bin/sh\necho"), false, TextEncoding::Utf8);
        Editor* editor = editorAt(w, 0);
        w.toggleTabReadOnly(editor);
        w.selectLanguage(findLanguage(QStringLiteral("Python")));
        QCOMPARE(editor->toPlainText(), QStringLiteral("#!/bin/sh\necho"));
        // The language itself may change in a locked tab, because it concerns how the text is
        // shown. The line in the text stays that of the old language.
        QCOMPARE(languageName(editor), QStringLiteral("Python"));
    }

    void aChosenLanguageSticksAfterSaving()
    {
        MainWindow w(nullptr, false);
        Editor* editor = editorAt(w, 0);
        QTest::keyClicks(editor, QStringLiteral("int x;"));
        DialogAnswerer answerer;
        answerFileDialog(answerer, path(QStringLiteral("a.cpp")));
        QVERIFY(w.saveDocument(0, false));
        // Found from the suffix at the first save. This does not count as the user's choice, so a
        // later suffix could still change it.
        QCOMPARE(languageName(editor), QStringLiteral("C++"));
        QVERIFY(!editor->languageChosenByUser);

        // Plain text chosen by hand is a choice like any other. The name b.cpp must not bring C++
        // back, although a.cpp had selected it.
        w.selectLanguage(-1);
        answerFileDialog(answerer, path(QStringLiteral("b.cpp")));
        QVERIFY(w.saveDocument(0, true));
        QCOMPARE(w.documentPath(0), path(QStringLiteral("b.cpp")));
        QCOMPARE(editor->languageIndex, -1);
    }

    // --- PDF -----------------------------------------------------------

    void exportsAPdfHoldingTheText()
    {
        // The text is read back with an outside program. If that is missing the test fails instead
        // of being skipped, so a machine that is not set up does not pass silently.
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QFAIL("pdftotext (poppler-utils) is missing: run scripts/install-deps");
        MainWindow w(nullptr, false);
        editorAt(w, 0)->setPlainText(QStringLiteral("Relazione trimestrale\nVendite in crescita"));

        DialogAnswerer answerer;
        FileDialogSeen seen;
        // Typed without a suffix; the folder listing below must hold report.pdf and nothing else,
        // not a second file named "report".
        answerFileDialog(answerer, path(QStringLiteral("report")), QString(), &seen);
        w.exportPdf();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(seen.title, QStringLiteral("Esporta in PDF"));
        QCOMPARE(seen.filter, QStringLiteral("PDF (*.pdf)"));
        QCOMPARE(seen.proposed, QStringLiteral("Documento.pdf"));
        const QString pdf = path(QStringLiteral("report.pdf"));
        QCOMPARE(status(w), QStringLiteral("PDF esportato: ") + pdf);
        QVERIFY(readAll(pdf).startsWith("%PDF"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")});

        QProcess reader;
        // The "-" makes pdftotext write to its standard output, where the test reads it, instead
        // of into a file beside the PDF.
        reader.start(pdftotext, {pdf, QStringLiteral("-")});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QString text = QString::fromUtf8(reader.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("Relazione trimestrale")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Vendite in crescita")), qPrintable(text));

        // A saved document proposes its own name.
        answerFileDialog(answerer, QString(), QString(), &seen);
        // The path is set without a file behind it, since the proposal needs the name alone. The
        // empty path in the queued answer cancels the dialog, so nothing is exported this time.
        w.tabs->widget(0)->setProperty("filePath", path(QStringLiteral("conti.txt")));
        w.exportPdf();
        QCOMPARE(seen.proposed, QStringLiteral("conti.pdf"));
    }

    void longLinesArePrintedWhole_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<bool>("viaPrintDialog");
        QTest::newRow("exported, wrapped on screen") << true << false;
        QTest::newRow("exported, not wrapped on screen") << false << false;
        QTest::newRow("printed to a file, not wrapped on screen") << false << true;
    }

    // A line longer than the page is printed on as many lines as it needs,
    // whether or not the window wraps it on screen, keeping its formats and
    // its syntax colours.
    void longLinesArePrintedWhole()
    {
        QFETCH(bool, wrap);
        QFETCH(bool, viaPrintDialog);
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        const QString fonts = QStandardPaths::findExecutable(QStringLiteral("pdffonts"));
        const QString rasterizer = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftotext.isEmpty() || fonts.isEmpty() || rasterizer.isEmpty())
            QFAIL("poppler-utils is missing: run scripts/install-deps");
        // The first line has 9 + 80 × 7 + 4 = 573 characters, several printed lines long. The
        // words at both ends and the number of repeats make a lost piece countable.
        const QString source = writeFile(QStringLiteral("lungo.py"),
                                         "# inizio " + QByteArray("parola ").repeated(80)
                                             + "FINE\nprint('seconda riga')\n");
        MainWindow w(nullptr, true);
        w.resize(1000, 700);
        w.show();
        // The window is really shown at a set size, so that wrapping on screen has an actual width
        // to work with.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.openFile(source));
        Editor* editor = w.currentEditor();
        QTextCursor bold(editor->document());
        // Positions 2 to 8 are the word "inizio", after "# ". One bold word is enough to look for
        // a bold font in the PDF.
        bold.setPosition(2);
        bold.setPosition(8, QTextCursor::KeepAnchor);
        editor->setTextCursor(bold);
        w.boldAction->trigger();
        if (!wrap)
            w.wrapAction->trigger();
        QCOMPARE(editor->lineWrapMode(), wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        // The syntax colours are kept apart from the characters' own formats, so a printed copy of
        // the text does not have them by itself. Read here to compare the window's own document
        // after printing.
        const QList<QTextLayout::FormatRange> colours = blockColours(editor->document()->firstBlock());
        QVERIFY(!colours.isEmpty());

        const QString pdf = path(QStringLiteral("stampa.pdf"));
        DialogAnswerer answerer;
        if (viaPrintDialog) {
            bool toFile = false;
            answerPrintToFile(answerer, pdf, &toFile);
            w.printDocument();
            // The dialog was closed without printing, so there is no PDF to look at. The flag can
            // be read only after printDocument() has returned.
            if (!toFile)
                QSKIP("the print dialog offers no printing to a file here");
        } else {
            answerFileDialog(answerer, pdf);
            w.exportPdf();
        }
        QVERIFY(readAll(pdf).startsWith("%PDF"));

        QProcess reader;
        reader.start(pdftotext, {pdf, QStringLiteral("-")});
        QVERIFY(reader.waitForFinished(30000));
        // simplified() turns each run of spaces and line breaks into one space. A phrase that was
        // split between two printed lines can then be found as one piece.
        const QString text = QString::fromUtf8(reader.readAllStandardOutput()).simplified();
        QVERIFY2(text.contains(QStringLiteral("# inizio parola")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("parola FINE")), qPrintable(text));
        // Exactly 80: fewer would mean text cut off at the edge of the page, more would mean a
        // printed line repeated.
        QCOMPARE(text.count(QStringLiteral("parola")), 80);
        QVERIFY2(text.contains(QStringLiteral("print('seconda riga')")), qPrintable(text));
        QProcess lister;
        lister.start(fonts, {pdf});
        QVERIFY(lister.waitForFinished(30000));
        // pdffonts lists the fonts in the file by name. The bold word needs a font of its own,
        // whose name holds "Bold".
        QVERIFY2(lister.readAllStandardOutput().contains("Bold"), "the bold words lost their weight");
        QProcess render;
        // Renders the first page alone, at 72 dots per inch. With -singlefile the output is called
        // pagina.png, without a page number that the test would have to know.
        render.start(rasterizer, {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QStringLiteral("1"),
                                  QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
                                  QStringLiteral("-singlefile"), pdf, path(QStringLiteral("pagina"))});
        QVERIFY(render.waitForFinished(30000));
        const QImage page(path(QStringLiteral("pagina.png")));
        QVERIFY(!page.isNull());
        int coloured = 0;   // the string's green, the function's blue: not black, white or grey
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x)
                coloured += page.pixelColor(x, y).hsvSaturation() > 100 ? 1 : 0;
        }
        // Counts clearly saturated pixels, over 100 on a scale to 255, so the smoothed grey edges
        // of black letters do not add up. Some 20 pixels are far fewer than one coloured word
        // gives.
        QVERIFY2(coloured > 20, "the syntax colours were not printed");
        // Nothing of the window's own view changed.
        QCOMPARE(editor->lineWrapMode(), wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        // Printing works without altering the editor: the wrap mode and the colours of the first
        // line are those from before.
        QCOMPARE(blockColours(editor->document()->firstBlock()).size(), colours.size());
    }

    // The print dialog's "Print to File (PDF)": written whole, or a warning.
    void printingToAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("written") << "ok";
        QTest::newRow("read-only folder") << "locked";
        QTest::newRow("disk full") << "full";
    }

    void printingToAFile()
    {
        QFETCH(QString, kind);
        MainWindow w(nullptr, false);
        editorAt(w, 0)->setPlainText(QStringLiteral("Stampa di prova"));
        const QString folder = path(QStringLiteral("stampe"));
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/stampa.pdf");
        // An older file stands at the target in every row, so the failing rows can show that it
        // survives and the good one that it is replaced.
        const QByteArray old("%PDF-1.4 vecchio");
        writeFile(QStringLiteral("stampe/stampa.pdf"), old);

        DialogAnswerer answerer;
        bool toFile = false;
        answerPrintToFile(answerer, target, &toFile);
        if (kind == QLatin1String("ok")) {
            w.printDocument();
        } else if (kind == QLatin1String("locked")) {
            LockedFolder locked(folder);
            if (!locked.refusesNewFiles())
                QSKIP("this file system lets the folder be written to");
            w.printDocument();
        } else {
            // 2000 bytes are meant to run out while the PDF is being written, so the failure comes
            // in the middle of the output and not on opening the file.
            FileSizeLimit limit(2000);
            QVERIFY(limit.isActive());
            w.printDocument();
        }
        // Asked after all three branches because the dialog opens inside them. Without the PDF
        // printer nothing was written, and the checks below would fail for a reason that is not
        // the window's.
        if (!toFile)
            QSKIP("the print dialog offers no printing to a file here");

        if (kind == QLatin1String("ok")) {
            // The print dialog alone: a success brings no further box, nor does the window ask
            // about the file that it replaces.
            QCOMPARE(answerer.count(), 1);
            const QByteArray pdf = readAll(target);
            QVERIFY(pdf.startsWith("%PDF"));
            // A PDF ends with the %%EOF mark, so finding it shows that the file was written to its
            // end and not merely begun.
            QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        } else {
            // The print dialog and the warning. A print that fails must not pass in silence, since
            // the user would take the old file for the new one.
            QCOMPARE(answerer.count(), 2);
            QCOMPARE(answerer.last().title, QStringLiteral("Stampante"));
            QVERIFY2(answerer.last().text.startsWith(QStringLiteral("Impossibile salvare %1: ").arg(target)),
                     qPrintable(answerer.last().text));
            QCOMPARE(readAll(target), old);
        }
        // Holds in each row: neither a success nor a failure leaves a temporary file beside the
        // PDF.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("stampa.pdf")});
    }

    void aPdfThatCannotBeWrittenIsReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only folder") << "locked";
        QTest::newRow("disk full") << "full";
    }

    void aPdfThatCannotBeWrittenIsReported()
    {
        QFETCH(QString, kind);
        MainWindow w(nullptr, false);
        editorAt(w, 0)->setPlainText(QStringLiteral("testo"));
        const QString folder = path(QStringLiteral("pdf"));
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/report.pdf");
        const QByteArray old("%PDF-1.4 vecchio");
        writeFile(QStringLiteral("pdf/report.pdf"), old);

        DialogAnswerer answerer;
        // The full name with its suffix is given and the file exists, so the dialog itself asks
        // before accepting; the Yes queued next is for that question.
        answerFileDialog(answerer, target);
        answerer.answer(QMessageBox::Yes);  // the dialog asks before replacing
        if (kind == QLatin1String("locked")) {
            LockedFolder locked(folder);
            if (!locked.refusesNewFiles())
                QSKIP("this file system lets the folder be written to");
            w.exportPdf();
        } else {
            // Covers the export alone, like the lock in the other branch. The old file, just 16
            // bytes, was written before the limit began.
            FileSizeLimit limit(2000);
            QVERIFY(limit.isActive());
            w.exportPdf();
        }
        // The file dialog, its question about replacing, and the error box, in this order. last()
        // is therefore the error.
        QCOMPARE(answerer.count(), 3);
        QCOMPARE(answerer.last().title, QStringLiteral("Esporta in PDF"));
        QVERIFY2(answerer.last().text.startsWith(QStringLiteral("Impossibile salvare %1: ").arg(target)),
                 qPrintable(answerer.last().text));
        // The status bar must not announce an export that failed, even if a message of some other
        // kind is showing.
        QVERIFY(!status(w).startsWith(QStringLiteral("PDF esportato")));
        QCOMPARE(readAll(target), old);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")});
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the code that
// moc makes for it has to be included after the class, as the next line does. Without it the
// program would not link.
CORVALA_TEST_MAIN(TestMainWindowFiles)
#include "tst_mainwindow_files.moc"
