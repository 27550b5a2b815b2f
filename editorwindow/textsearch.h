#pragma once

// Searching a text document: the matching rules of QTextDocument::find()
// with its default options (case-insensitive, not whole words, no match across
// a line break, a no-break space matches a space). A line shown cut into
// display pieces (displaylines.h) is searched whole: a match may straddle a
// cut.

#include <QString>
#include <QTextCursor>

class QTextDocument;

// The first match at or after `from` (after its selection, when it has one;
// a null cursor: the start of the document), selected; a null cursor when
// there is none. Without display cuts, QTextDocument::find().
QTextCursor findInDocument(QTextDocument* document, const QString& text, const QTextCursor& from);

// The selected text as the file holds it: a display cut inside it is no line
// break (QTextCursor::selectedText() gives a paragraph separator for it).
QString selectedLineText(const QTextCursor& cursor);

// Replaces every occurrence of `text` by `replacement`, from the start of the
// document to its end, as one undo step, and returns how many were replaced.
// Occurrences are taken from the text as it was: a replacement that contains
// `text` is never searched again. The time grows with the size of the
// document and the number of matches, not with their product. Cursors on the
// document (the editor's own) keep their place relative to the text around
// them. An empty `text` replaces nothing. A match that straddles a display
// cut is replaced whole, and the line keeps its ending.
int replaceAllInDocument(QTextDocument* document, const QString& text, const QString& replacement);
