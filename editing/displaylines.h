#pragma once

#include <QList>
#include <QString>

class QTextBlock;
class QTextDocument;

// Lines too long to lay out in one piece are shown cut into display lines:
// the document holds a block break at each cut, and the block after it
// carries a mark. The breaks are no part of the text: the file text of the
// document leaves them out.

// From this length on a line is cut, into pieces of this length.
constexpr int longLineCharacters = 10000;

// The text with a block break (U+2029) after every longLineCharacters
// characters of a line, never inside a surrogate pair; `cutBlocks` gets the
// numbers of the blocks that continue the line before them (in the blocks
// QTextDocument::setPlainText makes of the result). The text itself when no
// line is that long.
QString cutLongLines(const QString& text, QList<int>* cutBlocks);

// Marks the blocks (by number) as continuations of the line before them.
void markDisplayBreaks(QTextDocument* document, const QList<int>& cutBlocks);

// Cuts the blocks between positions `from` and `to` that are longer than
// longLineCharacters as cutLongLines() cuts a line, each continuation
// marked, as an edit of the document (inside an edit block of the caller,
// the cuts are undone with the edit that made the long lines). Returns
// whether it cut any.
bool cutLongBlocks(QTextDocument* document, int from, int to);

// Whether the block continues the line of the block before it (an invalid
// block continues nothing).
bool continuesLine(const QTextBlock& block);

// Whether the document holds display breaks.
bool hasDisplayBreaks(const QTextDocument* document);

// QTextDocument::toRawText() without the display breaks.
QString rawTextWithoutDisplayBreaks(const QTextDocument* document);

// The text between positions `from` and `to` as lines: the display breaks
// left out, every other break between blocks (and a frame's edges) a line
// feed, all other characters as the document holds them.
QString linesBetween(QTextDocument* document, int from, int to);

// Takes every display break out of the document (as an edit), joining each
// cut line into one block again. Walks every block: for a small document
// (a selection copied out of a large one).
void joinDisplayBreaks(QTextDocument* document);

// The numbers of the blocks that continue the line before them, in order;
// empty for a document without display breaks.
QList<int> displayBreakBlocks(const QTextDocument* document);
