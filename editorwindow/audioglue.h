#pragma once

#include <QDateTime>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QUuid>

class QTextCursor;

// Pure pieces of recording and dictation in the text editor window.
namespace editorwindow {

// Inserts `text` at the cursor, replacing its selection, with a space in
// front when the character before it in its line is not white space and a
// space after when the character after it is not; none at a line's start or
// end. The characters that end up around the text count, so a selection's
// own first and last characters do not. The cursor ends after the text.
void insertWithSpacing(QTextCursor& cursor, const QString& text);

// Where the overlay goes in an area of `area`: centred, 18 pixels above the
// bottom edge; at the left or top edge when the area is too small.
QPoint dictationOverlayPosition(const QSize& area, const QSize& overlay);

// "audio-yyyyMMdd-HHmmss-xxxxxxxx.wav": the local start time and the first
// eight hexadecimal digits of `id`.
QString recordingFileName(const QDateTime& start, const QUuid& id);

} // namespace editorwindow
