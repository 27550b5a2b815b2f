#include "editing/displaylines.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

#include <cstring>

namespace {

// The mark of a block that continues the line before it.
constexpr int continuationProperty = QTextFormat::UserProperty + 0x4c31;
// The document property that says some block carries the mark.
const char displayBreaksProperty[] = "corvalaDisplayBreaks";

// What QTextDocument::setPlainText() takes for the end of a block ("\r\n"
// counts once).
inline bool endsBlock(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xfdd0 || c == 0xfdd1;
}

} // namespace

QString cutLongLines(const QString& text, QList<int>* cutBlocks)
{
    cutBlocks->clear();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    // Most texts have no long line: they are returned without a copy.
    bool longLine = false;
    for (qsizetype i = 0, start = 0; i < size; ++i) {
        if (endsBlock(units[i]))
            start = i + 1;
        else if (i - start >= longLineCharacters) {
            longLine = true;
            break;
        }
    }
    if (!longLine)
        return text;

    QString out;
    out.reserve(size + size / longLineCharacters + 1);
    int block = 0;
    qsizetype start = 0;   // start of the current piece in `text`
    qsizetype copied = 0;  // text[0, copied) is in `out`
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (endsBlock(c)) {
            if (c == u'\r' && i + 1 < size && units[i + 1] == u'\n')
                ++i;
            ++block;
            start = i + 1;
            continue;
        }
        if (i - start < longLineCharacters)
            continue;
        // Cut before i, or before the high half of a pair that i ends.
        qsizetype cut = i;
        if (c >= 0xdc00 && c < 0xe000 && units[i - 1] >= 0xd800 && units[i - 1] < 0xdc00)
            --cut;
        out.append(QStringView(units + copied, cut - copied));
        out.append(QChar(QChar::ParagraphSeparator));
        copied = cut;
        start = cut;
        ++block;
        cutBlocks->append(block);
    }
    out.append(QStringView(units + copied, size - copied));
    return out;
}

void markDisplayBreaks(QTextDocument* document, const QList<int>& cutBlocks)
{
    if (cutBlocks.isEmpty())
        return;
    const bool undo = document->isUndoRedoEnabled();
    const bool modified = document->isModified();
    document->setUndoRedoEnabled(false);
    QTextBlockFormat mark;
    mark.setProperty(continuationProperty, true);
    QTextBlock block = document->findBlockByNumber(cutBlocks.first());
    for (const int number : cutBlocks) {
        while (block.isValid() && block.blockNumber() < number)
            block = block.next();
        if (!block.isValid())
            break;
        QTextCursor(block).mergeBlockFormat(mark);
    }
    document->setUndoRedoEnabled(undo);
    document->setModified(modified);
    document->setProperty(displayBreaksProperty, true);
}

bool cutLongBlocks(QTextDocument* document, int from, int to)
{
    QTextBlock block = document->findBlock(from);
    const QTextBlock last = document->findBlock(to);
    QTextCursor cursor(document);
    bool cut = false;
    while (block.isValid()) {
        const bool lastOne = block == last || !last.isValid();
        if (block.length() - 1 > longLineCharacters) {
            // Each cut makes the rest of the line a block of its own, which
            // is cut in turn (the text is read once per piece).
            const QString text = block.text();
            const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
            qsizetype cutAt = longLineCharacters;
            const QTextBlockFormat continued = [&] {
                QTextBlockFormat format = block.blockFormat();
                format.setProperty(continuationProperty, true);
                return format;
            }();
            int inserted = 0;
            while (cutAt < text.size()) {
                // Never between the halves of a pair.
                if (units[cutAt] >= 0xdc00 && units[cutAt] < 0xe000 && units[cutAt - 1] >= 0xd800
                    && units[cutAt - 1] < 0xdc00)
                    --cutAt;
                cursor.setPosition(block.position() + int(cutAt) + inserted);
                cursor.insertBlock(continued, cursor.charFormat());
                ++inserted;
                cut = true;
                cutAt += longLineCharacters;
            }
            // The last piece is the block the cursor stands in.
            block = cursor.block();
        }
        if (lastOne)
            break;
        block = block.next();
    }
    if (cut)
        document->setProperty(displayBreaksProperty, true);
    return cut;
}

bool hasDisplayBreaks(const QTextDocument* document)
{
    if (!document->property(displayBreaksProperty).toBool())
        return false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().boolProperty(continuationProperty))
            return true;
    }
    return false;
}

QList<int> displayBreakBlocks(const QTextDocument* document)
{
    QList<int> numbers;
    if (!document->property(displayBreaksProperty).toBool())
        return numbers;
    int number = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++number) {
        if (number > 0 && block.blockFormat().boolProperty(continuationProperty))
            numbers.append(number);
    }
    return numbers;
}

bool continuesLine(const QTextBlock& block)
{
    return block.isValid() && block.position() > 0 && block.blockFormat().boolProperty(continuationProperty);
}

QString rawTextWithoutDisplayBreaks(const QTextDocument* document)
{
    QString text = document->toRawText();
    if (!document->property(displayBreaksProperty).toBool())
        return text;
    // Each marked block's break is the character before its first one.
    QList<qsizetype> breaks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.position() > 0 && block.blockFormat().boolProperty(continuationProperty))
            breaks.append(block.position() - 1);
    }
    if (breaks.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() - breaks.size());
    qsizetype copied = 0;
    for (const qsizetype at : std::as_const(breaks)) {
        out.append(QStringView(text).mid(copied, at - copied));
        copied = at + 1;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

QString linesBetween(QTextDocument* document, int from, int to)
{
    QTextCursor selection(document);
    selection.setPosition(qBound(0, from, document->characterCount() - 1));
    selection.setPosition(qBound(0, to, document->characterCount() - 1), QTextCursor::KeepAnchor);
    const int start = selection.selectionStart();
    // Most of the document (Select All): the document's own text, in one
    // piece, the selection taken out of it in place below. The toolkit's
    // selected text grows a piece at a time.
    qsizetype offset = 0;
    QString text;
    if (2 * qsizetype(selection.selectionEnd() - start) >= document->characterCount()) {
        text = document->toRawText();
        offset = start;
    } else {
        text = selection.selectedText();
    }
    // The breaks to leave out, by their offset in the text, in order.
    QList<qsizetype> breaks;
    if (document->property(displayBreaksProperty).toBool()) {
        const int end = selection.selectionEnd();
        for (QTextBlock block = document->findBlock(start).next(); block.isValid() && block.position() <= end;
             block = block.next()) {
            if (block.blockFormat().boolProperty(continuationProperty))
                breaks.append(block.position() - 1 - start);
        }
    }
    // One pass over the text, in place: the text is as long as the
    // selection, which can be the whole document.
    char16_t* units = reinterpret_cast<char16_t*>(text.data());
    const qsizetype size = qMin<qsizetype>(selection.selectionEnd() - start, text.size() - offset);
    const auto line = [](char16_t c) { return c == 0x2029 || c == 0xfdd0 || c == 0xfdd1 ? u'\n' : c; };
    if (breaks.isEmpty()) {
        if (offset > 0)
            std::memmove(units, units + offset, size_t(size) * sizeof(char16_t));
        for (qsizetype at = 0; at < size; ++at)
            units[at] = line(units[at]);
        text.truncate(size);
        return text;
    }
    qsizetype kept = 0;
    auto nextBreak = breaks.cbegin();
    for (qsizetype at = 0; at < size; ++at) {
        if (nextBreak != breaks.cend() && *nextBreak == at) {
            ++nextBreak;
            continue;
        }
        units[kept++] = line(units[offset + at]);
    }
    text.truncate(kept);
    return text;
}

void joinDisplayBreaks(QTextDocument* document)
{
    QList<int> breaks;
    for (QTextBlock block = document->begin().next(); block.isValid(); block = block.next()) {
        if (block.blockFormat().boolProperty(continuationProperty))
            breaks.append(block.position() - 1);
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // From the end, so that the breaks still to go stay where they are.
    for (auto at = breaks.crbegin(); at != breaks.crend(); ++at) {
        cursor.setPosition(*at);
        cursor.deleteChar();
    }
    cursor.endEditBlock();
}
