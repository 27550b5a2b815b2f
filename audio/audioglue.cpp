/*
 * Fits dictated text into documents, places and switches the overlay, starts recordings and keeps
 * their gain. A recording is tried beside the document first and moves to the application's data
 * folder only when the place itself fails. The gain goes through one settings key: it is clamped
 * when read and when given to the recorder, but written as it comes.
 */
#include "audio/audioglue.h"

#include "audio/dictationoverlay.h"
#include "audio/recordingcontroller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace {

const QString gainKey = QStringLiteral("audio/recordingGain");

// Whether the character at `position` of the document, inside the position's
// own line, asks for a space between it and inserted text: a line's edge and
// white space do not. White space is what the toolkit calls space: 9-13, 32,
// 133, 160 and the Unicode separators.
bool needsSpace(const QTextDocument* document, int position, bool before)
{
    const QTextBlock block = document->findBlock(position);
    const QString text = block.text();
    // Index within the line of the neighbouring character. In a line "ab" that starts at 10,
    // position 12 gives 1 for before, the b, and 2 for after, which is past the end and asks for
    // no space.
    const int at = position - block.position() - (before ? 1 : 0);
    return at >= 0 && at < text.size() && !text.at(at).isSpace();
}

} // namespace

void insertWithSpacing(QTextCursor& cursor, const QString& text)
{
    const QTextDocument* document = cursor.document();
    if (!document)
        return;
    // Both sides are judged before insertText removes the selection, while its start and end still
    // border the surrounding characters.
    const bool spaceBefore = needsSpace(document, cursor.selectionStart(), true);
    const bool spaceAfter = needsSpace(document, cursor.selectionEnd(), false);
    QString inserted = text;
    if (spaceBefore)
        inserted.prepend(QLatin1Char(' '));
    if (spaceAfter)
        inserted.append(QLatin1Char(' '));
    cursor.insertText(inserted);
}

QPoint dictationOverlayPosition(const QSize& area, const QSize& overlay)
{
    const int spare = area.width() - overlay.width();
    const int x = spare > 1 ? spare / 2 : 0;
    const int y = std::max(0, area.height() - overlay.height() - 18);
    return QPoint(x, y);
}

void showDictationStateMessage(QStatusBar* bar, DictationController::State state)
{
    switch (state) {
    case DictationController::Listening:
        bar->showMessage(QCoreApplication::translate("DictationStatus", "Dettatura attiva · F12 per terminare"));
        break;
    case DictationController::Transcribing:
        bar->showMessage(QCoreApplication::translate("DictationStatus", "Trascrizione in corso..."));
        break;
    case DictationController::Idle:
        bar->clearMessage();
        break;
    case DictationController::Starting:
        break;
    }
}

void showRecordingOnOverlay(DictationOverlay& overlay, bool recording)
{
    if (recording) {
        overlay.recordingMode = true;
        overlay.update();
        overlay.setState(DictationController::Listening);
    } else {
        // Mirrors the order above, so both state changes reach the overlay while recordingMode is
        // true.
        overlay.setState(DictationController::Idle);
        overlay.recordingMode = false;
        overlay.update();
    }
}

QString recordingFileName(const QDateTime& start, const QUuid& id)
{
    return QStringLiteral("audio-%1-%2.wav")
        .arg(start.toString(QStringLiteral("yyyyMMdd-HHmmss")),
             id.toString(QUuid::WithoutBraces).left(8));
}

QString recordingFolderFor(const QString& documentPath)
{
    return QFileInfo(documentPath).absolutePath() + QStringLiteral("/recording");
}

RecordingStart startRecordingBeside(RecordingController& recorder, const QString& documentPath,
                                    const QString& fileName)
{
    RecordingStart start;
    start.folder = recordingFolderFor(documentPath);
    start.target = QStringLiteral("recording/") + fileName;
    const bool folderMade = QDir().mkpath(start.folder);
    bool openFailed = false;
    // When the folder cannot be made, the recorder is not called and openFailed stays false; hence
    // folderMade is tested again below before giving up.
    if (folderMade && recorder.start(start.folder + QLatin1Char('/') + fileName, &start.error, &openFailed)) {
        start.outcome = RecordingStart::Started;
        return start;
    }
    // The outcome still holds its initial Failed here, with whatever the recorder wrote in error.
    if (folderMade && !openFailed)
        return start;

    // The document's folder takes no recordings: the application's data
    // folder does, and the index names the file by its URL.
    start.fallbackFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recording");
    if (!QDir().mkpath(start.fallbackFolder)) {
        start.outcome = RecordingStart::FallbackUnavailable;
        return start;
    }
    // Drops the first attempt's message, so that it is not carried into a recording that starts in
    // the fallback.
    start.error.clear();
    const QString path = start.fallbackFolder + QLatin1Char('/') + fileName;
    if (!recorder.start(path, &start.error))
        return start;
    start.outcome = RecordingStart::StartedInFallback;
    start.target = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    return start;
}

int storedRecordingGain()
{
    // A stored text that is no number reads as 0 and so becomes 25, not 75, which stands in only
    // for an absent key.
    return std::clamp(QSettings().value(gainKey, 75).toInt(), 25, 100);
}

void applyRecordingGain(RecordingController& recorder, int percent)
{
    recorder.inputGain = std::clamp(percent / 100.0f, 0.25f, 1.0f);
}

void changeRecordingGain(RecordingController* recorder, int percent)
{
    if (recorder)
        applyRecordingGain(*recorder, percent);
    // Stored unclamped: 120 reaches the recorder as 1.0 but is written as 120, and
    // storedRecordingGain reads it back as 100.
    QSettings().setValue(gainKey, percent);
}
