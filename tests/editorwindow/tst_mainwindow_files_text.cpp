// The text of a document file: line-ending conventions, the text written
// back, and the names and filters of the save dialog.

#include "editing/language.h"
#include "editing/textencoding.h"
#include "editorwindow/documentfiles.h"
#include "tests/support/testenvironment.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>
#include <QTextTable>
#include <QtTest/QtTest>

// Checks how a document's text travels from file bytes to a QTextDocument and back, and how save
// names and filters are formed. Most tests come in pairs: QtTest runs a slot once for each row of
// the slot with the same name plus "_data", which is why LineEnding has to be a metatype to sit in
// a column. The round-trip tests decode bytes, detect the line ending, fill a document and compare
// what documentFileText() returns; the mixed-ending test also calls keepLineEndings() right after
// filling, before any edit. Each test builds its own document, so no state passes between them.
Q_DECLARE_METATYPE(LineEnding)

class TestMainWindowFilesText : public QObject
{
    Q_OBJECT

private slots:
    void detectsTheLineEnding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<LineEnding>("ending");
        // With no break to count, the answer falls back to LF; the empty text of the next row does
        // the same.
        QTest::newRow("no line break") << QStringLiteral("one line") << LineEnding::Lf;
        QTest::newRow("empty") << QString() << LineEnding::Lf;
        QTest::newRow("LF") << QStringLiteral("a\nb\n") << LineEnding::Lf;
        // The pair must be consumed as one break. Counted apart, it would add one CR and one LF
        // and never a CRLF.
        QTest::newRow("CRLF is not CR and LF") << QStringLiteral("a\r\nb\r\n") << LineEnding::CrLf;
        QTest::newRow("CR") << QStringLiteral("a\rb\r") << LineEnding::Cr;
        // Three CRLF (after b, after c and the last one) against two LF (after a and after d),
        // although an LF comes first.
        QTest::newRow("most often wins") << QStringLiteral("a\nb\r\nc\r\nd\n\r\n") << LineEnding::CrLf;
        QTest::newRow("tie: first wins (LF)") << QStringLiteral("a\nb\r\n") << LineEnding::Lf;
        QTest::newRow("tie: first wins (CRLF)") << QStringLiteral("a\r\nb\n") << LineEnding::CrLf;
        // Only a CR directly followed by LF forms a pair, so this reads as CR, CRLF, CR: two
        // against one.
        QTest::newRow("CR then LF apart") << QStringLiteral("a\r\r\nb\r") << LineEnding::Cr;
        // The last CR has no next character to look at. It counts as a lone CR, which makes a tie
        // of one each, and the LF came first.
        QTest::newRow("CR at the very end") << QStringLiteral("a\n\r") << LineEnding::Lf;
    }

    void detectsTheLineEnding()
    {
        QFETCH(QString, text);
        QFETCH(LineEnding, ending);
        QCOMPARE(detectLineEnding(text), ending);
    }

    // The document is filled the way the editor window fills a tab (plain
    // text, carriage returns and all); the text written back, encoded in the
    // file's own encoding, must be the file's bytes.
    void writesBackTheBytesThatWereRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("LF, final line break") << QByteArray("int a;\nint b;\n");
        QTest::newRow("no final line break") << QByteArray("int a;\nint b;");
        QTest::newRow("CRLF") << QByteArray("riga uno\r\nriga due\r\n\r\n");
        QTest::newRow("CR") << QByteArray("old\rmac\r");
        // C2 A0 is U+00A0 in UTF-8. QTextDocument::toPlainText() turns it into an ordinary space,
        // so text taken from there would not give these bytes back.
        QTest::newRow("no-break spaces") << QByteArray("10\xC2\xA0km\r\n\xC2\xA0\xC2\xA0rientro\r\n");
        // E2 80 A8 is U+2028, which stays a character inside its line. It must come back as itself
        // and not as a line break, though toPlainText() would make it one.
        QTest::newRow("line separator") << QByteArray("prima\xE2\x80\xA8seconda\nterza");
        // The literal is split because c is a hexadecimal digit and would otherwise be read as
        // part of the \xBF escape.
        QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9\r\n");
        // E9 followed by a space is not valid UTF-8, so the bytes must be taken as a single-byte
        // encoding. 81 has no character assigned in Windows-1252 and still has to survive the
        // trip.
        QTest::newRow("Windows-1252") << QByteArray("caf\xE9 \x80 \xA0\r\nfine\x81\r\n");
        // The length is given because the data holds NUL bytes, at which the constructor would
        // otherwise stop: 2 bytes of mark and 6 units of 2 bytes make 14.
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE" "a\0\r\0\n\0\xA0\0\r\0\n\0", 14);
        QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF\0a\0\r\0\n\x20\x28\0b", 12);
        QTest::newRow("NUL and tab") << QByteArray("a\0b\tc\n", 6);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only line breaks") << QByteArray("\r\n\r\n\r\n");
    }

    void writesBackTheBytesThatWereRead()
    {
        QFETCH(QByteArray, bytes);
        const TextEncoding encoding = detectEncoding(bytes);
        QString text;
        QVERIFY(decodeText(bytes, encoding, &text));

        QTextDocument document;
        document.setPlainText(text);
        // Each row uses one kind of break throughout, so the detected convention is enough here
        // and keepLineEndings() is not called.
        const QString written = documentFileText(&document, detectLineEnding(text));
        // Comparing the text before the bytes tells a fault in the document step from one in the
        // encoding step.
        QCOMPARE(written, text);
        QByteArray out;
        QVERIFY(encodeText(written, encoding, &out));
        QCOMPARE(out, bytes);
    }

    void writesEveryBreakInTheChosenConvention_data()
    {
        QTest::addColumn<LineEnding>("ending");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LF") << LineEnding::Lf << QStringLiteral("a\nb\nc");
        QTest::newRow("CRLF") << LineEnding::CrLf << QStringLiteral("a\r\nb\r\nc");
        QTest::newRow("CR") << LineEnding::Cr << QStringLiteral("a\rb\rc");
    }

    void writesEveryBreakInTheChosenConvention()
    {
        QFETCH(LineEnding, ending);
        QFETCH(QString, expected);
        // Breaks that keep no ending of their own (the text was not read
        // from a file) are written in the chosen convention.
        QTextDocument document;
        // The document takes the CR LF pair as one break, so there are two lines here and a third
        // after insertBlock(). The CRLF typed in this literal must not show up in the LF and CR
        // rows.
        document.setPlainText(QStringLiteral("a\r\nb"));
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("c"));
        QCOMPARE(documentFileText(&document, ending), expected);
    }

    void formattedTextHasNoFrameMarkers()
    {
        // The edges of a table are not characters of the file: they become
        // line breaks, as in toPlainText().
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(QStringLiteral("prima"));
        QTextTable* table = cursor.insertTable(1, 2);
        table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("x"));
        table->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("y"));
        // insertTable() leaves the cursor in the first cell; without this move the closing text
        // would land inside the table.
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("dopo\u00A0fine"));

        const QString written = documentFileText(&document, LineEnding::CrLf);
        // U+FDD0 and U+FDD1 are the characters QTextDocument keeps internally for the start and
        // end of a frame or table cell.
        QVERIFY(!written.contains(QChar(0xFDD0)));
        QVERIFY(!written.contains(QChar(0xFDD1)));
        QVERIFY(!written.contains(QChar::ParagraphSeparator));
        QString plain = document.toPlainText();
        plain.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        // toPlainText() has replaced the no-break space with a plain one, while the file text must
        // keep it; it is put back so that the two can be compared.
        plain.replace(QStringLiteral("dopo fine"), QStringLiteral("dopo\u00A0fine"));
        QCOMPARE(written, plain);
    }

    // A file of mixed line endings, filled in as the window fills a tab;
    // after an edit elsewhere, each untouched line is written with the
    // ending it was read with.
    void linesKeepTheirOwnEndings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("expected");
        // Five blocks: a (CRLF), bb (LF), cc (CR), d (LF) and an empty last one. LF is the
        // convention with two of four, so the CRLF and the CR come back only if they are
        // remembered line by line.
        const QString mixed = QStringLiteral("a\r\nbb\ncc\rd\n");
        QTest::newRow("unchanged") << mixed << "" << mixed;
        // One LF and one CR tie and LF wins as the first, yet the last break must still be written
        // as CR.
        QTest::newRow("CR at the end") << QStringLiteral("a\nb\r") << "" << QStringLiteral("a\nb\r");
        QTest::newRow("only breaks") << QStringLiteral("\r\n\n\r\r\n") << "" << QStringLiteral("\r\n\n\r\r\n");
        QTest::newRow("a line removed whole") << mixed << "remove line 1" << QStringLiteral("a\r\ncc\rd\n");
        QTest::newRow("a line emptied, then its break removed")
            << mixed << "empty line 1, then delete" << QStringLiteral("a\r\ncc\rd\n");
        // Both halves of cc end in CR, the ending of the line that was split, and not in LF, the
        // convention of the file.
        QTest::newRow("a line split takes its own ending")
            << mixed << "split line 2" << QStringLiteral("a\r\nbb\nc\rc\rd\n");
        QTest::newRow("a line typed at the end") << mixed << "type at the end" << QStringLiteral("a\r\nbb\ncc\rd\nX");
        QTest::newRow("undone") << mixed << "remove line 1, undo" << mixed;
        // The three characters the document turns into breaks keep nothing:
        // they are written in the convention of the file.
        QTest::newRow("paragraph separator")
            << QStringLiteral("a\r\nb\u2029c\r\n") << "" << QStringLiteral("a\r\nb\r\nc\r\n");
    }

    void linesKeepTheirOwnEndings()
    {
        QFETCH(QString, text);
        QFETCH(QString, edit);
        QFETCH(QString, expected);
        QTextDocument document;
        document.setPlainText(text);
        // Sets a known starting point, so that the checks below show what keepLineEndings() itself
        // does to the document.
        document.setModified(false);
        const LineEnding convention = keepLineEndings(&document, text);
        QCOMPARE(convention, detectLineEnding(text));
        // Remembering the endings must not count as an edit: a file just opened would otherwise
        // appear modified and offer an undo step.
        QVERIFY(!document.isUndoAvailable());
        QVERIFY(!document.isModified());

        QTextCursor cursor(&document);
        if (edit.startsWith(QLatin1String("remove line 1"))) {
            cursor.setPosition(document.findBlockByNumber(1).position());
            // Block numbers start at 0, so the selection runs from the start of bb to the start of
            // cc and takes the break of bb with it. The line cc must keep its own CR and not
            // inherit the LF.
            cursor.setPosition(document.findBlockByNumber(2).position(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            if (edit.endsWith(QLatin1String("undo")))
                document.undo();
        } else if (edit == QLatin1String("empty line 1, then delete")) {
            cursor.setPosition(document.findBlockByNumber(1).position());
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            // The line is already empty, so this deletes its break and joins it with cc. The
            // joined line must end in the CR of cc, not in the LF of the emptied line.
            cursor.deleteChar();
        } else if (edit == QLatin1String("split line 2")) {
            // One past the start of cc falls between its two letters.
            cursor.setPosition(document.findBlockByNumber(2).position() + 1);
            cursor.insertBlock();
        } else if (edit == QLatin1String("type at the end")) {
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QStringLiteral("X"));
        }
        QCOMPARE(documentFileText(&document, convention), expected);
    }

    // Pictures are no characters of a text file; an object replacement
    // character read from the file is.
    void picturesAreLeftOut()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(QStringLiteral("prima \uFFFC dopo "));
        QTextImageFormat image;
        image.setName(QStringLiteral("foto.png"));
        // The document stores a picture as U+FFFC too, the same character as the one typed above.
        // Only its format tells them apart, so dropping every U+FFFC would lose a character of the
        // file.
        cursor.insertImage(image);
        cursor.insertText(QStringLiteral("\nfine"));
        cursor.insertImage(image);
        QCOMPARE(documentFileText(&document, LineEnding::CrLf), QStringLiteral("prima \uFFFC dopo \r\nfine"));
        QCOMPARE(documentFileText(&document, LineEnding::Lf), QStringLiteral("prima \uFFFC dopo \nfine"));
    }

    void addsTheSuffixOfTheChosenFilter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text files") << "/d/notes" << "File di testo (*.txt)" << "/d/notes.txt";
        QTest::newRow("first pattern of a language") << "/d/main" << "C++ (*.cpp *.hpp)" << "/d/main.cpp";
        // The pattern * names no suffix, so txt is used.
        QTest::newRow("all files: txt") << "/d/leggimi" << "Tutti i file (*)" << "/d/leggimi.txt";
        // The suffix has to be read up to the space or bracket; a match on letters and digits
        // alone would stop at c.
        QTest::newRow("signs in a pattern") << "/d/x" << "Foo (*.c++ *.h)" << "/d/x.c++";
        QTest::newRow("a suffix is kept") << "/d/a.md" << "C++ (*.cpp)" << "/d/a.md";
        // Only the last part of the path is searched for a suffix; the dot in v1.2 does not count.
        QTest::newRow("dotted folder") << "/d/v1.2/notes" << "File di testo (*.txt)" << "/d/v1.2/notes.txt";
        QTest::newRow("hidden file has a suffix") << "/d/.profile" << "File di testo (*.txt)" << "/d/.profile";
    }

    void addsTheSuffixOfTheChosenFilter()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(withSuffixFromFilter(name, filter), expected);
    }

    void offersEveryLanguageWithExtensions()
    {
        LanguageDefinition foo;
        foo.name = QStringLiteral("Foo");
        foo.extensions = QStringList{QStringLiteral("foo"), QStringLiteral("fo")};
        QCOMPARE(languageSaveFilter(foo), QStringLiteral("Foo (*.foo *.fo)"));

        const QStringList filters = documentSaveFilters();
        QCOMPARE(filters.first(), QStringLiteral("File di testo (*.txt)"));
        QCOMPARE(filters.last(), QStringLiteral("Tutti i file (*)"));
        QStringList expected;
        for (const LanguageDefinition& language : languages()) {
            if (!language.extensions.isEmpty())
                expected.append(languageSaveFilter(language));
        }
        // Leaves out the first and last filters, checked above; the rest must follow the order of
        // languages(), without those that have no extensions.
        QCOMPARE(filters.mid(1, filters.size() - 2), expected);
        // A fixed entry, since the comparison above would also hold if languages() were empty.
        QVERIFY(filters.contains(QStringLiteral("Python (*.py *.pyw)")));
    }

    void namesTheHtmlAndPdfFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("expected");
        // The first extension is the one added; the others are only accepted when the name already
        // has them.
        const QStringList html{QStringLiteral("html"), QStringLiteral("htm")};
        const QStringList pdf{QStringLiteral("pdf")};
        QTest::newRow("html added") << "/d/notes" << html << "/d/notes.html";
        // The comparison ignores case, and the name is returned as it was typed.
        QTest::newRow("html kept") << "/d/notes.HTML" << html << "/d/notes.HTML";
        QTest::newRow("htm kept") << "/d/notes.htm" << html << "/d/notes.htm";
        // Unlike withSuffixFromFilter(), a foreign suffix does not count as one: the extension is
        // added after it.
        QTest::newRow("other suffix") << "/d/notes.txt" << html << "/d/notes.txt.html";
        QTest::newRow("pdf added") << "/d/report" << pdf << "/d/report.pdf";
        QTest::newRow("pdf kept") << "/d/report.Pdf" << pdf << "/d/report.Pdf";
    }

    void namesTheHtmlAndPdfFiles()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, extensions);
        QFETCH(QString, expected);
        QCOMPARE(withExtension(name, extensions), expected);
    }
};

CORVALA_TEST_MAIN(TestMainWindowFilesText)
#include "tst_mainwindow_files_text.moc"
