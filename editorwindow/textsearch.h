#pragma once

// Searching a text document: the matching rules of QTextDocument::find()
// with its default options (case-insensitive, not whole words, no match across
// a line break, a no-break space matches a space), applied to the whole
// document at once.

#include <QString>

class QTextDocument;

// Replaces every occurrence of `text` by `replacement`, from the start of the
// document to its end, as one undo step, and returns how many were replaced.
// Occurrences are taken from the text as it was: a replacement that contains
// `text` is never searched again. The time grows with the size of the
// document and the number of matches, not with their product. Cursors on the
// document (the editor's own) keep their place relative to the text around
// them. An empty `text` replaces nothing.
int replaceAllInDocument(QTextDocument* document, const QString& text, const QString& replacement);
