#include "editorwindow/textsearch.h"

#include <QList>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// What the document keeps between blocks and at frame edges: no match of
// QTextDocument::find() ever spans one.
bool holdsBlockBreak(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1)
            return true;
    }
    return false;
}

} // namespace

int replaceAllInDocument(QTextDocument* document, const QString& text, const QString& replacement)
{
    if (!document || text.isEmpty() || holdsBlockBreak(text))
        return 0;

    // Every match first, each one after the end of the one before. In the raw
    // text every character, block breaks included, sits at its document
    // position; a no-break space is found by a space, as find() does.
    QString raw = document->toRawText();
    raw.replace(QChar::Nbsp, QLatin1Char(' '));
    QList<int> starts;
    const qsizetype length = text.size();
    for (qsizetype at = raw.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
         at = raw.indexOf(text, at + length, Qt::CaseInsensitive))
        starts.append(int(at));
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
