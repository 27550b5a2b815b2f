// Batch conversion, batch resizing and contact sheets of chosen files. The
// work runs on worker threads behind a progress dialog that can cancel it;
// the shown image, the film strip and the recent files are not touched.
#include "photo/corvistawindow.h"

#include "photo/batch.h"
#include "photo/corvistawindow_p.h"

#include "app/messageboxes.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QProgressDialog>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// How many failed files the closing message names one by one.
constexpr int namedFailures = 12;

} // namespace

// Cancelling the dialog gives an empty list, which each batch command takes as the sign to stop
// before asking anything else.
QStringList CorvistaWindow::chooseBatchSources()
{
    return QFileDialog::getOpenFileNames(this, tr("Seleziona immagini"), QString(), imageFilter());
}

bool CorvistaWindow::confirmReplacing(const QStringList& outputs)
{
    // The question appears only when at least one planned output is already on disk; otherwise the
    // batch goes ahead without a prompt.
    const QStringList existing = existingFiles(outputs);
    if (existing.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Question, tr("Batch"),
                    tr("%1 file della cartella di destinazione hanno gli stessi nomi e saranno sostituiti. "
                       "Continuare?")
                        .arg(existing.size()),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    // Enter answers No, so files are replaced only by a deliberate choice. Closing the box also
    // counts as No, because anything but Yes returns false.
    box.setDefaultButton(QMessageBox::No);
    box.setDetailedText(existing.join(QLatin1Char('\n')));
    return box.exec() == QMessageBox::Yes;
}

// Blocks its caller in a nested event loop until `work` has returned. That is why callers can let
// `work` capture their locals and the monitor by reference, and read the result on the next line.
// `total` must count the same units as `monitor.finished()`, or the bar would not match the
// progress.
void CorvistaWindow::runWithProgress(const QString& title, int total, BatchMonitor& monitor,
                                     const std::function<void()>& work)
{
    // Shown at once and modal to the window, so nothing else is asked of it
    // while the workers run; closing it cancels.
    QProgressDialog progress(tr("Elaborazione delle immagini..."), tr("Annulla"), 0, total, this);
    progress.setObjectName(QStringLiteral("imageBatchProgress"));
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // With the automatic close and reset left on, the bar reaching `total` would hide the dialog
    // while the worker may still be finishing. The dialog lasts until this function returns
    // instead.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    connect(&progress, &QProgressDialog::canceled, &progress, [&monitor] { monitor.cancel(); });
    // Escape rejects the dialog without pressing its cancel button, so both signals are needed.
    // The monitor may therefore be told to cancel more than once, here and from the poll below.
    connect(&progress, &QDialog::rejected, &progress, [&monitor] { monitor.cancel(); });

    // A thread of its own, not one of the toolkit's shared pool: the window
    // paints through that pool while the batch runs.
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create(work));
    // Connected before the thread starts, so even a very short job cannot finish unnoticed. The
    // signal comes from the worker thread, so the quit is queued and delivered by this thread's
    // event loop.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(50);
    // The worker never touches the dialog: the window's thread reads the monitor every 50 ms and
    // moves the bar itself, because widgets may be used only from that thread.
    connect(&poll, &QTimer::timeout, &progress, [&] {
        if (progress.wasCanceled())
            monitor.cancel();
        else
            progress.setValue(monitor.finished());
    });
    worker->start();
    progress.show();
    poll.start();
    // A job already over needs no loop. If it ends between this test and `exec()`, the queued quit
    // is still pending and ends the loop once it runs.
    if (!worker->isFinished())
        loop.exec();
    // Waits for the thread to end completely: a QThread must not be destroyed while running, and
    // what `work` wrote may be read only after this.
    worker->wait();
    poll.stop();
}

void CorvistaWindow::reportBatch(const QString& doneText, const BatchResult& result)
{
    // Cancelling comes first and hides any failures; the count covers the files written before the
    // batch stopped.
    if (result.cancelled) {
        statusBar()->showMessage(tr("Batch annullato: %1 file scritti.").arg(result.written.size()), 8000);
        return;
    }
    // Only `failures` is looked at, so outputs still waiting in `unkeptMetadata` would pass as
    // success. writeWithoutMetadataIfAsked has to run before this to settle them.
    if (result.failures.isEmpty()) {
        showMessageBox(this, QMessageBox::Information, tr("Batch"), doneText);
        return;
    }
    // Headed by what happened: a batch that wrote nothing never says it completed.
    const QString heading = result.written.isEmpty()
        ? tr("Nessun file è stato scritto.")
        : tr("%1 file su %2 scritti.").arg(result.written.size()).arg(result.written.size() + result.failures.size());
    // With 3 files written and 15 failed, the heading says 3 of 18, twelve failures get a line
    // each and the last line counts the other 3.
    QStringList lines;
    for (const BatchFailure& failure : result.failures.mid(0, namedFailures))
        lines.append(QStringLiteral("%1: %2").arg(QFileInfo(failure.source).fileName(), failure.reason));
    if (result.failures.size() > namedFailures)
        lines.append(tr("... e altri %1.").arg(result.failures.size() - namedFailures));
    showMessageBox(this, QMessageBox::Warning, tr("Batch"),
                   heading + QStringLiteral("\n\n") + tr("%1 file non sono stati scritti:").arg(result.failures.size())
                       + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
}

// Outputs refused because they could not carry their sources' metadata are
// written without it once the user agrees, behind a progress dialog of their
// own; otherwise they count as not written.
void CorvistaWindow::writeWithoutMetadataIfAsked(
    const QString& title, BatchResult& result,
    const std::function<BatchResult(const QStringList&, BatchMonitor*)>& writeAgain)
{
    if (result.cancelled || result.unkeptMetadata.isEmpty())
        return;
    QStringList lines;
    QStringList again;
    for (const BatchFailure& refused : result.unkeptMetadata) {
        // Every refused source is kept for the second run, although only the first `namedFailures`
        // of them are named in the question.
        again.append(refused.source);
        if (lines.size() < namedFailures)
            lines.append(QStringLiteral("%1: %2").arg(QFileInfo(refused.source).fileName(), refused.reason));
    }
    if (result.unkeptMetadata.size() > namedFailures)
        lines.append(tr("... e altri %1.").arg(result.unkeptMetadata.size() - namedFailures));
    const QString question =
        tr("%1 file hanno metadati che le copie non possono conservare: salvare senza metadati?")
            .arg(result.unkeptMetadata.size())
        + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    // Copied before the list is emptied, since a refusal turns these entries into ordinary
    // failures. Emptying it in both cases keeps a file from being counted twice.
    const QList<BatchFailure> refused = result.unkeptMetadata;
    result.unkeptMetadata.clear();
    if (!askSaveWithoutMetadata(tr("Batch"), question)) {
        result.failures += refused;
        return;
    }
    // A new monitor, so the second run counts from its own start, with the number of refused files
    // as its total.
    BatchMonitor monitor;
    BatchResult retried;
    runWithProgress(title, int(again.size()), monitor, [&] { retried = writeAgain(again, &monitor); });
    result.written += retried.written;
    result.failures += retried.failures;
    // The first run was not cancelled if control got here, so nothing is lost by overwriting the
    // flag. Cancelling the second run makes the whole batch report as cancelled, with the files
    // written by both runs counted.
    result.cancelled = retried.cancelled;
}

void CorvistaWindow::batchConvert()
{
    const QStringList sources = chooseBatchSources();
    if (sources.isEmpty())
        return;
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Cartella di destinazione"), QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    bool ok = false;
    const QString format = QInputDialog::getItem(this, tr("Converti formato"), tr("Formato:"),
                                                 batchConversionFormats(), 0, false, &ok);
    // The outputs are worked out from the same sources, folder and format that the conversion
    // receives, so the question is about the files it would write. It is the last question before
    // work starts.
    if (!ok || !confirmReplacing(conversionOutputs(sources, folder, format)))
        return;

    BatchMonitor monitor;
    BatchResult result;
    runWithProgress(tr("Converti formato"), int(sources.size()), monitor,
                    [&] { result = convertImages(sources, folder, format, &monitor); });
    // Only the refused sources are converted again, into the same folder and format, this time
    // dropping the metadata.
    writeWithoutMetadataIfAsked(tr("Converti formato"), result, [&](const QStringList& again, BatchMonitor* retry) {
        return convertImages(again, folder, format, retry, UnkeptMetadata::Drop);
    });
    reportBatch(tr("Conversione completata."), result);
}

void CorvistaWindow::batchResize()
{
    const QStringList sources = chooseBatchSources();
    if (sources.isEmpty())
        return;
    bool ok = false;
    const int width =
        QInputDialog::getInt(this, tr("Ridimensiona"), tr("Larghezza massima (px):"), 1920, 32, 50000, 1, &ok);
    if (!ok)
        return;
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Cartella di destinazione"), QString(), QFileDialog::ShowDirsOnly);
    // The folder is tested first, so no output paths are built from an empty one.
    if (folder.isEmpty() || !confirmReplacing(resizeOutputs(sources, folder)))
        return;

    BatchMonitor monitor;
    BatchResult result;
    runWithProgress(tr("Ridimensiona"), int(sources.size()), monitor,
                    [&] { result = resizeImages(sources, folder, width, &monitor); });
    writeWithoutMetadataIfAsked(tr("Ridimensiona"), result, [&](const QStringList& again, BatchMonitor* retry) {
        return resizeImages(again, folder, width, retry, UnkeptMetadata::Drop);
    });
    reportBatch(tr("Ridimensionamento completato."), result);
}

void CorvistaWindow::contactSheet()
{
    const QStringList sources = chooseBatchSources();
    if (sources.isEmpty())
        return;

    BatchMonitor monitor;
    ContactSheet sheet;
    runWithProgress(tr("Crea provino a contatto..."), int(sources.size()), monitor,
                    [&] { sheet = makeContactSheet(sources, &monitor); });
    // Tested before the image, so that a cancelled sheet without an image is not reported as too
    // large.
    if (sheet.cancelled)
        return;
    if (sheet.image.isNull()) {
        showMessageBox(this, QMessageBox::Warning, tr("Batch"),
                       tr("Un provino di %1 immagini è troppo grande per essere creato.").arg(sources.size()));
        return;
    }

    // The name is asked only once the sheet exists; cancelling here discards it. The save dialog
    // itself asks before replacing a file, so confirmReplacing is not used.
    const QString target = QFileDialog::getSaveFileName(this, tr("Salva provino"), QStringLiteral("contact-sheet.jpg"),
                                                        tr("JPEG (*.jpg);;PNG (*.png)"));
    if (target.isEmpty())
        return;
    // Too tall for its format, or not written: said, never dropped silently.
    QString error;
    // Recorded before writing, because afterwards a file at `target` could be one the failed
    // attempt left behind.
    const bool existed = QFileInfo::exists(target);
    if (!writeImageFile(target, sheet.image, 94, &error))
        showMessageBox(this, QMessageBox::Warning, tr("Salvataggio fallito"), saveFailureText(target, error, existed));
}
