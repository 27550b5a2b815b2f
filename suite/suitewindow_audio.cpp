// Recordings and dictation in page-layout documents. The window creates the
// controllers, the overlay and the audio tool bar and hands the controllers
// these handlers; the commands are not built yet and change nothing.
#include "suite/suitewindow.h"

void SuiteWindow::toggleDictation() {}

void SuiteWindow::startRecording() {}

void SuiteWindow::playPauseRecording() {}

void SuiteWindow::stopAudio() {}

void SuiteWindow::setRecordingGain(int percent)
{
    Q_UNUSED(percent);
}

void SuiteWindow::placeDictationOverlay() {}

void SuiteWindow::dictationStateChanged(DictationController::State state)
{
    Q_UNUSED(state);
}

void SuiteWindow::dictationLevelsChanged(const QList<float>& levels)
{
    Q_UNUSED(levels);
}

void SuiteWindow::dictationTranscriptChanged(const QString& text)
{
    Q_UNUSED(text);
}

void SuiteWindow::dictationFinished(const QString& text)
{
    Q_UNUSED(text);
}

void SuiteWindow::dictationFailed(const QString& message)
{
    Q_UNUSED(message);
}

void SuiteWindow::recordingChanged() {}

void SuiteWindow::recordingLevelsChanged(const QList<float>& levels)
{
    Q_UNUSED(levels);
}

void SuiteWindow::recordingFailed(const QString& message)
{
    Q_UNUSED(message);
}
