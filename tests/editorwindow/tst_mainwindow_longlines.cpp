// Files with lines too long to lay out in one piece: the window shows them
// cut into display lines, read-only, with a message, and an unedited save
// writes the file's own bytes.
#include "editing/displaylines.h"
#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;

namespace {

QByteArray repeated(const QByteArray& unit, qsizetype size)
{
    QByteArray out;
    while (out.size() < size)
        out.append(unit);
    out.truncate(size);
    return out;
}

// The file "long.json" in `dir` holding `bytes`; empty when it cannot be
// written.
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("long.json"));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The status bar field whose text starts with `start`.
QString statusField(MainWindow& w, const QString& start)
{
    const QList<QLabel*> labels = w.statusBar()->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        if (label->text().startsWith(start))
            return label->text();
    }
    return QString();
}

// Every message the status bar showed, however short it stayed.
QStringList shownMessages(const QSignalSpy& spy)
{
    QStringList messages;
    for (const QList<QVariant>& message : spy)
        messages.append(message.value(0).toString());
    return messages;
}

} // namespace

class TestMainWindowLongLines : public QObject
{
    Q_OBJECT

private slots:
    void init() { corvala::test::clearSettings(); }

    void unchangedSaveKeepsTheBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("cut");
        const QByteArray letters("abcdefghijklmnopqrstuvwxyz0123456789");
        QTest::newRow("one line of 25000 characters") << repeated(letters, 25000) << true;
        QTest::newRow("between short lines, final break")
            << QByteArray("int a;\n") + repeated(letters, 30001) + QByteArray("\nint b;\n") << true;
        QTest::newRow("CRLF around it")
            << QByteArray("uno\r\n") + repeated("x y ", 12000) + QByteArray("\r\ndue\r\n") << true;
        // A four-byte character (a surrogate pair) across the cut.
        QTest::newRow("pair across the cut")
            << repeated("a", longLineCharacters - 1) + QByteArray("\xF0\x9F\x98\x80") + repeated("b", 500)
            << true;
        QTest::newRow("minified JSON")
            << QByteArray("[") + repeated("{\"k\":\"v w\",\"n\":[1,2,3]},", 50000) + QByteArray("{}]") << true;
        // Each line keeps its own ending, a cut line included.
        QTest::newRow("mixed endings around it")
            << QByteArray("uno\r\n") + repeated(letters, 21000) + QByteArray("\rdue\n") + repeated(letters, 15000)
                   + QByteArray("\r\ntre\n")
            << true;
        QTest::newRow("exactly the limit") << repeated(letters, longLineCharacters) + "\n" << false;
    }

    // The document is shown cut into display lines of at most the limit,
    // read-only with the message; saving it unchanged writes the file back
    // byte for byte (the cuts are no line breaks of the file).
    void unchangedSaveKeepsTheBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, cut);
        QTemporaryDir dir;
        const QString path = writeFile(dir, bytes);
        QVERIFY(!path.isEmpty());
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        Editor* editor = w.currentEditor();
        QVERIFY(editor);
        QCOMPARE(editor->hasCutLines(), cut);
        QCOMPARE(editor->isReadOnly(), cut);
        if (cut) {
            QVERIFY2(w.statusBar()->currentMessage().contains(QString::number(longLineCharacters)),
                     qPrintable(w.statusBar()->currentMessage()));
        }
        for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            QVERIFY(text.size() <= longLineCharacters);
            QVERIFY(text.isEmpty() || !text.back().isHighSurrogate());
        }
        QVERIFY(!editor->document()->isModified());

        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(fileBytes(path), bytes);
    }

    void copyGivesTheFileLines_data() { unchangedSaveKeepsTheBytes_data(); }

    // Select All and Copy give the file's lines, a line feed after each but
    // the last, never the display pieces; as plain text only.
    void copyGivesTheFileLines()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = writeFile(dir, bytes);
        QVERIFY(!path.isEmpty());
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(path));
        Editor* editor = w.currentEditor();
        QVERIFY(editor);
        editor->selectAll();
        editor->copy();
        const QString lines =
            QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(data->text().size(), lines.size());
        QVERIFY2(data->text() == lines, "the file's lines");
    }

    // Made editable again from the tab, a cut document stays read-only:
    // typing must not turn the cuts into line breaks of the file.
    void cutDocumentStaysReadOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.txt"));
        const QByteArray bytes = repeated("0123456789", 3 * longLineCharacters + 5);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        Editor* editor = w.currentEditor();
        QVERIFY(editor);
        editor->setReadOnly(false);
        QVERIFY(editor->isReadOnly());
        editor->moveCursor(QTextCursor::End);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("zz"));
        QVERIFY(!editor->document()->isModified());
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(fileBytes(path), bytes);
    }

    void statusBarCountsTheFileLines_data()
    {
        // The file: "uno", a line of 25000 characters shown as pieces of
        // 10000, 10000 and 5000, "due" and the empty line after the last
        // break. Places are given in the document, where each cut adds a
        // break: the second piece starts at 10005, the third at 20006,
        // "due" at 25007.
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("cursor");
        QTest::newRow("first line") << 2 << QStringLiteral("Riga: 1  Col: 3  Pos: 2");
        QTest::newRow("long line, first piece") << 4 + 123 << QStringLiteral("Riga: 2  Col: 124  Pos: 127");
        QTest::newRow("long line, end of the first piece")
            << 10004 << QStringLiteral("Riga: 2  Col: 10001  Pos: 10004");
        QTest::newRow("long line, start of the second piece")
            << 10005 << QStringLiteral("Riga: 2  Col: 10001  Pos: 10004");
        QTest::newRow("long line, second piece") << 10005 + 7 << QStringLiteral("Riga: 2  Col: 10008  Pos: 10011");
        QTest::newRow("long line, its last character")
            << 20006 + 4999 << QStringLiteral("Riga: 2  Col: 25000  Pos: 25003");
        QTest::newRow("line after it") << 25007 + 2 << QStringLiteral("Riga: 3  Col: 3  Pos: 25007");
        QTest::newRow("end of the text") << 25011 << QStringLiteral("Riga: 4  Col: 1  Pos: 25009");
    }

    // In a document with cut lines the status bar counts the file's lines,
    // columns and characters, not the pieces it is shown in.
    void statusBarCountsTheFileLines()
    {
        QFETCH(int, at);
        QFETCH(QString, cursor);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lunga.txt"));
        const QByteArray bytes = QByteArray("uno\r\n") + repeated("abcdefghij", 25000) + QByteArray("\r\ndue\r\n");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        Editor* editor = w.currentEditor();
        QVERIFY(editor->hasCutLines());
        QCOMPARE(editor->document()->blockCount(), 6);

        QTextCursor place(editor->document());
        place.setPosition(at);
        editor->setTextCursor(place);
        QCOMPARE(statusField(w, QStringLiteral("Riga:")), cursor);
        QCOMPARE(statusField(w, QStringLiteral("Righe:")), QStringLiteral("Righe: 4"));
        QCOMPARE(statusField(w, QStringLiteral("Lunghezza:")), QStringLiteral("Lunghezza: 25009"));
    }

    // Locked and unlocked again from its tab, a document with cut lines
    // stays read-only: the status bar keeps saying why and never calls it
    // editable.
    void unlockingACutDocumentSaysItStaysReadOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(repeated("0123456789", 2 * longLineCharacters)) > 0);
        }
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        Editor* editor = w.currentEditor();
        QSignalSpy messages(w.statusBar(), &QStatusBar::messageChanged);

        w.toggleTabReadOnly(editor);
        QVERIFY(shownMessages(messages).contains(QStringLiteral("Documento impostato in sola lettura")));
        w.toggleTabReadOnly(editor);
        QVERIFY(editor->isReadOnly());
        QVERIFY(!editor->property("tabReadOnly").toBool());
        QVERIFY(!shownMessages(messages).contains(QStringLiteral("Documento nuovamente modificabile")));
        QVERIFY2(w.statusBar()->currentMessage().contains(QString::number(longLineCharacters)),
                 qPrintable(w.statusBar()->currentMessage()));
    }
};

CORVALA_TEST_MAIN(TestMainWindowLongLines)
#include "tst_mainwindow_longlines.moc"
