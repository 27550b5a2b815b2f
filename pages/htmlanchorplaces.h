#pragma once

// Anchor names that the toolkit's HTML reader would drop.
//
// The reader gives the names of an element to the next character it writes.
// Where a paragraph begins before that character, it parks them in the new
// paragraph's own look (its block character format), which neither the
// editor nor the HTML export reads; names still waiting when the text ends
// are lost; it drops the id of a table, of a row, of a list and of a rule
// outright; of a link with both a name and an id it keeps one; and where a
// paragraph begun by one element is taken over, before any text, by a next
// element with a name of its own, that name replaces the ones parked there.
// Everything else stays where the reader put it: a name before a picture
// goes to the character after the picture, as the reader does.
//
// Before reading, the HTML gets, at places found by reading it the way the
// toolkit's reader does (the same steps over spaces, quotes, comments and
// tags):
//   - a named empty link inside the first cell of a named table or row, and
//     inside the first item of a named list, so that the reader hands the
//     name on like any other;
//   - a named empty link before a named rule (before the empty blocks
//     right before it, if any), and before a link for each name of it the
//     reader would not keep;
//   - the id of an element that takes over a paragraph just begun moved to
//     a named empty link right inside it, which the reader hands on to the
//     same character without touching the names parked in the paragraph;
//   - a marker character in a look of its own after the end of the text,
//     when the reader ends there in text, to catch the names still waiting
//     (where the text ends in a lone space the marker would take the place
//     of, a second reading with it tells the names, and the document is
//     read without it).
// After reading, every parked name and every name of the marker goes to a
// character:
//   - names parked at the start of a paragraph: the last character of the
//     paragraph before (the end of the paragraph they followed), else the
//     next character of the document, else the previous one;
//   - names of the marker: the character before it in its paragraph, else
//     the next character of the document, else the previous one;
//   - names the second reading told: the last character;
//   - names on text of a paragraph with a rule, which the HTML export
//     leaves out (it writes the rule alone): the next character it writes,
//     else the previous one;
//   - in a document with no character at all, a zero-width space, as a
//     bookmark set at the caret is kept.
// The marker goes, and with it the paragraph it made. The names then sit on
// characters the HTML export writes them before, so a reopened document
// reads them back in the same places. No character or paragraph is added.

#include <QString>
#include <QStringList>

class QTextDocument;

struct AnchorKeepers
{
    QString html;            // what the reader is given
    bool endMarker = false;  // whether the marker follows the text
    // Where the text ends in a lone space (which the marker would take the
    // place of) after names: the HTML with the marker after it, to read for
    // those names alone. Empty otherwise.
    QString endNamesHtml;
    // How many check links were put in (see settleAnchorNames).
    int checks = 0;
};

// The HTML with the named links and the end marker described above. One pass
// over the text.
AnchorKeepers withAnchorKeepers(const QString& html);

// The names waiting at the end of `keepers.endNamesHtml`: read at the cost
// of a second reading, and only then.
QStringList namesWaitingAtEnd(const AnchorKeepers& keepers);

// Puts the names the reader parked or left waiting on characters, removes
// the marker (when `keepers.endMarker`), gives `namesAtEnd` to the last
// character and clears the names from every paragraph's own look. Linear in
// the document.
//
// Each piece of text put in carries a check link, and the marker is looked
// for: false when one of them is missing from the document, which means the
// reader did not read the HTML as the walk did (what was put in may stand
// inside a tag or a style sheet). The document must then be read again from
// the HTML as it was.
bool settleAnchorNames(QTextDocument* document, const AnchorKeepers& keepers,
                       const QStringList& namesAtEnd = QStringList());
