// Measuring the nesting of HTML from outside.
#include "app/htmlnesting.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>

namespace {

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char(':') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// Elements that never hold others.
bool isVoidElement(QStringView name)
{
    static const QStringList names = {
        QStringLiteral("area"),  QStringLiteral("base"),   QStringLiteral("br"),    QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),     QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"),   QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),    QStringLiteral("basefont"), QStringLiteral("frame"),
        QStringLiteral("keygen"), QStringLiteral("isindex"),
    };
    return names.contains(name);
}

// Elements that the next one of their kind, or their container's end,
// closes: they cannot nest without a container that counts.
bool closesByItself(QStringView name)
{
    static const QStringList names = {
        QStringLiteral("p"),     QStringLiteral("li"),    QStringLiteral("td"),       QStringLiteral("th"),
        QStringLiteral("tr"),    QStringLiteral("dt"),    QStringLiteral("dd"),       QStringLiteral("option"),
        QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot"),    QStringLiteral("colgroup"),
        QStringLiteral("caption"),
    };
    return names.contains(name);
}

// Elements whose content is text up to their end tag.
bool holdsRawText(QStringView name)
{
    return name == QLatin1String("style") || name == QLatin1String("script") || name == QLatin1String("title")
        || name == QLatin1String("textarea");
}

// The end of the tag that opens at `from` ('<'): past its '>', skipping
// quoted attribute values; the text's size when it never ends.
qsizetype tagEnd(QStringView html, qsizetype from)
{
    QChar quote;
    for (qsizetype i = from + 1; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i + 1;
        }
    }
    return html.size();
}

} // namespace

HtmlNesting measureHtmlNesting(QStringView html)
{
    HtmlNesting nesting;
    QList<QString> open;          // the counted elements open now, outermost first
    QHash<QString, int> openCount; // how many of each name are open
    int tables = 0;
    const qsizetype size = html.size();
    qsizetype i = 0;
    while (i < size) {
        i = html.indexOf(QLatin1Char('<'), i);
        if (i < 0)
            break;
        const QStringView rest = html.mid(i);
        if (rest.startsWith(QLatin1String("<!--"))) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? size : end + 3;
            continue;
        }
        if (rest.startsWith(QLatin1Char('<')) && size - i > 1
            && (html.at(i + 1) == QLatin1Char('!') || html.at(i + 1) == QLatin1Char('?'))) {
            i = tagEnd(html, i);
            continue;
        }
        const bool closing = size - i > 1 && html.at(i + 1) == QLatin1Char('/');
        qsizetype nameStart = i + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < size && isNameCharacter(html.at(nameEnd)))
            ++nameEnd;
        if (nameEnd == nameStart || !html.at(nameStart).isLetter()) {
            // A "<" that opens no tag is text.
            ++i;
            continue;
        }
        const QString name = html.mid(nameStart, nameEnd - nameStart).toString().toLower();
        const qsizetype end = tagEnd(html, i);
        if (closing) {
            auto found = openCount.find(name);
            if (found != openCount.end() && found.value() > 0) {
                // The end tag closes its element and whatever is still open inside it.
                for (;;) {
                    const QString last = open.takeLast();
                    --openCount[last];
                    if (last == QLatin1String("table"))
                        --tables;
                    if (last == name)
                        break;
                }
            }
            i = end;
            continue;
        }
        const bool selfClosing = end >= 2 && html.at(end - 1) == QLatin1Char('>') && html.at(end - 2) == QLatin1Char('/');
        if (holdsRawText(name) && !selfClosing) {
            const qsizetype close = html.indexOf(QStringLiteral("</") + name, end, Qt::CaseInsensitive);
            i = close < 0 ? size : close;
            continue;
        }
        i = end;
        if (selfClosing || isVoidElement(name) || closesByItself(name))
            continue;
        open.append(name);
        ++openCount[name];
        if (name == QLatin1String("table"))
            nesting.tableDepth = qMax(nesting.tableDepth, ++tables);
        nesting.depth = qMax(nesting.depth, int(open.size()));
        if (!htmlNestingFits(nesting))
            break;
    }
    return nesting;
}

bool htmlNestingFits(const HtmlNesting& nesting)
{
    return nesting.depth <= MaximumHtmlNesting && nesting.tableDepth <= MaximumHtmlTableNesting;
}

QString htmlTooDeepReason(const QString& name, const HtmlNesting& nesting)
{
    if (nesting.tableDepth > MaximumHtmlTableNesting)
        return QCoreApplication::translate(
                   "HtmlNesting", "%1 contiene tabelle annidate oltre %2 livelli: non si può aprire senza bloccare la suite.")
            .arg(name)
            .arg(MaximumHtmlTableNesting);
    return QCoreApplication::translate(
               "HtmlNesting", "%1 contiene elementi annidati oltre %2 livelli: non si può aprire senza bloccare la suite.")
        .arg(name)
        .arg(MaximumHtmlNesting);
}
