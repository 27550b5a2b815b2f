// Page-layout, Math and diagram files that another program changes, replaces
// or deletes while the suite window has them open.
#include "suite/suitewindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/secondwriter.h"
#include "tests/support/testenvironment.h"

#include <QCloseEvent>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest/QtTest>

#include <sys/stat.h>

using corvala::test::DialogAnswerer;
using corvala::test::DiskWrite;
using corvala::test::writeAsOtherProgram;

// Test tables keep their values as QVariant, so SuiteMode has to be a registered meta-type before
// the first addColumn<SuiteMode>() or QFETCH below. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SuiteMode)

namespace {

// Generous for a busy machine: notices settle for a fraction of a second.
constexpr int watchTimeoutMs = 15000;

// The suffix comes without its dot, which writeDocument() adds. The switch has no default, so a
// compiler that warns about unhandled enumerators points here when a mode is added.
QString suffixOf(SuiteMode mode)
{
    switch (mode) {
    case SuiteMode::Ideaweb: return QStringLiteral("cvd");
    case SuiteMode::Zuzadivovero: return QStringLiteral("cvl");
    case SuiteMode::Math: return QStringLiteral("cvx");
    }
    return QString();
}

// A file of the mode whose document shows `text`: a paragraph, or a
// diagram's header.
QByteArray documentBytes(SuiteMode mode, const QString& text)
{
    // The text goes in unescaped, so callers must pass words free of quotes, backslashes and
    // markup. With "terza" a diagram becomes a JSON object whose header is "terza", the other
    // modes an HTML page with one paragraph.
    if (mode == SuiteMode::Ideaweb)
        return "{\n    \"header\": \"" + text.toUtf8() + "\"\n}\n";
    return "<html><body><p>" + text.toUtf8() + "</p></body></html>";
}

// Returns null when the page has no diagram view, the view has no scene, or no text item carries
// the header tag. The item belongs to the scene, so callers look it up at each use instead of
// keeping it across a reload.
QGraphicsTextItem* diagramHeader(QWidget* page)
{
    auto* view = page->findChild<QGraphicsView*>(QStringLiteral("diagramView"));
    if (!view || !view->scene())
        return nullptr;
    const QList<QGraphicsItem*> items = view->scene()->items();
    for (QGraphicsItem* item : items) {
        // Scene items are told apart by the string stored under data key 0; an item without one
        // gives an empty string and is passed over.
        if (item->data(0).toString() == QLatin1String("header"))
            return dynamic_cast<QGraphicsTextItem*>(item);
    }
    return nullptr;
}

// What the document of a tab shows: its text, or its diagram's header.
QString shownText(QWidget* page)
{
    // Callers pass a QPointer, which turns null once the page is destroyed. The placeholder then
    // makes a comparison fail with a readable value instead of a crash, as does the one for a
    // missing header.
    if (!page)
        return QStringLiteral("<tab gone>");
    if (auto* editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor")))
        return editor->toPlainText();
    QGraphicsTextItem* header = diagramHeader(page);
    return header ? header->toPlainText() : QStringLiteral("<no header>");
}

// An edit the user makes: text typed at the start, or a new header. A
// diagram still being read ignores changes, as it ignores its own building.
void edit(SuiteWindow& w, QWidget* page, const QString& text)
{
    // A page without a "loading" property yields false and passes at once. When a check in this
    // helper fails, the macro marks the test as failed but returns only from here, so the caller
    // still runs its next line.
    QTRY_VERIFY(!page->property("loading").toBool());
    if (auto* editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor"))) {
        // A new cursor stands at position 0, so "mia modifica " typed into "originale" gives "mia
        // modifica originale". The tab is not marked here: the tests go on to check that the
        // window notices the change to the document itself.
        QTextCursor cursor(editor->document());
        cursor.insertText(text);
        return;
    }
    QGraphicsTextItem* header = diagramHeader(page);
    QVERIFY(header);
    // Puts the text in front, as the editor branch does, so that the tests can expect the same
    // result in all modes. The header is set from code here, hence the explicit marking of the
    // tab.
    header->setPlainText(text + header->toPlainText());
    w.markTabModified(page);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Gives null if the central widget is not the tab widget itself. The tests use the result
// unchecked, so a window that wraps its tabs in another widget needs a change here.
QTabWidget* tabsOf(SuiteWindow& w)
{
    return qobject_cast<QTabWidget*>(w.centralWidget());
}

// Reads the mark from the tab's title. A page that is no longer a tab has index -1 and an empty
// title, and so counts as not modified.
bool tabShowsModified(SuiteWindow& w, QWidget* page)
{
    return tabsOf(w)->tabText(tabsOf(w)->indexOf(page)).endsWith(QLatin1String(" *"));
}

// Every message the status bar showed, however short it stayed.
struct StatusMessages
{
    // The spy records from its construction on, so the object must exist before the action whose
    // messages a test wants to see.
    explicit StatusMessages(SuiteWindow& w) : spy(w.statusBar(), &QStatusBar::messageChanged) {}
    bool any(const QString& part) const
    {
        // Each entry is the argument list of one emission, with the message text first. The signal
        // also fires with an empty text when the bar is cleared, which matches no non-empty part.
        for (const QList<QVariant>& message : spy) {
            if (message.value(0).toString().contains(part))
                return true;
        }
        return false;
    }
    QSignalSpy spy;
};

// Sets up the column for a table that varies only by mode; the caller adds the rows.
void addModes()
{
    QTest::addColumn<SuiteMode>("mode");
}

// Runs a program of the system to its end, as a user in a terminal would.
bool runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // False also when the program could not be started or still runs after 30 seconds. The exit
    // status is looked at before the exit code, because the code means nothing after a crash.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

} // namespace

// The tests share one course: write a document, open it in a window, change the file from outside,
// then wait for the window to react. The DialogAnswerer is created before the window and so
// outlives it. Its running count of dialogs shows both that a question came and that no extra one
// did, so a new dialog anywhere in a test shifts the later counts.
class TestSuiteWindowWatch : public QObject
{
    Q_OBJECT

private:
    // Replaced by init() for each test row; dropping the old object deletes its folder with the
    // files left in it.
    std::unique_ptr<QTemporaryDir> dir;

    // Takes the name without a suffix and returns the full path: "doc" in Math mode becomes
    // doc.cvx in the test's folder.
    QString writeDocument(SuiteMode mode, const QString& name, const QString& text)
    {
        return corvala::test::writeTestFile(*dir, name + QLatin1Char('.') + suffixOf(mode), documentBytes(mode, text));
    }

private slots:
    void init()
    {
        // QtTest calls init() before every data row, so no row sees settings or files that an
        // earlier one left behind.
        corvala::test::clearSettings();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void unmodifiedDocumentReloads_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<DiskWrite>("how");
        // Three modes by two ways of writing make six rows. A rewrite keeps the same file, while a
        // rename puts a different one under the same path, which a watch tied to the old file
        // would lose.
        for (SuiteMode mode : {SuiteMode::Zuzadivovero, SuiteMode::Math, SuiteMode::Ideaweb}) {
            const QString name = suiteApplicationName(mode);
            QTest::addRow("%s, rewrite in place", qPrintable(name)) << mode << DiskWrite::InPlace;
            QTest::addRow("%s, replace by rename", qPrintable(name)) << mode << DiskWrite::AtomicReplace;
        }
    }

    // No edits to lose: the tab shows the new content, unmodified, and the
    // status bar says so naming the file; no question. The next change is
    // seen too.
    void unmodifiedDocumentReloads()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(DiskWrite, how);
        const QString file = writeDocument(mode, QStringLiteral("doc"), QStringLiteral("prima versione"));
        DialogAnswerer answerer;
        SuiteWindow w(mode, nullptr);
        StatusMessages status(w);
        QVERIFY(w.openFile(file));
        // A QPointer, so that a reload which replaced the tab instead of its content would show up
        // as "<tab gone>" and not as a dangling pointer.
        QPointer<QWidget> page = tabsOf(w)->currentWidget();
        QCOMPARE(shownText(page), QStringLiteral("prima versione"));

        QVERIFY(writeAsOtherProgram(file, how, documentBytes(mode, QStringLiteral("seconda versione"))));
        // The QTRY macros run the event loop between attempts, which the window needs to receive
        // its notices. A plain sleep would hold them back.
        QTRY_COMPARE_WITH_TIMEOUT(shownText(page), QStringLiteral("seconda versione"), watchTimeoutMs);
        QTRY_VERIFY(!tabShowsModified(w, page));
        QVERIFY(status.any(file));

        // In the rename rows this writes to the file that took the old one's place, so it is seen
        // only if the watch moved on to the new file.
        QVERIFY(writeAsOtherProgram(file, DiskWrite::InPlace, documentBytes(mode, QStringLiteral("terza"))));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(page), QStringLiteral("terza"), watchTimeoutMs);
        QTRY_VERIFY(!tabShowsModified(w, page));
        QCOMPARE(answerer.count(), 0);
        // Reloaded content is a document like any other: an edit marks it.
        edit(w, page, QStringLiteral("x"));
        QTRY_VERIFY(tabShowsModified(w, page));
    }

    void modifiedDocumentAsks_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<bool>("reload");
        // Each mode runs twice, once for either button of the question.
        for (SuiteMode mode : {SuiteMode::Zuzadivovero, SuiteMode::Math, SuiteMode::Ideaweb}) {
            const QString name = suiteApplicationName(mode);
            QTest::addRow("%s, reload", qPrintable(name)) << mode << true;
            QTest::addRow("%s, keep the edits", qPrintable(name)) << mode << false;
        }
    }

    // With unsaved edits the user chooses: reload and lose them, or keep
    // them; kept edits are saved over the changed file only after a second
    // question.
    void modifiedDocumentAsks()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(bool, reload);
        const QString file = writeDocument(mode, QStringLiteral("doc"), QStringLiteral("originale"));
        DialogAnswerer answerer;
        SuiteWindow w(mode, nullptr);
        QVERIFY(w.openFile(file));
        QPointer<QWidget> page = tabsOf(w)->currentWidget();
        // The tab has to be unmarked first, so that the mark checked after the edit can only come
        // from the edit.
        QTRY_VERIFY(!tabShowsModified(w, page));
        edit(w, page, QStringLiteral("mia modifica "));
        QVERIFY(tabShowsModified(w, page));

        // Queued before the file changes, because the question opens while the test is already
        // waiting in waitForDialogs().
        answerer.answerWith(DialogAnswerer::clickButton(reload ? QStringLiteral("Ricarica e perdi le modifiche")
                                                               : QStringLiteral("Mantieni le modifiche")));
        // Kept to compare the file byte for byte after the refused save below.
        const QByteArray theirs = documentBytes(mode, QStringLiteral("altro programma"));
        QVERIFY(writeAsOtherProgram(file, DiskWrite::AtomicReplace, theirs));
        QVERIFY(answerer.waitForDialogs(1, watchTimeoutMs));
        QCOMPARE(answerer.last().title, QStringLiteral("File modificato"));
        QVERIFY(answerer.last().text.contains(file));

        if (reload) {
            QTRY_COMPARE(shownText(page), QStringLiteral("altro programma"));
            QTRY_VERIFY(!tabShowsModified(w, page));
            return;
        }
        QCOMPARE(shownText(page), QStringLiteral("mia modifica originale"));
        QVERIFY(tabShowsModified(w, page));

        // Answering No must make save() return false and leave the other program's bytes on disk.
        // This is the second dialog, after the one about the change.
        answerer.answer(QMessageBox::No);
        QVERIFY(!w.save(tabsOf(w)->indexOf(page), false));
        QCOMPARE(answerer.count(), 2);
        QVERIFY(answerer.last().text.contains(file));
        QCOMPARE(readAll(file), theirs);

        // Yes is the third dialog and lets the edits replace the other program's content. The save
        // after it must raise no fourth one, so the count stays at 3.
        answerer.answer(QMessageBox::Yes);
        QVERIFY(w.save(tabsOf(w)->indexOf(page), false));
        QVERIFY(readAll(file).contains("mia modifica originale"));
        // Saved: the file is the document's again, nothing more to ask.
        QVERIFY(w.save(tabsOf(w)->indexOf(page), false));
        QCOMPARE(answerer.count(), 3);
    }

    void deletedFileIsReportedAndRecreatedOnAgreement_data()
    {
        // ownSaveIsNoChange_data() borrows this table, so a row added here runs in both tests.
        addModes();
        QTest::newRow("Zuzadivovero") << SuiteMode::Zuzadivovero;
        QTest::newRow("Math") << SuiteMode::Math;
        QTest::newRow("Ideaweb") << SuiteMode::Ideaweb;
    }

    // A deleted file is reported, naming it; the document stays, and a save
    // creates the file again only after the user agreed.
    void deletedFileIsReportedAndRecreatedOnAgreement()
    {
        QFETCH(SuiteMode, mode);
        const QString file = writeDocument(mode, QStringLiteral("doc"), QStringLiteral("resta aperto"));
        DialogAnswerer answerer;
        SuiteWindow w(mode, nullptr);
        QVERIFY(w.openFile(file));
        QPointer<QWidget> page = tabsOf(w)->currentWidget();

        QVERIFY(writeAsOtherProgram(file, DiskWrite::Remove));
        QVERIFY(answerer.waitForDialogs(1, watchTimeoutMs));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QVERIFY(answerer.last().text.contains(file));
        QCOMPARE(shownText(page), QStringLiteral("resta aperto"));

        // The notice of the deletion was dialog 1. The refused save is dialog 2 and must not bring
        // the file back; the accepted one is dialog 3 and writes the document although it was
        // never edited.
        answerer.answer(QMessageBox::No);
        QVERIFY(!w.save(tabsOf(w)->indexOf(page), false));
        QCOMPARE(answerer.count(), 2);
        QVERIFY(answerer.last().text.contains(file));
        QVERIFY(!QFileInfo::exists(file));

        answerer.answer(QMessageBox::Yes);
        QVERIFY(w.save(tabsOf(w)->indexOf(page), false));
        QVERIFY(readAll(file).contains("resta aperto"));
        QCOMPARE(answerer.count(), 3);
    }

    void removedFileCountsAsUnsaved_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<bool>("moved");        // moved away with mv, else deleted with rm
        QTest::addColumn<bool>("closeWindow");  // else the tab
        QTest::addColumn<int>("answer");        // to the save question
        // Saving is tried in every mode, once after rm by closing the tab and once after mv by
        // closing the window. With the single cancel and discard rows below that makes eight rows.
        // The answer travels as an int and is cast back to a button in the test.
        for (SuiteMode mode : {SuiteMode::Zuzadivovero, SuiteMode::Math, SuiteMode::Ideaweb}) {
            const QString name = suiteApplicationName(mode);
            QTest::addRow("%s, rm, close the tab, save", qPrintable(name))
                << mode << false << false << int(QMessageBox::Save);
            QTest::addRow("%s, mv, close the window, save", qPrintable(name))
                << mode << true << true << int(QMessageBox::Save);
        }
        QTest::addRow("%s, rm, close the window, cancel", qPrintable(suiteApplicationName(SuiteMode::Ideaweb)))
            << SuiteMode::Ideaweb << false << true << int(QMessageBox::Cancel);
        QTest::addRow("%s, mv, close the tab, discard", qPrintable(suiteApplicationName(SuiteMode::Zuzadivovero)))
            << SuiteMode::Zuzadivovero << true << false << int(QMessageBox::Discard);
    }

    // Once another program deleted or moved its file, the tab holds the only
    // copy of the document: it shows as changed, closing the tab or the
    // window asks to save it, and saving writes the file again.
    void removedFileCountsAsUnsaved()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(bool, moved);
        QFETCH(bool, closeWindow);
        QFETCH(int, answer);
        const QString file = writeDocument(mode, QStringLiteral("doc"), QStringLiteral("unica copia"));
        DialogAnswerer answerer;
        SuiteWindow w(mode, nullptr);
        QVERIFY(w.openFile(file));
        QPointer<QWidget> page = tabsOf(w)->currentWidget();
        // Loading must be over and the tab unmarked before the file goes, so that the mark checked
        // later comes from the removal alone; this test makes no edit.
        QTRY_VERIFY(!page->property("loading").toBool());
        QTRY_VERIFY(!tabShowsModified(w, page));

        // The real system programs do the work here instead of writeAsOtherProgram(). The target
        // of mv lies in the same folder, so the document only changes its name there.
        if (moved)
            QVERIFY(runProgram(QStringLiteral("mv"), {file, dir->filePath(QStringLiteral("altrove"))}));
        else
            QVERIFY(runProgram(QStringLiteral("rm"), {file}));
        QVERIFY(answerer.waitForDialogs(1, watchTimeoutMs));
        QCOMPARE(answerer.last().title, QStringLiteral("File eliminato"));
        // The notice may be counted while it is still on screen. Waiting until no modal box is
        // left keeps it apart from the questions that closing brings up.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(tabShowsModified(w, page));

        // Two answers are queued in the order of the questions: first what to do with the unsaved
        // document, then whether to write the file again. The second question comes only after
        // Save, so for Cancel and Discard that answer stays unused.
        answerer.answer(QMessageBox::StandardButton(answer));
        answerer.answer(QMessageBox::Yes);   // to write the file again
        bool closed = false;
        if (closeWindow) {
            // Sent directly instead of calling close(), so the handler has run when sendEvent()
            // returns. The event starts out accepted, and a window that wants to stay open has to
            // ignore it.
            QCloseEvent event;
            QApplication::sendEvent(&w, &event);
            closed = event.isAccepted();
        } else {
            closed = w.closeTab(tabsOf(w)->indexOf(page));
        }
        // Guards the access to entry 1 below, which needs at least two dialogs. Entry 0 is the
        // notice of the removal, entry 1 the question about unsaved changes.
        QVERIFY(answerer.count() >= 2);
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Modifiche non salvate"));
        QCOMPARE(closed, answer != QMessageBox::Cancel);
        // Save leads to a third dialog naming the file, and the file is back afterwards. Cancel
        // and Discard stop at two dialogs, and nothing may have been written at the old path.
        if (answer == QMessageBox::Save) {
            QCOMPARE(answerer.count(), 3);
            QVERIFY(answerer.last().text.contains(file));
            QVERIFY(readAll(file).contains("unica copia"));
        } else {
            QCOMPARE(answerer.count(), 2);
            QVERIFY(!QFileInfo::exists(file));
        }
        if (answer == QMessageBox::Cancel) {
            QVERIFY(page);
            QCOMPARE(shownText(page), QStringLiteral("unica copia"));
        }
    }

    void ownSaveIsNoChange_data() { deletedFileIsReportedAndRecreatedOnAgreement_data(); }

    // The window's own atomic save is no change on disk, and the file stays
    // watched with its new identity. A second file of the same folder,
    // changed afterwards, shows that the notices of the save were looked at.
    void ownSaveIsNoChange()
    {
        QFETCH(SuiteMode, mode);
        const QString file = writeDocument(mode, QStringLiteral("mio"), QStringLiteral("mio"));
        // Lies in the same folder as the first file and is opened second, so its tab is the
        // current one after that.
        const QString witness = writeDocument(mode, QStringLiteral("testimone"), QStringLiteral("testimone"));
        DialogAnswerer answerer;
        SuiteWindow w(mode, nullptr);
        StatusMessages status(w);
        QVERIFY(w.openFile(file));
        QPointer<QWidget> page = tabsOf(w)->currentWidget();
        QVERIFY(w.openFile(witness));
        QPointer<QWidget> other = tabsOf(w)->currentWidget();
        QTRY_VERIFY(!tabShowsModified(w, page));

        edit(w, page, QStringLiteral("salvato "));
        QVERIFY(w.save(tabsOf(w)->indexOf(page), false));
        // Gives the notices of the save time to arrive before the witness changes. The second
        // wait, after the witness has reloaded, catches a late reaction to the save before the
        // dialogs are counted.
        corvala::test::waitPast(1000);
        QVERIFY(writeAsOtherProgram(witness, DiskWrite::InPlace, documentBytes(mode, QStringLiteral("cambiato"))));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(other), QStringLiteral("cambiato"), watchTimeoutMs);
        corvala::test::waitPast(1000);
        QCOMPARE(answerer.count(), 0);
        // The file name is part of the search because the witness does get a reload message of its
        // own: "mio.cvl" does not occur in "testimone.cvl".
        QVERIFY(!status.any(QFileInfo(file).fileName() + QStringLiteral(" è stato modificato")));
        QCOMPARE(shownText(page), QStringLiteral("salvato mio"));

        // A second save without a question shows that the window took the file from its first save
        // as its own. The new text goes in front again, giving "di nuovo salvato mio".
        edit(w, page, QStringLiteral("di nuovo "));
        QVERIFY(w.save(tabsOf(w)->indexOf(page), false));
        QCOMPARE(answerer.count(), 0);
        QVERIFY(readAll(file).contains("di nuovo salvato mio"));

        // After two saves of its own the window must still notice a foreign replacement. The tab
        // has no unsaved edits at this point, so it reloads without asking.
        QVERIFY(writeAsOtherProgram(file, DiskWrite::AtomicReplace, documentBytes(mode, QStringLiteral("altro"))));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(page), QStringLiteral("altro"), watchTimeoutMs);
    }

    void unreadableChangeKeepsTheDocument_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        // The names are matched by the chain of comparisons in the test, whose last branch treats
        // whatever is not listed there as a named pipe. A new kind needs its own branch.
        QTest::addColumn<QString>("kind");
        QTest::newRow("Zuzadivovero, Word binary") << SuiteMode::Zuzadivovero << "office";
        QTest::newRow("Math, ZIP package") << SuiteMode::Math << "zip";
        QTest::newRow("Zuzadivovero, larger than a document") << SuiteMode::Zuzadivovero << "huge";
        QTest::newRow("Math, a named pipe in its place") << SuiteMode::Math << "fifo";
        QTest::newRow("Ideaweb, cut-off JSON") << SuiteMode::Ideaweb << "truncated";
        QTest::newRow("Ideaweb, JSON of another program") << SuiteMode::Ideaweb << "foreign";
        QTest::newRow("Ideaweb, larger than a diagram") << SuiteMode::Ideaweb << "huge";
        QTest::newRow("Ideaweb, a folder in its place") << SuiteMode::Ideaweb << "folder";
    }

    // What cannot be read is not loaded: a box names the file and why, the
    // tab keeps its document, nothing hangs.
    void unreadableChangeKeepsTheDocument()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(QString, kind);
        const QString file = writeDocument(mode, QStringLiteral("doc"), QStringLiteral("buono"));
        DialogAnswerer answerer;
        SuiteWindow w(mode, nullptr);
        QVERIFY(w.openFile(file));
        QPointer<QWidget> page = tabsOf(w)->currentWidget();

        if (kind == QLatin1String("office")) {
            QVERIFY(writeAsOtherProgram(file, DiskWrite::AtomicReplace,
                                        QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 word binary")));
        } else if (kind == QLatin1String("zip")) {
            QVERIFY(writeAsOtherProgram(file, DiskWrite::InPlace, QByteArray("PK\x03\x04 a package")));
        } else if (kind == QLatin1String("truncated")) {
            // Cut off inside the header's string, so it does not parse as JSON at all. The next
            // case is well-formed JSON but has no header, so a successful parse alone must not be
            // enough to load it.
            QVERIFY(writeAsOtherProgram(file, DiskWrite::InPlace, "{\n    \"header\": \"sec"));
        } else if (kind == QLatin1String("foreign")) {
            QVERIFY(writeAsOtherProgram(file, DiskWrite::InPlace, "{\"name\": \"package\", \"version\": 2}"));
        } else if (kind == QLatin1String("huge")) {
            // Opened for reading and writing because opening for writing alone would empty the
            // file. The old document stays at the start and the rest, up to 300 MiB, reads as
            // zeros.
            QFile big(file);
            QVERIFY(big.open(QIODevice::ReadWrite));
            QVERIFY(big.resize(qint64(300) * 1024 * 1024));  // sparse: no space used
        } else {
            // The path is empty for a moment before the folder or pipe appears. The test still
            // expects a single box about a failed reload, not one about a deleted file.
            QVERIFY(QFile::remove(file));
            // Opening a pipe for reading normally blocks until someone opens it for writing, which
            // nobody does here, so a window that simply opened the path would hang. mkfifo() is a
            // POSIX call and takes the path in the file system's encoding.
            if (kind == QLatin1String("folder"))
                QVERIFY(QDir().mkdir(file));
            else
                QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        }
        QVERIFY(answerer.waitForDialogs(1, watchTimeoutMs));
        QCOMPARE(answerer.last().title, QStringLiteral("Ricaricamento fallito"));
        QVERIFY(answerer.last().text.contains(file));
        // The text must hold more than the path, namely the reason: with a path of 40 characters
        // it needs at least 71.
        QVERIFY(answerer.last().text.size() > file.size() + 30);
        QCOMPARE(shownText(page), QStringLiteral("buono"));
        // Leaves time for a repeated notice about the same change, which would raise the count to
        // 2.
        corvala::test::waitPast(1500);
        QCOMPARE(answerer.count(), 1);
    }
};

// The class is defined in a source file, so the moc output with its meta-object code is included
// after it; without that include the program would not link.
CORVALA_TEST_MAIN(TestSuiteWindowWatch)
#include "tst_suitewindow_watch.moc"
