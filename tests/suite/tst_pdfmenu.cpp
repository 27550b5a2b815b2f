// The page-layout mode's PDF menu, PDF export and the Print command of every
// suite mode, through the window: dialogs answered as a user would, the
// files read back with poppler-utils.

#include "app/recentfiles.h"
#include "suite/pdfpodofo.h"
#include "suite/suitewindow.h"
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
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest/QtTest>

#include <functional>

using namespace corvala::test;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pretends that the current tab shows a PDF file: the page-editing commands
// work on the current tab's path.
void showPdfInCurrentTab(SuiteWindow& window, const QString& path)
{
    tabsOf(window)->currentWidget()->setProperty("filePath", path);
}

// What an integer input dialog offered; it is then accepted or cancelled.
struct PageChooserSeen
{
    QString title;
    QString label;
    int minimum = -1;
    int maximum = -1;
    int value = -1;
};

void answerPageChooser(DialogAnswerer& answerer, bool accept, QList<PageChooserSeen>* seen)
{
    answerer.answerWith([accept, seen](QWidget* widget) {
        auto* input = qobject_cast<QInputDialog*>(widget);
        if (!input) {
            widget->close();
            return;
        }
        seen->append({input->windowTitle(), input->labelText(), input->intMinimum(), input->intMaximum(),
                      input->intValue()});
        if (accept)
            input->accept();
        else
            input->reject();
    });
}

} // namespace

class TestPdfMenu : public QObject
{
    Q_OBJECT

private slots:
    void init() { clearSettings(); }

    void menuOffersOpenAndCreateOnly()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        auto* menu = window.findChild<QMenu*>(QStringLiteral("pdfMenu"));
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("PDF"));
        QCOMPARE(menuEntries(menu),
                 (QStringList{"Apri PDF...", "Crea PDF dal documento corrente...", "-", "Aggiungi testo al PDF...",
                              "Aggiungi immagine al PDF...", "Pagine", "Unisci un altro PDF...",
                              "Proprietà e metadati..."}));
        QStringList enabled;
        for (QAction* action : menu->actions()) {
            if (action->isEnabled())
                enabled << action->text();
        }
        QCOMPARE(enabled, (QStringList{"Apri PDF...", "Crea PDF dal documento corrente..."}));
        QCOMPARE(menu->toolTip(), QStringLiteral("PoDoFo non è disponibile in questa compilazione"));

        auto* pages = menu->findChild<QMenu*>(QStringLiteral("pdfPagesMenu"));
        QVERIFY(pages);
        QCOMPARE(pages->menuAction()->isEnabled(), false);
        QStringList pageNames;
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

    void pageEditingFunctionsReportTheMissingLibrary()
    {
        QTemporaryDir dir;
        const QString pdf = writeTestFile(dir, QStringLiteral("documento.pdf"), "%PDF-1.4\n%%EOF\n");
        const QString other = writeTestFile(dir, QStringLiteral("altro.pdf"), "%PDF-1.4\n%%EOF\n");
        const std::function<bool(QString*)> calls[] = {
            [&](QString* e) { return podofoAddText(pdf, PdfTextOverlay{1, 0, 750, 12, QStringLiteral("x")}, e); },
            [&](QString* e) { return podofoAddImage(pdf, PdfImageOverlay{1, 50, 500, 200, 150, other}, e); },
            [&](QString* e) { return podofoInsertPage(pdf, 1, e); },
            [&](QString* e) { return podofoDeletePage(pdf, 1, e); },
            [&](QString* e) { return podofoRotatePage(pdf, 1, 90, e); },
            [&](QString* e) { return podofoMovePage(pdf, 1, 2, e); },
            [&](QString* e) { return podofoMergePdf(pdf, other, e); },
            [&](QString* e) { return podofoSetMetadata(pdf, PdfMetadataValues{"T", "A", "S", "K"}, e); },
            [&](QString* e) { return podofoPageCount(pdf, e) != 0; },
        };
        QVERIFY(!podofoAvailable());
        for (const auto& call : calls) {
            QString error;
            QVERIFY(!call(&error));
            QCOMPARE(error, QStringLiteral("PoDoFo non disponibile"));
            QVERIFY(!call(nullptr));
        }
        QCOMPARE(fileBytes(pdf), QByteArray("%PDF-1.4\n%%EOF\n"));
    }

    // "Crea PDF" takes the name as typed, paginates the current page and
    // lists the file among the recent ones.
    void createPdfWritesTheTypedName()
    {
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QTextEdit* editor = window.textEditor();
        editor->setPlainText(QStringLiteral("Verbale della riunione"));
        editor->parentWidget()->setProperty("pageNumbersVisible", true);

        DialogAnswerer answerer;
        FileDialogSeen seen;
        const QString path = dir.filePath(QStringLiteral("verbale"));
        answerFileDialog(answerer, path, QString(), &seen);
        actionOf(window, "pdfCreateAction")->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(seen.title, QStringLiteral("Crea PDF"));
        QCOMPARE(seen.filters, QStringList{QStringLiteral("PDF (*.pdf)")});
        QCOMPARE(QFileInfo(seen.selectedFiles.value(0)).fileName(), QStringLiteral("Documento.pdf"));

        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".pdf")));
        QCOMPARE(pdfPageCount(path), 1);
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QLatin1String("Verbale della riunione")) && text.contains(QLatin1String("Pagina 1")),
                 qPrintable(text));
        const QList<RecentFileEntry> recent = recentFileEntries();
        QVERIFY(!recent.isEmpty());
        QCOMPARE(recent.first().path, QFileInfo(path).canonicalFilePath());
        QCOMPARE(recent.first().application, QStringLiteral("Zuzadivovero"));

        // Cancelling writes and records nothing.
        clearSettings();
        answerFileDialog(answerer, QString(), QString());
        actionOf(window, "pdfCreateAction")->trigger();
        QCOMPARE(answerer.count(), 2);
        QVERIFY(recentFileEntries().isEmpty());
    }

    void exportNamesTheFileAfterTheDocument_data()
    {
        QTest::addColumn<QString>("document");   // saved name, empty for untitled
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("saved document") << "report.cvl" << "report.pdf" << "report.pdf" << "report.pdf";
        QTest::newRow("untitled") << "" << "Documento.pdf" << "Documento.pdf" << "Documento.pdf";
        QTest::newRow("name without suffix") << "report.cvl" << "report.pdf" << "stampa" << "stampa.pdf";
        QTest::newRow("upper-case suffix kept") << "report.cvl" << "report.pdf" << "STAMPA.PDF" << "STAMPA.PDF";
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
        if (!document.isEmpty())
            QCOMPARE(QFileInfo(shown).absolutePath(), QFileInfo(dir.path()).canonicalFilePath());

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
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("no keeps the file") << QMessageBox::No;
        QTest::newRow("yes replaces it") << QMessageBox::Yes;
    }

    void exportAsksBeforeReplacingTheAddedSuffix()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QTemporaryDir dir;
        const QString existing = writeTestFile(dir, QStringLiteral("conti.pdf"), "vecchio");
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.textEditor()->setPlainText(QStringLiteral("Conti nuovi"));
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        answerFileDialog(answerer, dir.filePath(QStringLiteral("conti")), QString());
        answerBox(answerer, answer, &boxes);
        actionOf(window, "impExportPdfAction")->trigger();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("conti.pdf esiste già. Sostituirlo?"));
        if (answer == QMessageBox::No) {
            QCOMPARE(fileBytes(existing), QByteArray("vecchio"));
            QVERIFY(window.statusBar()->currentMessage().isEmpty());
        } else {
            QVERIFY(pdfText(existing).contains(QLatin1String("Conti nuovi")));
        }
    }

    void mathDocumentsExportTheirText()
    {
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Math);
        window.textEditor()->setPlainText(QStringLiteral("Formula di Eulero"));
        DialogAnswerer answerer;
        answerFileDialog(answerer, dir.filePath(QStringLiteral("eulero")), QString());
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
        QTest::newRow("A4 portrait") << "A4" << false << QSizeF(595.28, 841.89);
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
        QVERIFY2(qAbs(size.width() - points.width()) < 1.0 && qAbs(size.height() - points.height()) < 1.0,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QLatin1String("Dentro")), qPrintable(text));
        QVERIFY(!text.contains(QLatin1String("Fuori")));
        const QList<PdfWord> words = pdfWords(pdf);
        const auto found = std::find_if(words.begin(), words.end(),
                                        [](const PdfWord& w) { return w.text == QLatin1String("Dentro"); });
        QVERIFY(found != words.end());
        QVERIFY(found->box.left() < size.width() / 4 && found->box.top() < size.height() / 4);
    }

    void exportWithoutADocumentWritesNothing()
    {
        SuiteWindow window(SuiteMode::Math);
        window.textEditor()->document()->setModified(false);
        QVERIFY(window.closeTab(0));
        DialogAnswerer answerer;
        actionOf(window, "suiteExportPdfAction")->trigger();
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Nessun documento da esportare."));
    }

    void openingAPdfIsRefusedInPageMode()
    {
        QTemporaryDir dir;
        const QString pdf = writeTestFile(dir, QStringLiteral("manuale.pdf"), "%PDF-1.4\n%%EOF\n");
        SuiteWindow window(SuiteMode::Zuzadivovero);
        DialogAnswerer answerer;
        FileDialogSeen seen;
        QList<BoxSeen> boxes;
        answerFileDialog(answerer, pdf, QString(), &seen);
        answerBox(answerer, QMessageBox::Ok, &boxes);
        actionOf(window, "pdfOpenAction")->trigger();
        QCOMPARE(seen.title, QStringLiteral("Apri PDF"));
        QCOMPARE(seen.filters, QStringList{QStringLiteral("PDF (*.pdf)")});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("PDF non disponibile"));
        QCOMPARE(boxes[0].text, QStringLiteral("Questa compilazione di Corvala+ non include il modulo Qt PDF."));
        QCOMPARE(tabsOf(window)->count(), 1);
    }

    void editingNeedsAPdfDocument()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        answerBox(answerer, QMessageBox::Ok, &boxes);
        actionOf(window, "pdfRotatePageAction")->trigger();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Strumenti PDF"));
        QCOMPARE(boxes[0].text, QStringLiteral("Apri prima un documento PDF in Zuzadivovero."));
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
    }

    // The page commands ask for a page among those of the file; a file whose
    // pages cannot be counted offers page 1 alone. The edit then fails with
    // the library's message and the tab stays.
    void pageCommandsAskForAPageAndReportTheFailure_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("insert") << "pdfInsertPageAction" << QStringList{"Inserisci pagina"};
        QTest::newRow("delete") << "pdfDeletePageAction" << QStringList{"Elimina pagina"};
        QTest::newRow("rotate") << "pdfRotatePageAction" << QStringList{"Ruota pagina"};
        QTest::newRow("move") << "pdfMovePageAction" << QStringList{"Pagina da spostare", "Nuova posizione"};
    }

    void pageCommandsAskForAPageAndReportTheFailure()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, titles);
        QTemporaryDir dir;
        // The test for a PDF ignores the suffix's case.
        const QString pdf = writeTestFile(dir, QStringLiteral("SCANSIONE.PDF"), "%PDF-1.4\n%%EOF\n");
        SuiteWindow window(SuiteMode::Zuzadivovero);
        showPdfInCurrentTab(window, pdf);
        QWidget* tab = tabsOf(window)->currentWidget();

        DialogAnswerer answerer;
        QList<PageChooserSeen> choosers;
        QList<BoxSeen> boxes;
        for (int i = 0; i < titles.size(); ++i)
            answerPageChooser(answerer, true, &choosers);
        answerBox(answerer, QMessageBox::Ok, &boxes);
        actionOf(window, action.toLatin1().constData())->trigger();

        QCOMPARE(choosers.size(), titles.size());
        for (int i = 0; i < titles.size(); ++i) {
            QCOMPARE(choosers[i].title, titles[i]);
            QCOMPARE(choosers[i].label, QStringLiteral("Numero pagina:"));
            QCOMPARE(choosers[i].minimum, 1);
            QCOMPARE(choosers[i].maximum, 1);
            QCOMPARE(choosers[i].value, 1);
        }
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Operazione PDF non riuscita"));
        QCOMPARE(boxes[0].text, QStringLiteral("PoDoFo non disponibile"));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(tabsOf(window)->currentWidget(), tab);
        QCOMPARE(fileBytes(pdf), QByteArray("%PDF-1.4\n%%EOF\n"));

        // Cancelling the page chooser ends the command without a message.
        answerer.clear();
        boxes.clear();
        answerPageChooser(answerer, false, &choosers);
        actionOf(window, action.toLatin1().constData())->trigger();
        QCOMPARE(answerer.count(), 1);
        QVERIFY(boxes.isEmpty());
    }

    // The stamping dialog offers the page, position and size defaults; an
    // empty text ends the command. (Its entry is disabled in this build; a
    // build with a back end enables it.)
    void addTextDialogDefaults()
    {
        QTemporaryDir dir;
        const QString pdf = writeTestFile(dir, QStringLiteral("modulo.pdf"), "%PDF-1.4\n%%EOF\n");
        SuiteWindow window(SuiteMode::Zuzadivovero);
        showPdfInCurrentTab(window, pdf);
        QAction* addText = actionOf(window, "pdfAddTextAction");
        addText->setEnabled(true);

        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        struct Fields
        {
            QString title;
            int pageMin = 0, pageMax = 0, page = 0;
            double x = -1, y = -1, size = -1, sizeMin = -1, sizeMax = -1, yMax = -1;
        } fields;
        auto fill = [&fields](const QString& text) {
            return [&fields, text](QWidget* dialog) {
                fields.title = dialog->windowTitle();
                auto* page = dialog->findChild<QSpinBox*>(QStringLiteral("pdfTextPage"));
                auto* x = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("pdfTextX"));
                auto* y = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("pdfTextY"));
                auto* size = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("pdfTextSize"));
                if (page && x && y && size) {
                    fields = {dialog->windowTitle(), page->minimum(), page->maximum(), page->value(), x->value(),
                              y->value(), size->value(), size->minimum(), size->maximum(), y->maximum()};
                }
                if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("pdfTextText")))
                    edit->setText(text);
                qobject_cast<QDialog*>(dialog)->accept();
            };
        };
        answerer.answerWith(fill(QString()));
        addText->trigger();
        QCOMPARE(answerer.count(), 1);   // an empty text asks nothing more
        QCOMPARE(fields.title, QStringLiteral("Aggiungi testo al PDF"));
        QCOMPARE(fields.pageMin, 1);
        QCOMPARE(fields.pageMax, 1);
        QCOMPARE(fields.page, 1);
        QCOMPARE(fields.x, 0.0);
        QCOMPARE(fields.y, 750.0);
        QCOMPARE(fields.yMax, 2000.0);
        QCOMPARE(fields.size, 12.0);
        QCOMPARE(fields.sizeMin, 4.0);
        QCOMPARE(fields.sizeMax, 144.0);

        answerer.answerWith(fill(QStringLiteral("Approvato")));
        answerBox(answerer, QMessageBox::Ok, &boxes);
        addText->trigger();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("PoDoFo non disponibile"));
    }

    // The Print command: a dialog's "print to file" writes a PDF of what the
    // current tab shows, whole.
    void printToFile_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<QString>("text");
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
        if (mode == SuiteMode::Zuzadivovero)
            window.textEditor()->parentWidget()->setProperty("pageNumbersVisible", true);
        const QString pdf = dir.filePath(QStringLiteral("stampa.pdf"));
        DialogAnswerer answerer;
        QString dialogClass;
        answerer.answerWith([&](QWidget* dialog) {
            dialogClass = QString::fromLatin1(dialog->metaObject()->className());
            auto* print = qobject_cast<QPrintDialog*>(dialog);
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
        QCOMPARE(pdfPageCount(pdf), 1);
        QVERIFY(pdfText(pdf).contains(text));
    }
};

CORVALA_TEST_MAIN(TestPdfMenu)
#include "tst_pdfmenu.moc"
