// Files with lines too long to lay out in one piece: the window shows them
// cut into display lines, read-only, with a message, and an unedited save
// writes the file's own bytes.
#include "editing/displaylines.h"
#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QFile>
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

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
        const QString path = dir.filePath(QStringLiteral("long.json"));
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
};

CORVALA_TEST_MAIN(TestMainWindowLongLines)
#include "tst_mainwindow_longlines.moc"
