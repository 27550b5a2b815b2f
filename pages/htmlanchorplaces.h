#pragma once

// Anchor names that the toolkit's HTML reader would drop.
//
// The reader gives the names of an element to the next character it writes.
// Where a paragraph begins before that character, it parks them in the new
// paragraph's own look (its block character format), which neither the
// editor nor the HTML export reads; names still waiting when the text ends
// are lost; and it drops the id of a table, of a row and of a list outright.
// Everything else stays where the reader put it: a name before a picture
// goes to the character after the picture, as the reader does.
//
// Before reading, the HTML gets, at places found by reading it the way the
// toolkit's reader does (the same steps over spaces, quotes, comments and
// tags):
//   - a named empty link inside the first cell of a named table or row, and
//     inside the first item of a named list, so that the reader hands the
//     name on like any other;
//   - a marker character in a look of its own after the end of the text,
//     when the reader ends there in text, to catch the names still waiting.
// After reading, every parked name and every name of the marker goes to a
// character:
//   - names parked at the start of a paragraph: the last character of the
//     paragraph before (the end of the paragraph they followed), else the
//     next character of the document, else the previous one;
//   - names of the marker: the character before it in its paragraph, else
//     the next character of the document, else the previous one;
//   - in a document with no character at all, a zero-width space, as a
//     bookmark set at the caret is kept.
// The marker goes, and with it the paragraph it made. The names then sit on
// characters the HTML export writes them before, so a reopened document
// reads them back in the same places. No character or paragraph is added.

#include <QString>

class QTextDocument;

struct AnchorKeepers
{
    QString html;            // what the reader is given
    bool endMarker = false;  // whether the marker follows the text
};

// The HTML with the named links and the end marker described above. One pass
// over the text.
AnchorKeepers withAnchorKeepers(const QString& html);

// Puts the names the reader parked or left waiting on characters, removes
// the marker (when `endMarker`) and clears the names from every paragraph's
// own look. Linear in the document.
void settleAnchorNames(QTextDocument* document, bool endMarker);
