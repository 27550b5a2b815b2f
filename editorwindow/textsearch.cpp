#include "editorwindow/textsearch.h"

#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

int replaceAllInDocument(QTextDocument* document, const QString& text, const QString& replacement)
{
    if (!document || text.isEmpty())
        return 0;

    // Every match first, each one after the end of the one before, in
    // document positions of the unchanged text.
    QList<int> starts;
    const qsizetype length = text.size();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString line = block.text();
        if (line.size() < length)
            continue;
        line.replace(QChar::Nbsp, QLatin1Char(' '));
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = line.indexOf(text, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            starts.append(block.position() + int(at));
            from = at + length;
        }
    }
    if (starts.isEmpty())
        return 0;

    // Then the edits, last first, so that the positions before each one still
    // hold; one edit block makes them one undo step.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (qsizetype i = starts.size() - 1; i >= 0; --i) {
        cursor.setPosition(starts.at(i));
        cursor.setPosition(starts.at(i) + int(length), QTextCursor::KeepAnchor);
        cursor.insertText(replacement);
    }
    cursor.endEditBlock();
    return int(starts.size());
}
