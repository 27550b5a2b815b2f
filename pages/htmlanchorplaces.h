#pragma once

// Anchor names that the toolkit's HTML reader would drop.
//
// The reader gives the names of an element to the next character it
// writes. A name with no character after it in its paragraph (the end of a
// paragraph or heading, "<p>testo<span id="fine"></span></p>"), a name with
// no character after it in the whole document (an empty paragraph at the
// end), and a name whose next character is a picture ("<a name="fig"><img
// ...></a>", and the "<a name></a><img>" the HTML export writes for a named
// picture) are lost. Before the text is read, a marker character is put where
// such names would wait; after reading, each marker hands its names on and
// goes:
//   - to the character after it in its paragraph (the picture it stood
//     before, or the text the reader itself would have named),
//   - else to the character before it in its paragraph (the end of a
//     paragraph: a link lands on its last character),
//   - else to the next character of the document, as the reader itself
//     does for a name in an empty paragraph, else the previous one,
//   - else, in a document with no character at all, to a zero-width space,
//     as a bookmark set at the caret is kept.
// The names then sit on characters the HTML export writes them before, so a
// reopened document reads them back in the same places, with no marker.

#include <QString>

class QTextDocument;

// The HTML with a marker at each place where the reader would drop a name,
// and how many were put. One pass over the text, without backtracking; text
// that never closes a tag or a quote ends the pass.
QString withAnchorMarkers(const QString& html, int* markers);

// Moves the names of the markers that withAnchorMarkers put (`markers` of
// them) to the characters described above and removes the markers.
void settleAnchorMarkers(QTextDocument* document, int markers);
