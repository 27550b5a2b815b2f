/*
 * Finds a line's mark by walking to its last display piece, and writes or clears the mark block by
 * block through a cursor, so that the changes enter the undo history.
 */
#include "editing/lineendingmarks.h"

#include "editing/displaylines.h"

#include <QTextBlock>
#include <QTextCursor>

QVariant lineEndingMark(const QTextBlock& block)
{
    QTextBlock last = block;
    while (continuesLine(last.next()))
        last = last.next();
    return last.isValid() ? last.blockFormat().property(lineEndingFormatProperty) : QVariant();
}

void setLineEndingMark(const QTextBlock& first, const QTextBlock& last, const QVariant& mark)
{
    if (!first.isValid() || !last.isValid())
        return;
    // Comparing block numbers also ends the loop at once when `last` comes before `first`.
    const int end = last.blockNumber();
    for (QTextBlock block = first; block.isValid() && block.blockNumber() <= end; block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (format.property(lineEndingFormatProperty) == mark)
            continue;
        if (mark.isValid())
            format.setProperty(lineEndingFormatProperty, mark);
        else
            format.clearProperty(lineEndingFormatProperty);
        QTextCursor(block).setBlockFormat(format);
    }
}
