// The scan of HTML that foresees what the toolkit's reader will build.
#include "app/htmlnesting.h"

#include <QHash>
#include <QTextBlock>
#include <QTextDocument>

#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The scan before reading.
//
// The toolkit's HTML reader (Qt 6.4) builds a tree of every element it meets
// and, for each new element, gathers the style of every element around it;
// an end tag looks for its element among all those open. Both cost time in
// proportion to the depth of the tree, so reading text that nests thousands
// of elements takes time that grows with the square of its length (5,000
// tables in one another, or 50,000 unclosed <option> tags, take minutes)
// before any layout starts. The scan below follows the reader's rules one by
// one (which characters open a tag, where a tag ends, which element a new
// one is placed in, which element an end tag closes), keeping only what those
// rules look at, and counts the steps the reader would take. It is exact for
// the tree: no shape of text reads deeper than the scan says, and the tests
// hold it against the reader itself. It stops at the first element past
// the nesting limit, and calls the text unforeseeable when the reader would
// take more steps than a linear allowance. Where a rule depends on what only
// style sheets decide (whether white space after a comment is kept, whether
// a line break before an end tag is dropped), the scan carries every
// possibility; where two possibilities would build different trees (an end
// tag of a picture right after the element that follows it; a paragraph
// inside an element that may or may not be hidden), and where a tag name is
// spelled with more distinct entities than are worth looking up, the text is
// unforeseeable too. Real documents meet none of these.

enum class Id : quint8 {
    Unknown, Other, List, Body, Head, P, Li, Td, Th, Tr, Table, Thead, Tbody, Tfoot, Caption, Dd, Dt, Dl, Img, Hr, Br,
    Meta
};

// Display modes as the reader classes elements, as sets: where the scan
// cannot tell which one an element has, it carries each it may have.
using Modes = quint8;
constexpr Modes BlockMode = 1;
constexpr Modes InlineMode = 2;
constexpr Modes TableMode = 4;
constexpr Modes NoneMode = 8;

struct ElementKind
{
    Id id = Id::Unknown;
    Modes modes = InlineMode;
};

// The elements the reader knows, as it classes them.
ElementKind elementKind(const QString& name)
{
    static const QHash<QString, ElementKind> kinds = [] {
        QHash<QString, ElementKind> table;
        for (const char* inlineName : {"a", "address", "b", "big", "cite", "code", "dfn", "em", "font", "html", "i",
                                       "kbd", "nobr", "s", "samp", "small", "span", "strong", "sub", "sup", "tt", "u",
                                       "var"})
            table.insert(QString::fromLatin1(inlineName), {Id::Other, InlineMode});
        for (const char* blockName : {"blockquote", "center", "div", "h1", "h2", "h3", "h4", "h5", "h6", "pre"})
            table.insert(QString::fromLatin1(blockName), {Id::Other, BlockMode});
        table.insert(QStringLiteral("ul"), {Id::List, BlockMode});
        table.insert(QStringLiteral("ol"), {Id::List, BlockMode});
        for (const char* hiddenName : {"link", "script", "style", "title"})
            table.insert(QString::fromLatin1(hiddenName), {Id::Other, NoneMode});
        table.insert(QStringLiteral("body"), {Id::Body, BlockMode});
        table.insert(QStringLiteral("qt"), {Id::Body, BlockMode});
        table.insert(QStringLiteral("head"), {Id::Head, NoneMode});
        table.insert(QStringLiteral("p"), {Id::P, BlockMode});
        table.insert(QStringLiteral("li"), {Id::Li, BlockMode});
        table.insert(QStringLiteral("td"), {Id::Td, BlockMode});
        table.insert(QStringLiteral("th"), {Id::Th, BlockMode});
        table.insert(QStringLiteral("tr"), {Id::Tr, TableMode});
        table.insert(QStringLiteral("table"), {Id::Table, TableMode});
        table.insert(QStringLiteral("thead"), {Id::Thead, TableMode});
        table.insert(QStringLiteral("tbody"), {Id::Tbody, TableMode});
        table.insert(QStringLiteral("tfoot"), {Id::Tfoot, TableMode});
        table.insert(QStringLiteral("caption"), {Id::Caption, BlockMode});
        table.insert(QStringLiteral("dd"), {Id::Dd, BlockMode});
        table.insert(QStringLiteral("dt"), {Id::Dt, BlockMode});
        table.insert(QStringLiteral("dl"), {Id::Dl, BlockMode});
        table.insert(QStringLiteral("img"), {Id::Img, InlineMode});
        table.insert(QStringLiteral("hr"), {Id::Hr, BlockMode});
        table.insert(QStringLiteral("br"), {Id::Br, InlineMode});
        table.insert(QStringLiteral("meta"), {Id::Meta, NoneMode});
        return table;
    }();
    return kinds.value(name);
}

// Elements the reader closes as soon as they open.
bool isVoid(Id id)
{
    return id == Id::Img || id == Id::Hr || id == Id::Br || id == Id::Meta;
}

// Whether the reader keeps an element of kind `id` inside one of kind `parent`.
bool allowedIn(Id id, Id parent)
{
    switch (id) {
    case Id::Dd:
    case Id::Dt:
        return parent == Id::Dl;
    case Id::Tr:
        return parent == Id::Table || parent == Id::Thead || parent == Id::Tbody || parent == Id::Tfoot;
    case Id::Th:
    case Id::Td:
        return parent == Id::Tr;
    case Id::Thead:
    case Id::Tbody:
    case Id::Tfoot:
    case Id::Caption:
        return parent == Id::Table;
    case Id::Body:
        return parent != Id::Head;
    default:
        return true;
    }
}

// A node inside a hidden element is hidden.
Modes insideOf(Modes parent, Modes own)
{
    if (parent == NoneMode)
        return NoneMode;
    return (parent & NoneMode) ? Modes(own | NoneMode) : own;
}

// What the text of the reader's last node may be; only "nothing" and "one
// white space character" change how it numbers its nodes.
using TextStates = quint8;
constexpr TextStates EmptyText = 1;
constexpr TextStates OneSpace = 2;
constexpr TextStates OtherText = 4;

TextStates appended(TextStates states, QChar c)
{
    TextStates result = 0;
    if (states & EmptyText)
        result |= c.isSpace() ? OneSpace : OtherText;
    if (states & (OneSpace | OtherText))
        result |= OtherText;
    return result;
}

// The Windows-1252 characters a numeric entity from 128 to 159 stands for;
// the five codes the charset leaves free stand for themselves.
constexpr char16_t Windows1252High[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};

// Tag names spelled with named entities are looked up in the reader itself,
// this many distinct ones at most per text.
constexpr int MaximumEntityLookups = 64;
// The steps of reading allowed for each character of the text, on top of a
// fixed allowance: real documents take a few.
constexpr qint64 StepsPerCharacter = 32;
constexpr qint64 FixedSteps = qint64(1) << 24;

class ReaderScan
{
public:
    explicit ReaderScan(QStringView text)
        : txt(text)
        , len(text.size())
        , budget(FixedSteps + StepsPerCharacter * text.size())
    {
        elements.push_back({-1, 0, 0, tagKey(QString()), Id::Unknown, InlineMode});
    }

    HtmlNesting run()
    {
        while (pos < len && !stopped) {
            const QChar c = txt.at(pos++);
            if (c == QLatin1Char('<'))
                tag();
            else if (c == QLatin1Char('&'))
                entityInText();
            else if (lastIsText)
                lastText = appended(lastText, c);
        }
        HtmlNesting nesting;
        nesting.elements = deepest;
        nesting.unforeseeable = unforeseeable;
        nesting.tables = tableElements;
        nesting.frames = tableElements;
        nesting.lists = deepestLists;
        return nesting;
    }

private:
    struct Element
    {
        qint32 parent;
        qint32 depth;
        // Lists among the element and those around it.
        qint32 lists;
        qint32 tag;
        Id id;
        Modes modes;
    };
    // The reader's node before its last one: an element, or a node of text
    // (which the scan knows by its parent and its display modes).
    struct Node
    {
        bool known = true;
        bool isElement = true;
        qint32 index = 0; // the element, or the text's parent
        Modes modes = InlineMode;
    };

    QStringView txt;
    qsizetype pos = 0;
    qsizetype len = 0;
    std::vector<Element> elements;
    QHash<QString, qint32> tags;
    QHash<QString, QString> entityLookups;
    qint64 budget = 0;
    qint64 steps = 0;
    qint64 nodes = 1;
    int deepest = 0;
    int tableElements = 0;
    int deepestLists = 0;
    bool stopped = false;
    bool unforeseeable = false;

    // The element new tags go into, and the reader's last node: that element
    // itself, or a node of text inside it. The reader reuses an empty node
    // of text for the next node, which keeps the display mode it had.
    qint32 top = 0;
    bool lastIsText = false;
    TextStates lastText = EmptyText;
    Modes lastModes = InlineMode;
    Node previous;
    // A picture, rule, line break or meta element whose next node is the
    // reader's last one: an end tag of its name then closes there.
    qint32 voidBeforeLast = -1;
    bool voidBeforeLastCertain = true;

    const Element& at(qint32 index) const { return elements[size_t(index)]; }

    qint32 tagKey(const QString& name)
    {
        const auto found = tags.constFind(name);
        if (found != tags.cend())
            return *found;
        const qint32 key = qint32(tags.size());
        tags.insert(name, key);
        return key;
    }

    void step(qint64 count = 1)
    {
        steps += count;
        if (steps > budget)
            stopAsUnforeseeable();
    }

    void stopAsUnforeseeable()
    {
        unforeseeable = true;
        stopped = true;
    }

    bool hasPrefix(QChar c, qsizetype ahead = 0) const { return pos + ahead < len && txt.at(pos + ahead) == c; }

    void eatSpace()
    {
        while (pos < len && txt.at(pos).isSpace() && txt.at(pos) != QChar::ParagraphSeparator)
            ++pos;
    }

    // Whether the reader reuses its last node, a node of one white space
    // character, for the next one: when the nearest node before it that is
    // not inside an inline element beside it is not inline itself.
    enum class Reuse { Yes, No, Either };
    Reuse reuseOfOneSpace()
    {
        if (!previous.known)
            return Reuse::Either;
        Node node = previous;
        for (;;) {
            if (node.isElement && node.index == 0)
                break;
            const qint32 parent = node.isElement ? at(node.index).parent : node.index;
            if (parent == top || !(node.modes & InlineMode))
                break;
            if (node.modes != InlineMode)
                return Reuse::Either;
            node = {true, true, parent, at(parent).modes};
            step();
        }
        if (node.modes == InlineMode)
            return Reuse::No;
        return (node.modes & InlineMode) ? Reuse::Either : Reuse::Yes;
    }

    // A new node inside `parent`: a node of text until the caller makes it
    // an element.
    void newNode(qint32 parent)
    {
        Reuse reuse = Reuse::No;
        if (nodes > 1 && lastIsText) {
            bool yes = lastText & EmptyText;
            bool no = lastText & OtherText;
            if (lastText & OneSpace) {
                const Reuse space = reuseOfOneSpace();
                yes = yes || space != Reuse::No;
                no = no || space != Reuse::Yes;
            }
            reuse = yes && no ? Reuse::Either : yes ? Reuse::Yes : Reuse::No;
        }
        // A reused node keeps its display mode; a new one is inline.
        Modes modes = InlineMode;
        if (reuse == Reuse::Yes)
            modes = lastModes;
        else if (reuse == Reuse::Either)
            modes = Modes(lastModes | InlineMode);
        if (reuse != Reuse::Yes) {
            ++nodes;
            if (reuse == Reuse::No) {
                previous = lastIsText ? Node{true, false, top, lastModes} : Node{true, true, top, at(top).modes};
                voidBeforeLast = -1;
            } else {
                previous.known = false;
                voidBeforeLastCertain = false;
            }
        }
        top = parent;
        lastIsText = true;
        lastText = EmptyText;
        lastModes = insideOf(at(parent).modes, modes);
        // The reader's later passes walk up from every node.
        step(at(parent).depth + 1);
    }

    qint32 addElement(qint32 parent, const QString& name, Id id, Modes modes)
    {
        const Element& around = at(parent);
        const qint32 depth = around.depth + 1;
        const qint32 lists = around.lists + (id == Id::List ? 1 : 0);
        elements.push_back({parent, depth, lists, tagKey(name), id, modes});
        if (id == Id::Table)
            tableElements = qMin(tableElements + 1, MaximumHtmlNesting + 1);
        deepestLists = qMax(deepestLists, int(lists));
        reach(depth);
        return qint32(elements.size() - 1);
    }

    void reach(int depth)
    {
        deepest = qMax(deepest, depth);
        if (deepest > MaximumHtmlNesting)
            stopped = true;
    }

    // The text of a numeric entity, or a null string when it is none.
    static QString numericEntity(QStringView entity)
    {
        if (entity.size() <= 1 || entity.at(0) != QLatin1Char('#'))
            return QString();
        entity = entity.mid(1);
        int base = 10;
        if (entity.at(0).toLower() == QLatin1Char('x')) {
            entity = entity.mid(1);
            base = 16;
        }
        bool ok = false;
        uint code = entity.toUInt(&ok, base);
        if (!ok)
            return QString();
        if (code >= 0x80 && code < 0xa0)
            code = Windows1252High[code - 0x80];
        return QStringView(QChar::fromUcs4(char32_t(code))).toString();
    }

    // What the reader makes of a named entity: asked of the reader itself,
    // through an anchor name, where it resolves entities the same way.
    QString namedEntity(const QString& entity)
    {
        const auto found = entityLookups.constFind(entity);
        if (found != entityLookups.cend())
            return *found;
        if (entityLookups.size() >= MaximumEntityLookups) {
            stopAsUnforeseeable();
            return QString();
        }
        QTextDocument probe;
        probe.setHtml(QStringLiteral("<a name=\"&") + entity + QStringLiteral(";\">x</a>"));
        QString text;
        for (auto it = probe.begin().begin(); !it.atEnd(); ++it) {
            const QStringList names = it.fragment().charFormat().anchorNames();
            if (!names.isEmpty()) {
                text = names.constFirst();
                break;
            }
        }
        if (text == QLatin1Char('&') + entity + QLatin1Char(';'))
            text.clear(); // not an entity: read as it is written
        entityLookups.insert(entity, text);
        return text;
    }

    // The entity after '&' inside a word; `pos` is past the '&'. Null when
    // the reader takes the '&' as it is.
    QString entityInWord()
    {
        const qsizetype recover = pos;
        qsizetype length = 0;
        bool error = false;
        while (pos < len) {
            const QChar c = txt.at(pos++);
            if (c.isSpace() || pos - recover > 9) {
                error = true;
                break;
            }
            if (c == QLatin1Char(';'))
                break;
            ++length;
        }
        if (!error && length > 0) {
            const QStringView entity = txt.mid(recover, length);
            QString text;
            if (entity.at(0) == QLatin1Char('#')) {
                text = numericEntity(entity);
            } else {
                bool alphanumeric = true;
                for (QChar c : entity)
                    alphanumeric = alphanumeric && c.unicode() < 128 && c.isLetterOrNumber();
                if (alphanumeric)
                    text = namedEntity(entity.toString());
            }
            if (!text.isEmpty())
                return text;
        }
        pos = recover;
        return QString();
    }

    // Whether `c` ends a word without quotes; so does '/' right before '>'.
    static bool endsUnquotedWord(QChar c)
    {
        return c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('=') || c.isSpace();
    }

    // A tag's name, possibly quoted, with its entities resolved.
    QString word()
    {
        QString result;
        const auto add = [&](QChar c) {
            if (c == QLatin1Char('&')) {
                const QString entity = entityInWord();
                result += entity.isNull() ? QString(QLatin1Char('&')) : entity;
            } else {
                result += c;
            }
        };
        if (hasPrefix(QLatin1Char('"'))) {
            ++pos;
            while (pos < len) {
                const QChar c = txt.at(pos++);
                if (c == QLatin1Char('"'))
                    break;
                add(c);
            }
        } else if (hasPrefix(QLatin1Char('\''))) {
            ++pos;
            while (pos < len) {
                const QChar c = txt.at(pos++);
                if (c == QLatin1Char('\'') && txt.at(pos - 2) != QLatin1Char('\\'))
                    break;
                result += c;
            }
        } else {
            while (pos < len) {
                const QChar c = txt.at(pos++);
                if (endsUnquotedWord(c) || (c == QLatin1Char('/') && hasPrefix(QLatin1Char('>')))) {
                    --pos;
                    break;
                }
                add(c);
            }
        }
        return result;
    }

    // An attribute's word: only where it ends and whether it is empty
    // matter, and an entity the reader resolves holds no character that
    // ends one.
    bool skipWord()
    {
        const qsizetype from = pos;
        if (hasPrefix(QLatin1Char('"'))) {
            ++pos;
            while (pos < len) {
                if (txt.at(pos++) == QLatin1Char('"'))
                    return pos - from > 2;
            }
            return pos - from > 1;
        }
        if (hasPrefix(QLatin1Char('\''))) {
            ++pos;
            while (pos < len) {
                const QChar c = txt.at(pos++);
                if (c == QLatin1Char('\'') && txt.at(pos - 2) != QLatin1Char('\\'))
                    return pos - from > 2;
            }
            return pos - from > 1;
        }
        while (pos < len) {
            const QChar c = txt.at(pos);
            if (endsUnquotedWord(c) || (c == QLatin1Char('/') && hasPrefix(QLatin1Char('>'), 1)))
                break;
            ++pos;
        }
        return pos > from;
    }

    void attributes()
    {
        while (pos < len) {
            eatSpace();
            if (hasPrefix(QLatin1Char('>')) || hasPrefix(QLatin1Char('/')))
                break;
            if (!skipWord())
                break;
            eatSpace();
            if (hasPrefix(QLatin1Char('='))) {
                ++pos;
                eatSpace();
                skipWord();
            }
        }
    }

    // White space after a comment or declaration: the reader drops it
    // unless the style keeps white space, which only style sheets decide.
    void spaceAfterDeclaration()
    {
        TextStates kept = lastText;
        while (pos < len && txt.at(pos).isSpace() && txt.at(pos) != QChar::ParagraphSeparator)
            kept = appended(kept, txt.at(pos++));
        if (lastIsText)
            lastText |= kept;
    }

    // A '&' in text: one character (possibly white space) when it is an
    // entity, else the '&' and what follows as written.
    void entityInText()
    {
        if (!lastIsText)
            return;
        const qsizetype recover = pos;
        bool couldResolve = false;
        while (pos < len) {
            const QChar c = txt.at(pos++);
            if (c.isSpace() || pos - recover > 9 || c == QLatin1Char('<'))
                break;
            if (c == QLatin1Char(';')) {
                couldResolve = pos - recover > 1;
                break;
            }
            if (pos == len)
                couldResolve = true;
        }
        if (couldResolve) {
            // Nothing in a resolvable entity opens a tag: skipping it keeps
            // the tags where they are.
            lastText = TextStates(appended(lastText, QLatin1Char(' ')) | appended(lastText, QLatin1Char('&')));
        } else {
            pos = recover;
            lastText = appended(lastText, QLatin1Char('&'));
        }
    }

    void tag()
    {
        eatSpace();
        if (hasPrefix(QLatin1Char('!'))) {
            ++pos;
            if (hasPrefix(QLatin1Char('-')) && hasPrefix(QLatin1Char('-'), 1)) {
                pos += 2;
                const qsizetype end = txt.indexOf(QLatin1String("-->"), pos);
                pos = end >= 0 ? end + 3 : len;
            } else {
                while (pos < len && txt.at(pos++) != QLatin1Char('>')) {
                }
            }
            spaceAfterDeclaration();
            return;
        }
        if (hasPrefix(QLatin1Char('/')))
            endTag();
        else
            startTag();
    }

    // Whether the element is a block: unforeseeable when it may or may not be.
    bool isBlock(qint32 index)
    {
        const Modes modes = at(index).modes;
        if ((modes & BlockMode) && modes != BlockMode)
            stopAsUnforeseeable();
        return modes == BlockMode;
    }

    void startTag()
    {
        const qint32 candidate = top;
        newNode(candidate);
        const Modes slotModes = lastModes;
        const QString name = word().toLower();
        if (stopped)
            return;
        const ElementKind kind = elementKind(name);
        if (pos < len && txt.at(pos).isSpace())
            attributes();

        // The element the reader places the new one in.
        qint32 parent = candidate;
        bool inserted = false;
        if (kind.id == Id::Td) {
            qint32 row = parent;
            while (row != 0 && at(row).id != Id::Tr) {
                row = at(row).parent;
                step();
            }
            if (row == 0) {
                const qint32 table = addElement(parent, QStringLiteral("table"), Id::Table, InlineMode);
                parent = addElement(table, QStringLiteral("tr"), Id::Tr, InlineMode);
                inserted = true;
            }
        }
        if (kind.id == Id::Tr) {
            qint32 table = parent;
            while (table != 0 && at(table).id != Id::Table) {
                table = at(table).parent;
                step();
            }
            if (table == 0) {
                parent = addElement(parent, QStringLiteral("table"), Id::Table, InlineMode);
                inserted = true;
            }
        }
        if (kind.id == Id::P) {
            qint32 block = parent;
            while (block != 0 && !isBlock(block)) {
                block = at(block).parent;
                step();
            }
            if (block != 0 && at(block).id == Id::P)
                parent = block;
        }
        if ((kind.id == Id::P || kind.id == Id::Li) && at(parent).id == kind.id)
            parent = at(parent).parent;
        while ((parent != 0 && !allowedIn(kind.id, at(parent).id)) || isVoid(at(parent).id)) {
            parent = at(parent).parent;
            step();
        }
        if (stopped)
            return;

        // The finished tag: past its '>', closed by any '/' before it.
        bool closed = false;
        while (pos < len && txt.at(pos) != QLatin1Char('>')) {
            if (txt.at(pos) == QLatin1Char('/'))
                closed = true;
            ++pos;
        }
        ++pos;

        // A known element takes its own display mode, an unknown one keeps
        // that of the node it reuses.
        const Modes modes = insideOf(at(parent).modes, kind.id == Id::Unknown ? slotModes : kind.modes);
        const qint32 depth = at(parent).depth + 1;
        // The reader gathers the style of every element around the new one.
        step(depth);
        if (name.isEmpty()) {
            // A tag without a name makes a node the reader treats as text.
            lastModes = modes;
            reach(depth);
            if (closed && !stopped)
                newNode(parent);
            return;
        }
        const qint32 element = addElement(parent, name, kind.id, modes);
        if (stopped)
            return;
        if (inserted) {
            previous = {true, true, parent, InlineMode};
            voidBeforeLast = -1;
        }
        top = element;
        lastIsText = false;
        if (isVoid(kind.id) || closed) {
            // The reader may drop a line break after a block element that
            // keeps white space, which style sheets decide.
            const bool lineBreakMayGo = (modes & BlockMode) && pos < len - 1 && txt.at(pos) == QLatin1Char('\n');
            newNode(parent);
            voidBeforeLast = isVoid(kind.id) ? element : -1;
            voidBeforeLastCertain = true;
            if (lineBreakMayGo) {
                ++pos;
                lastText = EmptyText | OneSpace;
            }
        }
    }

    void endTag()
    {
        ++pos;
        const QString name = word().toLower().trimmed();
        while (pos < len && txt.at(pos++) != QLatin1Char('>')) {
        }
        if (stopped)
            return;

        if (voidBeforeLast >= 0 && at(voidBeforeLast).tag == tags.value(name, -1)) {
            const Element element = at(voidBeforeLast);
            if (voidBeforeLastCertain) {
                closeAt(element.parent, element.modes);
                return;
            }
            // Either the reader closes at the element before its last node
            // or it finds nothing to close: the same only when both go on in
            // the same element.
            if (!lastIsText || element.parent != top) {
                stopAsUnforeseeable();
                return;
            }
            const TextStates text = lastText;
            const Modes modes = lastModes;
            const Node before = previous;
            const qint32 voidElement = voidBeforeLast;
            closeAt(element.parent, element.modes);
            lastText |= text;
            lastModes |= modes;
            if (!before.known || previous.isElement != before.isElement || previous.index != before.index
                || previous.modes != before.modes)
                previous.known = false;
            voidBeforeLast = voidElement;
            voidBeforeLastCertain = false;
            return;
        }
        if (name.isEmpty()) {
            // It matches a node of text, and the reader goes on beside it.
            if (lastIsText)
                newNode(top);
            else
                step(at(top).depth);
            return;
        }
        const qint32 key = tags.value(name, -1);
        qint32 open = top;
        while (open != 0 && at(open).tag != key) {
            open = at(open).parent;
            step();
        }
        if (open != 0)
            closeAt(at(open).parent, at(open).modes);
    }

    // The reader leaves the element just closed (of display modes `modes`)
    // and goes on in `parent`. Closing a block that keeps white space drops
    // a line break ending the last text, which style sheets decide.
    void closeAt(qint32 parent, Modes modes)
    {
        if ((modes & BlockMode) && lastIsText) {
            if (lastText & OneSpace)
                lastText |= EmptyText;
            if (lastText & OtherText)
                lastText |= OneSpace;
        }
        newNode(parent);
    }
};

// The toolkit reads text between these comments only, wherever it comes from.
constexpr QLatin1StringView StartFragment("<!--StartFragment-->");
constexpr QLatin1StringView EndFragment("<!--EndFragment-->");
constexpr QLatin1StringView RichTextMeta("<meta name=\"qrichtext\" content=\"1\" />");

QString textTheReaderReads(const QString& html)
{
    const qsizetype start = html.indexOf(StartFragment);
    if (start < 0)
        return html;
    const bool richTextMeta = html.contains(RichTextMeta);
    const qsizetype end = html.indexOf(EndFragment);
    QString text = start < end ? html.mid(start, end - start) : html.mid(start);
    if (richTextMeta)
        text.prepend(RichTextMeta);
    return text;
}

} // namespace

HtmlNesting scanHtmlReading(QStringView html)
{
    const QString read = textTheReaderReads(html.toString());
    return ReaderScan(read).run();
}
