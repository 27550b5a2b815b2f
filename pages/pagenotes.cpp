// Endnotes, bookmarks and the table of contents of page documents.
#include "pages/pagenotes.h"

#include "pages/pageedit.h"
#include "pages/pageformat.h"

#include <limits>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QUuid>

// Ties endnotes, bookmarks and the table of contents to the text through anchor names in character
// formats, which links reach as "#" plus the name. The two prefixes divide one shared set of
// names: insertEndnote numbers its anchors under the first, insertTableOfContents names headings
// under the second, and userBookmarks leaves both out. The table carries no marker of its own;
// tableOfContentsRange finds it by its title and the heading links below it. A refresh removes
// that range and inserts a new table at the caret left there.
const char EndnoteAnchorPrefix[] = "corv-note-";
const char HeadingAnchorPrefix[] = "corv-heading-";

namespace {

const QColor LinkColor(0x17, 0x68, 0xb2);
constexpr QChar ZeroWidthSpace(0x200b);

// The caret of the editor for an insertion: a selection is kept, the
// insertion goes after it.
QTextCursor insertionCursor(QTextEdit* editor)
{
    QTextCursor cursor = editor->textCursor();
    if (cursor.hasSelection()) {
        const int end = cursor.selectionEnd();
        // Moving without KeepAnchor drops the selection in this copy of the cursor, so that
        // insertText does not replace the selected text.
        cursor.setPosition(end);
    }
    return cursor;
}

// One matching fragment is enough, so a table line still counts after other text was typed beside
// its link.
bool hasHeadingLink(const QTextBlock& block)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.isAnchor() && format.anchorHref().startsWith(QLatin1Char('#') + QLatin1String(HeadingAnchorPrefix)))
            return true;
    }
    return false;
}

// A heading can carry other names too, such as a bookmark, so each name is tested and the first
// with the heading prefix wins.
QString headingAnchorOf(const QTextBlock& block)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QStringList names = it.fragment().charFormat().anchorNames();
        for (const QString& name : names) {
            if (name.startsWith(QLatin1String(HeadingAnchorPrefix)))
                return name;
        }
    }
    return QString();
}

struct TocEntry
{
    int level = 1;
    QTextBlock block;
    QString name;  // empty until the heading gets its anchor
    QString text;
};

QList<TocEntry> headingsOf(const QTextDocument* document)
{
    QList<TocEntry> entries;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        // Ordinary paragraphs have level 0; levels 4 and deeper are left out of the table.
        if (level < 1 || level > 3)
            continue;
        const QString text = block.text().trimmed();
        if (text.isEmpty())
            continue;
        entries.append({level, block, headingAnchorOf(block), text});
    }
    return entries;
}

} // namespace

// Adds the name to the characters from start up to, but not including, end. Merging a format
// replaces the whole list of anchor names, so each stretch gets its own old names plus the new
// one. The stretches are collected before anything is changed, because a merge can split or join
// the fragments being walked.
void addAnchorName(QTextDocument* document, int start, int end, const QString& name)
{
    struct Stretch
    {
        int position;
        int length;
        QStringList names;
    };
    QList<Stretch> stretches;
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Clips the fragment to the range: for 5 to 12, a fragment at 3 with length 6 gives 5
            // to 9, a stretch of 4 characters.
            const int from = qMax(start, fragment.position());
            const int to = qMin(end, fragment.position() + fragment.length());
            if (from < to)
                stretches.append({from, to - from, fragment.charFormat().anchorNames()});
        }
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (Stretch& stretch : stretches) {
        if (stretch.names.contains(name))
            continue;
        stretch.names.append(name);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorNames(stretch.names);
        cursor.setPosition(stretch.position);
        cursor.setPosition(stretch.position + stretch.length, QTextCursor::KeepAnchor);
        // A merge touches only the properties set in `anchor`, so a link address already on the
        // text survives.
        cursor.mergeCharFormat(anchor);
    }
    cursor.endEditBlock();
}

// Puts a linked number at the caret and the note itself at the end of the document, as one undo
// step. Returns the note's number, or 0 when nothing was inserted.
int insertEndnote(QTextEdit* editor, const QString& text, const QString& heading)
{
    const QString note = text.trimmed();
    if (!editor || note.isEmpty())
        return 0;
    QTextDocument* document = editor->document();

    // The stored counter may lag behind the notes the text holds (an HTML
    // file keeps no counter): a number is never given twice.
    int last = qMax(0, document->property("endnoteCount").toInt());
    const QString prefix = QLatin1String(EndnoteAnchorPrefix);
    for (const auto& [name, position] : documentBookmarks(document)) {
        Q_UNUSED(position);
        bool number = false;
        // "corv-note-7" yields 7, while the back anchor "corv-note-ref-7" leaves "ref-7", which is
        // no number and is passed over.
        const int n = name.startsWith(prefix) ? name.mid(prefix.size()).toInt(&number) : 0;
        if (number)
            last = qMax(last, n);
    }
    // Only a tampered file gets here: no number is left after the largest.
    if (last == std::numeric_limits<int>::max())
        return 0;
    const int n = last + 1;
    // A dynamic property is not on the undo stack: undoing the note leaves the counter raised, and
    // the next note takes a higher number.
    document->setProperty("endnoteCount", n);
    const QString name = prefix + QString::number(n);

    QTextCursor cursor = insertionCursor(editor);
    const QTextCharFormat typing = withoutAnchor(cursor.charFormat());
    cursor.beginEditBlock();
    // The number links to the note, the note's number back to it.
    const QString back = prefix + QStringLiteral("ref-") + QString::number(n);
    QTextCharFormat mark = typing;
    mark.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    mark.setAnchor(true);
    // For note 3 the mark links to "#corv-note-3" and is itself named "corv-note-ref-3"; the note
    // below uses the same pair the other way round.
    mark.setAnchorHref(QLatin1Char('#') + name);
    mark.setAnchorNames({back});
    mark.setForeground(LinkColor);
    cursor.insertText(QString::number(n), mark);
    // Kept as a number because a cursor at the very end of the document would be pushed along by
    // the note inserted there.
    const int caret = cursor.position();

    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    // Fresh formats keep the note from taking over the last paragraph's heading level, list or
    // character style.
    end.insertBlock(QTextBlockFormat(), QTextCharFormat());
    if (n == 1) {
        QTextCharFormat bold;
        bold.setFontWeight(700);
        end.insertText(heading, bold);
        end.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    QTextCharFormat target;
    target.setAnchor(true);
    target.setAnchorNames({name});
    QTextCharFormat number = target;
    number.setAnchorHref(QLatin1Char('#') + back);
    number.setForeground(LinkColor);
    end.insertText(QStringLiteral("[%1]").arg(n), number);
    end.insertText(QStringLiteral(" ") + note, target);
    cursor.endEditBlock();

    // What is typed next continues the text, not the note's link.
    cursor.setPosition(caret);
    cursor.setCharFormat(typing);
    editor->setTextCursor(cursor);
    return n;
}

// Trimming comes first, so outer spaces vanish while inner ones become underscores: " Part 1.2 "
// gives "Part_1_2". Blank input stays empty, which insertBookmark refuses.
QString bookmarkAnchorName(const QString& typed)
{
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_-]"));
    QString name = typed.trimmed();
    name.replace(outside, QStringLiteral("_"));
    return name;
}

// Names a selection in place, or an invisible character at the caret when nothing is selected. An
// empty name, or one already in the document, is refused; the comparison is case-sensitive.
bool insertBookmark(QTextEdit* editor, const QString& name)
{
    if (!editor || name.isEmpty())
        return false;
    QTextDocument* document = editor->document();
    for (const auto& [existing, position] : documentBookmarks(document)) {
        Q_UNUSED(position);
        if (existing == name)
            return false;
    }
    QTextCursor cursor = editor->textCursor();
    if (cursor.hasSelection()) {
        addAnchorName(document, cursor.selectionStart(), cursor.selectionEnd(), name);
        return true;
    }
    const QTextCharFormat typing = withoutAnchor(cursor.charFormat());
    QTextCharFormat anchor = typing;
    anchor.setAnchor(true);
    anchor.setAnchorNames({name});
    // An anchor name is a character property, so without a selection it needs a character to sit
    // on.
    cursor.insertText(QString(ZeroWidthSpace), anchor);
    // Without this, text typed next would take on the anchor and widen the bookmark.
    cursor.setCharFormat(typing);
    editor->setTextCursor(cursor);
    return true;
}

QList<QPair<QString, int>> userBookmarks(const QTextDocument* document)
{
    QList<QPair<QString, int>> bookmarks;
    for (const auto& bookmark : documentBookmarks(document)) {
        if (!bookmark.first.startsWith(QLatin1String(HeadingAnchorPrefix))
            && !bookmark.first.startsWith(QLatin1String(EndnoteAnchorPrefix)))
            bookmarks.append(bookmark);
    }
    return bookmarks;
}

// The headings are collected before the first edit, so a document without any returns false
// untouched. The table then splits the text at the caret: title, one linked line for each heading,
// and a last paragraph that carries on with what followed.
bool insertTableOfContents(QTextEdit* editor, const QString& title)
{
    if (!editor)
        return false;
    QTextDocument* document = editor->document();
    QList<TocEntry> entries = headingsOf(document);
    if (entries.isEmpty())
        return false;

    QTextCursor cursor = insertionCursor(editor);
    // Read now, because the title may overwrite this paragraph's format below, and the text after
    // the table needs it back.
    const QTextBlockFormat paragraph = cursor.blockFormat();
    const QTextCharFormat typing = withoutAnchor(cursor.charFormat());
    cursor.beginEditBlock();

    // Headings that have no anchor yet get one; old links stay valid.
    for (TocEntry& entry : entries) {
        if (!entry.name.isEmpty())
            continue;
        entry.name = QLatin1String(HeadingAnchorPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A block's length counts its paragraph end, hence the minus one: five letters at position
        // 10 have length 6 and are named from 10 to 15.
        addAnchorName(document, entry.block.position(), entry.block.position() + entry.block.length() - 1,
                      entry.name);
    }

    // The title is a plain paragraph, never a heading or a list item, so
    // that the table does not list itself. At the start of a paragraph it
    // takes that paragraph's place rather than leaving an empty one above.
    if (cursor.positionInBlock() > 0) {
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    } else {
        if (QTextList* list = cursor.currentList())
            list->remove(cursor.block());
        // The title takes the paragraph's page break with its place.
        QTextBlockFormat titleFormat;
        if (paragraph.hasProperty(QTextFormat::PageBreakPolicy))
            titleFormat.setPageBreakPolicy(paragraph.pageBreakPolicy());
        cursor.setBlockFormat(titleFormat);
        cursor.setBlockCharFormat(QTextCharFormat());
    }
    QTextCharFormat heading;
    heading.setFontWeight(700);
    heading.setFontPointSize(16);
    cursor.insertText(title, heading);

    for (const TocEntry& entry : std::as_const(entries)) {
        QTextBlockFormat indent;
        // Level 1 stands flush and level 3 is indented by two steps.
        indent.setIndent(entry.level - 1);
        cursor.insertBlock(indent, QTextCharFormat());
        cursor.insertText(entry.text, linkFormat(QLatin1Char('#') + entry.name));
    }
    // The text after the caret goes on in a paragraph of its own kind, but
    // without the page break: that stays where the paragraph started, and a
    // copy would add a page.
    QTextBlockFormat after = paragraph;
    after.clearProperty(QTextFormat::PageBreakPolicy);
    cursor.insertBlock(after, typing);
    cursor.endEditBlock();

    cursor.setCharFormat(typing);
    editor->setTextCursor(cursor);
    return true;
}

QPair<int, int> tableOfContentsRange(const QTextDocument* document, const QString& title)
{
    return tableOfContentsRange(document, QStringList{title});
}

// A title alone is not enough: the paragraph right after it must link to a heading, so body text
// that equals a title is passed over. The first match in document order wins, and {-1, -1} means
// there is none.
QPair<int, int> tableOfContentsRange(const QTextDocument* document, const QStringList& titles)
{
    QStringList wanted;
    for (const QString& title : titles)
        wanted << title.trimmed();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!wanted.contains(block.text().trimmed()))
            continue;
        QTextBlock last;
        // The table ends at the first paragraph without a heading link.
        for (QTextBlock entry = block.next(); entry.isValid() && hasHeadingLink(entry); entry = entry.next())
            last = entry;
        if (!last.isValid())
            continue;
        // A table at the end of the document has no paragraph end after it.
        const int end = qMin(last.position() + last.length(), document->characterCount() - 1);
        // The range takes in the last line's paragraph end: a title at 20 and a last line at 50
        // with length 12 give {20, 62}. If the document stops there, its character count is 62 and
        // the end becomes 61, since a cursor cannot go past the final paragraph end.
        return {block.position(), end};
    }
    return {-1, -1};
}

// The outer edit block joins removal and insertion into one undo step. Former titles are searched
// along with the current one, so a table written under an older title is replaced and gets the
// current title. When no heading is left, the old table is still removed and the result is false.
bool refreshTableOfContents(QTextEdit* editor, const QString& title, const QStringList& formerTitles)
{
    if (!editor)
        return false;
    QTextDocument* document = editor->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    const QPair<int, int> range = tableOfContentsRange(document, QStringList{title} + formerTitles);
    if (range.first >= 0) {
        cursor.setPosition(range.first);
        cursor.setPosition(range.second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // insertTableOfContents works at the editor's caret, so the caret has to move to where the
        // old table stood. Without an old table, the new one goes to the user's own caret.
        editor->setTextCursor(cursor);
    }
    const bool inserted = insertTableOfContents(editor, title);
    cursor.endEditBlock();
    return inserted;
}
