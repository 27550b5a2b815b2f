// Paragraph, character, case, table and insert commands of page documents.
#include "pages/pageformat.h"

#include "pages/pageedit.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>

#include <vector>

namespace {

// Rows are indexed by the style box's entry; the columns follow the members of ParagraphStyle.
// Rows 1 and 2 share heading level 0 and the same margins, so `paragraphStyleAt` can tell them
// apart only by size and weight. A change here also changes which paragraphs it recognises.
constexpr ParagraphStyle Styles[ParagraphStyleCount] = {
    {0, 0, 0, 400, 12.0},   // Normale
    {0, 10, 6, 700, 24.0},  // Titolo
    {0, 10, 6, 400, 16.0},  // Sottotitolo
    {1, 10, 6, 700, 20.0},  // Titolo 1
    {2, 10, 6, 700, 16.0},  // Titolo 2
    {3, 10, 6, 700, 14.0},  // Titolo 3
};

const QColor LinkColor(0x17, 0x68, 0xb2);

bool isAsciiLetter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

// Characters that stand for something else than text: images, the edges of
// frames and tables, paragraph and line separators. A case change never
// rewrites them.
bool isStructureCharacter(QChar c)
{
    switch (c.unicode()) {
    case QChar::ObjectReplacementCharacter:
    case QChar::ParagraphSeparator:
    case QChar::LineSeparator:
    case 0xfdd0:  // beginning of a frame
    case 0xfdd1:  // end of a frame
    case 0xfdef:  // a frame's own position
        return true;
    default:
        return false;
    }
}

// A stretch of one fragment inside a range: its position, text and format.
struct Run
{
    // Document position of the first character kept after the cut, which may lie inside the
    // fragment.
    int position = 0;
    QString text;
    QTextCharFormat format;
};

// The fragments of [start, end) cut to the range, block by block in order.
// `blockStart` tells the caller where a new paragraph begins.
template<typename Visit>
void visitRuns(const QTextDocument* document, int start, int end, Visit visit)
{
    // `findBlock` gives the paragraph that holds `start`, so a range may begin in the middle of
    // one.
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        // Stays true until a run is really visited: fragments before `start` do not clear it, so a
        // range that begins inside a paragraph still reports a paragraph start for its first run.
        bool blockStart = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            // For the range [5, 12) and a fragment at 3 of length 4, `from` is 5 and `to` is 7,
            // and the text is cut with mid(2, 2).
            const int from = qMax(start, fragment.position());
            const int to = qMin(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            visit(Run{from, fragment.text().mid(from - fragment.position(), to - from), fragment.charFormat()},
                  blockStart);
            blockStart = false;
        }
    }
}

// Only `Words` reads and updates `inWord`; the other two cases need no state from the text before.
QString changedCase(const QString& text, TextCase textCase, bool* inWord)
{
    switch (textCase) {
    case TextCase::Upper: return text.toUpper();
    case TextCase::Lower: return text.toLower();
    case TextCase::Words: return wordsCapitalized(text, inWord);
    }
    return text;
}

// Leaves the size of the selected text, and without a selection of what is
// typed next, implicit: the document's default size, which the zoom changes.
void clearPointSizes(QTextCursor& cursor)
{
    if (!cursor.hasSelection()) {
        // The format is copied, stripped and set whole, because merging a format can add or
        // overwrite a property but never remove one.
        QTextCharFormat typing = cursor.charFormat();
        typing.clearProperty(QTextFormat::FontPointSize);
        cursor.setCharFormat(typing);
        return;
    }
    // The runs are gathered first: changing a format may merge fragments.
    std::vector<Run> sized;
    visitRuns(cursor.document(), cursor.selectionStart(), cursor.selectionEnd(), [&](const Run& run, bool) {
        if (run.format.hasProperty(QTextFormat::FontPointSize))
            sized.push_back(run);
    });
    // A cursor of its own, so that the caller's selection stays. Formats change no lengths, so the
    // gathered positions hold throughout the loop.
    QTextCursor piece(cursor.document());
    for (Run& run : sized) {
        run.format.clearProperty(QTextFormat::FontPointSize);
        piece.setPosition(run.position);
        piece.setPosition(run.position + int(run.text.size()), QTextCursor::KeepAnchor);
        piece.setCharFormat(run.format);
    }
}

} // namespace

ParagraphStyle paragraphStyle(int index)
{
    return index >= 0 && index < ParagraphStyleCount ? Styles[index] : Styles[0];
}

void applyParagraphStyle(QTextCursor& cursor, int index)
{
    const ParagraphStyle style = paragraphStyle(index);
    cursor.beginEditBlock();
    // The caret's end of a selection decides the paragraph: with several paragraphs selected, only
    // the one holding the cursor's position gets the style.
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);

    QTextBlockFormat block;
    // Level 0 is set explicitly too, so that the merge turns a former heading back into body text.
    // Block properties not named here, such as the alignment, survive the merge.
    block.setHeadingLevel(style.headingLevel);
    block.setTopMargin(style.topMargin);
    block.setBottomMargin(style.bottomMargin);
    cursor.mergeBlockFormat(block);

    QTextCharFormat text;
    text.setFontWeight(style.fontWeight);
    // The page's base size is left implicit, so that text of that size
    // follows the editor's zoom as typed text does; the HTML written for
    // the file is the same either way.
    const bool baseSize = style.pointSize == PageEdit::BasePointSize;
    if (!baseSize)
        text.setFontPointSize(style.pointSize);
    // Without a selection (an empty paragraph) this becomes the format of
    // what is typed next.
    cursor.mergeCharFormat(text);
    // The paragraph's own character format gets the look as well as its text, so that an empty
    // paragraph carries it too.
    cursor.mergeBlockCharFormat(text);
    // The merges above leave an earlier size in place: going from "Titolo 1" to "Normale", the 20
    // points would stay. They are taken out of the text and of the paragraph's own format.
    if (baseSize) {
        clearPointSizes(cursor);
        QTextCharFormat blockText = cursor.block().charFormat();
        blockText.clearProperty(QTextFormat::FontPointSize);
        cursor.setBlockCharFormat(blockText);
    }
    cursor.endEditBlock();
}

void setTextPointSize(QTextCursor& cursor, double size)
{
    if (size != PageEdit::BasePointSize) {
        QTextCharFormat format;
        format.setFontPointSize(size);
        cursor.mergeCharFormat(format);
        return;
    }
    // Clearing sets each sized run separately; the edit block makes them one undo step.
    cursor.beginEditBlock();
    clearPointSizes(cursor);
    cursor.endEditBlock();
}

int paragraphStyleAt(const QTextCursor& cursor)
{
    const QTextBlockFormat block = cursor.blockFormat();
    const int level = block.headingLevel();
    // Levels 1 to 3 are entries 3 to 5, so level 2 gives 4, "Titolo 2". Deeper levels fail the
    // test below as well and show as entry 0.
    if (level >= 1 && level <= 3)
        return 2 + level;
    if (level == 0 && block.topMargin() == 10) {
        // The format at the caret stands for the whole paragraph. Text whose size is implicit
        // reports 0 points here and so matches neither entry.
        const QTextCharFormat text = cursor.charFormat();
        const bool bold = text.fontWeight() >= 700;
        if (text.fontPointSize() == Styles[1].pointSize && bold)
            return 1;
        if (text.fontPointSize() == Styles[2].pointSize && !bold)
            return 2;
    }
    return 0;
}

QString wordsCapitalized(const QString& text, bool* inWord)
{
    bool word = inWord && *inWord;
    QString result;
    result.reserve(text.size());
    // Whole code points, so that a letter stored as a surrogate pair is classified and converted
    // as one character.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint code : codePoints) {
        const char32_t c = char32_t(code);
        const bool letter = isAsciiLetter(c) || (c > 0x7f && QChar::isLetter(c));
        const bool digit = isAsciiDigit(c) || (c > 0x7f && QChar::isNumber(c));
        const QString character = QString::fromUcs4(&c, 1);
        if (letter) {
            result += word ? character.toLower() : character.toUpper();
            word = true;
        } else {
            result += character;
            // A digit continues a word and anything else ends it: "3rd heLLO" becomes "3rd Hello",
            // and "l'aria" becomes "L'Aria".
            word = digit;
        }
    }
    if (inWord)
        *inWord = word;
    return result;
}

bool changeSelectionCase(QTextCursor& cursor, TextCase textCase)
{
    if (cursor.isNull() || !cursor.hasSelection())
        return false;
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();

    // Every piece of plain text with its format, the new text worked out in
    // document order (a word may run across format changes).
    struct Change
    {
        // Position and old length refer to the document before any replacement.
        int position;
        int oldLength;
        QString text;
        QTextCharFormat format;
    };
    std::vector<Change> changes;
    // Lives across runs: in "heLLO" with only "he" in bold, the first run becomes "He" and leaves
    // the state inside a word, so the second becomes "llo".
    bool inWord = false;
    visitRuns(cursor.document(), start, end, [&](const Run& run, bool blockStart) {
        if (blockStart)
            inWord = false;
        if (run.format.isImageFormat()) {
            inWord = false;
            return;
        }
        // Start, within the run, of the piece not yet handled. For "ab", a line separator and
        // "cd", the pieces are [0, 2) and [3, 5), and the separator is never rewritten.
        int from = 0;
        const auto flush = [&](int to) {
            if (to <= from)
                return;
            const QString piece = run.text.mid(from, to - from);
            // Must run even for a piece that comes out unchanged, because it carries `inWord` on
            // to the next one.
            QString changed = changedCase(piece, textCase, &inWord);
            if (changed != piece)
                changes.push_back(Change{run.position + from, to - from, std::move(changed), run.format});
        };
        for (int i = 0; i < run.text.size(); ++i) {
            if (isStructureCharacter(run.text.at(i))) {
                flush(i);
                from = i + 1;
                inWord = false;
            }
        }
        flush(int(run.text.size()));
    });

    // Last to first, so that a change of length (German sharp s becomes two
    // letters) leaves the earlier positions as they were.
    int growth = 0;
    cursor.beginEditBlock();
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->oldLength, QTextCursor::KeepAnchor);
        // Inserting over the selection replaces it; the format is passed explicitly so that the
        // new text keeps that of its run.
        cursor.insertText(it->text, it->format);
        growth += int(it->text.size()) - it->oldLength;
    }
    cursor.endEditBlock();
    cursor.setPosition(start);
    // "straße" in upper case is "STRASSE", 7 characters for 6, so the selection's end moves on by
    // 1. The caret is at the end afterwards, whichever way the text was selected.
    cursor.setPosition(end + growth, QTextCursor::KeepAnchor);
    return true;
}

void clearSelectionFormatting(QTextCursor& cursor)
{
    if (cursor.isNull())
        return;
    if (!cursor.hasSelection()) {
        cursor.setCharFormat(QTextCharFormat());
        return;
    }
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // Position and anchor are kept apart from start and end, so that the selection gets its
    // direction back.
    const int position = cursor.position();
    const int anchor = cursor.anchor();

    // The stretches between images lose their formats; the images keep
    // theirs, or they would stop being images.
    QList<QPair<int, int>> stretches;
    // Start of the stretch not yet recorded. With 0 to 10 selected and an image at 4, the
    // stretches are (0, 4) and (5, 10); neighbouring images leave none between them.
    int from = start;
    visitRuns(cursor.document(), start, end, [&](const Run& run, bool) {
        if (!run.format.isImageFormat())
            return;
        if (run.position > from)
            stretches.append({from, run.position});
        from = run.position + int(run.text.size());
    });
    if (end > from)
        stretches.append({from, end});

    QTextCursor edit(cursor.document());
    edit.beginEditBlock();
    for (const auto& [left, right] : stretches) {
        edit.setPosition(left);
        edit.setPosition(right, QTextCursor::KeepAnchor);
        edit.setCharFormat(QTextCharFormat());
    }
    edit.endEditBlock();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
}

QTextCharFormat linkFormat(const QString& target)
{
    QTextCharFormat format;
    // The address alone is not enough: the HTML export leaves out a link whose text is not marked
    // as an anchor.
    format.setAnchor(true);
    format.setAnchorHref(target);
    format.setForeground(LinkColor);
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    return format;
}

QTextTable* insertPageTable(QTextCursor& cursor, int rows, int columns)
{
    if (cursor.isNull() || rows < 1 || columns < 1)
        return nullptr;
    QTextTableFormat format;
    format.setBorder(1);
    format.setCellPadding(5);
    format.setCellSpacing(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // Qt moves the cursor to the start of the first cell.
    return cursor.insertTable(rows, columns, format);
}

bool editTableAt(const QTextCursor& cursor, TableEdit edit)
{
    QTextTable* table = cursor.isNull() ? nullptr : cursor.currentTable();
    if (!table)
        return false;
    const QTextTableCell cell = table->cellAt(cursor);
    if (!cell.isValid())
        return false;
    switch (edit) {
    case TableEdit::AddRow:
        // Counted from the cell's far edge, so the new row goes below a merged cell: one at row 1
        // spanning 2 rows gives an insertion at row 3. Columns work the same way.
        table->insertRows(cell.row() + cell.rowSpan(), 1);
        return true;
    case TableEdit::AddColumn:
        table->insertColumns(cell.column() + cell.columnSpan(), 1);
        return true;
    case TableEdit::RemoveRow:
        if (table->rows() <= 1)
            return false;
        // One row goes, the first that the cell covers, even when the cell spans several.
        table->removeRows(cell.row(), 1);
        return true;
    case TableEdit::RemoveColumn:
        if (table->columns() <= 1)
            return false;
        table->removeColumns(cell.column(), 1);
        return true;
    case TableEdit::MergeCells:
        // A complex selection covers more than one cell; text selected within a single cell does
        // not count.
        if (!cursor.hasComplexSelection())
            return false;
        table->mergeCells(cursor);
        return true;
    case TableEdit::SplitCell:
        if (cell.rowSpan() == 1 && cell.columnSpan() == 1)
            return false;
        // A span of 1 x 1 undoes the whole merge at once.
        table->splitCell(cell.row(), cell.column(), 1, 1);
        return true;
    }
    return false;
}

bool setTableCellColor(const QTextCursor& cursor, const QColor& color)
{
    QTextTable* table = cursor.isNull() ? nullptr : cursor.currentTable();
    if (!table || !color.isValid())
        return false;
    QTextTableCell cell = table->cellAt(cursor);
    if (!cell.isValid())
        return false;
    // Setting a format replaces the old one, so the colour is added to a copy of the cell's
    // present format.
    QTextTableCellFormat format = cell.format().toTableCellFormat();
    format.setBackground(QBrush(color));
    cell.setFormat(format);
    return true;
}

int tableBorderAt(const QTextCursor& cursor)
{
    QTextTable* table = cursor.isNull() ? nullptr : cursor.currentTable();
    // -1 keeps "no table" apart from a table with border 0.
    return table ? qRound(table->format().border()) : -1;
}

bool setTableBorderAt(const QTextCursor& cursor, int width)
{
    QTextTable* table = cursor.isNull() ? nullptr : cursor.currentTable();
    if (!table)
        return false;
    QTextTableFormat format = table->format();
    format.setBorder(width);
    table->setFormat(format);
    return true;
}

void insertPageBreak(QTextCursor& cursor)
{
    if (cursor.isNull())
        return;
    cursor.beginEditBlock();
    // The new paragraph takes over the present block format, and the merge adds only the page
    // break. Text after the cursor moves along to the new page.
    cursor.insertBlock();
    QTextBlockFormat format;
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.mergeBlockFormat(format);
    cursor.endEditBlock();
}

// The cursor is taken by value, so the caller's caret and selection are not touched.
void keepPageBreakOnce(QTextCursor cursor)
{
    if (cursor.isNull())
        return;
    const QTextBlock block = cursor.block();
    const QTextBlock previous = block.previous();
    const auto breaks = [](const QTextBlock& b) {
        return b.isValid() && b.blockFormat().pageBreakPolicy().testFlag(QTextFormat::PageBreak_AlwaysBefore);
    };
    // Both paragraphs break only when the new one inherited the flag; a single break, on either of
    // them, is left alone.
    if (!breaks(previous) || !breaks(block))
        return;
    QTextBlockFormat format = block.blockFormat();
    QTextFormat::PageBreakFlags policy = format.pageBreakPolicy();
    // Only this flag is cleared; a break after the paragraph would stay.
    policy.setFlag(QTextFormat::PageBreak_AlwaysBefore, false);
    format.setPageBreakPolicy(policy);
    // Joined to the edit before it, so that one undo takes back the split and this change
    // together.
    cursor.joinPreviousEditBlock();
    cursor.setBlockFormat(format);
    cursor.endEditBlock();
}

QTextCharFormat withoutAnchor(QTextCharFormat format)
{
    // Only the link properties go: the colour and underline that `linkFormat` sets remain in the
    // copy.
    format.clearProperty(QTextFormat::IsAnchor);
    format.clearProperty(QTextFormat::AnchorHref);
    format.clearProperty(QTextFormat::AnchorName);
    return format;
}
