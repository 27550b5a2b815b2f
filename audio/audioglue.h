#pragma once

#include "audio/dictationcontroller.h"

#include <QDateTime>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QUuid>

class DictationOverlay;
class QStatusBar;
class QTextCursor;
class RecordingController;

// What the windows that record into and dictate into text documents share:
// where recordings go, how labels and dictated text enter the text, where the
// overlay floats and how the recording gain is kept.

// Inserts `text` at the cursor, replacing its selection, with a space in
// front when the character before it in its line is not white space and a
// space after when the character after it is not; none at a line's start or
// end. The characters that end up around the text count, so a selection's
// own first and last characters do not. The cursor ends after the text.
void insertWithSpacing(QTextCursor& cursor, const QString& text);

// Where the overlay goes in an area of `area`: centred, 18 pixels above the
// bottom edge; at the left or top edge when the area is too small.
QPoint dictationOverlayPosition(const QSize& area, const QSize& overlay);

// Says in the status bar what dictation is doing: listening and transcribing
// each have their message, idle clears it, starting leaves it as it is.
void showDictationStateMessage(QStatusBar* bar, DictationController::State state);

// Switches the overlay between showing a recording (listening, in recording
// mode) and nothing (idle, out of recording mode), repainting it.
void showRecordingOnOverlay(DictationOverlay& overlay, bool recording);

// "audio-yyyyMMdd-HHmmss-xxxxxxxx.wav": the local start time and the first
// eight hexadecimal digits of `id`.
QString recordingFileName(const QDateTime& start, const QUuid& id);

// The folder that takes the recordings of the document `documentPath`: the
// document's absolute folder + "/recording".
QString recordingFolderFor(const QString& documentPath);

// Where a recording of a document went, or why it did not start.
struct RecordingStart
{
    enum Outcome {
        Started,               // beside the document
        StartedInFallback,     // in the application's data folder
        Failed,                // the recorder refused; `error` says why
        FallbackUnavailable,   // the data folder's "recording" folder cannot be made
    };
    Outcome outcome = Failed;
    QString folder;           // the document's recording folder
    QString fallbackFolder;   // the application's recording folder, once tried
    QString target;           // for the link index: "recording/<file>", or the file's URL in the fallback
    QString error;            // the recorder's words; with FallbackUnavailable, the first attempt's (may be empty)

    bool started() const { return outcome == Started || outcome == StartedInFallback; }
};

// Starts `recorder` on `fileName` in the recording folder of `documentPath`,
// made with its parents. When that folder cannot be made or the file cannot
// be created there, the recording goes to the application data location's
// "recording" folder instead; a refusal for any other reason (no microphone)
// tries no second place.
RecordingStart startRecordingBeside(RecordingController& recorder, const QString& documentPath,
                                    const QString& fileName);

// The recording gain in percent as stored under "audio/recordingGain": an
// integer (unreadable values count as 0), 75 when absent, clamped to 25..100.
int storedRecordingGain();

// Gives the recorder `percent` / 100 as its input gain, clamped to 0.25..1.0;
// a running recording takes it at once.
void applyRecordingGain(RecordingController& recorder, int percent);

// The gain box's change: applies `percent` to the recorder, when there is
// one, and stores it under "audio/recordingGain".
void changeRecordingGain(RecordingController* recorder, int percent);
