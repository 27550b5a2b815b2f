// Keeping the anchor names that reading HTML would drop.
#include "pages/htmlanchorplaces.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <vector>

namespace {

// A private-use character in a look of its own: no text a user writes is
// both.
constexpr char16_t MarkerCharacter = 0xE000;
const char MarkerFamily[] = "corvala-anchor-marker";
constexpr char16_t ZeroWidthSpace = 0x200B;

// An element the toolkit's reader does not know: it treats it as it treats
// the empty text that follows the last tag, so the end of the document reads
// as it would without it, and a paragraph it opens is told by its look.
QString endMarkerHtml()
{
    return QStringLiteral("<corvala-anchor-marker style=\"font-family:'%1'\">").arg(QLatin1String(MarkerFamily))
        + QChar(MarkerCharacter);
}

QStringView withoutLeadingSpaces(QStringView text)
{
    qsizetype from = 0;
    while (from < text.size() && text.at(from).isSpace() && text.at(from) != QChar::ParagraphSeparator)
        ++from;
    return text.mid(from);
}

// An open tag as the reader sees it.
struct OpenTag
{
    QString name;        // lower case, character references of digits resolved
    qsizetype end = 0;   // past its '>'
    bool selfClosed = false;
    QString id;          // how the value of its last non-empty id reads back in a tag ("" for none)
};

// Walks HTML with the steps of the toolkit's HTML reader: the same spaces
// skipped, the same quoting of names and values, the same comments and
// declarations, so that every tag found here is a tag the reader makes, at
// the same place. Character references never hide a '<' or a quote from the
// reader (none it resolves holds one), so they are text like any other,
// except in names, where references of digits are resolved as it does.
class ReaderWalk
{
public:
    explicit ReaderWalk(QStringView html) : text(html), len(html.size()) {}

    enum class End { InText, InComment, Elsewhere };

    // Calls onTag for every open tag and onText for every piece of text
    // between tags, and tells where the reader ends: in text, inside a
    // comment, or elsewhere (inside a tag, or in a character reference that
    // more text would read otherwise).
    template <typename TagFunction, typename TextFunction>
    End walk(TagFunction onTag, TextFunction onText)
    {
        qsizetype textStart = 0;
        while (pos < len) {
            const QChar c = text.at(pos++);
            if (c != QLatin1Char('<'))
                continue;
            const QStringView piece = text.mid(textStart, pos - 1 - textStart);
            onText(piece);
            trailing += afterComment ? withoutLeadingSpaces(piece) : piece;
            OpenTag tag;
            const bool isOpen = readTag(&tag);
            if (pos > len)
                return inComment ? End::InComment : End::Elsewhere;
            if (isOpen)
                onTag(tag);
            // A tag begins a new piece of text; a comment does not, but the
            // reader skips the spaces after it.
            afterComment = lastWasComment;
            if (!lastWasComment) {
                trailing.clear();
                // After an end tag, and after an element that holds nothing,
                // the text that follows is a piece of its own.
                textOfItsOwn = !isOpen || tag.selfClosed || tag.name == QLatin1String("img")
                    || tag.name == QLatin1String("hr") || tag.name == QLatin1String("br")
                    || tag.name == QLatin1String("meta");
            }
            textStart = pos;
        }
        const QStringView rest = text.mid(qMin(textStart, len));
        onText(rest);
        trailing += afterComment ? withoutLeadingSpaces(rest) : rest;
        // A reference left open at the end is resolved there, and would not
        // be if more text followed.
        const qsizetype amp = rest.lastIndexOf(QLatin1Char('&'));
        if (amp >= 0 && rest.size() - amp <= 11) {
            const QStringView tail = rest.mid(amp + 1);
            bool closed = false;
            for (QChar t : tail)
                closed = closed || t == QLatin1Char(';') || t.isSpace();
            if (!closed)
                return End::Elsewhere;
        }
        return End::InText;
    }

private:
    QStringView text;
    qsizetype len;
    qsizetype pos = 0;
    bool inComment = false;
    bool lastWasComment = false;
    bool afterComment = false;
    bool textOfItsOwn = true;

public:
    // The text after the last tag, as the reader gathers it, and whether a
    // comment came after that tag.
    QString trailing;
    bool trailingTextOfItsOwn() const { return textOfItsOwn; }

private:

    bool hasPrefix(QChar c, qsizetype ahead = 0) const { return pos + ahead < len && text.at(pos + ahead) == c; }

    void eatSpace()
    {
        while (pos < len && text.at(pos).isSpace() && text.at(pos) != QChar::ParagraphSeparator)
            ++pos;
    }

    // The reader's reading of "&..." inside a name: references of digits
    // become their character, anything else stays as it is written.
    QString reference()
    {
        const qsizetype recover = pos;
        qsizetype length = 0;
        bool refused = false;
        while (pos < len) {
            const QChar c = text.at(pos++);
            if (c.isSpace() || pos - recover > 9) {
                refused = true;
                break;
            }
            if (c == QLatin1Char(';'))
                break;
            ++length;
        }
        if (!refused && length > 1 && text.at(recover) == QLatin1Char('#')) {
            QStringView number = text.mid(recover + 1, length - 1);
            int base = 10;
            if (!number.isEmpty() && number.at(0).toLower() == QLatin1Char('x')) {
                number = number.mid(1);
                base = 16;
            }
            bool ok = false;
            const uint code = number.toUInt(&ok, base);
            // 128..159 stand for Windows-1252 letters, none of them ASCII.
            if (ok && !(code >= 0x80 && code < 0xA0))
                return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            if (ok)
                return QStringLiteral("?");
        }
        pos = recover;
        return QStringLiteral("&");
    }

    // One word, possibly quoted; `raw` gets the text it was read from.
    QString word(QStringView* raw = nullptr)
    {
        const qsizetype start = pos;
        QString result;
        if (hasPrefix(QLatin1Char('"'))) {
            ++pos;
            while (pos < len) {
                const QChar c = text.at(pos++);
                if (c == QLatin1Char('"'))
                    break;
                if (c == QLatin1Char('&'))
                    result += reference();
                else
                    result += c;
            }
        } else if (hasPrefix(QLatin1Char('\''))) {
            ++pos;
            while (pos < len) {
                const QChar c = text.at(pos++);
                if (c == QLatin1Char('\'') && text.at(pos - 2) != QLatin1Char('\\'))
                    break;
                result += c;
            }
        } else {
            while (pos < len) {
                const QChar c = text.at(pos++);
                if (c == QLatin1Char('>') || (c == QLatin1Char('/') && hasPrefix(QLatin1Char('>')))
                    || c == QLatin1Char('<') || c == QLatin1Char('=') || c.isSpace()) {
                    --pos;
                    break;
                }
                if (c == QLatin1Char('&'))
                    result += reference();
                else
                    result += c;
            }
        }
        if (raw)
            *raw = text.mid(start, pos - start);
        return result;
    }

    // After a '<'; true for an open tag, filled in.
    bool readTag(OpenTag* tag)
    {
        eatSpace();
        lastWasComment = hasPrefix(QLatin1Char('!'));
        if (hasPrefix(QLatin1Char('!'))) {
            ++pos;
            if (hasPrefix(QLatin1Char('-')) && hasPrefix(QLatin1Char('-'), 1)) {
                pos += 2;
                const qsizetype end = text.indexOf(QLatin1String("-->"), pos);
                pos = end >= 0 ? end + 3 : len + 1;
                inComment = end < 0;
            } else {
                skipPast(QLatin1Char('>'));
            }
            return false;
        }
        if (hasPrefix(QLatin1Char('/'))) {
            ++pos;
            word();
            skipPast(QLatin1Char('>'));
            return false;
        }
        tag->name = word().toLower();
        if (pos < len && text.at(pos).isSpace()) {
            while (pos < len) {
                eatSpace();
                if (hasPrefix(QLatin1Char('>')) || hasPrefix(QLatin1Char('/')))
                    break;
                const QString key = word().toLower();
                if (key.isEmpty())
                    break;
                eatSpace();
                QString value = QStringLiteral("1");
                QStringView raw = QStringView(u"1");
                if (hasPrefix(QLatin1Char('='))) {
                    ++pos;
                    eatSpace();
                    value = word(&raw);
                }
                if (value.isEmpty())
                    continue;
                if (key == QLatin1String("id") || (key == QLatin1String("name") && tag->name == QLatin1String("a")))
                    tag->id = raw.toString();
            }
        }
        while (pos < len && text.at(pos) != QLatin1Char('>')) {
            if (text.at(pos) == QLatin1Char('/'))
                tag->selfClosed = true;
            ++pos;
        }
        ++pos;
        tag->end = pos;
        return true;
    }

    void skipPast(QChar c)
    {
        while (pos < len) {
            if (text.at(pos++) == c)
                return;
        }
        pos = len + 1;
    }
};

bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

bool isMarkerFormat(const QTextCharFormat& format)
{
    return format.fontFamilies().toStringList().contains(QLatin1String(MarkerFamily));
}

QTextCharFormat formatAt(QTextCursor& cursor, int position)
{
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    return cursor.charFormat();
}

void appendNew(QStringList* to, const QStringList& names)
{
    for (const QString& name : names) {
        if (!to->contains(name))
            to->append(name);
    }
}

// The paragraphs of a document as plain numbers, with the nearest character
// before and after each: looking them up costs nothing however many empty
// paragraphs stand in a row.
struct Paragraphs
{
    struct Entry
    {
        int position;
        int length;  // with its end
    };
    std::vector<Entry> entries;
    std::vector<int> nextCharacter;      // first character at or after the paragraph's start, -1
    std::vector<int> previousCharacter;  // last character before the paragraph's start, -1

    explicit Paragraphs(const QTextDocument* document)
    {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            entries.push_back({block.position(), block.length()});
        const size_t count = entries.size();
        nextCharacter.assign(count, -1);
        previousCharacter.assign(count, -1);
        int next = -1;
        for (size_t i = count; i-- > 0;) {
            if (entries[i].length > 1)
                next = entries[i].position;
            nextCharacter[i] = next;
        }
        int previous = -1;
        for (size_t i = 0; i < count; ++i) {
            previousCharacter[i] = previous;
            if (entries[i].length > 1)
                previous = entries[i].position + entries[i].length - 2;
        }
    }
};

} // namespace

AnchorKeepers withAnchorKeepers(const QString& whole)
{
    // The reader reads only what stands between a start and an end of a
    // fragment, when the HTML marks one: so is it walked, and handed on.
    static const QString startFragment = QStringLiteral("<!--StartFragment-->");
    static const QString endFragment = QStringLiteral("<!--EndFragment-->");
    QString html = whole;
    bool endCut = false;
    if (const qsizetype start = whole.indexOf(startFragment); start >= 0) {
        static const QString richText = QStringLiteral("<meta name=\"qrichtext\" content=\"1\" />");
        const qsizetype end = whole.indexOf(endFragment);
        html = start < end ? whole.mid(start, end - start) : whole.mid(start);
        if (whole.contains(richText))
            html.prepend(richText);
        // Anything after a second end would be cut off again.
        endCut = html.contains(endFragment);
    }

    // Places right after the tag of a first cell or a first item, and the
    // names that go there.
    QList<QPair<qsizetype, QString>> inserts;
    QStringList waitingForCell;  // names of tables and rows
    QStringList waitingForItem;  // names of lists
    bool listHasText = false;

    ReaderWalk reader(html);
    const ReaderWalk::End end = reader.walk(
        [&](const OpenTag& tag) {
            const QString& name = tag.name;
            if (!waitingForCell.isEmpty()) {
                if ((name == QLatin1String("td") || name == QLatin1String("th")) && !tag.selfClosed) {
                    QString links;
                    for (const QString& id : std::as_const(waitingForCell))
                        links += QStringLiteral("<a name=%1 ></a>").arg(id);
                    inserts.append({tag.end, links});
                    waitingForCell.clear();
                } else if (!isOneOf(name, {"table", "tr", "thead", "tbody", "tfoot", "colgroup", "col"})) {
                    waitingForCell.clear();
                }
            }
            if (!waitingForItem.isEmpty()) {
                if (name == QLatin1String("li") && !tag.selfClosed && !listHasText) {
                    QString links;
                    for (const QString& id : std::as_const(waitingForItem))
                        links += QStringLiteral("<a name=%1 ></a>").arg(id);
                    inserts.append({tag.end, links});
                }
                waitingForItem.clear();
            }
            if (tag.id.isEmpty())
                return;
            // The reader drops the names of these elements.
            if ((name == QLatin1String("table") || name == QLatin1String("tr")) && !tag.selfClosed) {
                waitingForCell.append(tag.id);
            } else if ((name == QLatin1String("ul") || name == QLatin1String("ol")) && !tag.selfClosed) {
                waitingForItem = QStringList{tag.id};
                listHasText = false;
            }
        },
        [&](QStringView piece) {
            // A list whose own text is more than spaces keeps its name.
            if (!waitingForItem.isEmpty() && !listHasText) {
                for (QChar c : piece)
                    listHasText = listHasText || !c.isSpace();
            }
        });

    // A comment left open ends where the marker begins, as it would end
    // with the text. A lone space-like character standing as a piece of text
    // of its own after the last tag is text the reader keeps only when no
    // tag follows (one that does takes its place): no marker follows it.
    bool endMarker = !endCut && end != ReaderWalk::End::Elsewhere;
    if (endMarker && reader.trailingTextOfItsOwn()) {
        const QString& trailing = reader.trailing;
        const bool lone = trailing.size() == 1 && trailing.at(0).isSpace();
        const bool reference = trailing.size() > 2 && trailing.startsWith(QLatin1Char('&'))
            && trailing.indexOf(QLatin1Char(';')) == trailing.size() - 1;
        if (lone || reference)
            endMarker = false;
    }
    AnchorKeepers keepers;
    if (inserts.isEmpty() && !endMarker) {
        keepers.html = html;
        return keepers;
    }
    QString out;
    out.reserve(html.size() + inserts.size() * 32 + 80);
    qsizetype from = 0;
    for (const auto& insert : std::as_const(inserts)) {
        out += QStringView(html).mid(from, insert.first - from);
        out += insert.second;
        from = insert.first;
    }
    out += QStringView(html).mid(from);
    if (end == ReaderWalk::End::InComment && endMarker)
        out += QLatin1String("-->");
    if (endMarker)
        out += endMarkerHtml();
    keepers.html = out;
    keepers.endMarker = endMarker;
    return keepers;
}

void settleAnchorNames(QTextDocument* document, bool endMarker)
{
    QTextCursor cursor(document);
    cursor.beginEditBlock();

    // The marker: its names, and the paragraph it made when there was none
    // to take it. It goes first, so that what follows sees the document as
    // the reader would have made it without the marker.
    QStringList markerNames;
    int markerAt = -1;
    bool markerParagraph = false;
    for (QTextBlock block = document->lastBlock(); endMarker && markerAt < 0 && block.isValid();
         block = block.previous()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!isMarkerFormat(fragment.charFormat()))
                continue;
            const int index = int(fragment.text().indexOf(QChar(MarkerCharacter)));
            if (index >= 0) {
                markerAt = fragment.position() + index;
                markerNames = fragment.charFormat().anchorNames();
                break;
            }
        }
    }
    if (markerAt >= 0) {
        const QTextBlock block = document->findBlock(markerAt);
        const int blockStart = block.position();
        markerParagraph = block.length() == 2 && isMarkerFormat(block.charFormat()) && blockStart > 0
            && document->characterAt(blockStart - 1) == QChar::ParagraphSeparator;
        if (markerParagraph) {
            appendNew(&markerNames, block.charFormat().anchorNames());
            // Of two paragraphs joined, the look of the second stays: the
            // marker's paragraph takes the look and list of the one before.
            const QTextBlock before = block.previous();
            cursor.setPosition(blockStart);
            cursor.setBlockFormat(before.blockFormat());
            cursor.setBlockCharFormat(before.charFormat());
            if (QTextList* list = before.textList())
                list->add(block);
            cursor.setPosition(blockStart - 1);
        } else {
            cursor.setPosition(markerAt);
        }
        cursor.setPosition(markerAt + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        if (markerParagraph)
            markerAt = blockStart - 1;
    }

    QSet<QString> placed;
    QList<int> parked;  // paragraphs with names in their own look, by number
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.charFormat().anchorNames().isEmpty())
            parked.append(block.blockNumber());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            for (const QString& name : it.fragment().charFormat().anchorNames())
                placed.insert(name);
        }
    }

    const Paragraphs paragraphs(document);
    QHash<int, QStringList> names;  // by the character they go to
    QList<int> order;
    QStringList homeless;
    const auto give = [&](int target, const QStringList& list) {
        QStringList fresh;
        for (const QString& name : list) {
            if (!placed.contains(name)) {
                placed.insert(name);
                fresh.append(name);
            }
        }
        if (fresh.isEmpty())
            return;
        if (target < 0) {
            appendNew(&homeless, fresh);
            return;
        }
        if (!names.contains(target))
            order.append(target);
        appendNew(&names[target], fresh);
    };

    if (markerAt >= 0 && !markerNames.isEmpty()) {
        const QTextBlock block = document->findBlock(markerAt);
        const size_t index = size_t(block.blockNumber());
        const int blockEnd = block.position() + block.length() - 1;
        int target = -1;
        if (markerParagraph) {
            if (block.length() > 1)
                target = blockEnd - 1;
        } else if (markerAt > block.position()) {
            target = markerAt - 1;
        } else if (markerAt < blockEnd) {
            target = markerAt;
        }
        if (target < 0 && index + 1 < paragraphs.entries.size())
            target = paragraphs.nextCharacter[index + 1];
        if (target < 0)
            target = paragraphs.previousCharacter[index];
        give(target, markerNames);
    }

    for (const int number : std::as_const(parked)) {
        const size_t index = size_t(number);
        int target = -1;
        // The paragraph before, or, when that is the empty one the reader
        // makes after a table or frame, the last one inside it.
        size_t before = index - 1;
        if (index > 1 && paragraphs.entries[before].length == 1
            && document->characterAt(paragraphs.entries[before].position - 1) == QChar(0xFDD1))
            --before;
        if (index > 0 && paragraphs.entries[before].length > 1)
            target = paragraphs.entries[before].position + paragraphs.entries[before].length - 2;
        if (target < 0)
            target = paragraphs.nextCharacter[index];
        if (target < 0)
            target = paragraphs.previousCharacter[index];
        give(target, document->findBlockByNumber(number).charFormat().anchorNames());
    }

    for (const int target : std::as_const(order)) {
        QStringList all = formatAt(cursor, target).anchorNames();
        appendNew(&all, names.value(target));
        QTextCharFormat named;
        named.setAnchor(true);
        named.setAnchorNames(all);
        cursor.mergeCharFormat(named);
    }

    // Names are kept by characters only.
    for (const int number : std::as_const(parked)) {
        const QTextBlock block = document->findBlockByNumber(number);
        QTextCharFormat format = block.charFormat();
        format.clearProperty(QTextFormat::AnchorName);
        if (format.anchorHref().isEmpty())
            format.clearProperty(QTextFormat::IsAnchor);
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(format);
    }

    if (!homeless.isEmpty()) {
        QTextCharFormat bookmark = document->begin().charFormat();
        bookmark.setAnchor(true);
        bookmark.setAnchorNames(homeless);
        cursor.setPosition(0);
        cursor.insertText(QString(QChar(ZeroWidthSpace)), bookmark);
    }
    cursor.endEditBlock();
}
