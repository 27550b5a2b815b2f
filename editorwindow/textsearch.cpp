#include "editorwindow/textsearch.h"

#include "editing/displaylines.h"
#include "editing/lineendingmarks.h"

#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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

// One line of the document: a block and the display pieces that continue
// it, their text joined as the file holds it.
struct Line
{
    QString text;             // a no-break space as a space, as find() takes it
    QList<int> starts;        // the document position of each piece
    QList<qsizetype> offsets; // where each piece starts in `text`
    QTextBlock next;          // the first block of the next line

    static Line from(QTextBlock block)
    {
        Line line;
        do {
            line.starts.append(block.position());
            line.offsets.append(line.text.size());
            line.text.append(block.text());
            block = block.next();
        } while (continuesLine(block));
        line.next = block;
        line.text.replace(QChar::Nbsp, QLatin1Char(' '));
        return line;
    }

    // The document position of the character at `offset` of the text.
    int position(qsizetype offset) const
    {
        const qsizetype piece = std::upper_bound(offsets.cbegin(), offsets.cend(), offset) - offsets.cbegin() - 1;
        return starts.at(piece) + int(offset - offsets.at(piece));
    }

    // The offset in the text of a document position inside the line.
    qsizetype offset(int position) const
    {
        const qsizetype piece = std::max<qsizetype>(
            0, std::upper_bound(starts.cbegin(), starts.cend(), position) - starts.cbegin() - 1);
        const qsizetype end = piece + 1 < offsets.size() ? offsets.at(piece + 1) : text.size();
        return std::min(offsets.at(piece) + std::max(0, position - starts.at(piece)), end);
    }
};

// The document positions of the display cuts (the breaks before the pieces
// that continue a line), in order.
QList<int> displayCuts(const QTextDocument* document)
{
    QList<int> cuts;
    if (!hasDisplayBreaks(document))
        return cuts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (continuesLine(block))
            cuts.append(block.position() - 1);
    }
    return cuts;
}

} // namespace

QTextCursor findInDocument(QTextDocument* document, const QString& text, const QTextCursor& from)
{
    if (!document || text.isEmpty())
        return QTextCursor();
    if (!hasDisplayBreaks(document))
        return document->find(text, from);
    if (holdsBlockBreak(text))
        return QTextCursor();

    const int position = from.isNull() ? 0 : from.selectionEnd();
    QTextBlock block = document->findBlock(position);
    while (continuesLine(block))
        block = block.previous();
    for (bool first = true; block.isValid(); first = false) {
        const Line line = Line::from(block);
        const qsizetype at = line.text.indexOf(text, first ? line.offset(position) : 0, Qt::CaseInsensitive);
        if (at >= 0) {
            QTextCursor found(document);
            found.setPosition(line.position(at));
            found.setPosition(line.position(at + text.size() - 1) + 1, QTextCursor::KeepAnchor);
            return found;
        }
        block = line.next;
    }
    return QTextCursor();
}

QString selectedLineText(const QTextCursor& cursor)
{
    // One character per document position, a paragraph separator for each
    // block break.
    QString text = cursor.selectedText();
    const QTextDocument* document = cursor.document();
    if (!cursor.hasSelection() || !hasDisplayBreaks(document))
        return text;
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QList<qsizetype> cuts;
    for (QTextBlock block = document->findBlock(start).next(); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (continuesLine(block))
            cuts.append(block.position() - 1 - start);
    }
    for (qsizetype i = cuts.size() - 1; i >= 0; --i)
        text.remove(cuts.at(i), 1);
    return text;
}

int replaceAllInDocument(QTextDocument* document, const QString& text, const QString& replacement)
{
    if (!document || text.isEmpty() || holdsBlockBreak(text))
        return 0;

    // Every match first, each one after the end of the one before. In the raw
    // text every character, block breaks included, sits at its document
    // position; a no-break space is found by a space, as find() does. Display
    // cuts are taken out, so that a match may straddle one: `cutsBefore`
    // holds where each would have been in the text without them.
    QString raw = document->toRawText();
    const QList<int> cuts = displayCuts(document);
    QList<qsizetype> cutsBefore;
    if (!cuts.isEmpty()) {
        QString joined;
        joined.reserve(raw.size() - cuts.size());
        qsizetype copied = 0;
        for (const int at : cuts) {
            cutsBefore.append(joined.size() + (at - copied));
            joined.append(QStringView(raw).mid(copied, at - copied));
            copied = at + 1;
        }
        joined.append(QStringView(raw).mid(copied));
        raw = joined;
    }
    raw.replace(QChar::Nbsp, QLatin1Char(' '));
    // The document position of a character of `raw`.
    const auto documentPosition = [&cutsBefore](qsizetype offset) {
        return int(offset + (std::upper_bound(cutsBefore.cbegin(), cutsBefore.cend(), offset) - cutsBefore.cbegin()));
    };
    QList<std::pair<int, int>> matches;
    const qsizetype length = text.size();
    for (qsizetype at = raw.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
         at = raw.indexOf(text, at + length, Qt::CaseInsensitive))
        matches.append({documentPosition(at), documentPosition(at + length - 1) + 1});
    if (matches.isEmpty())
        return 0;

    // Then the edits, last first, so that the positions before each one still
    // hold; one edit block makes them one undo step. A match across a cut
    // joins two pieces into the first, whose ending the line takes if the
    // second was its last.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const auto [start, end] = matches.at(i);
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        const bool joins = !cuts.isEmpty() && document->findBlock(start) != document->findBlock(end);
        const QVariant ending = joins ? lineEndingMark(document->findBlock(start)) : QVariant();
        cursor.insertText(replacement);
        if (joins)
            setLineEndingMark(document->findBlock(start), cursor.block(), ending);
    }
    cursor.endEditBlock();
    return int(matches.size());
}
