/*
 * Drives a suite window through its construction and through opening files, and checks what the
 * user would see: tabs, titles, warning boxes and the recent files list. Table rows supply a mode,
 * the bytes of a file and the expected outcome; the test writes the file into a shared temporary
 * directory, builds a fresh window and calls openFile. A DialogAnswerer has to exist before that
 * call, because boxes are counted and answered while it runs. A failed open must leave one tab and
 * no recent entry, so the settings are cleared before each row.
 */
#include "app/recentfiles.h"
#include "suite/suitewindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/nestedhtml.h"
#include "tests/support/testenvironment.h"

#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest/QtTest>

#include <sys/stat.h>

using corvala::test::DialogAnswerer;

// QTest::addColumn and QFETCH handle the mode through its meta type, so it is declared at file
// scope before the class uses it.
Q_DECLARE_METATYPE(SuiteMode)

class TestSuiteWindowOpen : public QObject
{
    Q_OBJECT

private:
    // Shared by all rows, since Qt Test runs them on one object: what one row writes is still
    // there for the next. The missing-file rows rely on no row creating Missing.PDF or
    // missing.cvx.
    QTemporaryDir dir;

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        return corvala::test::writeTestFile(dir, name, bytes);
    }

    // Gives null when the central widget is not a tab widget. buildsTheWindowOfEachMode verifies
    // this once; the other tests use the result directly.
    static QTabWidget* tabs(SuiteWindow& w) { return qobject_cast<QTabWidget*>(w.centralWidget()); }

private slots:
    // Qt Test calls this before each data row too, which is why the tests can expect a recent
    // files list of exactly zero or one entry.
    void init() { corvala::test::clearSettings(); }

    void buildsTheWindowOfEachMode_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("diagram");
        QTest::addColumn<bool>("closableTabs");
        QTest::newRow("Ideaweb") << SuiteMode::Ideaweb << "Corvala+ Ideaweb" << true << true;
        QTest::newRow("Zuzadivovero") << SuiteMode::Zuzadivovero << "Corvala+ Zuzadivovero" << false << false;
        QTest::newRow("Math") << SuiteMode::Math << "Corvala+ Math" << false << true;
    }

    // Checks the state a window has straight after construction: hidden, one untitled and
    // unmodified tab, and no path for it.
    void buildsTheWindowOfEachMode()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(QString, title);
        QFETCH(bool, diagram);
        QFETCH(bool, closableTabs);

        SuiteWindow w(mode, nullptr);
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(w.size(), QSize(1100, 780));
        QVERIFY(!w.isVisible());
        QTabWidget* t = tabs(w);
        QVERIFY(t);
        QCOMPARE(t->tabsClosable(), closableTabs);
        QCOMPARE(t->count(), 1);
        QCOMPARE(t->tabText(0), QStringLiteral("Senza titolo"));
        QCOMPARE(w.pathFor(0), QString());
        QCOMPARE(t->widget(0)->property("modified").toBool(), false);
        // A window has either a diagram view or a text editor, never both, so the same flag is
        // expected true for one and negated for the other.
        QCOMPARE(w.diagramView() != nullptr, diagram);
        QCOMPARE(w.textEditor() != nullptr, !diagram);
        if (!diagram)
            QVERIFY(w.textEditor()->document()->isEmpty());
        auto* status = w.statusBar()->findChild<QLabel*>();
        // Only the start of the line is compared here, because what follows the separator differs
        // from mode to mode.
        QVERIFY(status->text().startsWith(title + QStringLiteral("   |   ")));
    }

    void openFile_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");  // empty name: no file is written
        QTest::addColumn<QString>("boxTitle");  // empty: opens
        // An asterisk stands for any text that is not empty, for failures whose exact wording the
        // row leaves open.
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("plainText");

        // The explicit length counts eight signature bytes and the four letters after them, 12 in
        // all.
        const QByteArray ole2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12);
        // Any JSON object will do for a diagram: this one has a format value of no meaning and no
        // content, and still opens.
        QTest::newRow("diagram") << SuiteMode::Ideaweb << "plan.cvd" << QByteArray("{\"format\": \"x\"}") << "" << ""
                                 << "";
        // Valid JSON is not enough. An array at the top level gets the same message as text that
        // does not parse at all.
        QTest::newRow("diagram, JSON array")
            << SuiteMode::Ideaweb << "list.json" << QByteArray("[1, 2]") << "Formato non valido"
            << "Il diagramma deve essere un file Ideaweb JSON." << "";
        QTest::newRow("diagram, not JSON")
            << SuiteMode::Ideaweb << "plan.cvd" << QByteArray("nodes: 3") << "Formato non valido"
            << "Il diagramma deve essere un file Ideaweb JSON." << "";
        QTest::newRow("diagram, missing file")
            << SuiteMode::Ideaweb << "" << QByteArray() << "Apertura fallita" << "*" << "";
        // The leading HTML comment carries layout data and must not show up in the text, so only
        // the paragraph is expected.
        QTest::newRow("layout, html") << SuiteMode::Zuzadivovero << "letter.cvl"
                                      << QByteArray("<!--CORVALA_LAYOUT:{}-->\n<p>Caro <b>Mario</b></p>") << "" << ""
                                      << "Caro Mario";
        QTest::newRow("layout, text keeps tags") << SuiteMode::Zuzadivovero << "notes.txt"
                                                 << QByteArray("<b>città</b>") << "" << "" << "<b>città</b>";
        // A PDF opens in a PDF tab of its own (tst_pdfmenu); one Qt PDF
        // cannot read is refused.
        QTest::newRow("layout, damaged pdf") << SuiteMode::Zuzadivovero << "book.pdf" << QByteArray("%PDF-1.7")
                                             << "Apertura PDF fallita"
                                             << "Impossibile aprire book.pdf.\nIl PDF non è leggibile o è danneggiato."
                                             << "";
        // The path becomes Missing.PDF, and the PDF title is expected even so: the suffix is
        // matched without regard to case, and before the file is found to be absent.
        QTest::newRow("layout, pdf in capitals, missing") << SuiteMode::Zuzadivovero << "" << QByteArray()
                                                          << "Apertura PDF fallita" << "*" << "";
        QTest::newRow("layout, Word binary") << SuiteMode::Zuzadivovero << "old.doc" << ole2 << "Apertura fallita"
                                             << "*" << "";
        QTest::newRow("layout, OpenDocument zip") << SuiteMode::Zuzadivovero << "sheet.ods"
                                                  << QByteArray("PK\x03\x04mimetype", 12) << "Apertura fallita" << "*"
                                                  << "";
        QTest::newRow("math, cvx") << SuiteMode::Math << "formula.cvx" << QByteArray("<p>x<sup>2</sup></p>") << ""
                                   << "" << "x2";
        // Only the layout mode treats a pdf suffix specially. Math reads the same name as ordinary
        // text.
        QTest::newRow("math, pdf name is only a name") << SuiteMode::Math << "scan.pdf" << QByteArray("a + b") << ""
                                                       << "" << "a + b";
        QTest::newRow("math, missing file") << SuiteMode::Math << "" << QByteArray() << "Apertura fallita" << "*"
                                            << "";

        // Foreign and crafted files: HTML nested too deeply to lay out, binary
        // data, text in a charset of its own.
        using corvala::test::Nesting;
        using corvala::test::nestedHtml;
        const QString deep = QStringLiteral(": non si può aprire senza bloccare la suite.");
        // Tables have a much lower limit than other elements: 24 levels are refused against a
        // limit of 10, while the general limit in the next row is 1000.
        QTest::newRow("layout, 24 nested tables")
            << SuiteMode::Zuzadivovero << "annidato.cvl" << nestedHtml(Nesting::Tables, 24).toUtf8()
            << "Apertura fallita" << "annidato.cvl contiene tabelle annidate oltre 10 livelli" + deep << "";
        QTest::newRow("math, 5000 nested lists")
            << SuiteMode::Math << "annidato.cvx" << nestedHtml(Nesting::Lists, 5000).toUtf8() << "Apertura fallita"
            << "annidato.cvx contiene elementi annidati oltre 1000 livelli" + deep << "";
        // The JSON itself is shallow; the deep nesting sits inside the html string of a text box.
        // The check therefore has to look into the strings of a diagram, not only at its outer
        // structure.
        QTest::newRow("diagram, text box of 24 nested tables")
            << SuiteMode::Ideaweb << "annidato.cvd"
            << QJsonDocument(QJsonObject{{"textBoxes", QJsonArray{QJsonObject{{"html", nestedHtml(Nesting::Tables, 24)}}}}})
                   .toJson()
            << "Apertura fallita" << "annidato.cvd contiene tabelle annidate oltre 10 livelli" + deep << "";
        // Pseudo-random but the same on every run: byte 0 is 13, byte 1 is (7919 + 13) % 251 =
        // 151. As 251 is prime, each stretch of 251 bytes holds every value from 0 to 250 once, so
        // zero bytes and invalid UTF-8 are sure to occur.
        QByteArray random(2048, 0);
        for (int i = 0; i < random.size(); ++i)
            random[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("layout, random bytes")
            << SuiteMode::Zuzadivovero << "casuale.cvl" << random << "Apertura fallita"
            << "casuale.cvl non è un documento di testo, HTML o di impaginazione: sembra un file binario." << "";
        // Byte E8 is the letter è in Latin-1. With the charset declared it is decoded that way;
        // the next row has the same byte without a declaration, where it is invalid UTF-8 and the
        // file is refused.
        QTest::newRow("layout, Latin-1 declared")
            << SuiteMode::Zuzadivovero << "caffe.html"
            << QByteArray("<html><head><meta charset=\"iso-8859-1\"></head><body><p>Caff\xe8</p></body></html>") << ""
            << "" << "Caff\u00e8";
        QTest::newRow("layout, Latin-1 undeclared")
            << SuiteMode::Zuzadivovero << "latino.html" << QByteArray("<p>Caff\xe8</p>") << "Apertura fallita"
            << "latino.html contiene byte non validi per la codifica UTF-8: aprirlo e salvarlo lo danneggerebbe." << "";
    }

    // Runs one row along one of two paths: a box title means the open must fail with a single
    // warning, an empty title means it must succeed in silence.
    void openFile()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, boxTitle);
        QFETCH(QString, boxText);
        QFETCH(QString, plainText);

        QString path;
        if (name.isEmpty())
            path = dir.filePath(mode == SuiteMode::Zuzadivovero ? "Missing.PDF" : "missing.cvx");
        else
            path = writeFile(name, bytes);

        SuiteWindow w(mode, nullptr);
        // Has to be in place before openFile, since the number of boxes is read as soon as that
        // call returns.
        DialogAnswerer answerer;
        const bool opened = w.openFile(path);
        QTabWidget* t = tabs(w);

        if (!boxTitle.isEmpty()) {
            QVERIFY(!opened);
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(answerer.last().title, boxTitle);
            QCOMPARE(answerer.last().icon, QMessageBox::Warning);
            if (boxText != QLatin1String("*"))
                QCOMPARE(answerer.last().text, boxText);
            else
                QVERIFY(!answerer.last().text.isEmpty());
            QCOMPARE(t->count(), 1);  // no tab was made
            // A file that did not open must not be offered again among the recent ones.
            QVERIFY(recentFileEntries().isEmpty());
            return;
        }

        QVERIFY(opened);
        QCOMPARE(answerer.count(), 0);
        // A new tab even beside the untouched untitled one; it is current.
        QCOMPARE(t->count(), 2);
        QCOMPARE(t->currentIndex(), 1);
        // The window keeps the path as it was passed in, while the recent entry checked below
        // holds the canonical one. The two differ where the temporary directory is reached through
        // a symbolic link.
        QCOMPARE(w.pathFor(1), path);
        QCOMPARE(t->tabText(1), name);
        QCOMPARE(t->currentWidget()->property("modified").toBool(), false);
        if (mode != SuiteMode::Ideaweb) {
            QCOMPARE(w.textEditor()->toPlainText().trimmed(), plainText);
            QVERIFY(!w.textEditor()->document()->isModified());
        } else {
            QVERIFY(w.diagramView());
            // A diagram may still be loading when openFile returns. The macro runs the event loop
            // until the loading property drops, and only then does the tab text prove that reading
            // left no modified mark.
            QTRY_COMPARE(t->currentWidget()->property("loading").toBool(), false);
            QCOMPARE(t->tabText(1), name);  // reading did not mark it modified
        }
        const QList<RecentFileEntry> recent = recentFileEntries();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent.first().path, QFileInfo(path).canonicalFilePath());
        QCOMPARE(recent.first().application, suiteRecentFileLabel(mode));
    }

    // What is not a document file is refused before it is read: a pipe would
    // block the window, a device or a disk image would fill the memory.
    void refusesWhatIsNotADocumentFile_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        const QString notAFile = QStringLiteral("%1 non è un file normale.");
        const QString tooLarge = QStringLiteral("Il file è troppo grande per essere aperto (300 MB; al massimo 256 MB).");
        // Three kinds for each of three modes give nine rows; the size limit adds two more, for
        // the text modes.
        const QList<std::pair<const char*, SuiteMode>> modes = {
            {"Ideaweb", SuiteMode::Ideaweb}, {"Zuzadivovero", SuiteMode::Zuzadivovero}, {"Math", SuiteMode::Math}};
        for (const auto& [name, mode] : modes) {
            QTest::addRow("%s, folder", name) << mode << "folder" << notAFile;
            QTest::addRow("%s, named pipe", name) << mode << "pipe" << notAFile;
            QTest::addRow("%s, endless device", name) << mode << "device" << notAFile;
        }
        QTest::newRow("Zuzadivovero, disk image") << SuiteMode::Zuzadivovero << "large" << tooLarge;
        QTest::newRow("Math, disk image") << SuiteMode::Math << "large" << tooLarge;
    }

    void refusesWhatIsNotADocumentFile()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        // The suffix stays the same in every mode, so the refusal depends on what the path is and
        // not on its name.
        QString path = dir.filePath(kind + QStringLiteral(".cvl"));
        if (kind == QLatin1String("folder")) {
            // mkpath also succeeds when the folder is already there, which it is from the second
            // mode on.
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("pipe")) {
            // mkfifo fails if the path exists, and the pipe of the previous mode is still in the
            // shared directory.
            QFile::remove(path);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            path = QStringLiteral("/dev/zero");
        } else {
            QFile image(path);
            // 300 << 20 is 314572800 bytes, above the limit of 256 MB. Resizing without writing
            // takes up hardly any disk space.
            QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(qint64(300) << 20)); // sparse
        }
        // Only the message about irregular files has a place for the path; calling arg on the
        // other one would print a Qt warning about a missing argument.
        if (text.contains(QLatin1String("%1")))
            text = text.arg(path);

        SuiteWindow w(mode, nullptr);
        DialogAnswerer answerer;
        QVERIFY(!w.openFile(path));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Apertura fallita"));
        QCOMPARE(answerer.last().text, text);
        QCOMPARE(tabs(w)->count(), 1);
        QVERIFY(recentFileEntries().isEmpty());
    }

    // Turned on, the library's category tells why a document did not open.
    void openingFailuresReachTheLog()
    {
        SuiteWindow w(SuiteMode::Math, nullptr);
        DialogAnswerer answerer;
        QLoggingCategory::setFilterRules(QStringLiteral("corvala.suite.warning=true"));
        // Works as an expectation too: Qt Test fails the test if no matching warning arrives. It
        // has to be registered before the call that logs.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("open failed: \".*non è un file normale")));
        QVERIFY(!w.openFile(dir.path()));
        // Filter rules hold for the whole process, so they are reset for the tests that follow.
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(answerer.count(), 1);
    }

    void openingTwiceGivesTwoTabs()
    {
        const QString path = writeFile("twice.cvx", "<p>uno</p>");
        SuiteWindow w(SuiteMode::Math, nullptr);
        QVERIFY(w.openFile(path));
        QVERIFY(w.openFile(path));
        // The untitled tab plus one for each call. A path that is already open is not looked up
        // and brought to the front.
        QCOMPARE(tabs(w)->count(), 3);
        QCOMPARE(w.pathFor(2), path);
    }

    void editedTabShowsItsMark()
    {
        const QString path = writeFile("mark.txt", "testo");
        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        QVERIFY(w.openFile(path));
        // Changes the document through the editor, so the mark has to come from the document's own
        // change and not from a call by the test.
        w.textEditor()->insertPlainText(QStringLiteral("nuovo "));
        QCOMPARE(tabs(w)->tabText(1), QStringLiteral("mark.txt *"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included below it.
CORVALA_TEST_MAIN(TestSuiteWindowOpen)
#include "tst_suitewindow_open.moc"
