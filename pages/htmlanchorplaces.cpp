// Keeping the anchor names that reading HTML would drop.
#include "pages/htmlanchorplaces.h"

#include <QList>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// A private-use character in a look of its own: no text a user writes is
// both.
constexpr char16_t MarkerCharacter = 0xE000;
const char MarkerFamily[] = "corvala-anchor-marker";
constexpr char16_t ZeroWidthSpace = 0x200B;

QString markerHtml()
{
    return QStringLiteral("<span style=\"font-family:'%1'\">").arg(QLatin1String(MarkerFamily))
        + QChar(MarkerCharacter) + QStringLiteral("</span>");
}

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char(':') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

bool isOneOf(QStringView name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Elements that begin or end a paragraph of the document.
bool isBlockElement(QStringView name)
{
    return isOneOf(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "ul", "ol", "dl", "dt", "dd", "div",
                          "blockquote", "pre", "table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption",
                          "hr", "body", "html", "center", "address"});
}

// Elements inside which no text stands: a marker after their tag would not
// be read as text of a paragraph.
bool holdsNoText(QStringView name)
{
    return isOneOf(name, {"table", "thead", "tbody", "tfoot", "tr", "colgroup", "col", "ul", "ol", "dl", "html",
                          "head", "select", "img"});
}

// Elements whose content is text up to their end tag.
bool holdsRawText(QStringView name)
{
    return isOneOf(name, {"style", "script", "title", "textarea"});
}

struct Tag
{
    qsizetype end = 0;    // past its '>'
    bool closed = false;  // false: the text ends inside the tag
    bool named = false;   // it gives a name: a non-empty id, or name on <a>
};

// Reads the attributes of the tag whose name ends at `from`.
Tag readTag(QStringView html, qsizetype from, bool anchorElement)
{
    const qsizetype size = html.size();
    Tag tag;
    qsizetype i = from;
    while (i < size) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('>')) {
            tag.end = i + 1;
            tag.closed = true;
            return tag;
        }
        if (c.isSpace() || c == QLatin1Char('/')) {
            ++i;
            continue;
        }
        const qsizetype nameStart = i;
        while (i < size) {
            const QChar n = html.at(i);
            if (n.isSpace() || n == QLatin1Char('=') || n == QLatin1Char('>') || n == QLatin1Char('/'))
                break;
            ++i;
        }
        const QStringView attribute = html.mid(nameStart, i - nameStart);
        while (i < size && html.at(i).isSpace())
            ++i;
        qsizetype valueLength = 0;
        if (i < size && html.at(i) == QLatin1Char('=')) {
            ++i;
            while (i < size && html.at(i).isSpace())
                ++i;
            if (i < size && (html.at(i) == QLatin1Char('"') || html.at(i) == QLatin1Char('\''))) {
                const qsizetype close = html.indexOf(html.at(i), i + 1);
                if (close < 0)
                    break;
                valueLength = close - i - 1;
                i = close + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < size && !html.at(i).isSpace() && html.at(i) != QLatin1Char('>'))
                    ++i;
                valueLength = i - valueStart;
            }
        }
        if (valueLength > 0
            && (attribute.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0
                || (anchorElement && attribute.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)))
            tag.named = true;
    }
    tag.end = size;
    return tag;
}

// Where in the HTML the markers go, in order.
QList<qsizetype> markerPlaces(QStringView html)
{
    QList<qsizetype> places;
    // The place of the last name that no character has taken yet (-1: none),
    // whether it waits from an earlier paragraph that had no character, and
    // whether the present paragraph has one.
    qsizetype waiting = -1;
    bool carried = false;
    bool blockHasCharacter = false;

    const auto character = [&] {
        waiting = -1;
        carried = false;
        blockHasCharacter = true;
    };
    const auto blockBoundary = [&] {
        // The reader takes a name on past an empty paragraph to the next
        // character, but drops one at the end of a paragraph with text.
        if (waiting >= 0 && !carried) {
            if (blockHasCharacter) {
                places.append(waiting);
                waiting = -1;
            } else {
                carried = true;
            }
        }
        blockHasCharacter = false;
    };

    const qsizetype size = html.size();
    qsizetype i = 0;
    while (i < size) {
        const qsizetype open = html.indexOf(QLatin1Char('<'), i);
        const qsizetype textEnd = open < 0 ? size : open;
        // Text matters only while a name waits or the paragraph has no
        // character yet: the bulk of a document is passed over.
        if (waiting >= 0 || !blockHasCharacter) {
            for (qsizetype k = i; k < textEnd; ++k) {
                if (!html.at(k).isSpace()) {
                    character();
                    break;
                }
            }
        }
        if (open < 0)
            break;
        i = open;
        const QStringView rest = html.mid(i);
        if (rest.startsWith(QLatin1String("<!--"))) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? size : end + 3;
            continue;
        }
        if (rest.size() > 1 && (rest.at(1) == QLatin1Char('!') || rest.at(1) == QLatin1Char('?'))) {
            const qsizetype end = html.indexOf(QLatin1Char('>'), i + 2);
            i = end < 0 ? size : end + 1;
            continue;
        }
        const bool closing = rest.size() > 1 && rest.at(1) == QLatin1Char('/');
        const qsizetype nameStart = i + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < size && isNameCharacter(html.at(nameEnd)))
            ++nameEnd;
        if (nameEnd == nameStart || !html.at(nameStart).isLetter()) {
            // A "<" that opens no tag is text.
            character();
            ++i;
            continue;
        }
        const QStringView name = html.mid(nameStart, nameEnd - nameStart);
        const Tag tag = readTag(html, nameEnd, name.compare(QLatin1String("a"), Qt::CaseInsensitive) == 0);
        if (!tag.closed)
            break;
        const qsizetype tagStart = i;
        i = tag.end;
        if (isBlockElement(name))
            blockBoundary();
        if (closing)
            continue;
        if (holdsRawText(name)) {
            const qsizetype close = html.indexOf(QStringLiteral("</") + name.toString(), i, Qt::CaseInsensitive);
            i = close < 0 ? size : close;
            continue;
        }
        if (name.compare(QLatin1String("img"), Qt::CaseInsensitive) == 0) {
            // The reader passes a picture by: the names waiting in its
            // paragraph are its own.
            if (waiting >= 0 && !carried) {
                places.append(tagStart);
                waiting = -1;
            }
            blockHasCharacter = true;
            continue;
        }
        if (name.compare(QLatin1String("br"), Qt::CaseInsensitive) == 0) {
            character();
            continue;
        }
        if (tag.named && !holdsNoText(name)) {
            waiting = tag.end;
            carried = false;
        }
    }
    // Nothing follows: no character takes what still waits.
    if (waiting >= 0)
        places.append(waiting);
    return places;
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

bool isMarker(const QTextDocument* document, QTextCursor& cursor, int position)
{
    return document->characterAt(position) == QChar(MarkerCharacter) && isMarkerFormat(formatAt(cursor, position));
}

// The last character of `block` at or before `from` that is not a marker;
// -1 for none.
int lastCharacterOf(const QTextDocument* document, QTextCursor& cursor, const QTextBlock& block, int from)
{
    for (int position = from; position >= block.position(); --position) {
        if (!isMarker(document, cursor, position))
            return position;
    }
    return -1;
}

// Where the names of the marker at `at` go (see the header); -1 for nowhere.
int placeForNames(const QTextDocument* document, QTextCursor& cursor, int at)
{
    const QTextBlock block = document->findBlock(at);
    const int blockEnd = block.position() + block.length() - 1;
    if (at + 1 < blockEnd)
        return at + 1;
    int target = lastCharacterOf(document, cursor, block, at - 1);
    for (QTextBlock next = block.next(); target < 0 && next.isValid(); next = next.next()) {
        if (next.length() > 1)
            target = next.position();
    }
    for (QTextBlock previous = block.previous(); target < 0 && previous.isValid(); previous = previous.previous())
        target = lastCharacterOf(document, cursor, previous, previous.position() + previous.length() - 2);
    return target;
}

} // namespace

QString withAnchorMarkers(const QString& html, int* markers)
{
    const QList<qsizetype> places = markerPlaces(html);
    *markers = int(places.size());
    if (places.isEmpty())
        return html;
    const QString marker = markerHtml();
    QString out;
    out.reserve(html.size() + places.size() * marker.size());
    qsizetype from = 0;
    for (const qsizetype place : places) {
        out += QStringView(html).mid(from, place - from);
        out += marker;
        from = place;
    }
    out += QStringView(html).mid(from);
    return out;
}

void settleAnchorMarkers(QTextDocument* document, int markers)
{
    if (markers <= 0)
        return;
    QList<int> positions;
    for (QTextBlock block = document->begin(); block.isValid() && positions.size() < markers; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!isMarkerFormat(fragment.charFormat()))
                continue;
            const QString text = fragment.text();
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text.at(i) == QChar(MarkerCharacter))
                    positions.append(fragment.position() + int(i));
            }
        }
    }

    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // From the last to the first: the markers still to come keep their
    // places, and none is left after the one at hand.
    for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
        const int at = *it;
        const QTextCharFormat marker = formatAt(cursor, at);
        const QStringList names = marker.anchorNames();
        int target = names.isEmpty() ? -1 : placeForNames(document, cursor, at);
        cursor.setPosition(at);
        cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        if (names.isEmpty())
            continue;
        if (target > at)
            --target;
        if (target < 0) {
            QTextCharFormat bookmark = document->findBlock(at).charFormat();
            bookmark.setAnchor(true);
            bookmark.setAnchorNames(names);
            cursor.setPosition(at);
            cursor.insertText(QString(QChar(ZeroWidthSpace)), bookmark);
            continue;
        }
        QStringList all = formatAt(cursor, target).anchorNames();
        for (const QString& name : names) {
            if (!all.contains(name))
                all.append(name);
        }
        QTextCharFormat named;
        named.setAnchor(true);
        named.setAnchorNames(all);
        cursor.mergeCharFormat(named);
    }
    cursor.endEditBlock();
}
