// Recordings and dictation in page-layout documents: the audio commands and
// their refusals, where recordings are stored and how their labels enter the
// text, the insertion of dictated text, the controllers' handlers and the
// floating overlay. Recording and dictation refuse to start while the other
// runs, and neither starts in a read-only document.
#include "suite/suitewindow.h"

#include "app/messageboxes.h"
#include "audio/audioglue.h"
#include "audio/audiolinks.h"
#include "audio/dictationoverlay.h"
#include "audio/recordingcontroller.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QUuid>

namespace {

// Inserts `text` at the editor's caret with the spacing of recording labels.
// A selection is kept as text: the insertion goes where the caret is.
void insertSpaced(QTextEdit* editor, const QString& text)
{
    // textCursor() returns a copy, so dropping the selection and inserting work on that copy. The
    // editor takes over the caret only when the copy is set back below.
    QTextCursor cursor = editor->textCursor();
    cursor.clearSelection();
    insertWithSpacing(cursor, text);
    editor->setTextCursor(cursor);
    editor->setFocus();
}

} // namespace

// One command both starts and stops a recording. The order of a start matters: refusals first,
// then a saved document, a number, the running recorder, the registered link, and last the label
// in the text. A failure at any step therefore leaves the text without a label that leads nowhere.
void SuiteWindow::startRecording()
{
    if (!recorder)
        return;
    if (recorder->isRecording) {
        recorder->stop();
        return;
    }
    // Triggering a checkable action flips its mark before this code runs. It is taken back here so
    // that each refusal below leaves it off; recordingChanged() sets it from the recorder's real
    // state.
    recordAction->setChecked(false);
    // The constructor creates the dictation controller and the recorder together, so a recorder
    // that exists implies that `dictation` does too.
    if (dictation->currentState() != DictationController::Idle) {
        statusBar()->showMessage(tr("Termina la dettatura prima di registrare una nota audio."), 5000);
        return;
    }
    // Guarded pointers: the editor or its page may be destroyed while the save further down runs
    // its dialog, and these then turn null instead of dangling.
    QPointer<QTextEdit> editor = textEditor();
    if (!editor)
        return;
    if (editor->isReadOnly()) {
        statusBar()->showMessage(tr("Disattiva la sola lettura della scheda prima di registrare una nota audio."),
                                 5000);
        return;
    }
    QPointer<QWidget> page = tabWidget->currentWidget();
    if (pathFor(tabWidget->indexOf(page)).isEmpty()) {
        // An untitled document is saved first: its recordings live beside it.
        // The save dialog runs an event loop of its own.
        if (!save(tabWidget->indexOf(page), false) || !page || !editor)
            return;
    }
    // The index is looked up again from the page, because tabs may have moved or closed during the
    // save.
    const QString documentPath = pathFor(tabWidget->indexOf(page));
    if (documentPath.isEmpty())
        return;

    QString error;
    // The number takes both the document's path and its present text into account. Zero or less
    // means that none could be found, with the reason in `error`.
    const int number = nextRecordingNumber(documentPath, editor->toPlainText(), &error);
    if (number <= 0) {
        showMessageBox(this, QMessageBox::Warning, tr("Registrazione audio"), error);
        return;
    }

    const RecordingStart start = startRecordingBeside(
        *recorder, documentPath, recordingFileName(QDateTime::currentDateTime(), QUuid::createUuid()));
    // Handled before the general failure because its message names the fallback folder. When the
    // recorder gave no reason, the text falls back to saying that the folder could not be created.
    if (start.outcome == RecordingStart::FallbackUnavailable) {
        showMessageBox(this, QMessageBox::Warning, tr("Registrazione audio"),
                       tr("Impossibile registrare in %1. %2")
                           .arg(start.fallbackFolder, start.error.isEmpty()
                                                          ? tr("Impossibile creare %1").arg(start.fallbackFolder)
                                                          : start.error));
        return;
    }
    if (!start.started()) {
        showMessageBox(this, QMessageBox::Warning, tr("Registrazione audio"), start.error);
        return;
    }
    // From here on the recorder is running, so leaving early has to stop it first.
    const QString target = start.target;

    if (!registerRecordingLink(documentPath, number, target, &error)) {
        // A recording that no label can reach is not kept, and not
        // announced as saved.
        discardingRecording = true;
        // recordingChanged() reads the flag and clears the status bar instead of announcing a
        // saved recording. The flag covers only reports that arrive during this call.
        recorder->stop();
        discardingRecording = false;
        const QString file = resolveAudioTarget(documentPath, target);
        // An empty path means that the target could not be resolved, and then there is nothing to
        // delete.
        if (!file.isEmpty())
            QFile::remove(file);
        if (error.isEmpty())
            error = tr("Impossibile salvare l'indice delle registrazioni per %1").arg(documentPath);
        showMessageBox(this, QMessageBox::Warning, tr("Registrazione audio"), error);
        return;
    }
    // Reached only once the link is registered. Number 3, for example, puts "[Registrazione_3]" at
    // the caret, and that label is what later leads back to the file.
    recordingTarget = editor;
    insertSpaced(editor, QStringLiteral("[Registrazione_%1]").arg(number));
}

void SuiteWindow::playPauseRecording()
{
    if (!recorder)
        return;
    // Without an editor the path is simply empty. It is still handed to the recorder, and whatever
    // reason comes back in `error` is shown for six seconds.
    const QString path = audioPathNearCursor(textEditor());
    QString error;
    recorder->playPause(path, &error);
    if (!error.isEmpty())
        statusBar()->showMessage(error, 6000);
}

void SuiteWindow::stopAudio()
{
    if (recorder)
        recorder->stop();
}

void SuiteWindow::setRecordingGain(int percent)
{
    changeRecordingGain(recorder, percent);
}

// The file path of the tab whose page editor is `editor`; empty when none.
QString SuiteWindow::documentPathOf(const QTextEdit* editor) const
{
    // Editors are compared by pointer but found by object name, so a page editor created under a
    // name other than "pageEditor" would never be matched here.
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (tabWidget->widget(i)->findChild<QTextEdit*>(QStringLiteral("pageEditor")) == editor)
            return pathFor(i);
    }
    return QString();
}

QString SuiteWindow::audioPathNearCursor(QTextEdit* editor) const
{
    if (!editor)
        return QString();
    // toPlainText() keeps one character for each document position, so the caret's position can be
    // used directly as an offset into the string.
    const QString target = nearestAudioTarget(editor->toPlainText(), editor->textCursor().position());
    return resolveAudioTarget(documentPathOf(editor), target);
}

// Plays the given target, unlike playPauseRecording(), which searches for the label nearest to the
// caret. Both resolve the target against the path of the document that holds the editor.
void SuiteWindow::openAudioLink(QTextEdit* editor, const QString& target)
{
    if (!recorder)
        return;
    QString error;
    recorder->playPause(resolveAudioTarget(documentPathOf(editor), target), &error);
    if (!error.isEmpty())
        statusBar()->showMessage(error, 6000);
}

void SuiteWindow::toggleDictation()
{
    if (!dictation)
        return;
    // A dictation under way is passed straight to the controller. The target is left alone, so the
    // text still goes to the editor where the dictation began, even if another tab is current now.
    if (dictation->currentState() != DictationController::Idle) {
        dictation->toggle();
        return;
    }
    QTextEdit* editor = textEditor();
    // Set before the checks, so each refusal below clears it again; without an editor it is null
    // already. Being guarded, it also turns null if the editor is destroyed during the dictation.
    dictationTarget = editor;
    if (!editor) {
        statusBar()->showMessage(tr("Apri un documento Zuzadivovero prima di iniziare la dettatura."), 5000);
        return;
    }
    if (recorder && recorder->isRecording) {
        dictationTarget.clear();
        statusBar()->showMessage(tr("Termina la registrazione audio prima di avviare la dettatura."), 5000);
        return;
    }
    if (editor->isReadOnly()) {
        dictationTarget.clear();
        statusBar()->showMessage(tr("Disattiva la sola lettura della scheda prima di iniziare la dettatura."), 5000);
        return;
    }
    // Removes the words of the previous dictation before the overlay is used again.
    dictationOverlay->setTranscript(QString());
    dictation->toggle();
}

void SuiteWindow::insertDictatedText(const QString& text)
{
    // Outer blanks go because insertSpaced() adds its own spacing: "  ciao " is inserted as
    // "ciao", and a text of blanks alone counts as nothing recognised.
    const QString words = text.trimmed();
    if (!dictationTarget || words.isEmpty()) {
        statusBar()->showMessage(tr("Nessuna parola riconosciuta."), 5000);
        return;
    }
    // The tab may have been made read-only while the user spoke.
    if (dictationTarget->isReadOnly()) {
        statusBar()->showMessage(tr("Disattiva la sola lettura della scheda prima di iniziare la dettatura."), 5000);
        return;
    }
    insertSpaced(dictationTarget, words);
    statusBar()->showMessage(tr("Dettatura inserita nel documento Zuzadivovero."), 4000);
}

void SuiteWindow::placeDictationOverlay()
{
    if (!dictationOverlay)
        return;
    // The overlay is a child of the tab widget, so the position is in that widget's coordinates.
    // eventFilter() calls this again whenever the tab widget is resized or shown.
    dictationOverlay->move(dictationOverlayPosition(tabWidget->size(), dictationOverlay->size()));
    dictationOverlay->raise();
}

void SuiteWindow::dictationStateChanged(DictationController::State state)
{
    dictationOverlay->setState(state);
    // Placed after the new state is set, so that the position is computed from the size the
    // overlay has by then.
    placeDictationOverlay();
    showDictationStateMessage(statusBar(), state);
}

void SuiteWindow::dictationLevelsChanged(const QList<float>& levels)
{
    dictationOverlay->setLevels(levels);
}

void SuiteWindow::dictationTranscriptChanged(const QString& text)
{
    dictationOverlay->setTranscript(text);
}

void SuiteWindow::dictationFinished(const QString& text)
{
    insertDictatedText(text);
}

void SuiteWindow::dictationFailed(const QString& message)
{
    statusBar()->showMessage(message, 8000);
    showMessageBox(this, QMessageBox::Warning, tr("Dettatura vocale"), message);
}

// Serves both the start and the stop of a recording, and tells them apart by asking the recorder.
void SuiteWindow::recordingChanged()
{
    const bool recording = recorder->isRecording;
    recordAction->setChecked(recording);
    showRecordingOnOverlay(*dictationOverlay, recording);
    if (recording) {
        placeDictationOverlay();
        // No timeout is given, so the message stays until the branch below replaces or clears it,
        // or another message takes its place.
        statusBar()->showMessage(tr("Registrazione audio in corso · premi Stop per terminare"));
        return;
    }
    if (discardingRecording)
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(tr("Registrazione audio salvata."), 4000);
}

void SuiteWindow::recordingLevelsChanged(const QList<float>& levels)
{
    // Recording and dictation can share one level display because neither starts while the other
    // runs.
    dictationOverlay->setLevels(levels);
}

void SuiteWindow::recordingFailed(const QString& message)
{
    statusBar()->showMessage(message, 8000);
    showMessageBox(this, QMessageBox::Warning, tr("Registrazione audio"), message);
}
