// Recording and dictation in the text editor window: the glue between the
// controllers, the overlay and the documents.
#include "editorwindow/mainwindow.h"

#include "app/messageboxes.h"
#include "audio/audioglue.h"
#include "audio/audiolinks.h"
#include "audio/dictationoverlay.h"
#include "audio/recordingcontroller.h"
#include "audio/speechbackend_whisper.h"
#include "editing/editor.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QUuid>

// Connects the window's audio commands with the recording and dictation controllers, the overlay
// they share and the status bar, and puts the results into editors as text. The two activities
// exclude each other: a recording is refused unless dictation is idle, and dictation is refused
// while a recording runs. A recording leaves a numbered label at the caret once its audio has
// started and its link is registered. Dictation instead remembers its editor at the start and
// inserts the trimmed text there when it finishes. The handlers at the end pass state, levels,
// transcripts and errors on to the overlay, the status bar and message boxes.
void MainWindow::startRecording()
{
    // The same command ends a running recording.
    if (recordingController->isRecording) {
        recordingController->stop();
        return;
    }
    // Checked again by the state handler once a recording really runs.
    recordAction->setChecked(false);
    if (dictationController->currentState() != DictationController::Idle) {
        statusBar()->showMessage(tr("Termina la dettatura prima di registrare l'audio."), 5000);
        return;
    }
    // A QPointer turns null when the editor is destroyed, which the check after the save dialog
    // relies on.
    QPointer<Editor> editor = currentEditor();
    if (!editor)
        return;
    // A label is text: a read-only document takes none.
    if (editor->isReadOnly()) {
        statusBar()->showMessage(tr("Disattiva la sola lettura della scheda prima di registrare l'audio."), 5000);
        return;
    }
    // The audio folder and the link both derive from the document's path, so an untitled document
    // is saved first; declining the save ends the command with nothing recorded.
    if (documentPath(tabs->indexOf(editor)).isEmpty()) {
        if (!saveDocument(tabs->indexOf(editor), false))
            return;
        // The save dialog ran an event loop: the tab may be gone.
        if (!editor || tabs->indexOf(editor) < 0)
            return;
    }
    const QString document = documentPath(tabs->indexOf(editor));
    if (document.isEmpty())
        return;

    const QString title = tr("Registrazione audio");
    const QString folder = recordingFolderFor(document);
    // Numbered before anything is written: a document whose numbers are
    // used up gets no file.
    QString error;
    const int number = nextRecordingNumber(document, editor->toPlainText(), &error);
    // Zero or a negative number means that none could be assigned, and the message then carries
    // the reason from error.
    if (number <= 0) {
        showMessageBox(dialogParent(), QMessageBox::Warning, title,
                       tr("Impossibile registrare in %1. %2").arg(folder, error));
        return;
    }

    const RecordingStart start = startRecordingBeside(
        *recordingController, document, recordingFileName(QDateTime::currentDateTime(), QUuid::createUuid()));
    if (!start.started()) {
        // A fallback folder that could not be created is named in the message; other failures
        // bring their own error text.
        const QString reason = start.outcome == RecordingStart::FallbackUnavailable
                                   ? tr("Impossibile creare %1").arg(start.fallbackFolder)
                                   : start.error;
        showMessageBox(dialogParent(), QMessageBox::Warning, title,
                       tr("Impossibile registrare in %1. %2").arg(folder, reason));
        return;
    }
    if (start.outcome == RecordingStart::StartedInFallback)
        statusBar()->showMessage(
            tr("Cartella del documento non scrivibile: audio salvato in %1").arg(start.fallbackFolder), 8000);
    const QString target = start.target;

    if (!registerRecordingLink(document, number, target, &error)) {
        // The recording already runs at this point, so it is ended before its file is removed. The
        // label has not been inserted yet, so the text keeps no reference to the deleted audio.
        recordingController->stop();
        QFile::remove(resolveAudioTarget(document, target));
        // Stopping announced a saved recording; there is none.
        statusBar()->clearMessage();
        showMessageBox(dialogParent(), QMessageBox::Warning, title, error);
        return;
    }
    // Saving this editor under another name checks this field and stops the running recording
    // before its audio is copied.
    recordingTarget = editor;
    QTextCursor cursor = editor->textCursor();
    // The text receives only the label, such as [Registrazione_3] for number 3; the audio target
    // was registered separately under the same number.
    insertWithSpacing(cursor, QStringLiteral("[Registrazione_%1]").arg(number));
    // textCursor() returned a copy; handing it back puts the editor's caret where the insertion
    // left it.
    editor->setTextCursor(cursor);
    editor->setFocus(Qt::OtherFocusReason);
}

// Plays or pauses the audio whose link lies nearest the caret. With no editor or no saved path the
// controller receives an empty path, and an error it reports is shown in the status bar.
void MainWindow::playPauseRecording()
{
    QString error;
    recordingController->playPause(audioPathNearCursor(currentEditor()), &error);
    if (!error.isEmpty())
        statusBar()->showMessage(error, 6000);
}

void MainWindow::stopAudio()
{
    recordingController->stop();
}

void MainWindow::toggleDictation()
{
    if (recordingController->isRecording) {
        statusBar()->showMessage(tr("Termina la registrazione audio prima di avviare la dettatura."), 5000);
        return;
    }
    // Dictation under way is toggled without touching dictationTarget, so switching tabs meanwhile
    // does not redirect the text.
    if (dictationController->currentState() != DictationController::Idle) {
        dictationController->toggle();
        return;
    }
    dictationTarget = currentEditor();
    if (!dictationTarget) {
        statusBar()->showMessage(tr("Apri un documento prima di iniziare la dettatura."), 5000);
        return;
    }
    if (dictationTarget->isReadOnly()) {
        dictationTarget = nullptr;
        statusBar()->showMessage(tr("Disattiva la sola lettura della scheda prima di avviare la dettatura."), 5000);
        return;
    }
    // Clears the previous session's transcript from the overlay before a new one begins.
    dictationOverlay->setTranscript(QString());
    dictationController->toggle();
}

// Takes the document path from the editor's own property, so no tab index is needed, and resolves
// the nearest target against it. An empty string means no editor or an unsaved document.
QString MainWindow::audioPathNearCursor(Editor* editor) const
{
    if (!editor)
        return QString();
    const QString document = editor->property("filePath").toString();
    if (document.isEmpty())
        return QString();
    const QString target = nearestAudioTarget(editor->toPlainText(), editor->textCursor().position());
    return resolveAudioTarget(document, target);
}

void MainWindow::playAudioLink(Editor* editor, const QString& target)
{
    // An editor that is null or no longer in a tab gives -1, and the target is then resolved
    // against an empty document path.
    const int index = editor ? tabs->indexOf(editor) : -1;
    const QString document = index >= 0 ? documentPath(index) : QString();
    QString error;
    recordingController->playPause(resolveAudioTarget(document, target), &error);
    if (!error.isEmpty())
        statusBar()->showMessage(error, 6000);
}

void MainWindow::insertDictatedText(const QString& text)
{
    // Text of spaces or line breaks alone trims to nothing and is reported like a missing target,
    // leaving the document unchanged.
    const QString trimmed = text.trimmed();
    if (!dictationTarget || trimmed.isEmpty()) {
        statusBar()->showMessage(tr("Nessuna parola riconosciuta."), 5000);
        return;
    }
    Editor* editor = dictationTarget;
    // The tab may have been locked while the user spoke.
    if (editor->isReadOnly()) {
        statusBar()->showMessage(tr("Disattiva la sola lettura della scheda prima di avviare la dettatura."), 5000);
        return;
    }
    QTextCursor cursor = editor->textCursor();
    insertWithSpacing(cursor, trimmed);
    editor->setTextCursor(cursor);
    editor->setFocus(Qt::OtherFocusReason);
    statusBar()->showMessage(tr("Dettatura inserita nel documento."), 4000);
}

// The position is computed from the current sizes of the tab area and the overlay, so it has to be
// recomputed when either changes.
void MainWindow::placeDictationOverlay()
{
    if (!dictationOverlay)
        return;
    dictationOverlay->move(dictationOverlayPosition(tabs->size(), dictationOverlay->size()));
}

void MainWindow::selectWhisperExecutable()
{
    // The dialog opens at the current setting, and cancelling returns an empty string, which
    // leaves that setting as it was.
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Seleziona whisper-cli"), whisperExecutablePath());
    if (!chosen.isEmpty())
        setWhisperExecutablePath(chosen);
}

void MainWindow::selectWhisperModel()
{
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Seleziona modello Whisper"), whisperModelPath(),
                                                        tr("Modelli Whisper (*.bin);;Tutti i file (*)"));
    if (!chosen.isEmpty())
        setWhisperModelPath(chosen);
}

void MainWindow::onDictationState(DictationController::State state)
{
    dictationOverlay->setState(state);
    // Placed after the state is set, so that any size change it causes is taken into account.
    placeDictationOverlay();
    showDictationStateMessage(statusBar(), state);
}

void MainWindow::onDictationLevels(const QList<float>& levels)
{
    dictationOverlay->setLevels(levels);
}

void MainWindow::onDictationTranscript(const QString& text)
{
    dictationOverlay->setTranscript(text);
}

void MainWindow::onDictationFinished(const QString& text)
{
    insertDictatedText(text);
}

void MainWindow::onDictationError(const QString& message)
{
    statusBar()->showMessage(message, 8000);
    showMessageBox(dialogParent(), QMessageBox::Warning, tr("Dettatura vocale"), message);
}

// Reads the controller's flag, so the action's check mark follows the actual recording rather than
// the click.
void MainWindow::onRecordingStateChanged()
{
    const bool recording = recordingController->isRecording;
    recordAction->setChecked(recording);
    showRecordingOnOverlay(*dictationOverlay, recording);
    if (recording) {
        placeDictationOverlay();
        // Without a timeout this message stays until another replaces it or it is cleared.
        statusBar()->showMessage(tr("Registrazione audio in corso · premi Stop per terminare"));
    } else {
        statusBar()->showMessage(tr("Registrazione audio salvata."), 4000);
    }
}

void MainWindow::onRecordingLevels(const QList<float>& levels)
{
    dictationOverlay->setLevels(levels);
}

void MainWindow::onRecordingError(const QString& message)
{
    statusBar()->showMessage(message, 8000);
    showMessageBox(dialogParent(), QMessageBox::Warning, tr("Registrazione audio"), message);
}
