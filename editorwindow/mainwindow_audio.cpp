// Recording and dictation in the text editor window: the glue between the
// controllers, the overlay and the documents.
#include "editorwindow/mainwindow.h"

// Wired to the tool bar, the "Strumenti" menu and the controllers' handlers
// but not built yet: nothing is recorded, played or dictated, and no
// recording is found near the cursor.

void MainWindow::startRecording()
{
}

void MainWindow::playPauseRecording()
{
}

void MainWindow::stopAudio()
{
}

void MainWindow::toggleDictation()
{
}

QString MainWindow::audioPathNearCursor(Editor* editor) const
{
    Q_UNUSED(editor);
    return QString();
}

void MainWindow::playAudioLink(Editor* editor, const QString& target)
{
    Q_UNUSED(editor);
    Q_UNUSED(target);
}

void MainWindow::insertDictatedText(const QString& text)
{
    Q_UNUSED(text);
}

void MainWindow::placeDictationOverlay()
{
}

void MainWindow::selectWhisperExecutable()
{
}

void MainWindow::selectWhisperModel()
{
}

void MainWindow::onDictationState(DictationController::State state)
{
    Q_UNUSED(state);
}

void MainWindow::onDictationLevels(const QList<float>& levels)
{
    Q_UNUSED(levels);
}

void MainWindow::onDictationTranscript(const QString& text)
{
    Q_UNUSED(text);
}

void MainWindow::onDictationFinished(const QString& text)
{
    Q_UNUSED(text);
}

void MainWindow::onDictationError(const QString& message)
{
    Q_UNUSED(message);
}

void MainWindow::onRecordingStateChanged()
{
}

void MainWindow::onRecordingLevels(const QList<float>& levels)
{
    Q_UNUSED(levels);
}

void MainWindow::onRecordingError(const QString& message)
{
    Q_UNUSED(message);
}
