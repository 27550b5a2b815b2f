// The page-layout mode's PDF menu and PDF tabs, PDF export and the Print
// command of every suite mode, through the window: dialogs answered as a
// user would, the files read back with poppler-utils and Qt PDF.

#include "app/recentfiles.h"
#include "suite/pdfpodofo.h"
#include "suite/suitewindow.h"
#include "tests/suite/pdffixture.h"
#include "tests/suite/popplertools.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QInputDialog>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QtTest>

#include <functional>
#include <sys/stat.h>

using namespace corvala::test;

namespace {

// The reason given for a folder, a pipe or a device.
const char NotRegular[] = "non è un file normale (è una cartella, una pipe o un dispositivo).";

// Gives an empty array both for an empty file and for one that cannot be opened, so comparing the
// result with non-empty bytes also proves that the file is there and readable.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What an integer input dialog offered; it is then accepted or cancelled.
struct PageChooserSeen
{
    // The answerers in this file fill the struct by position (title, label, minimum, maximum,
    // value), so a reordered or inserted field must be matched wherever an entry is appended.
    QString title;
    QString label;
    int minimum = -1;
    int maximum = -1;
    int value = -1;
};

// Queues one answer for the next dialog. `accept` confirms the value the chooser proposes without
// changing it, so the tests that expect 1 as the proposal act on page 1. `seen` is kept as a
// pointer and written when the dialog appears, so the list must outlive the queued answer.
void answerPageChooser(DialogAnswerer& answerer, bool accept, QList<PageChooserSeen>* seen)
{
    answerer.answerWith([accept, seen](QWidget* widget) {
        auto* input = qobject_cast<QInputDialog*>(widget);
        // A dialog of another kind is closed, which ends its modal loop. Nothing is appended to
        // `seen`, so a test that checks the size of the list fails there instead of waiting for a
        // dialog that stays open.
        if (!input) {
            widget->close();
            return;
        }
        // Noted before the dialog is accepted or rejected, so the entry holds what the command
        // proposed.
        seen->append({input->windowTitle(), input->labelText(), input->intMinimum(), input->intMaximum(),
                      input->intValue()});
        if (accept)
            input->accept();
        else
            input->reject();
    });
}

// A rendered page over white paper (Qt PDF leaves the paper transparent).
QImage onWhite(const QImage& rendered)
{
    // RGB32 carries no transparency, and a newly made QImage has undefined pixels. The white fill
    // must therefore come before the page is drawn over it; without it a transparent area would
    // show whatever was in memory.
    QImage paper(rendered.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, rendered);
    // Painting is ended before the image is handed back, so that no painter is still active on the
    // returned image.
    painter.end();
    return paper;
}

// Answers the metadata dialog: notes the four fields' texts, lets `edit`
// change them, and accepts.
void answerMetadataDialog(DialogAnswerer& answerer, QStringList* shown,
                          std::function<void(const QList<QLineEdit*>&)> edit)
{
    // The pointer and the function are captured by value, because the lambda runs later, when the
    // command opens its dialog. `shown` itself must still exist at that moment.
    answerer.answerWith([shown, edit](QWidget* dialog) {
        const QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
        // Texts are appended before `edit` runs, so they are the values the dialog started with.
        // The list is added to and not cleared here: a test that answers several dialogs clears it
        // between them.
        for (QLineEdit* field : fields)
            shown->append(field->text());
        // With exactly four fields, `edit` may use the indexes 0 to 3 without a check of its own.
        // The dialog is accepted in either case, so a form with a different number of fields shows
        // up in the test's comparisons.
        if (fields.size() == 4)
            edit(fields);
        qobject_cast<QDialog*>(dialog)->accept();
    });
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows of the slot named without it. The tests share a pattern: answers are queued
// first and the action is triggered after, because trigger() returns only once the command's modal
// dialogs have been closed.
class TestPdfMenu : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each row of one with data. The
    // recent files are kept in the settings, so without the clearing an entry left by one test
    // would break the checks on the first entry, or on an empty list, in another.
    void init() { clearSettings(); }

    void menuOffersEveryCommand()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        auto* menu = window.findChild<QMenu*>(QStringLiteral("pdfMenu"));
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("PDF"));
        // The whole list is compared, order included, so an entry that is added, renamed or moved
        // must be changed here too.
        QCOMPARE(menuEntries(menu),
                 (QStringList{"Apri PDF...", "Crea PDF dal documento corrente...", "-", "Aggiungi testo al PDF...",
                              "Aggiungi immagine al PDF...", "Pagine", "Unisci un altro PDF...",
                              "Proprietà e metadati..."}));
        // The page-editing back end is part of the build: nothing is disabled.
        QVERIFY(podofoAvailable());
        for (QAction* action : menu->actions())
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        QVERIFY(menu->toolTip().isEmpty());

        auto* pages = menu->findChild<QMenu*>(QStringLiteral("pdfPagesMenu"));
        QVERIFY(pages);
        QCOMPARE(pages->menuAction()->isEnabled(), true);
        QStringList pageNames;
        // The object names are collected because the tests reach the commands by name, through
        // actionOf(); the visible texts are compared separately below.
        for (QAction* action : pages->actions())
            pageNames << action->objectName();
        QCOMPARE(pageNames, (QStringList{"pdfInsertPageAction", "pdfDeletePageAction", "pdfRotatePageAction",
                                         "pdfMovePageAction"}));
        QCOMPARE(menuEntries(pages), (QStringList{"Inserisci pagina A4...", "Elimina pagina...",
                                                  "Ruota pagina di 90°...", "Sposta pagina..."}));
        for (const char* name : {"pdfOpenAction", "pdfCreateAction", "pdfAddTextAction", "pdfAddImageAction",
                                 "pdfMergeAction", "pdfMetadataAction"})
            QVERIFY2(actionOf(window, name), name);
        // The menu stands before the help menu, which stays last.
        const QStringList titles = visibleMenuTitles(window);
        QCOMPARE(titles.last(), QStringLiteral("?"));
        QVERIFY(titles.contains(QStringLiteral("PDF")));
    }

    // "Crea PDF" takes the name as typed, paginates the current page and
    // lists the file among the recent ones.
    void createPdfWritesTheTypedName()
    {
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QTextEdit* editor = window.textEditor();
        editor->setPlainText(QStringLiteral("Verbale della riunione"));
        // The property is set on the parent widget of the editor. "Pagina 1", looked for in the
        // PDF further down, is not part of the typed text and so can come only from the numbering
        // of the page.
        editor->parentWidget()->setProperty("pageNumbersVisible", true);

        DialogAnswerer answerer;
        FileDialogSeen seen;
        // The name has no suffix on purpose. This command writes "verbale" just as typed, whereas
        // the export command tested further down turns "stampa" into "stampa.pdf".
        const QString path = dir.filePath(QStringLiteral("verbale"));
        answerFileDialog(answerer, path, QString(), &seen);
        actionOf(window, "pdfCreateAction")->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(seen.title, QStringLiteral("Crea PDF"));
        QCOMPARE(seen.filters, QStringList{QStringLiteral("PDF (*.pdf)")});
        // value(0) yields an empty string when the dialog had no selection, so the comparison
        // fails in that case instead of reading outside the list.
        QCOMPARE(QFileInfo(seen.selectedFiles.value(0)).fileName(), QStringLiteral("Documento.pdf"));

        QVERIFY(QFileInfo::exists(path));
        // The second half of the rule: the suffixed name must not appear either, neither in place
        // of the typed name nor beside it.
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".pdf")));
        QCOMPARE(pdfPageCount(path), 1);
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QLatin1String("Verbale della riunione")) && text.contains(QLatin1String("Pagina 1")),
                 qPrintable(text));
        const QList<RecentFileEntry> recent = recentFileEntries();
        QVERIFY(!recent.isEmpty());
        // The recent files hold canonical paths, while the temporary folder may be reached through
        // a symbolic link, so the expected path is resolved as well. canonicalFilePath() gives an
        // empty string for a file that does not exist, which is why existence is checked earlier.
        QCOMPARE(recent.first().path, QFileInfo(path).canonicalFilePath());
        QCOMPARE(recent.first().application, QStringLiteral("Zuzadivovero"));

        // Cancelling writes and records nothing.
        clearSettings();
        // An empty path makes the queued answer a cancellation of the file chooser.
        answerFileDialog(answerer, QString(), QString());
        actionOf(window, "pdfCreateAction")->trigger();
        // The count runs on over the life of the answerer: one chooser from the first command and
        // one from this cancelled command make 2, so no further dialog was shown.
        QCOMPARE(answerer.count(), 2);
        // This can hold only because the settings were cleared just before; the entry made by the
        // first command would still be listed otherwise.
        QVERIFY(recentFileEntries().isEmpty());
    }

    void exportNamesTheFileAfterTheDocument_data()
    {
        QTest::addColumn<QString>("document");   // saved name, empty for untitled
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        // Four columns give the path of a name: the saved document "report.cvl" makes the dialog
        // propose "report.pdf", which is confirmed and written unchanged.
        QTest::newRow("saved document") << "report.cvl" << "report.pdf" << "report.pdf" << "report.pdf";
        QTest::newRow("untitled") << "" << "Documento.pdf" << "Documento.pdf" << "Documento.pdf";
        // "stampa" has no suffix, so ".pdf" is added after the dialog and the file on disk is
        // "stampa.pdf".
        QTest::newRow("name without suffix") << "report.cvl" << "report.pdf" << "stampa" << "stampa.pdf";
        // The test for an existing suffix ignores case. A case-sensitive one would write
        // "STAMPA.PDF.pdf".
        QTest::newRow("upper-case suffix kept") << "report.cvl" << "report.pdf" << "STAMPA.PDF" << "STAMPA.PDF";
        // A different suffix is part of the name and is not replaced: "note.txt" becomes
        // "note.txt.pdf".
        QTest::newRow("another suffix") << "note.cvl" << "note.pdf" << "note.txt" << "note.txt.pdf";
    }

    void exportNamesTheFileAfterTheDocument()
    {
        QFETCH(QString, document);
        QFETCH(QString, proposed);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        // A saved document is opened from disk so that the window has a path from which to take
        // the proposed name and folder. An untitled one has only its text, and the proposal falls
        // back to "Documento.pdf".
        if (!document.isEmpty()) {
            const QString path = writeTestFile(dir, document, "<p>Bilancio annuale</p>");
            QVERIFY(window.openFile(path));
        } else {
            window.textEditor()->setPlainText(QStringLiteral("Bilancio annuale"));
        }

        DialogAnswerer answerer;
        FileDialogSeen seen;
        answerFileDialog(answerer, dir.filePath(typed), QString(), &seen);
        actionOf(window, "impExportPdfAction")->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(seen.title, QStringLiteral("Esporta in PDF"));
        const QString shown = seen.selectedFiles.value(0);
        QCOMPARE(QFileInfo(shown).fileName(), proposed);
        // The folder is compared only for a saved document, whose own folder must be proposed. For
        // an untitled one the starting folder is left open, since there is no document path to
        // expect it from.
        if (!document.isEmpty())
            QCOMPARE(QFileInfo(shown).absolutePath(), QFileInfo(dir.path()).canonicalFilePath());

        // Built from the name expected on disk and not from the typed one; for the row "stampa"
        // this is the path ending in "stampa.pdf". The status message below must show this same
        // path, suffix included.
        const QString pdf = dir.filePath(written);
        QVERIFY(pdfText(pdf).contains(QLatin1String("Bilancio annuale")));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("PDF esportato: %1").arg(pdf));
        // An export is not a document of the suite: it is not listed.
        for (const RecentFileEntry& entry : recentFileEntries())
            QVERIFY(!entry.path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive));
    }

    // The suffix added after the dialog names a file the dialog never asked
    // about: it is replaced only after a yes.
    void exportAsksBeforeReplacingTheAddedSuffix_data()
    {
        // The row's answer decides both which button is pressed and which of the two outcomes is
        // checked.
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("no keeps the file") << QMessageBox::No;
        QTest::newRow("yes replaces it") << QMessageBox::Yes;
    }

    void exportAsksBeforeReplacingTheAddedSuffix()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QTemporaryDir dir;
        // The existing content is deliberately not a PDF: after a "no" the seven bytes must be
        // unchanged, and after a "yes" text can be read from the file only if a real PDF has
        // replaced them.
        const QString existing = writeTestFile(dir, QStringLiteral("conti.pdf"), "vecchio");
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.textEditor()->setPlainText(QStringLiteral("Conti nuovi"));
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        // The answers are queued in the order in which the dialogs appear: first the file chooser,
        // then the question. "conti" itself does not exist, so the chooser has no reason to ask;
        // the clash with "conti.pdf" arises only when the suffix is added.
        answerFileDialog(answerer, dir.filePath(QStringLiteral("conti")), QString());
        answerBox(answerer, answer, &boxes);
        actionOf(window, "impExportPdfAction")->trigger();
        // Checked before the first entry is read, and it also shows that the question came exactly
        // once.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("conti.pdf esiste già. Sostituirlo?"));
        if (answer == QMessageBox::No) {
            QCOMPARE(fileBytes(existing), QByteArray("vecchio"));
            // No success message may appear for an export that was declined.
            QVERIFY(window.statusBar()->currentMessage().isEmpty());
        } else {
            QVERIFY(pdfText(existing).contains(QLatin1String("Conti nuovi")));
        }
    }

    void mathDocumentsExportTheirText()
    {
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Math);
        // The document is untitled and the name typed below has no suffix, so this mode is also
        // held to the rule that turns "eulero" into "eulero.pdf".
        window.textEditor()->setPlainText(QStringLiteral("Formula di Eulero"));
        DialogAnswerer answerer;
        answerFileDialog(answerer, dir.filePath(QStringLiteral("eulero")), QString());
        // This mode exports through suiteExportPdfAction, whereas the tests of the page-layout
        // mode above trigger impExportPdfAction.
        actionOf(window, "suiteExportPdfAction")->trigger();
        const QString pdf = dir.filePath(QStringLiteral("eulero.pdf"));
        QCOMPARE(pdfPageCount(pdf), 1);
        QVERIFY(pdfText(pdf).contains(QLatin1String("Formula di Eulero")));
    }

    void diagramsExportTheirSheet_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QSizeF>("points");
        // The sizes are in points, 72 to the inch: A4 is 210 x 297 mm, and 210 / 25.4 x 72 gives
        // 595.28 while 297 / 25.4 x 72 gives 841.89.
        QTest::newRow("A4 portrait") << "A4" << false << QSizeF(595.28, 841.89);
        // A3 is 297 x 420 mm. Turned to landscape its width is 420 / 25.4 x 72 = 1190.55 and its
        // height equals that of an upright A4 sheet, so the width is what tells the two rows
        // apart.
        QTest::newRow("A3 landscape") << "A3" << true << QSizeF(1190.55, 841.89);
    }

    void diagramsExportTheirSheet()
    {
        QFETCH(QString, paper);
        QFETCH(bool, landscape);
        QFETCH(QSizeF, points);
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Ideaweb);
        QGraphicsView* view = window.diagramView();
        QVERIFY(view && view->scene());
        // Paper and orientation are passed as Qt properties of the view. setProperty() with an
        // undeclared name raises no error and just stores a dynamic property, so a renamed
        // property shows up only in the page size measured below.
        view->setProperty("paperFormat", paper);
        view->setProperty("landscape", landscape);
        // A text in the sheet's top-left quarter, and one outside the sheet.
        auto* inside = view->scene()->addText(QStringLiteral("Dentro"));
        inside->setPos(100, 100);
        auto* outside = view->scene()->addText(QStringLiteral("Fuori"));
        outside->setPos(-80, -80);

        DialogAnswerer answerer;
        answerFileDialog(answerer, dir.filePath(QStringLiteral("schema.pdf")), QString());
        actionOf(window, "suiteExportPdfAction")->trigger();
        const QString pdf = dir.filePath(QStringLiteral("schema.pdf"));
        const QSizeF size = pdfPageSize(pdf);
        // One point of tolerance lets a writer round the page size: 595 in place of 595.28 passes,
        // while a different paper or a swapped orientation is off by far more.
        QVERIFY2(qAbs(size.width() - points.width()) < 1.0 && qAbs(size.height() - points.height()) < 1.0,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QLatin1String("Dentro")), qPrintable(text));
        QVERIFY(!text.contains(QLatin1String("Fuori")));
        const QList<PdfWord> words = pdfWords(pdf);
        // The word is looked up with its box because finding the text in the PDF does not say
        // where on the sheet it was drawn.
        const auto found = std::find_if(words.begin(), words.end(),
                                        [](const PdfWord& w) { return w.text == QLatin1String("Dentro"); });
        // Must come before the box is used, since the end iterator cannot be dereferenced.
        QVERIFY(found != words.end());
        // Distances are measured from the top left corner. On A4 the limits are about 149 points
        // across and 210 down, so a sheet drawn much too large, or shifted towards the middle,
        // fails here.
        QVERIFY(found->box.left() < size.width() / 4 && found->box.top() < size.height() / 4);
    }

    void exportWithoutADocumentWritesNothing()
    {
        SuiteWindow window(SuiteMode::Math);
        // An unmodified document can be closed without a question about saving, and no answer is
        // queued at this point.
        window.textEditor()->document()->setModified(false);
        QVERIFY(window.closeTab(0));
        // With no document the command is off; asked all the same, it says so
        // and asks nothing.
        QAction* exportPdf = actionOf(window, "suiteExportPdfAction");
        QVERIFY(!exportPdf->isEnabled());
        DialogAnswerer answerer;
        // The method is called directly because trigger() does nothing on a disabled action. This
        // exercises the method's own check for a current document.
        window.exportCurrentPdf();
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Nessun documento da esportare."));
    }

    // A PDF opens in a tab of its own: its pages one under the other, the
    // file's name on the tab, its page count in the status line, listed
    // among the recent files. Zoom acts on the view; the commands that need a
    // page editor are disabled while it is current, and come back on the
    // page-layout tab.
    void pdfOpensInItsOwnTab()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("manuale.pdf"));
        // The pages of the fixture are used throughout the tests: "Uno" 595x842, "Due" 420x595 and
        // "Tre" 612x792. Their differing sizes make it possible to tell which page ended up where.
        QVERIFY(writeFixturePdf(pdf, threePages()));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        DialogAnswerer answerer;
        FileDialogSeen seen;
        answerFileDialog(answerer, pdf, QString(), &seen);
        actionOf(window, "pdfOpenAction")->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(seen.title, QStringLiteral("Apri PDF"));
        QCOMPARE(seen.filters, QStringList{QStringLiteral("PDF (*.pdf)")});

        QTabWidget* tabs = tabsOf(window);
        // Tab 0 is the page-layout document the window starts with, so the PDF becomes tab 1 and
        // must not take the place of that document.
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(tabs->tabText(1), QStringLiteral("manuale.pdf"));
        // The tab keeps the path as it was chosen, whereas the recent files checked below hold the
        // canonical one.
        QCOMPARE(window.pathFor(1), pdf);
        QPdfView* view = window.pdfView();
        QVERIFY(view);
        // The window's accessors follow the current tab: with a PDF in front there is a PDF view
        // and no text editor, and after the switch back to tab 0 the editor is returned again.
        QVERIFY(!window.textEditor());
        QCOMPARE(view->pageMode(), QPdfView::PageMode::MultiPage);
        QVERIFY(view->document());
        QCOMPARE(view->document()->pageCount(), 3);
        // Page indexes of QPdfDocument start at 0, so index 1 is the second page. The size is
        // rounded to whole points by toSize() before it is compared.
        QCOMPARE(view->document()->pagePointSize(1).toSize(), QSize(420, 595));
        QVERIFY2(statusText(window).contains(QLatin1String("Pagine: 3")), qPrintable(statusText(window)));
        const QList<RecentFileEntry> recent = recentFileEntries();
        QVERIFY(!recent.isEmpty());
        QCOMPARE(recent.first().path, QFileInfo(pdf).canonicalFilePath());
        QCOMPARE(recent.first().application, QStringLiteral("Zuzadivovero"));

        const double zoom = view->zoomFactor();
        actionOf(window, "suiteZoomInAction")->trigger();
        // A step in must enlarge by more than a tenth, and the step out below must bring the
        // factor back to within 0.01, so the two steps have to undo each other.
        QVERIFY(view->zoomFactor() > zoom * 1.1);
        actionOf(window, "suiteZoomOutAction")->trigger();
        QVERIFY(qAbs(view->zoomFactor() - zoom) < 0.01);

        // The same list is used in both directions: everything in it must be disabled while the
        // PDF is current and enabled again on the page-layout tab. A new command that needs a page
        // editor belongs here.
        const char* pageCommands[] = {"suiteSaveAction", "suiteSaveAsAction", "suiteUndoAction", "suitePasteAction",
                                      "suiteBoldAction", "suiteAlignCenterAction", "impExportPdfAction",
                                      "pdfCreateAction"};
        // A menu that is not found counts as disabled and so would pass the first check. The
        // second check, after the return to tab 0, requires the same names to be enabled and
        // thereby proves that the menus exist.
        const auto menuEnabled = [&window](const char* name) {
            auto* menu = window.findChild<QMenu*>(QLatin1String(name));
            return menu && menu->menuAction()->isEnabled();
        };
        // As with the menus, a toolbar that is not found gives false; the later check that it is
        // enabled shows that it exists.
        const auto barEnabled = [&window](const char* name) {
            auto* bar = window.findChild<QToolBar*>(QLatin1String(name));
            return bar && bar->isEnabled();
        };
        for (const char* name : pageCommands)
            QVERIFY2(!actionOf(window, name)->isEnabled(), name);
        for (const char* name : {"suiteEditMenu", "suiteFormatMenu", "impInsertMenu", "impLayoutMenu"})
            QVERIFY2(!menuEnabled(name), name);
        QVERIFY(!barEnabled("impTextToolbar"));
        // These must stay usable on a PDF tab: zooming and printing work on the view, opening does
        // not depend on the tab, and rotating a page edits the PDF file itself.
        for (const char* name : {"suiteZoomInAction", "suitePrintAction", "suiteOpenAction", "pdfRotatePageAction"})
            QVERIFY2(actionOf(window, name)->isEnabled(), name);

        // Nothing but the change of current tab happens here, so the states checked below must be
        // brought up to date by that change alone.
        tabs->setCurrentIndex(0);
        QVERIFY(window.textEditor());
        for (const char* name : pageCommands)
            QVERIFY2(actionOf(window, name)->isEnabled(), name);
        for (const char* name : {"suiteEditMenu", "suiteFormatMenu", "impInsertMenu", "impLayoutMenu"})
            QVERIFY2(menuEnabled(name), name);
        QVERIFY(barEnabled("impTextToolbar"));
    }

    // The view renders pages in a thread of its own: a PDF tab closed, or its
    // window destroyed, while pages are being rendered must not crash.
    void closingAPdfTabWhileItRenders()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("lungo.pdf"));
        QList<FixturePage> pages;
        // Sixty pages are far more than can be rendered at once, so work is likely to be under way
        // when the tab or window is taken down. The names run from "Pagina1" to "Pagina60".
        for (int i = 0; i < 60; ++i)
            pages.append({QSizeF(595, 842), QStringLiteral("Pagina%1").arg(i + 1)});
        QVERIFY(writeFixturePdf(pdf, pages));
        // The rounds alternate between two ways to end: 0, 2 and 4 close the tab first and destroy
        // the window after, while 1, 3 and 5 destroy the window with the PDF tab still open.
        // Repeating them varies the moment at which rendering is interrupted.
        for (int round = 0; round < 6; ++round) {
            // Held by a pointer so that the window can be destroyed at a chosen point in the
            // round.
            auto window = std::make_unique<SuiteWindow>(SuiteMode::Zuzadivovero);
            // The unusual height works together with the small zoom below to bring many pages into
            // view, and so into rendering, at the same time.
            window->resize(900, 2400);
            window->show();
            QVERIFY(window->openFile(pdf));
            window->pdfView()->setZoomFactor(0.2);   // many pages at once
            // One pass of the event loop lets the view lay itself out, paint and ask for its
            // pages. Without it the tab would be closed before any rendering had been requested.
            QCoreApplication::processEvents();
            if (round % 2 == 0) {
                QVERIFY(window->closeTab(tabsOf(*window)->currentIndex()));
                // Carries out deletions posted with deleteLater() at once. Left to themselves they
                // would wait for a later event loop or for the window's own destruction, and the
                // closing of a tab would not be tested separately.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCOMPARE(window->pdfView(), nullptr);
            }
            window.reset();
        }
    }

    // The open dialog of the page-layout mode lists PDFs among its filters;
    // a PDF chosen there opens in a PDF tab.
    void openDialogsPdfFilterOpensAPdfTab()
    {
        QTemporaryDir dir;
        // The suffix is in capitals, so recognising the file as a PDF must not depend on case.
        const QString pdf = dir.filePath(QStringLiteral("SCANSIONE.PDF"));
        // Only the first page of the fixture is kept, which gives the page count of 1 expected
        // below.
        QVERIFY(writeFixturePdf(pdf, threePages().mid(0, 1)));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        DialogAnswerer answerer;
        FileDialogSeen seen;
        // The third argument names the filter to select in the dialog, as a user would before
        // picking the file.
        answerFileDialog(answerer, pdf, QStringLiteral("PDF (*.pdf)"), &seen);
        actionOf(window, "suiteOpenAction")->trigger();
        QVERIFY(seen.filters.contains(QStringLiteral("PDF (*.pdf)")));
        QVERIFY(window.pdfView());
        QCOMPARE(window.pdfView()->document()->pageCount(), 1);
        QCOMPARE(tabsOf(window)->tabText(tabsOf(window)->currentIndex()), QStringLiteral("SCANSIONE.PDF"));
    }

    // A PDF that Qt PDF cannot read, or that is no regular file, is refused
    // with the file's name and the reason; no tab is made, nothing listed.
    void unreadablePdfIsRefused_data()
    {
        // `bytes` is the content written when `special` is empty; otherwise `special` names a way
        // to prepare the path and `bytes` is not used. `reason` is the expected end of the
        // message.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("special");
        QTest::addColumn<QString>("reason");   // empty: any
        const QString damaged = QStringLiteral("Il PDF non è leggibile o è danneggiato.");
        QTest::newRow("header only") << QByteArray("%PDF-1.7") << "" << damaged;
        QTest::newRow("not a PDF") << QByteArray("Caro Mario") << "" << damaged;
        // The file exists with no bytes at all and has a message of its own, unlike the damaged
        // files. The row "truncated" also has empty `bytes`, but its `special` makes the test
        // build the content.
        QTest::newRow("empty") << QByteArray() << "" << "rotto.pdf è vuoto.";
        QTest::newRow("truncated") << QByteArray() << "truncated" << damaged;
        QTest::newRow("user password") << QByteArray() << "encrypted" << "Il PDF è protetto da password.";
        // No branch of the test creates this file, so the path stays free. The reason is left
        // empty and only the first line of the message is compared.
        QTest::newRow("missing") << QByteArray() << "missing" << "";
        QTest::newRow("folder") << QByteArray() << "folder" << NotRegular;
        // Opening a pipe for reading waits until something opens it for writing, and nothing does
        // here. The refusal therefore has to come from the kind of file, before any attempt to
        // read it; otherwise this row would hang.
        QTest::newRow("pipe") << QByteArray() << "pipe" << NotRegular;
    }

    void unreadablePdfIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, special);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("rotto.pdf"));
        if (special.isEmpty()) {
            writeTestFile(dir, QStringLiteral("rotto.pdf"), bytes);
        } else if (special == QLatin1String("truncated")) {
            const QString whole = dir.filePath(QStringLiteral("intero.pdf"));
            QVERIFY(writeFixturePdf(whole, threePages()));
            // A PDF keeps its cross-reference data and trailer at the end, so the first 300 bytes
            // have a proper header but none of what is needed to find the pages.
            writeTestFile(dir, QStringLiteral("rotto.pdf"), fixtureBytes(whole).left(300));
        } else if (special == QLatin1String("encrypted")) {
            const QString whole = dir.filePath(QStringLiteral("intero.pdf"));
            QVERIFY(writeFixturePdf(whole, threePages()));
            // The copy is written to the path under test, while the readable original stays beside
            // it under another name.
            QVERIFY(writeEncryptedCopy(whole, pdf, "segreto"));
        } else if (special == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("rotto.pdf")));
        } else if (special == QLatin1String("pipe")) {
            // The C function needs the path in the file system's own encoding, which encodeName()
            // gives. The mode lets the owner read and write, so the refusal cannot be put down to
            // permissions, and 0 is the result on success.
            QCOMPARE(mkfifo(QFile::encodeName(pdf).constData(), 0600), 0);
        }
        SuiteWindow window(SuiteMode::Zuzadivovero);
        // Text in the tab that is already open shows, after the refusal, that the failed opening
        // neither replaced nor emptied it.
        window.textEditor()->setPlainText(QStringLiteral("bozza"));
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        // Queued before openFile(), because the message box is modal and openFile() returns only
        // after it has been answered.
        answerBox(answerer, QMessageBox::Ok, &boxes);
        QVERIFY(!window.openFile(pdf));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Apertura PDF fallita"));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        // The message contains a file name. As plain text, a name with angle brackets is shown as
        // it is and not taken for rich text.
        QCOMPARE(boxes[0].format, Qt::PlainText);
        QVERIFY2(boxes[0].text.startsWith(QLatin1String("Impossibile aprire rotto.pdf.\n")), qPrintable(boxes[0].text));
        // The first line names the file and the reason comes last, so the two are compared
        // separately; the row with an empty reason skips this part.
        if (!reason.isEmpty())
            QVERIFY2(boxes[0].text.endsWith(reason), qPrintable(boxes[0].text));
        QCOMPARE(tabsOf(window)->count(), 1);
        QCOMPARE(window.textEditor()->toPlainText(), QStringLiteral("bozza"));
        QVERIFY(recentFileEntries().isEmpty());
        // The commands must still be those of the page-layout tab, since no PDF tab ever became
        // current.
        QVERIFY(actionOf(window, "suiteBoldAction")->isEnabled());
    }

    // Hostile files in the tab. One whose page tree or pages PoDoFo's bounded
    // reader refuses never reaches Qt PDF, whose reader could crash or never
    // return on it: the opening is refused with the reason. One that opens
    // is turned, given a title and appended to through the menu, each done
    // or refused with the reason. Each row runs in a child process, where a
    // crash or a hang fails the row instead of ending this program.
    void hostilePdfsInTheTab_data() { hostilePdfRows(); }

    void hostilePdfsInTheTab()
    {
        // The argument is the slot the child process runs. Both slots take their rows from
        // hostilePdfRows(), so a row here has its counterpart there. An empty result means the row
        // passed.
        const QString problem = runRowInChild("hostilePdfInTheTabInChild");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A row of hostilePdfsInTheTab, in its child process.
    void hostilePdfInTheTabInChild_data() { hostilePdfRows(); }

    void hostilePdfInTheTabInChild()
    {
        // Qt Test also reaches this slot in an ordinary run, because it is a private slot like the
        // others. There it is skipped, so that a hostile file is opened only inside a child
        // process.
        if (!inChildRow())
            QSKIP("runs in a child process of hostilePdfsInTheTab");
        QFETCH(QByteArray, bytes);
        // `refusal` and `treeSound` give three cases: with an unsound tree the opening itself
        // fails; with a sound tree and a refusal the file opens but each edit is refused; with a
        // sound tree and no refusal all the edits must succeed.
        QFETCH(QString, refusal);
        QFETCH(bool, treeSound);
        QTemporaryDir dir;
        const QString pdf = writeTestFile(dir, QStringLiteral("ostile.pdf"), bytes);
        const QString good = dir.filePath(QStringLiteral("buono.pdf"));
        // An ordinary three-page file, needed later as the PDF to append.
        QVERIFY(writeFixturePdf(good, threePages()));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        if (!treeSound) {
            answerBox(answerer, QMessageBox::Ok, &boxes);
            QVERIFY(!window.openFile(pdf));
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].title, QStringLiteral("Apertura PDF fallita"));
            QVERIFY2(boxes[0].text.startsWith(QLatin1String("Impossibile aprire ostile.pdf.\n"))
                         && boxes[0].text.contains(refusal),
                     qPrintable(boxes[0].text));
            QCOMPARE(tabsOf(window)->count(), 1);
            QVERIFY(!window.pdfView());
            return;
        }

        QVERIFY(window.openFile(pdf));
        // Runs one menu command against the open file and checks it against the row. With no
        // refusal expected, the tab must have been replaced; with one, there must be a single
        // failure box, the same tab and an unchanged file. `answers` queues the replies to the
        // command's own dialogs.
        const auto runs = [&](const char* action, const std::function<void()>& answers) {
            // A guarded pointer, because a successful edit replaces the tab and its widget may be
            // deleted. The pointer then turns null, and indexOf() gives -1 for null just as for a
            // widget that is no longer in the tabs.
            QPointer<QWidget> tab = tabsOf(window)->currentWidget();
            boxes.clear();
            answerer.clear();
            answers();
            // Queued after the command's own answers, since the failure box is expected only when
            // those dialogs have been completed.
            if (!refusal.isEmpty())
                answerBox(answerer, QMessageBox::Ok, &boxes);
            actionOf(window, action)->trigger();
            if (refusal.isEmpty()) {
                QVERIFY2(boxes.isEmpty(), action);
                QVERIFY2(tabsOf(window)->indexOf(tab) < 0, action);   // the changed file took its place
            } else {
                QCOMPARE(boxes.size(), 1);
                QCOMPARE(boxes[0].title, QStringLiteral("Operazione PDF non riuscita"));
                QVERIFY2(boxes[0].text.contains(refusal) && boxes[0].text.contains(QLatin1String("ostile.pdf")),
                         qPrintable(boxes[0].text));
                QCOMPARE(tabsOf(window)->currentWidget(), tab.data());
                // A refused edit must leave the file byte for byte as it was, not merely still
                // readable.
                QCOMPARE(fixtureBytes(pdf), bytes);
            }
        };
        QList<PageChooserSeen> choosers;
        // The three edits run one after the other on the same file, so with no refusal the results
        // add up and are checked together at the end.
        runs("pdfRotatePageAction", [&] { answerPageChooser(answerer, true, &choosers); });
        QStringList shown;
        runs("pdfMetadataAction", [&] {
            answerMetadataDialog(answerer, &shown, [](const QList<QLineEdit*>& fields) {
                fields[0]->setText(QStringLiteral("Nuovo titolo"));
            });
        });
        runs("pdfMergeAction", [&] { answerFileDialog(answerer, good, QString()); });
        if (refusal.isEmpty()) {
            // One page of the opened file and the three appended from "buono.pdf" make 4.
            QCOMPARE(window.pdfView()->document()->pageCount(), 4);
            // The chooser was accepted with its proposed page 1. That page started as 595x842, and
            // a turn of 90 degrees exchanges width and height, giving 842x595.
            QCOMPARE(window.pdfView()->document()->pagePointSize(0).toSize(), QSize(842, 595));
            QCOMPARE(pdfInformation(pdf).value(0), QStringLiteral("Nuovo titolo"));
            // A further check of the file's structure by a separate tool, in which an empty string
            // means that no problem was reported.
            QCOMPARE(qpdfCheckProblems(pdf), QString());
        }
    }

    // A long edit leaves the window responsive: it runs off the window's
    // thread while a busy indicator, modal to the window, is shown, and its
    // result is shown by the window's thread.
    void longEditsLeaveTheWindowResponsive()
    {
        QTemporaryDir dir;
        // Two thousand pages make the merge last long enough for the event loop to turn while it
        // is running.
        const QString pdf = writeTestFile(dir, QStringLiteral("grande.pdf"), manyPagesPdf(2000));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.show();
        // The indicator counts as visible only when the window it belongs to is shown, so the test
        // waits until the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.openFile(pdf));
        // The document used by the view must belong to the window's thread, although the edit
        // works on another one. The same check is repeated at the end for the document loaded
        // after the merge.
        QCOMPARE(window.pdfView()->document()->thread(), window.thread());

        // Rounds of the window's event loop while the edit's indicator shows
        // (reading the changed file back may show one of its own).
        int ticksWhileBusy = 0;
        // Starts at a value different from the expected one, so a run in which the indicator is
        // never seen cannot pass the check on modality.
        Qt::WindowModality busyModality = Qt::NonModal;
        QTimer tick;
        // With an interval of 0 the timer fires whenever the event loop has dealt with its pending
        // events, so each timeout stands for a round of the loop.
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, &window, [&] {
            auto* busy = window.findChild<QProgressDialog*>(QStringLiteral("pdfBusyIndicator"));
            // The label is compared because other work may show an indicator under the same object
            // name; only the one of the edit is counted.
            if (busy && busy->isVisible() && busy->labelText() == QLatin1String("Modifica del PDF in corso...")) {
                ++ticksWhileBusy;
                busyModality = busy->windowModality();
            }
        });
        tick.start();
        DialogAnswerer answerer;
        // The file is appended to itself, so 2000 pages become the 4000 expected below and no
        // second large file is needed.
        answerFileDialog(answerer, pdf, QString());
        actionOf(window, "pdfMergeAction")->trigger();
        // Stopped as soon as the command has returned, so the lambda counts only rounds that took
        // place inside trigger().
        tick.stop();
        QCOMPARE(answerer.count(), 1);   // the file chooser; no failure box
        QVERIFY2(ticksWhileBusy > 0, "the window's event loop did not run while the edit ran");
        QCOMPARE(busyModality, Qt::WindowModal);
        // The indicator must be gone from the window, not merely hidden, since findChild() also
        // finds hidden children.
        QVERIFY(!window.findChild<QProgressDialog*>(QStringLiteral("pdfBusyIndicator")));
        QCOMPARE(window.pdfView()->document()->pageCount(), 4000);
        QCOMPARE(window.pdfView()->document()->thread(), window.thread());
        QCOMPARE(tabsOf(window)->count(), 2);
    }

    // The metadata dialog starts with the file's four values: a field left
    // alone keeps its value, a field emptied on purpose empties it, and OK
    // with nothing changed leaves the file as it is.
    void metadataDialogStartsWithTheFilesValues()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("relazione.pdf"));
        QVERIFY(writeFixturePdf(pdf, threePages()));
        // The values are written straight to the file before the window opens it. The null pointer
        // means that no error text is wanted; the returned bool is enough here.
        QVERIFY(podofoSetMetadata(pdf, {"Relazione", "Anna Bianchi", "Perizia", "perizia, 2026"}, nullptr));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QVERIFY(window.openFile(pdf));
        QAction* metadata = actionOf(window, "pdfMetadataAction");

        DialogAnswerer answerer;
        QStringList shown;
        // Only field 0, the title, is changed; the three others are accepted as shown and must
        // come back unchanged from the file.
        answerMetadataDialog(answerer, &shown, [](const QList<QLineEdit*>& fields) {
            fields[0]->setText(QStringLiteral("Relazione finale"));
        });
        metadata->trigger();
        QCOMPARE(shown, (QStringList{"Relazione", "Anna Bianchi", "Perizia", "perizia, 2026"}));
        QCOMPARE(pdfInformation(pdf), (QStringList{"Relazione finale", "Anna Bianchi", "Perizia", "perizia, 2026"}));

        // The answerer appends to the list, so without this the four texts of the first dialog
        // would stand before those of the second.
        shown.clear();
        // Clears field 1, the author. The file must end up with an empty author, which is a
        // different outcome from a field that was left alone.
        answerMetadataDialog(answerer, &shown, [](const QList<QLineEdit*>& fields) { fields[1]->clear(); });
        metadata->trigger();
        QCOMPARE(shown, (QStringList{"Relazione finale", "Anna Bianchi", "Perizia", "perizia, 2026"}));
        QCOMPARE(pdfInformation(pdf), (QStringList{"Relazione finale", "", "Perizia", "perizia, 2026"}));

        // Taken after the two edits, so it is the state that the unchanged OK must preserve.
        const QByteArray before = fixtureBytes(pdf);
        // The identity of the tab is part of the check: an edit that succeeded would have put a
        // new tab in its place.
        QWidget* tab = tabsOf(window)->currentWidget();
        answerMetadataDialog(answerer, &shown, [](const QList<QLineEdit*>&) {});
        metadata->trigger();
        // Three metadata dialogs were answered in all, so none of the three commands showed a
        // further box.
        QCOMPARE(answerer.count(), 3);
        QCOMPARE(fixtureBytes(pdf), before);
        QCOMPARE(tabsOf(window)->currentWidget(), tab);
    }

    // A value longer than a line can hold is not offered for editing, and
    // is kept when another field changes.
    void metadataTooLongForAFieldIsKept()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("lungo.pdf"));
        QVERIFY(writeFixturePdf(pdf, threePages()));
        // A QLineEdit holds 32767 characters unless told otherwise and cuts longer text. With
        // 40000 characters, a title placed in the field and written back would lose 7233 of them.
        const QString title(40000, QLatin1Char('t'));
        QVERIFY(podofoSetMetadata(pdf, {title, "Anna", "", ""}, nullptr));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QVERIFY(window.openFile(pdf));
        DialogAnswerer answerer;
        // Starts as true so that a dialog without the four expected fields, where the assignment
        // is skipped, fails the check below.
        bool titleOffered = true;
        QString placeholder;
        answerer.answerWith([&](QWidget* dialog) {
            const QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
            if (fields.size() == 4) {
                // The title counts as offered if the field can be edited or if it shows any text,
                // a shortened one included.
                titleOffered = fields[0]->isEnabled() || !fields[0]->text().isEmpty();
                placeholder = fields[0]->placeholderText();
                // Another field has to change, since accepting with nothing changed would not
                // write the file and would prove nothing about the title.
                fields[1]->setText(QStringLiteral("Bruno"));
            }
            qobject_cast<QDialog*>(dialog)->accept();
        });
        actionOf(window, "pdfMetadataAction")->trigger();
        QVERIFY(!titleOffered);
        QCOMPARE(placeholder, QStringLiteral("(troppo lungo per essere modificato qui: resta com'è)"));
        // The file is read back with all 40000 characters of the title, next to the new author.
        QCOMPARE(pdfInformation(pdf), (QStringList{title, "Bruno", "", ""}));
    }

    void editingNeedsAPdfDocument()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        answerBox(answerer, QMessageBox::Ok, &boxes);
        // The action works with a page-layout tab in front: instead of being disabled, it replies
        // with a message that tells the user what to open first.
        actionOf(window, "pdfRotatePageAction")->trigger();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Strumenti PDF"));
        QCOMPARE(boxes[0].text, QStringLiteral("Apri prima un documento PDF in Zuzadivovero."));
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
    }

    // The page commands ask for a page among those of the file, edit it and
    // show the changed file in place of the old tab.
    void pageCommandsEditAndReload_data()
    {
        // `titles` and `answers` run in parallel, with one entry for each page chooser the command
        // shows. `pages` is the expected file, with each page written as its words followed by its
        // size.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("pages");
        const QString one = QStringLiteral("Uno 595x842");
        const QString two = QStringLiteral("Due 420x595");
        const QString three = QStringLiteral("Tre 612x792");
        // Answer 2 makes the new page the second one. It is a blank A4 page, so no word stands
        // before its size, and "Due" and "Tre" each move back by one.
        QTest::newRow("insert") << "pdfInsertPageAction" << QStringList{"Inserisci pagina"} << QList<int>{2}
                                << QStringList{one, QStringLiteral(" 595x842"), two, three};
        // Deleting page 1 leaves the other two in their order, with "Due" first.
        QTest::newRow("delete") << "pdfDeletePageAction" << QStringList{"Elimina pagina"} << QList<int>{1}
                                << QStringList{two, three};
        // A turn of 90 degrees exchanges the sides of the third page, from 612x792 to 792x612, and
        // leaves the first two alone.
        QTest::newRow("rotate") << "pdfRotatePageAction" << QStringList{"Ruota pagina"} << QList<int>{3}
                                << QStringList{one, two, QStringLiteral("Tre 792x612")};
        // Two choosers in a row: the page to move, then its new position. With 3 and 1 the last
        // page goes to the front and the others move back by one.
        QTest::newRow("move") << "pdfMovePageAction" << QStringList{"Pagina da spostare", "Nuova posizione"}
                              << QList<int>{3, 1} << QStringList{three, one, two};
    }

    void pageCommandsEditAndReload()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, titles);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, pages);
        QTemporaryDir dir;
        // The capital suffix must survive the edit and the reload, since the path of the new tab
        // is compared with this one below.
        const QString pdf = dir.filePath(QStringLiteral("Atto.PDF"));
        QVERIFY(writeFixturePdf(pdf, threePages()));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QVERIFY(window.openFile(pdf));
        // A guarded pointer, so that the end of the test can observe the actual deletion of the
        // old tab's widget.
        QPointer<QWidget> old = tabsOf(window)->currentWidget();

        DialogAnswerer answerer;
        QList<PageChooserSeen> choosers;
        // Queues one answer per expected chooser. Unlike answerPageChooser(), this one sets a page
        // number before accepting. `answer` is captured by value, because the loop variable is
        // gone by the time the dialog appears.
        for (int answer : answers) {
            answerer.answerWith([answer, &choosers](QWidget* widget) {
                auto* input = qobject_cast<QInputDialog*>(widget);
                if (!input) {
                    widget->close();
                    return;
                }
                // Recorded before setIntValue(), so the noted value is the proposal of the command
                // and not the answer of the test.
                choosers.append({input->windowTitle(), input->labelText(), input->intMinimum(), input->intMaximum(),
                                 input->intValue()});
                input->setIntValue(answer);
                input->accept();
            });
        }
        // The temporary made by toLatin1() lives until the end of the whole statement, so the
        // pointer stays valid during the lookup by name.
        actionOf(window, action.toLatin1().constData())->trigger();
        QCOMPARE(answerer.count(), titles.size());   // no box: it went well
        for (int i = 0; i < titles.size(); ++i) {
            QCOMPARE(choosers[i].title, titles[i]);
            QCOMPARE(choosers[i].label, QStringLiteral("Numero pagina:"));
            QCOMPARE(choosers[i].minimum, 1);
            // The range comes from the three pages of the file and is the same for every chooser,
            // including the one for the position of an inserted page.
            QCOMPARE(choosers[i].maximum, 3);
            QCOMPARE(choosers[i].value, 1);
        }
        // Read from the file on disk, so this checks the edit itself; what the window shows is
        // checked separately below.
        QCOMPARE(pdfPages(pdf), pages);
        // The changed file replaced the tab.
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("PDF modificato e ricaricato"));
        QCOMPARE(tabsOf(window)->count(), 2);
        // Together with the unchanged count of 2, this shows a replacement: the old widget has
        // left the tabs and a new one has come in.
        QVERIFY(tabsOf(window)->indexOf(old) < 0);
        QVERIFY(window.pdfView());
        QCOMPARE(window.pdfView()->document()->pageCount(), pages.size());
        QCOMPARE(window.pathFor(tabsOf(window)->currentIndex()), pdf);
        // The old widget is deleted only when the event loop gets to it, so the check is repeated
        // for a while, with events being processed in between.
        QTRY_VERIFY(old.isNull());

        // Cancelling the page chooser ends the command without a message.
        answerer.clear();
        const QByteArray edited = fixtureBytes(pdf);
        // For the move command only the first of its two choosers gets an answer. The count of 1
        // below shows that cancelling it prevents the second from opening.
        answerPageChooser(answerer, false, &choosers);
        actionOf(window, action.toLatin1().constData())->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(fixtureBytes(pdf), edited);
    }

    // A file that turned bad after it was opened: the chooser offers page 1
    // alone, the edit fails with the reason and the tab stays.
    void pageCommandReportsTheFailure()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("modulo.pdf"));
        QVERIFY(writeFixturePdf(pdf, threePages()));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QVERIFY(window.openFile(pdf));
        QWidget* tab = tabsOf(window)->currentWidget();
        // The file is overwritten behind the open tab. What is left has a header and an end marker
        // but no pages, so it can no longer be read as a document.
        writeTestFile(dir, QStringLiteral("modulo.pdf"), "%PDF-1.4\n%%EOF\n");

        DialogAnswerer answerer;
        QList<PageChooserSeen> choosers;
        QList<BoxSeen> boxes;
        // The chooser still appears and is accepted with its proposal; the failure box follows
        // only when the edit tries to read the file.
        answerPageChooser(answerer, true, &choosers);
        answerBox(answerer, QMessageBox::Ok, &boxes);
        actionOf(window, "pdfDeletePageAction")->trigger();
        QCOMPARE(choosers.size(), 1);
        QCOMPARE(choosers[0].maximum, 1);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Operazione PDF non riuscita"));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].format, Qt::PlainText);
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("modulo.pdf non è leggibile o è danneggiato")),
                 qPrintable(boxes[0].text));
        // After a failure neither the tab nor the file may change, and no message of success may
        // be left in the status line.
        QCOMPARE(tabsOf(window)->currentWidget(), tab);
        QCOMPARE(fixtureBytes(pdf), QByteArray("%PDF-1.4\n%%EOF\n"));
        QVERIFY(window.statusBar()->currentMessage().isEmpty());
    }

    // The stamping dialog offers the page, position and size defaults; an
    // empty text ends the command; a text is stamped where asked.
    void addTextThroughItsDialog()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("modulo.pdf"));
        QVERIFY(writeFixturePdf(pdf, threePages()));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QVERIFY(window.openFile(pdf));
        QAction* addText = actionOf(window, "pdfAddTextAction");
        QVERIFY(addText->isEnabled());

        DialogAnswerer answerer;
        // The starting values differ from those the dialog is expected to show, such as page 0 or
        // a position of -1, so a dialog whose fields are not found fails the comparisons.
        struct Fields
        {
            QString title;
            int pageMin = 0, pageMax = 0, page = 0;
            double x = -1, y = -1, size = -1, sizeMin = -1, sizeMax = -1, yMax = -1;
        } fields;
        // Builds an answer for the dialog from a text and a page number. The results are written
        // into `fields` by reference, while text and page are copied into the answer, since it
        // runs after this call has returned.
        auto fill = [&fields](const QString& text, int page) {
            return [&fields, text, page](QWidget* dialog) {
                fields.title = dialog->windowTitle();
                auto* pageBox = dialog->findChild<QSpinBox*>(QStringLiteral("pdfTextPage"));
                auto* x = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("pdfTextX"));
                auto* y = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("pdfTextY"));
                auto* size = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("pdfTextSize"));
                // All four boxes must be found before any of them is read; the names are the
                // object names the dialog gives to its fields.
                if (pageBox && x && y && size) {
                    // Filled by position, in the order of the struct, and before the new values
                    // are set, so the proposals of the dialog are what is kept.
                    fields = {dialog->windowTitle(), pageBox->minimum(), pageBox->maximum(), pageBox->value(),
                              x->value(), y->value(), size->value(), size->minimum(), size->maximum(), y->maximum()};
                    pageBox->setValue(page);
                    x->setValue(100);
                    y->setValue(300);
                }
                if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("pdfTextText")))
                    edit->setText(text);
                qobject_cast<QDialog*>(dialog)->accept();
            };
        };
        const QByteArray original = fixtureBytes(pdf);
        // The page and position are still filled in as usual, so the empty text alone is the
        // reason why nothing is written.
        answerer.answerWith(fill(QString(), 1));
        addText->trigger();
        QCOMPARE(answerer.count(), 1);   // an empty text asks nothing more
        QCOMPARE(fixtureBytes(pdf), original);
        QCOMPARE(fields.title, QStringLiteral("Aggiungi testo al PDF"));
        QCOMPARE(fields.pageMin, 1);
        QCOMPARE(fields.pageMax, 3);
        QCOMPARE(fields.page, 1);
        QCOMPARE(fields.x, 0.0);
        // The proposed height is counted from the bottom of the page, as in PDF coordinates, so
        // 750 lies near the top of the first page, which is 842 points high.
        QCOMPARE(fields.y, 750.0);
        QCOMPARE(fields.yMax, 2000.0);
        QCOMPARE(fields.size, 12.0);
        QCOMPARE(fields.sizeMin, 4.0);
        QCOMPARE(fields.sizeMax, 144.0);

        answerer.answerWith(fill(QStringLiteral("Approvato"), 3));
        addText->trigger();
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(pdfPages(pdf), (QStringList{"Uno 595x842", "Due 420x595", "Tre Approvato 612x792"}));
        // The page index starts at 0 here, so 2 is the third page, chosen as 3 in the dialog.
        const QRectF box = pdfWordBox(pdf, 2, QStringLiteral("Approvato"));
        // The dialog counts the height from the bottom, the word box from the top: on a page 792
        // points high, 300 from the bottom is 492 from the top. The vertical tolerance is wider
        // because the box of a word also takes in the space below its baseline.
        QVERIFY2(qAbs(box.left() - 100) < 2 && qAbs(box.bottom() - (792 - 300)) < 4,
                 qPrintable(QStringLiteral("%1,%2").arg(box.left()).arg(box.bottom())));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("PDF modificato e ricaricato"));
    }

    // The image command: the image, then the page; 200 x 150 points at 50, 500.
    void addImageThroughItsDialogs()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("modulo.pdf"));
        QVERIFY(writeFixturePdf(pdf, threePages()));
        // The image is square and much smaller than the area it must fill, so the checks below
        // also show that it is stretched to 200 x 150 points.
        QImage red(20, 20, QImage::Format_RGB32);
        red.fill(QColor(220, 0, 0));
        // Saved as JPEG, which does not keep colours exactly. The test for red below therefore
        // uses limits instead of comparing with 220, 0, 0.
        const QString image = dir.filePath(QStringLiteral("firma.jpg"));
        QVERIFY(red.save(image));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QVERIFY(window.openFile(pdf));

        DialogAnswerer answerer;
        FileDialogSeen seen;
        QList<PageChooserSeen> choosers;
        // The order of the answers follows the command: the image file first, then the page,
        // accepted at its proposal.
        answerFileDialog(answerer, image, QString(), &seen);
        answerPageChooser(answerer, true, &choosers);
        actionOf(window, "pdfAddImageAction")->trigger();
        QCOMPARE(seen.title, QStringLiteral("Immagine"));
        QCOMPARE(seen.filters, QStringList{QStringLiteral("Immagini (*.png *.jpg *.jpeg *.tif *.tiff)")});
        QCOMPARE(choosers.size(), 1);
        QCOMPARE(choosers[0].title, QStringLiteral("Pagina"));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("PDF modificato e ricaricato"));
        // Page 1 measures 595 x 842 points and is rendered at that size, so one pixel is one
        // point. Rows are counted from the top, hence the 842 - y in the checks below.
        const QImage page = onWhite(window.pdfView()->document()->render(0, QSize(595, 842)));
        const auto isRed = [&page](int x, int y) {
            const QColor c = page.pixelColor(x, y);
            return c.red() > 180 && c.green() < 60 && c.blue() < 60;
        };
        // The image covers 50 to 250 across and 500 to 650 up. The point 150, 575 is its centre,
        // which falls on pixel row 842 - 575 = 267.
        QVERIFY(isRed(150, 842 - 575));
        // The point 60, 640 lies ten points inside the upper left corner, so an image that is too
        // small or placed lower misses it.
        QVERIFY(isRed(60, 842 - 640));
        // At 300 across, this point is 50 beyond the right edge of the image, which ends at 250.
        QVERIFY(!isRed(300, 842 - 575));
        // At a height of 660, this point is 10 above the upper edge of the image, which ends at
        // 650.
        QVERIFY(!isRed(150, 842 - 660));
    }

    // Merge appends the chosen PDF; metadata writes the four fields.
    void mergeAndMetadataThroughTheirDialogs()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("pratica.pdf"));
        QVERIFY(writeFixturePdf(pdf, threePages()));
        const QString other = dir.filePath(QStringLiteral("allegato.pdf"));
        // The single page has a size that none of the fixture's pages has, so it can be recognised
        // at the end of the merged file.
        QVERIFY(writeFixturePdf(other, {{QSizeF(300, 300), QStringLiteral("Allegato")}}));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QVERIFY(window.openFile(pdf));

        DialogAnswerer answerer;
        FileDialogSeen seen;
        answerFileDialog(answerer, other, QString(), &seen);
        actionOf(window, "pdfMergeAction")->trigger();
        QCOMPARE(seen.title, QStringLiteral("PDF da unire"));
        QCOMPARE(pdfPages(pdf).size(), 4);
        QCOMPARE(pdfPages(pdf).last(), QStringLiteral("Allegato 300x300"));
        // The view must show the merged file as well, so the tab is compared in addition to the
        // file on disk.
        QCOMPARE(window.pdfView()->document()->pageCount(), 4);
        QVERIFY2(statusText(window).contains(QLatin1String("Pagine: 4")), qPrintable(statusText(window)));

        QStringList labels;
        // This answer also collects the labels, which answerMetadataDialog() does not. Their order
        // confirms which value belongs to which index of the fields.
        answerer.answerWith([&labels](QWidget* dialog) {
            const QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
            for (QLabel* label : dialog->findChildren<QLabel*>())
                labels << label->text();
            // The subject contains an accented letter, so a value outside plain ASCII has to
            // survive the writing and the reading back.
            const QStringList values{"Relazione", "Anna Bianchi", "Perizia è pronta", "perizia, 2026"};
            for (int i = 0; i < fields.size() && i < values.size(); ++i)
                fields[i]->setText(values[i]);
            qobject_cast<QDialog*>(dialog)->accept();
        });
        actionOf(window, "pdfMetadataAction")->trigger();
        QCOMPARE(labels, (QStringList{"Titolo", "Autore", "Oggetto", "Parole chiave"}));
        QCOMPARE(pdfInformation(pdf), (QStringList{"Relazione", "Anna Bianchi", "Perizia è pronta", "perizia, 2026"}));
        // Read from the document in the tab, which shows that the reloaded view carries the new
        // values too.
        QCOMPARE(window.pdfView()->document()->metaData(QPdfDocument::MetaDataField::Author).toString(),
                 QStringLiteral("Anna Bianchi"));
    }

    // A PDF made by "Crea PDF" opens and is edited like any other.
    void pdfMadeByTheSuiteOpensAndIsEdited()
    {
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QString text;
        // A hundred and twenty lines are meant to run past the first page, as the check for at
        // least two pages confirms.
        for (int i = 1; i <= 120; ++i)
            text += QStringLiteral("Riga %1 del verbale\n").arg(i);
        window.textEditor()->setPlainText(text);
        const QString pdf = dir.filePath(QStringLiteral("verbale.pdf"));
        DialogAnswerer answerer;
        answerFileDialog(answerer, pdf, QString());
        actionOf(window, "pdfCreateAction")->trigger();
        // The exact number of pages depends on fonts and line heights, so it is measured once and
        // used as the reference for everything that follows.
        const int pages = pdfPageCount(pdf);
        QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));

        QVERIFY(window.openFile(pdf));
        QCOMPARE(window.pdfView()->document()->pageCount(), pages);
        // Page 0 is the first page, where the first line of the text must be found as real text
        // and not as a picture.
        QVERIFY(window.pdfView()->document()->getAllText(0).text().contains(QLatin1String("Riga 1 del verbale")));
        QString error;
        // The text goes on page 2, which exists because at least two pages were required above.
        // The edit is made on the file directly, without going through the window.
        QVERIFY2(podofoAddText(pdf, PdfTextOverlay{2, 72, 72, 10, QStringLiteral("Copia conforme")}, &error),
                 qPrintable(error));
        // Moving the stamped page to the front proves both edits at once: the first page must then
        // contain the stamp, and the number of pages must be the same as before.
        QVERIFY2(podofoMovePage(pdf, 2, 1, &error), qPrintable(error));
        const QStringList after = pdfPages(pdf);
        QCOMPARE(after.size(), pages);
        QVERIFY2(after.first().contains(QLatin1String("Copia conforme")), qPrintable(after.first()));
    }

    // Printing a PDF tab prints its pages, one per sheet.
    void printingAPdfTabPrintsItsPages()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("manuale.pdf"));
        QVERIFY(writeFixturePdf(pdf, threePages()));
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QVERIFY(window.openFile(pdf));
        const QString printed = dir.filePath(QStringLiteral("stampa.pdf"));
        DialogAnswerer answerer;
        // Stands in for a user who prints to a file: the printer of the dialog is switched to PDF
        // output under a known name, so the printed sheets can be read back.
        answerer.answerWith([&](QWidget* dialog) {
            auto* print = qobject_cast<QPrintDialog*>(dialog);
            if (!print) {
                dialog->close();
                return;
            }
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(printed);
            // Ends the dialog with the accepted result, after the printer has been set up, since
            // the command uses the printer once the dialog returns.
            print->done(QDialog::Accepted);
        });
        actionOf(window, "suitePrintAction")->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(pdfPageCount(printed), 3);
        // Each sheet shows its page: dark pixels of the word near the top left
        // of the first, nothing at its centre.
        QPdfDocument document;
        QCOMPARE(document.load(printed), QPdfDocument::Error::None);
        // The sheet is rendered with the proportions of A4: 300 wide gives 300 x 842 / 595, about
        // 424 high.
        const QImage sheet = onWhite(document.render(0, QSize(300, 424)));
        int dark = 0;
        // The search covers the upper fifth and the left third of the sheet, that is 84 rows by
        // 100 columns, where the word of the first page is expected.
        for (int y = 0; y < sheet.height() / 5; ++y) {
            for (int x = 0; x < sheet.width() / 3; ++x)
                dark += qGray(sheet.pixel(x, y)) < 100;
        }
        // More than ten dark pixels are enough to show that there is writing, whatever the font or
        // its smoothing.
        QVERIFY2(dark > 10, qPrintable(QString::number(dark)));
        // The centre of the 300 x 424 image must be light. A sheet printed all dark would pass the
        // count above but not this check.
        QVERIFY(qGray(sheet.pixel(150, 212)) > 200);
    }

    // The Print command: a dialog's "print to file" writes a PDF of what the
    // current tab shows, whole.
    void printToFile_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<QString>("text");
        // "Pagina 1" is not in the typed text, so this row also shows that the page number is
        // printed, and not just the content of the editor.
        QTest::newRow("page layout") << SuiteMode::Zuzadivovero << "Pagina 1";
        QTest::newRow("Math") << SuiteMode::Math << "Teorema";
    }

    void printToFile()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(QString, text);
        QTemporaryDir dir;
        SuiteWindow window(mode);
        window.textEditor()->setPlainText(QStringLiteral("Teorema di Pitagora"));
        // Only the page-layout mode expects a page number in its printout; the row for Math looks
        // for a word of the typed text instead.
        if (mode == SuiteMode::Zuzadivovero)
            window.textEditor()->parentWidget()->setProperty("pageNumbersVisible", true);
        const QString pdf = dir.filePath(QStringLiteral("stampa.pdf"));
        DialogAnswerer answerer;
        QString dialogClass;
        answerer.answerWith([&](QWidget* dialog) {
            dialogClass = QString::fromLatin1(dialog->metaObject()->className());
            auto* print = qobject_cast<QPrintDialog*>(dialog);
            // Any other dialog is closed, so that the command can return and the checks on the
            // file fail instead of the test waiting.
            if (!print) {
                dialog->close();
                return;
            }
            // As the dialog's "print to file" leaves the printer.
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(pdf);
            print->done(QDialog::Accepted);
        });
        actionOf(window, "suitePrintAction")->trigger();
        QCOMPARE(answerer.count(), 1);
        // The short text must come out as a single page, with no blank sheet after it.
        QCOMPARE(pdfPageCount(pdf), 1);
        QVERIFY(pdfText(pdf).contains(text));
    }
};

// The moc output is included at the end of the source because the class with Q_OBJECT is defined
// in this file and not in a header.
CORVALA_TEST_MAIN(TestPdfMenu)
#include "tst_pdfmenu.moc"
