#pragma once

// Finding and replacing text in a page document. Searches ignore case, take
// the query as plain text and never run across paragraphs; a no-break space
// in the document matches a space in the query.

#include <QList>
#include <QString>
#include <QTextCursor>

class QTextDocument;
class QTextEdit;

struct TextMatch
{
    int position = 0;
    int length = 0;
};

// Every match of `query` from the start, left to right; a match begins after
// the end of the one before (matches never overlap). Empty for an empty query.
QList<TextMatch> findAllMatches(const QTextDocument* document, const QString& query);

// The next match after `from` (its selection end), or before it (its
// selection start) when `backward`; past the end or the start the search goes
// on from the other end. A null cursor when there is none.
QTextCursor findMatchWrapping(const QTextDocument* document, const QString& query, const QTextCursor& from,
                              bool backward);

// Replaces every match of `query` by `replacement` (plain text; empty deletes
// the matches) in one undo step, and returns their number. Each replacement
// takes the format of the text it replaces. A replacement that holds the
// query is not searched again.
int replaceAllMatches(QTextDocument* document, const QString& query, const QString& replacement);

// Scrolls the caret of `editor` into sight: the editor's own view first, then
// every scroll area around it (the sheet may be taller than the window).
void revealCursor(QTextEdit* editor);
