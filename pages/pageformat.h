#pragma once

// Paragraph, character, case, table and insert commands of page-layout
// documents, on a text cursor. The suite window asks the questions and calls
// these; each change is one undo step.

#include <QColor>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>

class QTextTable;

// The style box's entries, in its order: "Normale", "Titolo", "Sottotitolo",
// "Titolo 1", "Titolo 2", "Titolo 3".
constexpr int ParagraphStyleCount = 6;

struct ParagraphStyle
{
    int headingLevel = 0;   // 0 for body text, the title and the subtitle
    int topMargin = 0;
    int bottomMargin = 0;
    int fontWeight = 400;
    double pointSize = 12.0;
};

// The formats of style `index` (0 to 5); other values give "Normale".
ParagraphStyle paragraphStyle(int index);
// Gives the whole block under the cursor style `index`: its block format
// (heading level and margins, merged) and its text's weight and size. The
// cursor is left selecting the block.
void applyParagraphStyle(QTextCursor& cursor, int index);
// Gives the selected text, and without a selection what is typed next, a
// size in points. The page's base size is left implicit, so that text of
// that size follows the editor's zoom as typed text does; the HTML written
// for a file is the same either way.
void setTextPointSize(QTextCursor& cursor, double size);
// The style box entry that shows the paragraph under the cursor: a heading
// level gives its heading, else the title or subtitle when the text has
// their size and weight, else "Normale".
int paragraphStyleAt(const QTextCursor& cursor);

// Case changes of a selection.
enum class TextCase { Upper, Lower, Words };

// A text with every word's first letter upper case and its other letters
// lower case. Letters and digits make up words (digits continue a word);
// anything else ends one. `inWord` carries the state from the text before
// and is updated; null starts outside a word.
QString wordsCapitalized(const QString& text, bool* inWord = nullptr);
// Changes the case of the selected text in place: every run keeps its own
// format, so links, bookmarks, images and mixed formats stay. False, and no
// change, without a selection. The selection covers the new text afterwards.
bool changeSelectionCase(QTextCursor& cursor, TextCase textCase);

// Removes every character format from the selected text but keeps its
// images. Without a selection the cursor's own format is emptied.
void clearSelectionFormatting(QTextCursor& cursor);

// The look of a link: anchor, target, "#1768b2", underlined.
QTextCharFormat linkFormat(const QString& target);

// A table of rows x columns at the cursor: border 1, cell padding 5, cell
// spacing 0, full width.
QTextTable* insertPageTable(QTextCursor& cursor, int rows, int columns);

// The structure commands on the table and cell at the cursor.
enum class TableEdit { AddRow, AddColumn, RemoveRow, RemoveColumn, MergeCells, SplitCell };
// False when the cursor is outside a table or the command cannot apply (the
// last row or column is never removed).
bool editTableAt(const QTextCursor& cursor, TableEdit edit);
// The background of the cell at the cursor; false outside a table.
bool setTableCellColor(const QTextCursor& cursor, const QColor& color);
// The border width of the table at the cursor, -1 outside a table.
int tableBorderAt(const QTextCursor& cursor);
bool setTableBorderAt(const QTextCursor& cursor, int width);

// A new paragraph at the cursor that always starts a new printed page.
void insertPageBreak(QTextCursor& cursor);
// After the block under the cursor was split off a paragraph that starts a
// new page, the new paragraph does not start one again. Call after Enter.
void keepPageBreakOnce(QTextCursor cursor);

// A copy of a character format without its link and anchor names: what
// text typed after an inserted link, note or bookmark continues with.
QTextCharFormat withoutAnchor(QTextCharFormat format);
