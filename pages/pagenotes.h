#pragma once

// Endnotes, bookmarks and the table of contents of page documents. They live
// in the document as character formats: anchor names mark the targets, links
// to "#" + name lead to them.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QTextCursor;
class QTextDocument;
class QTextEdit;

// Anchor names the commands make: "corv-note-" + number, "corv-heading-" +
// UUID (36 characters, no braces).
extern const char EndnoteAnchorPrefix[];
extern const char HeadingAnchorPrefix[];

// Adds an anchor name to every stretch of [start, end), keeping the names the
// text has already (a bookmark inside a heading keeps the heading's anchor).
void addAnchorName(QTextDocument* document, int start, int end, const QString& name);

// Inserts endnote `text` at the editor's caret: the next number as a
// superscript link, and at the end of the document "[n] " and the text as
// its target, after a bold `heading` line for the first note; "[n]" links
// back to the number ("corv-note-ref-" + n). The number is
// one past the document's "endnoteCount" and every note number it holds, so
// no two notes share one. Returns the number, or 0 for an empty text. The
// caret stays after the number, typing on in the format it had before; a
// selected text is kept and the number goes after it.
int insertEndnote(QTextEdit* editor, const QString& text, const QString& heading);

// A typed bookmark name as an anchor name: trimmed, every character outside
// A-Z, a-z, 0-9, "_" and "-" replaced by "_".
QString bookmarkAnchorName(const QString& typed);
// Marks the editor's selection, or a zero-width space inserted at the caret,
// with anchor `name`. False, and no change, when the document already has an
// anchor of that name or the name is empty.
bool insertBookmark(QTextEdit* editor, const QString& name);
// The bookmarks the user made: every anchor but notes and headings, with its
// position, in document order.
QList<QPair<QString, int>> userBookmarks(const QTextDocument* document);

// Inserts a table of contents at the editor's caret: the title in bold at 16
// points, then one indented link per heading of level 1 to 3, in order. A
// heading without an anchor gets one. False, and no change, when the
// document has no such heading.
bool insertTableOfContents(QTextEdit* editor, const QString& title);
// The table of contents of the document: [start, end) from its title
// paragraph through its last entry and the paragraph end after it. Null
// (-1, -1) when there is none. The title is any of `titles`: a table keeps
// the title of the interface language it was made in.
QPair<int, int> tableOfContentsRange(const QTextDocument* document, const QStringList& titles);
QPair<int, int> tableOfContentsRange(const QTextDocument* document, const QString& title);
// Replaces the document's table of contents, titled `title` or any of
// `formerTitles`, by a new one titled `title` at the same place, or inserts
// one at the caret when it has none; one undo step. False when the document
// has no heading left (its old table is gone then).
bool refreshTableOfContents(QTextEdit* editor, const QString& title, const QStringList& formerTitles = {});
