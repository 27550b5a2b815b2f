// Files of the text editor window: open, save, encodings, languages,
// printing and PDF export.
#include "editorwindow/mainwindow.h"

#include "app/atomicwrite.h"
#include "app/messageboxes.h"
#include "app/recentfiles.h"
#include "app/savepaths.h"
#include "audio/audiolinks.h"
#include "audio/recordingcontroller.h"
#include "editing/documentcolouring.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editing/textencoding.h"
#include "editorwindow/documentfiles.h"
#include "editorwindow/mainwindow_p.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

const QString applicationLabel = QStringLiteral("Corvala+");

using editorwindow::lineEndingProperty;
using editorwindow::unkeptLineBreaksProperty;

// A text file larger than this is refused: the editor could not show it
// and would exhaust the memory on the way.
constexpr qint64 largestTextFile = qint64(256) * 1024 * 1024;

LineEnding lineEndingOf(const QWidget* editor)
{
    const int value = editor->property(lineEndingProperty).toInt();
    return value == int(LineEnding::CrLf) || value == int(LineEnding::Cr) ? LineEnding(value) : LineEnding::Lf;
}

// The text a plain save writes. ANSI has no line separator: one typed with
// Shift+Return (a file in ANSI cannot hold one) is written as a line break.
QString plainFileText(const Editor* editor, TextEncoding encoding)
{
    const LineEnding ending = lineEndingOf(editor);
    QString text = documentFileText(editor->document(), ending);
    if (encoding == TextEncoding::Ansi && text.contains(QChar::LineSeparator))
        text.replace(QChar::LineSeparator, lineEndingSequence(ending));
    return text;
}

// Reads a whole text file for the editor. Only regular files are read: a
// pipe would block the window and a device would never end.
bool readTextFile(const QString& path, QByteArray* bytes, QString* error, bool* notOpened)
{
    *notOpened = false;
    QFile file(path);
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *notOpened = true;
        *error = QCoreApplication::translate("MainWindow", "%1 non è un file normale.").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *notOpened = true;
        *error = file.errorString();
        return false;
    }
    if (file.size() > largestTextFile) {
        *error = QCoreApplication::translate("MainWindow", "Il file è troppo grande per l'editor di testo.");
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// A text file as opening it reads it: its text and what the window keeps of
// its bytes.
struct OpenedText
{
    bool read = false;
    QString error;            // why it could not be read
    bool notOpened = false;   // it could not even be opened
    FileIdentity identity;    // before it was read
    QByteArray hash;          // of the bytes read
    TextEncoding encoding = TextEncoding::Utf8;
    bool decoded = false;
    QString text;
    bool binary = false;      // the bytes look like a program, not text
};

// Reads, decodes and hashes a text file; safe on any thread.
OpenedText readOpenedText(const QString& path)
{
    OpenedText file;
    file.identity = fileIdentity(path);
    QByteArray bytes;
    file.read = readTextFile(path, &bytes, &file.error, &file.notOpened);
    if (!file.read)
        return file;
    file.encoding = detectEncoding(bytes);
    file.decoded = decodeText(bytes, file.encoding, &file.text);
    file.binary = looksBinary(bytes, file.encoding);
    file.hash = documentContentHash(bytes);
    return file;
}

// The progress of opening a large file: a window-modal dialog that can
// cancel. The file is read on a worker thread while the event loop runs,
// then its text comes into the tab's editor in steps, the event loop
// running between them: the window keeps painting and never stands still
// for long.
class OpeningProgress
{
public:
    OpeningProgress(QWidget* parent, const QString& path)
        : dialog(QCoreApplication::translate("MainWindow", "Apertura di %1...").arg(QFileInfo(path).fileName()),
                 QCoreApplication::translate("MainWindow", "Annulla"), 0, 0, parent)
    {
        dialog.setWindowTitle(QCoreApplication::translate("MainWindow", "Apri file"));
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setMinimumDuration(0);
        dialog.setValue(0);
    }

    // The file read off the GUI thread; false when the user cancelled (the
    // worker's result is then dropped when it ends).
    bool read(const QString& path, OpenedText* file)
    {
        QFutureWatcher<OpenedText> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<OpenedText>::finished, &loop, &QEventLoop::quit);
        QObject::connect(&dialog, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
        watcher.setFuture(QtConcurrent::run(readOpenedText, path));
        if (!watcher.isFinished())
            loop.exec();
        // The loop also ends when the application quits.
        if (!watcher.isFinished() || dialog.wasCanceled())
            return false;
        *file = watcher.result();
        return true;
    }

    // Told of each step of the text coming into its editor.
    std::function<bool(qsizetype, qsizetype)> steps()
    {
        return [this](qsizetype done, qsizetype total) {
            if (dialog.maximum() == 0)
                dialog.setRange(0, 1000);
            dialog.setValue(int(done * 1000 / qMax<qsizetype>(total, 1)));
            QCoreApplication::processEvents();
            return !dialog.wasCanceled();
        };
    }

    void close() { dialog.close(); }

private:
    QProgressDialog dialog;
};

// Notes whether a file's text holds line breaks that the editor cannot give
// back and, if it does, tells the user so.
void noteUnkeptLineBreaks(QWidget* parent, Editor* editor, const QString& path, const QString& text, bool tell)
{
    const bool unkept = holdsUnkeptLineBreaks(text);
    editor->setProperty(unkeptLineBreaksProperty, unkept);
    if (unkept && tell)
        showMessageBox(parent, QMessageBox::Warning, QCoreApplication::translate("MainWindow", "Interruzioni di riga"),
                       QCoreApplication::translate("MainWindow",
                                                   "%1 contiene separatori di paragrafo (U+2029) o i caratteri "
                                                   "U+FDD0 o U+FDD1, che l'editor mostra come interruzioni di riga "
                                                   "e non può conservare: un salvataggio li scriverebbe come "
                                                   "interruzioni di riga. Prima di salvare sul file verrà chiesta "
                                                   "conferma.")
                           .arg(path));
}

// The save dialog asked about replacing the name the user typed; a suffix
// added after it names another file, which must not be replaced unasked.
bool mayUseAddedName(QWidget* parent, const QString& typed, const QString& target)
{
    if (typed == target || !QFileInfo::exists(target))
        return true;
    return askYesNo(parent, QCoreApplication::translate("MainWindow", "Salva file"),
                    QCoreApplication::translate("MainWindow", "Il file %1 esiste già. Sostituirlo?").arg(target));
}

// A name of a legacy link that stays inside the "recording" folder.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name != QLatin1String(".") && name != QLatin1String("..");
}

// Prints the editor's document. Not wrapping long lines is a way of showing
// them on screen; on paper such a line would be cut at the page's edge, so
// the printed copy always wraps.
void printEditor(QTextEdit* editor, QPrinter* printer)
{
    const QTextDocument* document = editor->document();
    const std::unique_ptr<QTextDocument> copy(document->clone());
    if (document->defaultTextOption().wrapMode() == QTextOption::NoWrap) {
        QTextOption option = copy->defaultTextOption();
        option.setWrapMode(editor->wordWrapMode());
        copy->setDefaultTextOption(option);
    }
    // The syntax colours live beside the blocks, which a copy lacks: its
    // text layouts get them all (the Editor's own layout draws most of them
    // over the text instead).
    for (QTextBlock from = document->begin(), to = copy->begin(); from.isValid() && to.isValid();
         from = from.next(), to = to.next()) {
        const QList<QTextLayout::FormatRange> colours = blockColours(from);
        to.layout()->setFormats(colours.isEmpty() ? from.layout()->formats() : colours);
    }
    copy->print(printer);
}

// Prints a document into a PDF file: first into a private temporary file,
// then the finished PDF replaces the target in one step. Nothing is
// reported as written unless it was.
bool printToPdfFile(QTextEdit* editor, QPrinter* printer, const QString& target, QString* error)
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        *error = folder.errorString();
        return false;
    }
    const QString temporary = folder.filePath(QStringLiteral("document.pdf"));
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(temporary);
    printEditor(editor, printer);

    QFile printed(temporary);
    QByteArray bytes;
    if (printed.open(QIODevice::ReadOnly))
        bytes = printed.readAll();
    // A whole PDF starts with its header and ends with its end-of-file mark.
    if (printer->printerState() == QPrinter::Error || !bytes.startsWith("%PDF")
        || !bytes.trimmed().endsWith("%%EOF")) {
        *error = QCoreApplication::translate("MainWindow", "Il PDF non è stato creato.");
        return false;
    }
    return writeFileAtomically(target, bytes, error);
}

} // namespace

bool MainWindow::openFile(const QString& path)
{
    if (path.isEmpty())
        return false;

    for (int i = 0; i < tabs->count(); ++i) {
        if (documentPath(i) == path) {
            tabs->setCurrentIndex(i);
            rememberRecentFile(path, applicationLabel);
            return true;
        }
    }

    // A large file shows its progress while it opens, and can be cancelled.
    std::unique_ptr<OpeningProgress> progress;
    const QFileInfo info(path);
    if (info.isFile() && info.size() > progressFileBytes)
        progress = std::make_unique<OpeningProgress>(dialogParent(), path);
    OpenedText file;
    if (!progress)
        file = readOpenedText(path);
    else if (!progress->read(path, &file))
        return false;
    if (!file.read) {
        progress.reset();
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Apertura fallita"), file.error);
        if (file.notOpened)
            forgetRecentFile(path);
        return false;
    }

    const TextEncoding encoding = file.encoding;
    QString text = std::move(file.text);
    if (!file.decoded) {
        progress.reset();
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Errore di codifica"),
                       tr("Impossibile leggere il file come %1.").arg(encodingName(encoding)));
        return false;
    }
    // Older documents link their recordings inline; they open with labels
    // instead, and the tab shows the change as unsaved.
    QString migrated = text;
    QString error;
    const bool migratedOk = migrateLegacyAudioLinks(path, &migrated, &error);
    if (!migratedOk && !error.isEmpty())
        statusBar()->showMessage(error, 8000);
    const bool changed = migratedOk && migrated != text;

    const int index = addDocument(path, changed ? migrated : text, false, encoding,
                                  progress ? progress->steps() : std::function<bool(qsizetype, qsizetype)>());
    // Cancelled half-way: no tab, nothing remembered.
    if (index < 0)
        return false;
    progress.reset();
    auto* editor = dynamic_cast<Editor*>(tabs->widget(index));
    if (editor)
        trackDocumentFile(editor, path, file.identity, file.hash);
    if (changed) {
        if (editor)
            editor->document()->setModified(true);
        updateTabTitle(index);
    }
    if (editor)
        guardFileText(editor, path, file.binary, text);
    rememberRecentFile(path, applicationLabel);
    return true;
}

void MainWindow::guardFileText(Editor* editor, const QString& path, bool binary, const QString& text)
{
    // A program or other binary data shown as text: any edit, even undone,
    // risks its bytes. It is locked; the user may unlock it.
    if (binary)
        editor->setProperty("tabReadOnly", true);
    // A lock of the window's stays whatever the text: the editor lifts only
    // the lock of lines it cut (lines too long to lay out, which it keeps
    // read-only itself).
    if (editor->property("tabReadOnly").toBool() && !editor->isReadOnly())
        editor->setReadOnly(true);
    updateTabControls(tabs->indexOf(editor));
    noteUnkeptLineBreaks(dialogParent(), editor, path, text, !binary);
    if (binary)
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("File binario"),
                       tr("%1 non sembra un file di testo: è aperto in sola lettura, perché salvarlo "
                          "dall'editor di testo potrebbe danneggiarlo.")
                           .arg(path));
}

bool MainWindow::reloadDocument(int index)
{
    auto* editor = dynamic_cast<Editor*>(tabs->widget(index));
    const QString path = documentPath(index);
    if (!editor || path.isEmpty())
        return false;

    QByteArray bytes;
    QString error;
    bool notOpened = false;
    if (!readTextFile(path, &bytes, &error, &notOpened)) {
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("Ricaricamento fallito"),
                       tr("Impossibile ricaricare %1: %2").arg(path, error));
        return false;
    }
    const TextEncoding encoding = detectEncoding(bytes);
    QString text;
    if (!decodeText(bytes, encoding, &text)) {
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("Ricaricamento fallito"),
                       tr("Impossibile ricaricare %1: %2")
                           .arg(path, tr("Impossibile leggere il file come %1.").arg(encodingName(encoding))));
        return false;
    }

    // Formatted text saved as its HTML rendering comes back formatted; any
    // other file is shown as opening it would show it. The caret and the
    // scroll position stay where the new text still has them.
    const bool rendering = editor->richText && saveFormatFor(path, true) == SaveFormat::Html
                           && savesEditorHtml(true, true, editor->languageIndex);
    const int position = editor->textCursor().position();
    const int scroll = editor->verticalScrollBar()->value();
    if (rendering) {
        editor->setHtml(text);
    } else {
        editor->setPlainText(text);
        // Each line keeps its own ending, as on opening.
        editor->setProperty(lineEndingProperty, int(keepLineEndings(editor->document(), text)));
        editor->richText = false;
    }
    editor->encoding = encoding;
    editor->encodingChanged = false;
    if (!editor->languageChosenByUser && !rendering)
        editor->setLanguage(detectLanguage(path, text), false);
    editor->document()->setModified(false);
    QTextCursor cursor(editor->document());
    cursor.setPosition(qBound(0, position, editor->document()->characterCount() - 1));
    editor->setTextCursor(cursor);
    editor->verticalScrollBar()->setValue(scroll);
    trackDocumentFile(editor, path, bytes);

    updateTabTitle(index);
    if (index == tabs->currentIndex()) {
        updateStatusBar();
        updateFormattingControls();
        updateEncodingControls();
        updateLanguageControls();
    }
    // The new text goes through every check of an open; its boxes come
    // last, when the tab is complete.
    guardFileText(editor, path, looksBinary(bytes, encoding), text);
    return true;
}

void MainWindow::openDocument()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Apri file"));
    if (!path.isEmpty())
        openFile(path);
}

void MainWindow::refreshRecentFilesMenu()
{
    recentFilesMenu->clear();
    const QStringList paths = recentFiles();
    if (paths.isEmpty()) {
        recentFilesMenu->addAction(tr("Nessun file recente"))->setEnabled(false);
        return;
    }
    for (const QString& path : paths) {
        QString name = QFileInfo(path).fileName();
        QAction* action = recentFilesMenu->addAction(name.replace(QLatin1Char('&'), QLatin1String("&&")));
        action->setToolTip(path);
        connect(action, &QAction::triggered, this, [this, path] { openFile(path); });
    }
}

bool MainWindow::saveDocument(int index, bool saveAs)
{
    auto* editor = dynamic_cast<Editor*>(tabs->widget(index));
    if (!editor)
        return false;
    const QPointer<Editor> guard(editor);

    // A recording in progress is finished first, so that its file is whole
    // before recordings are copied to the new place.
    if (saveAs && recordingTarget == editor && recordingController->isRecording)
        recordingController->stop();

    const QString old = documentPath(index);

    // Where to.
    QString target = old;
    if (old.isEmpty() || saveAs) {
        const QString start = old.isEmpty() ? initialDocumentSavePath(editor->richText) : old;
        const int language = editor->languageIndex;
        QString selectedFilter = language >= 0 && language < languages().size()
                                     ? languageSaveFilter(languages().at(language))
                                     : textFileSaveFilter();
        const QString chosen = QFileDialog::getSaveFileName(this, tr("Salva file"), start,
                                                            documentSaveFilters().join(QStringLiteral(";;")),
                                                            &selectedFilter);
        if (chosen.isEmpty() || !guard)
            return false;
        target = withSuffixFromFilter(chosen, selectedFilter);
        if (!mayUseAddedName(this, chosen, target))
            return false;
    }

    // Plain text or HTML.
    bool html = false;
    switch (saveFormatFor(target, editor->richText)) {
    case SaveFormat::Html:
        html = true;
        break;
    case SaveFormat::PlainText:
        break;
    case SaveFormat::AskUser: {
        QMessageBox box(QMessageBox::Question, tr("Formattazione del testo"),
                        tr("Questo formato di file non può conservare la formattazione del testo."), QMessageBox::NoButton, this);
        box.setTextFormat(Qt::PlainText);
        QPushButton* asHtml = box.addButton(tr("Salva come HTML..."), QMessageBox::AcceptRole);
        QPushButton* asPlain = box.addButton(tr("Salva come testo semplice"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(asHtml);
        box.exec();
        if (!guard)
            return false;
        if (box.clickedButton() == asHtml) {
            const QString chosen = QFileDialog::getSaveFileName(this, tr("Salva come HTML"),
                                                                siblingFileName(target, QStringLiteral("html")),
                                                                tr("File HTML (*.html *.htm)"));
            if (chosen.isEmpty() || !guard)
                return false;
            target = withExtension(chosen, {QStringLiteral("html"), QStringLiteral("htm")});
            if (!mayUseAddedName(this, chosen, target))
                return false;
            html = true;
        } else if (box.clickedButton() != asPlain) {
            return false;
        }
        break;
    }
    }
    // A file whose line breaks the editor could not all keep changes with
    // this save: only when the user agrees.
    const bool sameFile = !old.isEmpty() && QFileInfo(target).absoluteFilePath() == QFileInfo(old).absoluteFilePath();
    if (sameFile && editor->property(unkeptLineBreaksProperty).toBool()) {
        const bool agreed = askYesNo(this, tr("Salva file"),
                                     tr("%1 contiene separatori di paragrafo (U+2029) o i caratteri U+FDD0 o "
                                        "U+FDD1, che l'editor non può conservare: salvando, diventano "
                                        "interruzioni di riga. Salvare comunque?")
                                         .arg(target));
        if (!agreed || !guard)
            return false;
    }
    const bool writesRendering = savesEditorHtml(html, editor->richText, editor->languageIndex);
    const QString content = writesRendering ? editor->toHtml() : plainFileText(editor, editor->encoding);

    // The encoding is checked before anything is copied, so a document that
    // cannot be written leaves no stray recordings behind.
    QByteArray bytes;
    if (!encodeText(content, editor->encoding, &bytes)) {
        showMessageBox(this, QMessageBox::Warning, tr("Codifica non compatibile"),
                       tr("Il documento contiene caratteri non rappresentabili in %1.")
                           .arg(encodingName(editor->encoding)));
        return false;
    }

    // Another program may have changed or removed the file since it was read.
    if (!mayWriteOverDiskChanges(editor, target) || !guard)
        return false;

    // Recordings follow the document to its new name and folder.
    if (!old.isEmpty()) {
        const QString labels = editor->toPlainText();
        const QFileInfo from(old);
        const QFileInfo to(target);
        if (to.absoluteFilePath() != from.absoluteFilePath()) {
            QString error;
            if (!copyRecordingLinks(old, target, labels, &error)) {
                showMessageBox(this, QMessageBox::Warning, tr("Registrazione audio"), error);
                return false;
            }
        }
        if (to.absolutePath() != from.absolutePath()) {
            const QString sourceFolder = from.absolutePath() + QStringLiteral("/recording/");
            const QString targetFolder = to.absolutePath() + QStringLiteral("/recording");
            const QStringList names = relativeAudioFiles(labels);
            for (const QString& name : names) {
                const QString source = sourceFolder + name;
                if (!isPlainFileName(name) || !QFileInfo(source).isFile())
                    continue;
                const QString destination = targetFolder + QLatin1Char('/') + name;
                const bool copied = QDir().mkpath(targetFolder)
                                    && (QFileInfo::exists(destination) || copyFileAtomically(source, destination));
                if (!copied) {
                    showMessageBox(this, QMessageBox::Warning, tr("Registrazione audio"),
                                   tr("Impossibile copiare %1 nella cartella recording del nuovo documento.")
                                       .arg(name));
                    return false;
                }
            }
        }
    }

    QString error;
    if (!writeFileAtomically(target, bytes, &error)) {
        showMessageBox(this, QMessageBox::Critical, tr("Salvataggio fallito"),
                       tr("Impossibile salvare %1: %2").arg(target, error));
        return false;
    }

    editor->document()->setModified(false);
    editor->encodingChanged = false;
    // Plain text written over the formatting leaves the document as it is
    // shown, formatted: the next save to a plain format asks again, and a
    // save as HTML keeps it.
    trackDocumentFile(editor, target, bytes);
    editor->setProperty(unkeptLineBreaksProperty, false);
    const int now = tabs->indexOf(editor);
    setDocumentPath(now, target);
    // A file that holds the rendering of formatted text is no source code:
    // taking "HTML" from its name would make the next save write the bare
    // text over the formatting.
    if (!editor->languageChosenByUser && !writesRendering)
        editor->setLanguage(detectLanguage(target, editor->toPlainText()), false);
    if (now == tabs->currentIndex()) {
        updateStatusBar();
        updateLanguageControls();
    }
    statusBar()->showMessage(tr("Salvato %1").arg(target), 3000);
    return true;
}

void MainWindow::saveAllDocuments()
{
    for (int index = 0; index < tabs->count(); ++index) {
        const auto* editor = dynamic_cast<const Editor*>(tabs->widget(index));
        if (editor && editor->document()->isModified() && !saveDocument(index, false))
            return;
    }
}

void MainWindow::selectEncoding(TextEncoding encoding)
{
    Editor* editor = currentEditor();
    if (!editor || editor->encoding == encoding) {
        updateEncodingControls();
        return;
    }
    const int index = tabs->currentIndex();
    const QString path = documentPath(index);

    // Reading the file again in another encoding changes no byte of it: a
    // read-only tab takes the new text and stays read-only (the checks of an
    // open below lock it again). Without a file, the encoding is what the
    // first save writes: a read-only tab keeps it.
    if (path.isEmpty() && refusesChange(editor)) {
        updateEncodingControls();
        return;
    }
    if (path.isEmpty()) {
        editor->encoding = encoding;
        editor->encodingChanged = !editor->document()->isEmpty();
        updateTabTitle(index);
        updateStatusBar();
        updateEncodingControls();
        return;
    }

    const QPointer<Editor> guard(editor);
    // Whatever goes wrong below, the action of the unchanged encoding is
    // checked again.
    const auto failed = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        showMessageBox(this, icon, title, text);
        updateEncodingControls();
    };
    if (!maybeSave(index) || !guard) {
        updateEncodingControls();
        return;
    }

    QByteArray bytes;
    QString error;
    bool notOpened = false;
    if (!readTextFile(path, &bytes, &error, &notOpened)) {
        if (notOpened)
            failed(QMessageBox::Critical, tr("Apertura fallita"), error);
        else
            failed(QMessageBox::Warning, tr("Errore di codifica"),
                   tr("Impossibile interpretare il file come %1.").arg(encodingName(encoding)));
        return;
    }
    const char* bom = nullptr;
    switch (encoding) {
    case TextEncoding::Utf8Bom:
        bom = "\xEF\xBB\xBF";
        break;
    case TextEncoding::Utf16BeBom:
        bom = "\xFE\xFF";
        break;
    case TextEncoding::Utf16LeBom:
        bom = "\xFF\xFE";
        break;
    case TextEncoding::Ansi:
    case TextEncoding::Utf8:
        break;
    }
    if (bom && !bytes.startsWith(bom)) {
        failed(QMessageBox::Warning, tr("BOM assente"),
               tr("Il file non contiene il BOM richiesto. Usa «Converti in %1» per aggiungerlo.")
                   .arg(encodingName(encoding)));
        return;
    }
    QString text;
    if (!decodeText(bytes, encoding, &text)) {
        failed(QMessageBox::Warning, tr("Errore di codifica"),
               tr("Impossibile interpretare il file come %1.").arg(encodingName(encoding)));
        return;
    }

    editor->setPlainText(text);
    editor->setProperty(lineEndingProperty, int(keepLineEndings(editor->document(), text)));
    editor->richText = false;
    editor->document()->setModified(false);
    editor->encoding = encoding;
    editor->encodingChanged = false;
    trackDocumentFile(editor, path, bytes);
    const int now = tabs->indexOf(editor);
    updateTabTitle(now);
    updateStatusBar();
    updateFormattingControls();
    updateEncodingControls();
    guardFileText(editor, path, looksBinary(bytes, encoding), text);
}

void MainWindow::convertEncoding(TextEncoding encoding)
{
    Editor* editor = currentEditor();
    if (!editor || editor->encoding == encoding || refusesChange(editor))
        return;
    // Only a test: the text that a save would write must fit the encoding.
    QByteArray bytes;
    if (!encodeText(plainFileText(editor, encoding), encoding, &bytes)) {
        showMessageBox(this, QMessageBox::Warning, tr("Codifica non compatibile"),
                       tr("Il documento contiene caratteri non rappresentabili in %1.").arg(encodingName(encoding)));
        return;
    }
    editor->encoding = encoding;
    editor->encodingChanged = true;
    updateTabTitle(tabs->currentIndex());
    updateStatusBar();
    updateEncodingControls();
}

void MainWindow::selectLanguage(int index)
{
    Editor* editor = currentEditor();
    if (!editor || index >= languages().size()) {
        updateLanguageControls();
        return;
    }
    const int language = index < 0 ? -1 : index;
    const QString wanted = language >= 0 ? languages().at(language).shebang : QString();

    // A read-only document keeps its text; only its highlighting changes.
    QTextDocument* document = editor->document();
    bool hasMoreLines = false;
    const QString firstLine = firstDocumentLine(document, &hasMoreLines);
    const ShebangEdit edit = shebangEdit(firstLine, hasMoreLines, wanted);
    if (edit.changesText() && !editor->isReadOnly()) {
        const QTextCursor selection = editor->textCursor();
        const int anchor = selection.anchor();
        const int position = selection.position();

        QTextCursor cursor(document);
        cursor.beginEditBlock();
        if (edit.removed > 0) {
            cursor.setPosition(edit.removed, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        if (!edit.inserted.isEmpty()) {
            cursor.setPosition(0);
            cursor.insertText(edit.inserted);
        }
        cursor.endEditBlock();

        const int count = document->characterCount();
        QTextCursor moved(document);
        moved.setPosition(positionAfterShebangEdit(anchor, edit, count));
        moved.setPosition(positionAfterShebangEdit(position, edit, count), QTextCursor::KeepAnchor);
        editor->setTextCursor(moved);
    }

    editor->setLanguage(language, true);
    updateStatusBar();
    updateLanguageControls();
    editor->setFocus();
}

void MainWindow::printDocument()
{
    Editor* editor = currentEditor();
    if (!editor)
        return;
    const QPointer<Editor> guard(editor);
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted || !guard)
        return;

    const QString file = printer.outputFileName();
    if (printer.outputFormat() == QPrinter::PdfFormat && !file.isEmpty()) {
        QString error;
        if (!printToPdfFile(editor, &printer, file, &error))
            showMessageBox(this, QMessageBox::Warning, tr("Stampante"),
                           tr("Impossibile salvare %1: %2").arg(file, error));
        return;
    }
    printEditor(editor, &printer);
    if (printer.printerState() == QPrinter::Error)
        showMessageBox(this, QMessageBox::Warning, tr("Stampante"), tr("Stampa non riuscita."));
}

void MainWindow::exportPdf()
{
    Editor* editor = currentEditor();
    if (!editor)
        return;
    const QPointer<Editor> guard(editor);
    const QString path = documentPath(tabs->currentIndex());
    const QString suggested =
        path.isEmpty() ? QStringLiteral("Documento.pdf") : siblingFileName(path, QStringLiteral("pdf"));
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Esporta in PDF"), suggested, tr("PDF (*.pdf)"));
    if (chosen.isEmpty() || !guard)
        return;
    const QString target = withExtension(chosen, {QStringLiteral("pdf")});
    if (!mayUseAddedName(this, chosen, target))
        return;

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QString error;
    if (!printToPdfFile(editor, &printer, target, &error)) {
        showMessageBox(this, QMessageBox::Warning, tr("Esporta in PDF"),
                       tr("Impossibile salvare %1: %2").arg(target, error));
        return;
    }
    statusBar()->showMessage(tr("PDF esportato: %1").arg(target), 5000);
}

void MainWindow::updateEncodingControls()
{
    const Editor* editor = currentEditor();
    for (int value = 0; value < encodingActions.size(); ++value) {
        QAction* action = encodingActions.at(value);
        action->setEnabled(editor);
        if (editor && int(editor->encoding) == value)
            action->setChecked(true);
    }
}

void MainWindow::updateLanguageControls()
{
    const Editor* editor = currentEditor();
    plainTextAction->setEnabled(editor);
    plainTextAction->setChecked(editor && editor->languageIndex < 0);
    for (int index = 0; index < languageActions.size(); ++index) {
        QAction* action = languageActions.at(index);
        action->setEnabled(editor);
        action->setChecked(editor && editor->languageIndex == index);
    }
}
