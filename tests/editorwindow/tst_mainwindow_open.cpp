/*
 * Opens real files from a temporary directory through MainWindow::openFile and reads the outcome
 * back from the window's central QTabWidget, the editors in it and the stored recent-files list.
 * Each test builds its own window, and the settings are cleared before it, so no recent entry is
 * left over from another test. A DialogAnswerer is created before openFile is called, because its
 * count is what proves that a message box did or did not appear. The data functions supply bytes
 * and expected results, and the slot of the same name writes, opens and compares them.
 */
#include "app/recentfiles.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editorwindow/mainwindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;

// QtTest finds the private slots through the meta-object and runs a slot ending in _data first to
// get the rows of its namesake. Q_OBJECT in a source file is why the .moc file is included at the
// end.
class TestMainWindowOpen : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests of the class, so earlier files stay in it. No test may create
    // missing.txt here, since refusesWhatItCannotOpen relies on its absence.
    QTemporaryDir dir;

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        return corvala::test::writeTestFile(dir, name, bytes);
    }

    // Null if the central widget is no QTabWidget. buildsTheWindow checks that, and the other
    // tests use the result directly.
    static QTabWidget* tabs(MainWindow& w) { return qobject_cast<QTabWidget*>(w.centralWidget()); }

    // A page that is absent or is no text edit also gives an empty string, so check the tab count
    // before expecting an empty text.
    static QString textOf(MainWindow& w, int index)
    {
        auto* editor = qobject_cast<QTextEdit*>(tabs(w)->widget(index));
        return editor ? editor->toPlainText() : QString();
    }

private slots:
    // QtTest calls this before each test function and again before each data row.
    void init() { corvala::test::clearSettings(); }

    void buildsTheWindow_data()
    {
        QTest::addColumn<bool>("noInitialDocument");
        QTest::addColumn<int>("tabCount");
        QTest::newRow("without a document") << true << 0;
        QTest::newRow("with an empty document") << false << 1;
    }

    void buildsTheWindow()
    {
        QFETCH(bool, noInitialDocument);
        QFETCH(int, tabCount);
        MainWindow w(nullptr, noInitialDocument);
        QCOMPARE(w.windowTitle(), QStringLiteral("Corvala+"));
        QCOMPARE(w.size(), QSize(1000, 700));
        // The constructor leaves showing the window to its caller.
        QVERIFY(!w.isVisible());
        QTabWidget* t = tabs(w);
        QVERIFY(t);
        QVERIFY(t->documentMode());
        QVERIFY(!t->tabsClosable());
        QCOMPARE(t->count(), tabCount);
    }

    void newDocumentAddsAnEmptyTab()
    {
        MainWindow w(nullptr, true);
        w.newDocument();
        w.newDocument();
        QTabWidget* t = tabs(w);
        QCOMPARE(t->count(), 2);
        // The newest tab becomes the current one, and it has no path until it is tied to a file.
        QCOMPARE(t->currentIndex(), 1);
        QCOMPARE(t->tabText(1), QStringLiteral("Senza titolo"));
        QCOMPARE(w.documentPath(1), QString());
        QCOMPARE(textOf(w, 1), QString());
    }

    void opensAUtf8File()
    {
        // The narrow literal carries the source file's own bytes, so it is UTF-8 only while this
        // source is saved as UTF-8.
        const QString path = writeFile(QStringLiteral("città.txt"), "prima riga\nè così\n");
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        QCOMPARE(answerer.count(), 0);
        QTabWidget* t = tabs(w);
        QCOMPARE(t->count(), 1);
        QCOMPARE(textOf(w, 0), QStringLiteral("prima riga\nè così\n"));
        QCOMPARE(t->tabText(0), QStringLiteral("città.txt"));
        QCOMPARE(w.documentPath(0), path);
        QList<RecentFileEntry> recent = recentFileEntries();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent.first().application, QStringLiteral("Corvala+"));

        // The same path again shows its tab; nothing is read twice.
        w.newDocument();
        // Tab 1 has to be current here, otherwise the later change to index 0 would prove nothing.
        QCOMPARE(t->currentIndex(), 1);
        QVERIFY(w.openFile(path));
        QCOMPARE(t->count(), 2);
        QCOMPARE(t->currentIndex(), 0);
    }

    void opensInTheDetectedEncodingAndLanguage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("language");  // empty: plain text
        // 0xE9 would start a three-byte UTF-8 sequence, but a space follows, so the bytes are not
        // UTF-8. In Windows-1252 they read as é and €.
        QTest::newRow("Windows-1252") << "lettera.txt" << QByteArray("caf\xE9 \x80") << QStringLiteral("café €")
                                      << int(TextEncoding::Ansi) << QString();
        // 0xC3 needs one more byte to form a UTF-8 character and the file ends there, so it is
        // read as the single character Ã.
        QTest::newRow("cut-off UTF-8 read as ANSI") << "ok.txt" << QByteArray("ok \xC3")
                                                    << QStringLiteral("ok Ã") << int(TextEncoding::Ansi) << QString();
        QTest::newRow("UTF-8 with BOM") << "main.cpp" << QByteArray("\xEF\xBB\xBFint x;\n")
                                        << QStringLiteral("int x;\n") << int(TextEncoding::Utf8Bom)
                                        << QStringLiteral("C++");
        // The length is explicit because the text holds zero bytes: 2 for the byte order mark plus
        // 10 characters of 2 bytes make 22. The name has no extension, so Shell can only come from
        // the first line.
        QTest::newRow("UTF-16 LE") << "script" << QByteArray("\xFF\xFE#\0!\0/\0b\0i\0n\0/\0s\0h\0\n\0", 22)
                                   << QStringLiteral("#!/bin/sh\n") << int(TextEncoding::Utf16LeBom)
                                   << QStringLiteral("Shell");
    }

    void opensInTheDetectedEncodingAndLanguage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(int, encoding);
        QFETCH(QString, language);
        const QString path = writeFile(name, bytes);
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        QCOMPARE(answerer.count(), 0);
        auto* editor = dynamic_cast<Editor*>(tabs(w)->widget(0));
        QVERIFY(editor);
        QCOMPARE(editor->toPlainText(), text);
        QCOMPARE(int(editor->encoding), encoding);
        // Detection must not look like a choice of the user or like an edit, hence the cleared
        // flags and the unmodified document.
        QVERIFY(!editor->encodingChanged);
        QVERIFY(!editor->richText);
        QVERIFY(!editor->languageChosenByUser);
        // A negative index means plain text and must be tested first, because at() asserts on it.
        QCOMPARE(editor->languageIndex < 0 ? QString() : languages().at(editor->languageIndex).name, language);
        QVERIFY(!editor->document()->isModified());
        QCOMPARE(tabs(w)->tabText(0), name);
    }

    // The link in the file is replaced by a numbered label while loading. The text then differs
    // from the file, so the tab starts out modified, with the asterisk in its title.
    void legacyAudioLinksOpenAsLabelsInAModifiedTab()
    {
        const QString path = writeFile(QStringLiteral("note.txt"),
                                       "Ascolta [Audio: prova](recording/voce.wav) qui\n");
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(textOf(w, 0), QStringLiteral("Ascolta [Registrazione_1] qui\n"));
        auto* editor = qobject_cast<QTextEdit*>(tabs(w)->widget(0));
        QVERIFY(editor->document()->isModified());
        QCOMPARE(tabs(w)->tabText(0), QStringLiteral("note.txt *"));
    }

    void refusesWhatItCannotOpen_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // empty: the file does not exist
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // An empty text column skips the comparison of the message body, so only the title and
        // icon are fixed.
        QTest::newRow("missing") << QByteArray() << "Apertura fallita" << "";
    }

    void refusesWhatItCannotOpen()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QString path = bytes.isEmpty() ? dir.filePath(QStringLiteral("missing.txt"))
                                             : writeFile(QStringLiteral("bad.txt"), bytes);
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(!w.openFile(path));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, title);
        QCOMPARE(answerer.last().icon, QMessageBox::Critical);
        if (!text.isEmpty())
            QCOMPARE(answerer.last().text, text);
        QCOMPARE(tabs(w)->count(), 0);
        QVERIFY(!w.isVisible());
        // An empty path also fails, but without a message: the count stays at the 1 of the real
        // failure.
        QVERIFY(!w.openFile(QString()));
        QCOMPARE(answerer.count(), 1);
    }

    void failedOpenLeavesTheRecentList()
    {
        const QString path = writeFile(QStringLiteral("gone.txt"), "testo");
        rememberRecentFile(path, QStringLiteral("Corvala+"));
        // Taken while the file exists, because canonicalFilePath returns an empty string for a
        // file that is gone.
        const QString stored = QFileInfo(path).canonicalFilePath();
        // Reads the raw setting instead of calling recentFileEntries, so the checks see what is
        // stored and not what that function returns.
        const auto storedPaths = [] {
            QStringList paths;
            for (const QVariant& entry : QSettings().value(QStringLiteral("recentFileEntries")).toList())
                paths.append(entry.toMap().value(QStringLiteral("path")).toString());
            return paths;
        };
        // Proves the entry was stored, so that the empty list at the end is due to the failed
        // open.
        QCOMPARE(storedPaths(), QStringList{stored});
        QVERIFY(QFile::remove(path));
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(!w.openFile(path));
        QCOMPARE(answerer.last().title, QStringLiteral("Apertura fallita"));
        // Removed from the store itself, not only hidden by the next read.
        QVERIFY(storedPaths().isEmpty());
    }
};

CORVALA_TEST_MAIN(TestMainWindowOpen)
#include "tst_mainwindow_open.moc"
