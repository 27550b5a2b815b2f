#include "editorwindow/audioglue.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace editorwindow {

namespace {

// The character at `position` of the document when it lies inside the
// position's own line; a null character at a line's edge.
QChar neighbour(const QTextDocument* document, int position, bool before)
{
    const QTextBlock block = document->findBlock(position);
    const int inBlock = position - block.position();
    const QString text = block.text();
    const int at = before ? inBlock - 1 : inBlock;
    if (at < 0 || at >= text.size())
        return QChar();
    return text.at(at);
}

bool needsSpace(QChar c)
{
    // White space is what the toolkit calls space: 9-13, 32, 133, 160 and
    // the Unicode separators.
    return !c.isNull() && !c.isSpace();
}

} // namespace

void insertWithSpacing(QTextCursor& cursor, const QString& text)
{
    const QTextDocument* document = cursor.document();
    if (!document)
        return;
    const bool spaceBefore = needsSpace(neighbour(document, cursor.selectionStart(), true));
    const bool spaceAfter = needsSpace(neighbour(document, cursor.selectionEnd(), false));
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

QString recordingFileName(const QDateTime& start, const QUuid& id)
{
    return QStringLiteral("audio-%1-%2.wav")
        .arg(start.toString(QStringLiteral("yyyyMMdd-HHmmss")),
             id.toString(QUuid::WithoutBraces).left(8));
}

} // namespace editorwindow
