// Printing and PDF export of the suite window's documents, and the PDF menu
// of the page-layout mode. Every PDF is made in memory and written whole; a
// failure is told, never reported as success.
#include "suite/suitewindow.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"
#include "pages/pageprint.h"
#include "suite/pdfpodofo.h"
#include "suite/pdfview.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsView>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPdfView>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>

#include <functional>
#include <memory>

namespace {

// A PDF job that ends within this time shows no busy indicator.
constexpr int PdfBusyIndicatorDelayMs = 150;

} // namespace

// Builds the PDF menu once the menu bar exists. The entries on existing PDFs share one path:
// currentPdfPath finds the file, the user gives the details, and runPdfEdit changes the file on a
// worker thread and reopens it.
void SuiteWindow::setupPdfTools()
{
    QMenu* menu = menuBar()->addMenu(tr("PDF"));
    menu->setObjectName(QStringLiteral("pdfMenu"));
    // Adds an entry with an object name to find it by. The window is the context of the
    // connection, so a command cannot run after the window is destroyed. The action is returned
    // because two of them are needed again below.
    const auto add = [this](QMenu* to, const QString& text, const char* objectName, std::function<void()> command) {
        QAction* action = to->addAction(text);
        action->setObjectName(QLatin1String(objectName));
        connect(action, &QAction::triggered, this, std::move(command));
        return action;
    };

    QAction* open = add(menu, tr("Apri PDF..."), "pdfOpenAction", [this] { openPdf(); });
    QAction* create =
        add(menu, tr("Crea PDF dal documento corrente..."), "pdfCreateAction", [this] { createPdfFromDocument(); });
    menu->addSeparator();
    add(menu, tr("Aggiungi testo al PDF..."), "pdfAddTextAction", [this] { addTextToPdf(); });
    add(menu, tr("Aggiungi immagine al PDF..."), "pdfAddImageAction", [this] { addImageToPdf(); });
    QMenu* pages = menu->addMenu(tr("Pagine"));
    pages->setObjectName(QStringLiteral("pdfPagesMenu"));
    add(pages, tr("Inserisci pagina A4..."), "pdfInsertPageAction",
        [this] { editPdfPage(tr("Inserisci pagina"), podofoInsertPage); });
    add(pages, tr("Elimina pagina..."), "pdfDeletePageAction",
        [this] { editPdfPage(tr("Elimina pagina"), podofoDeletePage); });
    // editPdfPage takes a function of file, page and error, so the lambda fills in the fixed
    // angle: page 3 becomes podofoRotatePage(pdf, 3, 90, error). The insert and delete functions
    // are passed as they are.
    add(pages, tr("Ruota pagina di 90°..."), "pdfRotatePageAction", [this] {
        editPdfPage(tr("Ruota pagina"),
                    [](const QString& pdf, int page, QString* error) { return podofoRotatePage(pdf, page, 90, error); });
    });
    add(pages, tr("Sposta pagina..."), "pdfMovePageAction", [this] { movePdfPage(); });
    add(menu, tr("Unisci un altro PDF..."), "pdfMergeAction", [this] { mergePdf(); });
    add(menu, tr("Proprietà e metadati..."), "pdfMetadataAction", [this] { setPdfMetadata(); });

    if (!podofoAvailable()) {
        // Without a page-editing back end only opening and creating remain;
        // the "Pagine" entry closes its four commands off with it.
        const QList<QAction*> entries = menu->actions();
        // The list also holds the separator and the submenu's own entry, so one pass covers the
        // whole menu except the two entries kept.
        for (QAction* entry : entries) {
            if (entry != open && entry != create)
                entry->setEnabled(false);
        }
        menu->setToolTip(tr("PoDoFo non è disponibile in questa compilazione"));
    }
}

// What the current tab shows, on a device: the page-layout pagination, the
// Math text, the diagram's sheet, or a PDF's pages. With `exportSheetSize` a diagram also
// sets the device's paper to its sheet's. False when there is nothing to
// print or the device could not be painted on.
bool SuiteWindow::paintCurrentDocument(QPagedPaintDevice* device, int resolution, bool exportSheetSize) const
{
    // The order of the tests decides what is painted: a PDF view first, then a text editor, and a
    // diagram only when neither is there.
    if (QPdfView* view = pdfView())
        return view->document() && printPdfPages(view->document(), device, resolution);
    if (QTextEdit* editor = textEditor()) {
        // A result of zero or less counts as nothing printed and is passed on as a failure.
        if (suiteMode() == SuiteMode::Zuzadivovero)
            return printPageDocument(editor, device, resolution) > 0;
        // QTextEdit::print returns nothing, so this branch can only report success.
        editor->print(device);
        return true;
    }
    QGraphicsView* view = diagramView();
    if (!view || !view->scene())
        return false;
    // The paper has to be set before the painter begins, since begin() starts the first page with
    // the layout the device has then. Only "A3" is recognised: an empty or other format gives A4.
    // A sheet with "A3" and landscape set therefore exports as A3 landscape.
    if (exportSheetSize) {
        device->setPageSize(QPageSize(view->property("paperFormat").toString() == QLatin1String("A3")
                                          ? QPageSize::A3
                                          : QPageSize::A4));
        device->setPageOrientation(view->property("landscape").toBool() ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait);
    }
    QPainter painter;
    if (!painter.begin(device))
        return false;
    // The painter's origin is the printable area's corner.
    const QRectF area(QPointF(0.0, 0.0), QSizeF(device->pageLayout().paintRectPixels(resolution).size()));
    renderDiagramSheet(view, &painter, area);
    // end() is part of the result, so a device that fails while finishing is reported too.
    return painter.end();
}

// Prints the current text editor with the page-layout pagination at the printer's own resolution.
// Without an editor or a printer nothing happens, and the result of the printing is not passed on.
void SuiteWindow::printZuzadivovero(QPrinter* printer) const
{
    QTextEdit* editor = textEditor();
    if (!editor || !printer)
        return;
    printPageDocument(editor, printer, printer->resolution());
}

// A print dialog's "print to file" makes a PDF: it is written whole, like an
// export, with the paper chosen in the dialog.
bool SuiteWindow::printToPdfFile(QPrinter* printer)
{
    const QString path = printer->outputFileName();
    QString error;
    // The printer only supplies the file name and the page layout; the drawing goes to the PDF
    // writer, so the resolution must be the writer's. The layout is copied before painting, and
    // the last argument is false so that a diagram does not replace the paper chosen in the
    // dialog.
    const bool written = writePdfFile(
        path,
        [this, printer](QPdfWriter& writer) {
            writer.setPageLayout(printer->pageLayout());
            return paintCurrentDocument(&writer, writer.resolution(), false);
        },
        &error);
    if (!written)
        showMessageBox(this, QMessageBox::Warning, tr("Stampante"), error);
    return written;
}

void SuiteWindow::printCurrent()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Tested after the dialog, because its event loop may have let the current tab change. With
    // nothing printable left, the method ends without a message.
    if (!textEditor() && !diagramScene() && !pdfView())
        return;
    // A PDF target with a file name is written by printToPdfFile, which shows its own error; every
    // other target is painted directly on the printer.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        printToPdfFile(&printer);
        return;
    }
    // Painting can return true while the printer itself has gone into its error state, so both are
    // checked.
    if (!paintCurrentDocument(&printer, printer.resolution(), false) || printer.printerState() == QPrinter::Error)
        showMessageBox(this, QMessageBox::Warning, tr("Stampante"), tr("Stampa non riuscita."));
}

// A suffix added after the save dialog names a file the dialog did not ask
// about: an existing one is replaced only when the user agrees.
bool SuiteWindow::confirmAddedSuffix(const QString& chosen, const QString& path, const QString& title)
{
    // An unchanged path was already confirmed in the save dialog, and a path that does not exist
    // replaces nothing. Only a changed name that hits an existing file, such as "relazione" turned
    // into an existing "relazione.pdf", leads to the question.
    if (path == chosen || !QFileInfo::exists(path))
        return true;
    return askYesNo(this, title, tr("%1 esiste già. Sostituirlo?").arg(QFileInfo(path).fileName()));
}

void SuiteWindow::exportCurrentPdf()
{
    // Guarded, because the page can be deleted while the dialogs below are open; the pointer then
    // turns null instead of dangling.
    QPointer<QWidget> page = tabWidget->currentWidget();
    // Text and diagram tabs can be exported; a tab showing a PDF ends here with the status
    // message.
    if (!page || (!textEditor() && !diagramScene())) {
        statusBar()->showMessage(tr("Nessun documento da esportare."), 5000);
        return;
    }
    const QString proposed = proposedPdfName(pathFor(tabWidget->currentIndex()));
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Esporta in PDF"), proposed, tr("PDF (*.pdf)"));
    if (chosen.isEmpty())
        return;
    const QString path = pdfNameWithSuffix(chosen);
    // The dialogs run event loops of their own: the document may be gone.
    if (!confirmAddedSuffix(chosen, path, tr("Esporta in PDF")) || !page || tabWidget->currentWidget() != page)
        return;
    QString error;
    // The true argument lets a diagram set the paper to its own sheet. The writer paints whatever
    // tab is current at this moment, which is why the test above insists that it is still the page
    // the export began with.
    const bool written = writePdfFile(
        path, [this](QPdfWriter& writer) { return paintCurrentDocument(&writer, writer.resolution(), true); },
        &error);
    if (!written) {
        showMessageBox(this, QMessageBox::Warning, tr("Esporta in PDF"), error);
        return;
    }
    statusBar()->showMessage(tr("PDF esportato: %1").arg(path), 5000);
}

void SuiteWindow::openPdf()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Apri PDF"), QString(), tr("PDF (*.pdf)"));
    if (!path.isEmpty())
        openFile(path);
}

void SuiteWindow::createPdfFromDocument()
{
    // Only text documents are accepted here, so a diagram tab returns without a message. The guard
    // lets the test after the dialog notice an editor that was closed meanwhile.
    QPointer<QTextEdit> editor = textEditor();
    if (!editor)
        return;
    // The name is taken as typed: no suffix is added.
    const QString path = QFileDialog::getSaveFileName(this, tr("Crea PDF"), tr("Documento.pdf"), tr("PDF (*.pdf)"));
    if (path.isEmpty() || !editor || textEditor() != editor)
        return;
    QString error;
    const bool written = writePdfFile(
        path, [this](QPdfWriter& writer) { return paintCurrentDocument(&writer, writer.resolution(), false); },
        &error);
    if (!written) {
        showMessageBox(this, QMessageBox::Warning, tr("Crea PDF"), error);
        return;
    }
    // Reached only after a successful write, so a failed file does not enter the recent list. The
    // label is that of the page-layout mode, whatever mode the window is in.
    rememberRecentFile(path, suiteRecentFileLabel(SuiteMode::Zuzadivovero));
}

// The current tab's PDF file, or empty after telling the user to open one.
QString SuiteWindow::currentPdfPath()
{
    // The file is recognised by its suffix alone, in any case: "A.PDF" passes, while a tab with an
    // empty path gets the message. Callers take an empty result as the end of the command, as the
    // user has already been told.
    const QString path = pathFor(tabWidget->currentIndex());
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return path;
    showMessageBox(this, QMessageBox::Information, tr("Strumenti PDF"),
                   tr("Apri prima un documento PDF in Zuzadivovero."));
    return QString();
}

// Runs `work` on a worker thread and returns only when it has ended, so `work` may capture the
// caller's locals by reference, but it must not touch widgets. True means that it ran, not that it
// succeeded: outcomes travel through the captured variables. False means that another job was
// running or that the window was destroyed meanwhile; the caller must then return without using
// its members.
bool SuiteWindow::runPdfWork(const QString& label, const std::function<void()>& work)
{
    // The event loop below can deliver another command while a job runs. It is refused, so two
    // jobs of this window never overlap.
    if (pdfWorkRunning)
        return false;
    pdfWorkRunning = true;
    const QPointer<SuiteWindow> self(this);
    // A thread of its own, not one of the toolkit's shared pool: the PDF
    // view renders through that pool.
    std::unique_ptr<QThread> worker(QThread::create(work));
    worker->start();
    // This wait blocks the window, but for no longer than the delay, so a quick job ends without a
    // dialog flashing up.
    if (!worker->wait(QDeadlineTimer(PdfBusyIndicatorDelayMs))) {
        // Modal to the window, so nothing else is asked of it meanwhile;
        // the window still paints and the other windows stay usable.
        QEventLoop loop;
        // Connected before isFinished() is asked. A thread that ended earlier is caught by that
        // test; one that ends later posts its quit to this loop, which handles it once it runs.
        // Asking first and connecting afterwards could leave the loop waiting forever.
        connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        QPointer<QProgressDialog> busy = new QProgressDialog(label, QString(), 0, 0, this);
        busy->setObjectName(QStringLiteral("pdfBusyIndicator"));
        busy->setWindowTitle(tr("PDF"));
        busy->setCancelButton(nullptr);
        busy->setWindowModality(Qt::WindowModal);
        busy->setMinimumDuration(0);
        busy->show();
        if (!worker->isFinished())
            loop.exec();
        // The dialog is a child of the window and goes with it if the window is destroyed in the
        // loop. The guarded pointer is then null, and deleting null does nothing.
        delete busy;
    }
    // finished() is emitted shortly before the thread has really stopped, and destroying a QThread
    // that still runs aborts the program. After a quick job this returns at once.
    worker->wait();
    // Must come before the flag is cleared, since the flag is a member of a window that may no
    // longer exist.
    if (!self)
        return false;
    pdfWorkRunning = false;
    return true;
}

// The result tells whether the job ran, not whether the file could be read. No error text is
// requested, so callers must cope with a count that is not positive.
bool SuiteWindow::countPdfPages(const QString& pdf, int* count)
{
    return runPdfWork(tr("Lettura del PDF in corso..."), [&] { *count = podofoPageCount(pdf, nullptr); });
}

// Asks for a page from 1 to `count`: a count of 12 allows 1 to 12, and a count of 0 still opens
// the dialog with 1 as its only choice. `page` is meant to be used only when the result is true.
bool SuiteWindow::askPdfPage(const QString& title, int count, int* page)
{
    bool ok = false;
    *page = QInputDialog::getInt(this, title, tr("Numero pagina:"), 1, 1, count > 0 ? count : 1, 1, &ok);
    return ok;
}

void SuiteWindow::runPdfEdit(const QString& pdf, const std::function<bool(QString*)>& edit)
{
    // Taken before the job starts, because its event loop may let the current tab change or close.
    // finishPdfEdit then replaces the tab the command began on.
    const QPointer<QWidget> old = tabWidget->currentWidget();
    bool done = false;
    QString error;
    // `edit` runs on the worker thread and must therefore work on copies of its data, not on
    // widgets. Its message lands in `error` and is shown only when it returned false.
    if (!runPdfWork(tr("Modifica del PDF in corso..."), [&] { done = edit(&error); }))
        return;
    finishPdfEdit(done, pdf, error, old);
}

void SuiteWindow::finishPdfEdit(bool done, const QString& pdf, const QString& error, const QPointer<QWidget>& old)
{
    if (!done) {
        showMessageBox(this, QMessageBox::Critical, tr("Operazione PDF non riuscita"), error);
        return;
    }
    // The changed file replaces its tab once it opened again.
    if (!openFile(pdf))
        return;
    // removeTab takes the page out of the tab widget without deleting it, so the deletion is a
    // separate step. It is put off to the event loop, so that calls still under way on the page
    // can finish.
    if (old && tabWidget->indexOf(old) >= 0)
        tabWidget->removeTab(tabWidget->indexOf(old));
    if (old)
        old->deleteLater();
    statusBar()->showMessage(tr("PDF modificato e ricaricato"), 4000);
}

void SuiteWindow::addTextToPdf()
{
    const QString pdf = currentPdfPath();
    // The pages are counted before the dialog is built, because the count limits its page field.
    int count = 0;
    if (pdf.isEmpty() || !countPdfPages(pdf, &count))
        return;

    QDialog dialog(this);
    dialog.setWindowTitle(tr("Aggiungi testo al PDF"));
    auto* grid = new QGridLayout(&dialog);
    auto* page = new QSpinBox(&dialog);
    page->setObjectName(QStringLiteral("pdfTextPage"));
    // A count of 0 would give the range 1 to 0; qMax turns it into 1 to 1.
    page->setRange(1, qMax(count, 1));
    page->setValue(1);
    auto coordinate = [&dialog](const char* name, double minimum, double maximum, double value) {
        auto* spin = new QDoubleSpinBox(&dialog);
        spin->setObjectName(QLatin1String(name));
        spin->setRange(minimum, maximum);
        spin->setValue(value);
        return spin;
    };
    QDoubleSpinBox* x = coordinate("pdfTextX", 0.0, 2000.0, 0.0);
    QDoubleSpinBox* y = coordinate("pdfTextY", 0.0, 2000.0, 750.0);
    QDoubleSpinBox* size = coordinate("pdfTextSize", 4.0, 144.0, 12.0);
    auto* text = new QLineEdit(&dialog);
    text->setObjectName(QStringLiteral("pdfTextText"));
    const std::pair<QString, QWidget*> rows[] = {
        {tr("Pagina:"), page}, {tr("X:"), x}, {tr("Y:"), y}, {tr("Dimensione:"), size}, {tr("Testo:"), text},
    };
    int row = 0;
    for (const auto& [label, field] : rows) {
        grid->addWidget(new QLabel(label, &dialog), row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    grid->addWidget(buttons, row, 0, 1, 2);
    // Accepting with an empty text counts as cancelling, so the file is not rewritten for nothing.
    if (dialog.exec() != QDialog::Accepted || text->text().isEmpty())
        return;

    // The fields are read here, on the window's own thread. The job gets copies of the path and
    // the overlay and needs nothing from the dialog.
    const PdfTextOverlay overlay{page->value(), x->value(), y->value(), size->value(), text->text()};
    runPdfEdit(pdf, [pdf, overlay](QString* error) { return podofoAddText(pdf, overlay, error); });
}

void SuiteWindow::addImageToPdf()
{
    const QString pdf = currentPdfPath();
    if (pdf.isEmpty())
        return;
    const QString image = QFileDialog::getOpenFileName(this, tr("Immagine"), QString(),
                                                       tr("Immagini (*.png *.jpg *.jpeg *.tif *.tiff)"));
    int count = 0;
    int page = 1;
    // The tests run from left to right and stop at the first failure: a cancelled image choice
    // reads no PDF, and the page is asked for only once the count is known.
    if (image.isEmpty() || !countPdfPages(pdf, &count) || !askPdfPage(tr("Pagina"), count, &page))
        return;
    // The user chooses only the page and the image; the four numbers between them are the same for
    // every image.
    const PdfImageOverlay overlay{page, 50.0, 500.0, 200.0, 150.0, image};
    runPdfEdit(pdf, [pdf, overlay](QString* error) { return podofoAddImage(pdf, overlay, error); });
}

// A command on one page of the current PDF: the page chooser, then `edit`.
void SuiteWindow::editPdfPage(const QString& title, const std::function<bool(const QString&, int, QString*)>& edit)
{
    const QString pdf = currentPdfPath();
    int count = 0;
    int page = 1;
    if (pdf.isEmpty() || !countPdfPages(pdf, &count) || !askPdfPage(title, count, &page))
        return;
    // `edit` is captured by value, so the job holds its own copy of the command along with the
    // path and the page.
    runPdfEdit(pdf, [pdf, page, edit](QString* error) { return edit(pdf, page, error); });
}

void SuiteWindow::movePdfPage()
{
    const QString pdf = currentPdfPath();
    int count = 0;
    int from = 1;
    int to = 1;
    // Both questions use the same range: with 5 pages, each number lies between 1 and 5.
    // Cancelling either one ends the command before the file is touched. Two equal numbers are
    // passed on like any others.
    if (pdf.isEmpty() || !countPdfPages(pdf, &count) || !askPdfPage(tr("Pagina da spostare"), count, &from)
        || !askPdfPage(tr("Nuova posizione"), count, &to))
        return;
    runPdfEdit(pdf, [pdf, from, to](QString* error) { return podofoMovePage(pdf, from, to, error); });
}

void SuiteWindow::mergePdf()
{
    const QString pdf = currentPdfPath();
    if (pdf.isEmpty())
        return;
    const QString other = QFileDialog::getOpenFileName(this, tr("PDF da unire"), QString(), tr("PDF (*.pdf)"));
    if (other.isEmpty())
        return;
    // No page is asked for, so the pages are not counted. The tab is reloaded from the current
    // PDF's path, not from the one chosen here.
    runPdfEdit(pdf, [pdf, other](QString* error) { return podofoMergePdf(pdf, other, error); });
}

// The dialog starts with the file's four values; a field left as it was is
// written back as it was stored, and a field emptied on purpose empties it.
void SuiteWindow::setPdfMetadata()
{
    const QString pdf = currentPdfPath();
    if (pdf.isEmpty())
        return;
    PdfMetadataValues current;
    bool read = false;
    QString error;
    // The job fills these locals by reference, which works because runPdfWork returns only after
    // the thread has ended. Its own result and `read` are separate: the first says that the job
    // ran, the second that the values were read.
    if (!runPdfWork(tr("Lettura del PDF in corso..."), [&] { read = podofoMetadata(pdf, &current, &error); }))
        return;
    if (!read) {
        showMessageBox(this, QMessageBox::Critical, tr("Operazione PDF non riuscita"), error);
        return;
    }

    QDialog dialog(this);
    dialog.setWindowTitle(tr("Metadati PDF"));
    auto* grid = new QGridLayout(&dialog);
    // These arrays, and `targets` further down, are matched by index: title, author, subject,
    // keywords. A change of order in one must be made in all, or a value is shown or stored under
    // the wrong label.
    const QString labels[] = {tr("Titolo"), tr("Autore"), tr("Oggetto"), tr("Parole chiave")};
    const char* names[] = {"pdfMetadataTitle", "pdfMetadataAuthor", "pdfMetadataSubject", "pdfMetadataKeywords"};
    QString* values[] = {&current.title, &current.author, &current.subject, &current.keywords};
    QLineEdit* fields[4] = {};
    QString shown[4];
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(labels[row], &dialog), row, 0);
        fields[row] = new QLineEdit(&dialog);
        fields[row]->setObjectName(QLatin1String(names[row]));
        // A value longer than a line can hold is not shown, and kept.
        if (values[row]->size() > fields[row]->maxLength()) {
            fields[row]->setEnabled(false);
            fields[row]->setPlaceholderText(tr("(troppo lungo per essere modificato qui: resta com'è)"));
            fields[row]->setMinimumWidth(
                fields[row]->fontMetrics().horizontalAdvance(fields[row]->placeholderText()) + 24);
        } else {
            fields[row]->setText(*values[row]);
            // What the field gives back is remembered, not the stored value, so a difference made
            // by the field itself is not taken for an edit by the user.
            shown[row] = fields[row]->text();
        }
        grid->addWidget(fields[row], row, 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    grid->addWidget(buttons, 4, 0, 1, 2);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Starts as a copy of the stored values, so fields that are disabled or untouched keep them
    // exactly.
    PdfMetadataValues chosen = current;
    QString* targets[] = {&chosen.title, &chosen.author, &chosen.subject, &chosen.keywords};
    bool changed = false;
    for (int row = 0; row < 4; ++row) {
        // If only the author was edited, row 1 alone differs and only chosen.author is replaced.
        // Emptying a field that showed text is a difference too, so the empty text is stored.
        if (fields[row]->isEnabled() && fields[row]->text() != shown[row]) {
            *targets[row] = fields[row]->text();
            changed = true;
        }
    }
    // Without a difference the file is neither rewritten nor reloaded, even though the dialog was
    // accepted.
    if (!changed)
        return;
    runPdfEdit(pdf, [pdf, chosen](QString* reason) { return podofoSetMetadata(pdf, chosen, reason); });
}
