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

#include <algorithm>
#include <vector>

namespace {

// A private-use character in a look of its own: no text a user writes is
// both.
constexpr char16_t MarkerCharacter = 0xE000;
const char MarkerFamily[] = "corvala-anchor-marker";
constexpr char16_t ZeroWidthSpace = 0x200B;

// The name of the n-th check link: a private-use character starts it, and
// nothing in it needs quoting in HTML.
const QString CheckPrefix = QStringLiteral(u"\uE001corvala-check-");
QString checkName(int n)
{
    return CheckPrefix + QString::number(n);
}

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
    qsizetype start = 0; // at its '<'
    qsizetype end = 0;   // past its '>'
    bool selfClosed = false;
    QString id;          // how the value of its last non-empty id reads back in a tag ("" for none)
    QList<QPair<qsizetype, qsizetype>> idAttributes;  // where each id attribute stands, from its key to its value's end
    // Each non-empty name it gives, in order: as written, and as the reader
    // reads it. The reader keeps the last one only.
    QList<QPair<QString, QString>> names;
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
            tag.start = pos - 1;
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
                const qsizetype keyStart = pos;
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
                const bool isId = key == QLatin1String("id");
                if (isId)
                    tag->idAttributes.append({keyStart, pos});
                if (value.isEmpty())
                    continue;
                if (isId || (key == QLatin1String("name") && tag->name == QLatin1String("a"))) {
                    tag->id = raw.toString();
                    tag->names.append({tag->id, value});
                }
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

// Whether the HTML export writes the text of a paragraph: it writes a
// paragraph with a rule as the rule alone.
bool textIsWritten(const QTextBlock& block)
{
    return !block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
}

// The paragraphs of a document as plain numbers, with the nearest character
// before and after each that the HTML export writes: looking them up costs
// nothing however many empty paragraphs stand in a row.
struct Paragraphs
{
    struct Entry
    {
        int position;
        int length;  // with its end
        bool written;  // holds characters the export writes
    };
    std::vector<Entry> entries;
    std::vector<int> nextCharacter;      // first character at or after the paragraph's start, -1
    std::vector<int> previousCharacter;  // last character before the paragraph's start, -1
    int anyCharacter = -1;               // with none of those, the last character of all, -1

    explicit Paragraphs(const QTextDocument* document)
    {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            entries.push_back({block.position(), block.length(), block.length() > 1 && textIsWritten(block)});
        const size_t count = entries.size();
        nextCharacter.assign(count, -1);
        previousCharacter.assign(count, -1);
        int next = -1;
        for (size_t i = count; i-- > 0;) {
            if (entries[i].written)
                next = entries[i].position;
            nextCharacter[i] = next;
        }
        int previous = -1;
        for (size_t i = 0; i < count; ++i) {
            previousCharacter[i] = previous;
            if (entries[i].written)
                previous = entries[i].position + entries[i].length - 2;
            if (entries[i].length > 1)
                anyCharacter = entries[i].position + entries[i].length - 2;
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

    // Pieces of the HTML replaced (an empty one: text put in), in order.
    struct Edit
    {
        qsizetype from;
        qsizetype to;
        QString text;
    };
    std::vector<Edit> edits;
    const auto namedLink = [](const QString& name) { return QStringLiteral("<a name=%1 ></a>").arg(name); };
    // Every piece of text put in ends with a link of a name of its own, which
    // the reader hands on with the others: found on the document read, it
    // shows that the piece was read as the tags this walk took it for.
    int checks = 0;
    const auto putIn = [&](qsizetype at, const QString& links) {
        edits.push_back({at, at, links + namedLink(QLatin1Char('"') + checkName(checks++) + QLatin1Char('"'))});
    };
    QStringList waitingForCell;  // names of tables and rows
    QStringList waitingForItem;  // names of lists
    bool listHasText = false;
    // Whether an element has given a name since the last text.
    bool namesSinceText = false;
    // Whether the last element to begin a paragraph did so with nothing
    // between it and here that the reader writes.
    bool paragraphJustBegun = false;
    // Where the first of the block elements opened since the reader last
    // wrote something stands (-1 for none): a run of them with nothing
    // inside makes no paragraph of its own, but a link after them would.
    qsizetype quietBlocksStart = -1;

    ReaderWalk reader(html);
    const ReaderWalk::End end = reader.walk(
        [&](const OpenTag& tag) {
            const QString& name = tag.name;
            namesSinceText = namesSinceText || !tag.id.isEmpty();
            // Of the names of a link the reader keeps the last one; the
            // others go on empty links right before it, and so to the same
            // character.
            if (name == QLatin1String("a") && tag.names.size() > 1) {
                QStringList seen{tag.names.last().second};
                QString links;
                for (qsizetype i = 0; i + 1 < tag.names.size(); ++i) {
                    if (seen.contains(tag.names.at(i).second))
                        continue;
                    seen.append(tag.names.at(i).second);
                    links += namedLink(tag.names.at(i).first);
                }
                if (!links.isEmpty())
                    putIn(tag.start, links);
            }
            // A paragraph begun by an element and, before any text, taken
            // over by the next one: the reader sets the second's name as
            // the paragraph's own, over the names it parked there (those
            // of an empty element before the first, say). The second's
            // name goes on an empty link right inside it instead, which
            // the reader hands on to the same character, and the parked
            // names stay.
            if (paragraphJustBegun && !tag.id.isEmpty() && !tag.selfClosed
                && isOneOf(name, {"p", "div", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote",
                                  "center"})) {
                for (const auto& attribute : tag.idAttributes)
                    edits.push_back({attribute.first, attribute.second, QString()});
                putIn(tag.end, namedLink(tag.id));
            }
            if (!tag.selfClosed
                && isOneOf(name, {"p", "div", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote",
                                  "center", "pre", "address", "li", "ul", "ol", "body", "html"})) {
                paragraphJustBegun = true;
            } else if (isOneOf(name, {"img", "br", "hr"})) {
                paragraphJustBegun = false;
            }
            // The reader drops the name of a rule: it goes on an empty link
            // before it, handed on as any name waiting there. (After it, the
            // link would move text that follows into another paragraph.)
            // Empty blocks right before the rule go after the link, which
            // would otherwise stand in a paragraph of its own.
            if (name == QLatin1String("hr") && !tag.id.isEmpty())
                putIn(quietBlocksStart >= 0 ? quietBlocksStart : tag.start, namedLink(tag.id));
            if (isOneOf(name, {"img", "br", "hr", "table", "tr", "td", "th", "thead", "tbody", "tfoot", "caption"})) {
                quietBlocksStart = -1;
            } else if (quietBlocksStart < 0 && !tag.selfClosed
                       && isOneOf(name, {"p", "div", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6",
                                         "blockquote", "center", "pre", "address", "li", "ul", "ol"})) {
                quietBlocksStart = tag.start;
            }
            if (!waitingForCell.isEmpty()) {
                if ((name == QLatin1String("td") || name == QLatin1String("th")) && !tag.selfClosed) {
                    QString links;
                    for (const QString& id : std::as_const(waitingForCell))
                        links += namedLink(id);
                    putIn(tag.end, links);
                    waitingForCell.clear();
                } else if (!isOneOf(name, {"table", "tr", "thead", "tbody", "tfoot", "colgroup", "col"})) {
                    waitingForCell.clear();
                }
            }
            if (!waitingForItem.isEmpty()) {
                if (name == QLatin1String("li") && !tag.selfClosed && !listHasText) {
                    QString links;
                    for (const QString& id : std::as_const(waitingForItem))
                        links += namedLink(id);
                    putIn(tag.end, links);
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
            bool hasText = false;
            for (QChar c : piece) {
                if (!c.isSpace()) {
                    hasText = true;
                    break;
                }
            }
            // A list whose own text is more than spaces keeps its name.
            listHasText = listHasText || hasText;
            paragraphJustBegun = paragraphJustBegun && !hasText;
            if (hasText)
                quietBlocksStart = -1;
            namesSinceText = namesSinceText && !hasText;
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
    // Names may still wait there all the same: a reading with the marker
    // after that text tells them.
    const bool markerForNames = !endMarker && namesSinceText && !endCut && end != ReaderWalk::End::Elsewhere;
    AnchorKeepers keepers;
    if (edits.empty() && !endMarker && !markerForNames) {
        keepers.html = html;
        return keepers;
    }
    // Text put in before a tag comes after what the tag before put in at
    // its end.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from < b.from; });
    QString out;
    out.reserve(html.size() + qsizetype(edits.size()) * 32 + 80);
    qsizetype from = 0;
    for (const Edit& edit : edits) {
        out += QStringView(html).mid(from, edit.from - from);
        out += edit.text;
        from = edit.to;
    }
    out += QStringView(html).mid(from);
    if (markerForNames) {
        keepers.endNamesHtml = out;
        if (end == ReaderWalk::End::InComment)
            keepers.endNamesHtml += QLatin1String("-->");
        keepers.endNamesHtml += endMarkerHtml();
    }
    if (end == ReaderWalk::End::InComment && endMarker)
        out += QLatin1String("-->");
    if (endMarker)
        out += endMarkerHtml();
    keepers.html = out;
    keepers.endMarker = endMarker;
    keepers.checks = checks;
    return keepers;
}

namespace {

// The end marker's place in a document read with it, and its names; -1 for
// none.
int findEndMarker(const QTextDocument* document, QStringList* names)
{
    for (QTextBlock block = document->lastBlock(); block.isValid(); block = block.previous()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!isMarkerFormat(fragment.charFormat()))
                continue;
            const int index = int(fragment.text().indexOf(QChar(MarkerCharacter)));
            if (index >= 0) {
                *names = fragment.charFormat().anchorNames();
                return fragment.position() + index;
            }
        }
    }
    return -1;
}

// Takes the names of the check links off every character and paragraph of
// the document; true when each of the `count` put in was there.
bool takeCheckNames(QTextDocument* document, QTextCursor& cursor, int count)
{
    if (count == 0)
        return true;
    std::vector<char> found(size_t(count), 0);
    int foundCount = 0;
    // The format without the check names, false when it had none.
    const auto withoutChecks = [&](QTextCharFormat* format) {
        const QStringList names = format->anchorNames();
        QStringList kept;
        for (const QString& name : names) {
            if (!name.startsWith(CheckPrefix)) {
                kept.append(name);
                continue;
            }
            bool ok = false;
            const int n = QStringView(name).mid(CheckPrefix.size()).toInt(&ok);
            if (ok && n >= 0 && n < count && !found[size_t(n)]) {
                found[size_t(n)] = 1;
                ++foundCount;
            }
        }
        if (kept.size() == names.size())
            return false;
        if (kept.isEmpty()) {
            format->clearProperty(QTextFormat::AnchorName);
            if (format->anchorHref().isEmpty())
                format->clearProperty(QTextFormat::IsAnchor);
        } else {
            format->setAnchorNames(kept);
        }
        return true;
    };
    QList<QPair<int, QTextCharFormat>> paragraphLooks;
    QList<QPair<QPair<int, int>, QTextCharFormat>> pieces;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextCharFormat look = block.charFormat();
        if (withoutChecks(&look))
            paragraphLooks.append({block.position(), look});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (withoutChecks(&format))
                pieces.append({{fragment.position(), fragment.position() + fragment.length()}, format});
        }
    }
    for (const auto& piece : std::as_const(pieces)) {
        cursor.setPosition(piece.first.first);
        cursor.setPosition(piece.first.second, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.second);
    }
    for (const auto& look : std::as_const(paragraphLooks)) {
        cursor.setPosition(look.first);
        cursor.setBlockCharFormat(look.second);
    }
    return foundCount == count;
}

} // namespace

QStringList namesWaitingAtEnd(const AnchorKeepers& keepers)
{
    if (keepers.endNamesHtml.isEmpty())
        return QStringList();
    QTextDocument reading;
    reading.setHtml(keepers.endNamesHtml);
    QStringList names;
    const int at = findEndMarker(&reading, &names);
    if (at < 0)
        return QStringList();
    // A paragraph the marker made holds the names parked there too.
    const QTextBlock block = reading.findBlock(at);
    if (block.length() == 2 && isMarkerFormat(block.charFormat()))
        appendNew(&names, block.charFormat().anchorNames());
    names.removeIf([](const QString& name) { return name.startsWith(CheckPrefix); });
    return names;
}

bool settleAnchorNames(QTextDocument* document, const AnchorKeepers& keepers, const QStringList& namesAtEnd)
{
    const bool endMarker = keepers.endMarker;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    if (!takeCheckNames(document, cursor, keepers.checks)) {
        cursor.endEditBlock();
        return false;
    }

    // The marker: its names, and the paragraph it made when there was none
    // to take it. It goes first, so that what follows sees the document as
    // the reader would have made it without the marker.
    QStringList markerNames;
    int markerAt = endMarker ? findEndMarker(document, &markerNames) : -1;
    if (endMarker && markerAt < 0) {
        cursor.endEditBlock();
        return false;
    }
    bool markerParagraph = false;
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

    const Paragraphs paragraphs(document);

    // Names on the text of a paragraph with a rule, which the export does not
    // write: they leave it for the next character it writes, else the
    // previous one (with none, they stay).
    QList<QPair<int, QStringList>> unwritten;  // by the character they go to
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.length() < 2 || textIsWritten(block))
            continue;
        const size_t index = size_t(block.blockNumber());
        int target = index + 1 < paragraphs.entries.size() ? paragraphs.nextCharacter[index + 1] : -1;
        if (target < 0)
            target = paragraphs.previousCharacter[index];
        if (target < 0)
            continue;
        QStringList blockNames;
        QList<QPair<QPair<int, int>, QTextCharFormat>> cleared;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (format.anchorNames().isEmpty())
                continue;
            appendNew(&blockNames, format.anchorNames());
            format.clearProperty(QTextFormat::AnchorName);
            if (format.anchorHref().isEmpty())
                format.clearProperty(QTextFormat::IsAnchor);
            cleared.append({{fragment.position(), fragment.position() + fragment.length()}, format});
        }
        for (const auto& piece : std::as_const(cleared)) {
            cursor.setPosition(piece.first.first);
            cursor.setPosition(piece.first.second, QTextCursor::KeepAnchor);
            cursor.setCharFormat(piece.second);
        }
        if (!blockNames.isEmpty())
            unwritten.append({target, blockNames});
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
        // Where the export writes no character, one it leaves out is still
        // better than a character added.
        if (target < 0)
            target = paragraphs.anyCharacter;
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
        if (!textIsWritten(block)) {
            // Not on text the export leaves out.
        } else if (markerParagraph) {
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

    for (const auto& rule : std::as_const(unwritten))
        give(rule.first, rule.second);

    // Names waiting at the end, read without the marker: the last character.
    if (!namesAtEnd.isEmpty() && !paragraphs.entries.empty()) {
        const size_t last = paragraphs.entries.size() - 1;
        const Paragraphs::Entry& entry = paragraphs.entries[last];
        give(entry.written ? entry.position + entry.length - 2 : paragraphs.previousCharacter[last], namesAtEnd);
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
        if (index > 0 && paragraphs.entries[before].written)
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
    return true;
}
