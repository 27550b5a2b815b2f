#pragma once

// HTML nested as deeply as asked: what foreign and crafted files hold to
// freeze a text layout or overflow its stack.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

namespace corvala::test {

enum class Nesting { Tables, Lists, Divisions, Frames };

// `depth` elements of the kind, each inside the one before, around `inner`.
inline QString nestedHtml(Nesting kind, int depth, const QString& inner = QStringLiteral("testo"))
{
    QString open;
    QString close;
    switch (kind) {
    case Nesting::Tables:
        open = QStringLiteral("<table border=\"1\"><tr><td>");
        close = QStringLiteral("</td></tr></table>");
        break;
    case Nesting::Lists:
        open = QStringLiteral("<ul><li>");
        close = QStringLiteral("</li></ul>");
        break;
    case Nesting::Divisions:
        open = QStringLiteral("<div>");
        close = QStringLiteral("</div>");
        break;
    case Nesting::Frames:
        // Tables the reader makes plain frames of.
        open = QStringLiteral("<table style=\"-qt-table-type: frame\"><tr><td>");
        close = QStringLiteral("</td></tr></table>");
        break;
    }
    return open.repeated(depth) + inner + close.repeated(depth);
}

// The cases every reader of HTML is tried with: name, kind, depth, and
// whether the text is laid out (true) or refused.
struct NestingCase
{
    QByteArray name;
    Nesting kind;
    int depth;
    bool fits;
};

inline QList<NestingCase> nestingCases()
{
    QList<NestingCase> cases;
    const struct
    {
        const char* name;
        Nesting kind;
        int deepestFitting;
    } kinds[] = {{"tables", Nesting::Tables, 10}, {"lists", Nesting::Lists, 300}, {"divs", Nesting::Divisions, 300}};
    for (const auto& kind : kinds) {
        for (int depth : {8, 16, 24, 300, 5000, 200000})
            cases.append({QByteArray(kind.name) + ' ' + QByteArray::number(depth), kind.kind, depth,
                          depth <= kind.deepestFitting});
    }
    // Either side of each limit, laid out at the limit itself.
    cases.append({"tables 10", Nesting::Tables, 10, true});
    cases.append({"tables 11", Nesting::Tables, 11, false});
    cases.append({"lists 301", Nesting::Lists, 301, false});
    cases.append({"frames 100", Nesting::Frames, 100, true});
    cases.append({"frames 101", Nesting::Frames, 101, false});
    return cases;
}

// What pasting is tried with: a little nesting keeps its structure, deep
// nesting comes in as plain text.
inline QList<NestingCase> pasteNestingCases()
{
    return {{"tables 3", Nesting::Tables, 3, true},
            {"lists 8", Nesting::Lists, 8, true},
            {"tables 24", Nesting::Tables, 24, false},
            {"lists 5000", Nesting::Lists, 5000, false},
            {"divs 200000", Nesting::Divisions, 200000, false}};
}

// Text made to slip past a guard that reads HTML otherwise than the
// toolkit does: each nests deeply enough to crash or freeze a layout, or
// the reader itself. Every reader of HTML refuses each of them (or, for a
// paste, takes its plain text) quickly.
struct HostileHtml
{
    QByteArray name;
    QString html;
};

inline QList<HostileHtml> hostileHtmlCases()
{
    const QString tables = QStringLiteral("<table><tr><td>").repeated(5000) + QStringLiteral("testo");
    const QString spaced = QStringLiteral("< table><tr><td>").repeated(5000) + QStringLiteral("testo");
    return {
        {"space after <", spaced},
        {"line break after <", QStringLiteral("<\ntable><tr><td>").repeated(5000) + QStringLiteral("testo")},
        {"in a textarea", QStringLiteral("<textarea>") + spaced + QStringLiteral("</textarea>")},
        {"quote in a doctype", QStringLiteral("<!DOCTYPE x \"> ") + tables + QStringLiteral(" \">")},
        {"quote in an attribute", QStringLiteral("<div x\"> ") + tables + QStringLiteral(" \">")},
        {"quote in CDATA", QStringLiteral("<![CDATA[ \" ]]> ") + tables + QStringLiteral(" \"")},
        {"in a script", QStringLiteral("<script>") + tables + QStringLiteral("</script>")},
        {"in a title", QStringLiteral("<title>") + tables + QStringLiteral("</title>")},
        {"in a style sheet", QStringLiteral("<style>") + tables + QStringLiteral("</style>")},
        {"list items and paragraphs", QStringLiteral("<li><p>").repeated(25000) + QStringLiteral("testo")},
        {"options", QStringLiteral("<option>").repeated(50000) + QStringLiteral("testo")},
        {"column groups", QStringLiteral("<colgroup>").repeated(50000) + QStringLiteral("testo")},
        {"stray end tags between tables",
         QStringLiteral("<p><span>x<p><table><tr><td></span>").repeated(25) + QStringLiteral("testo")},
        // The reader puts each table after the outer one's last cell inside
        // the table before.
        {"tables after the last cell",
         QStringLiteral("<table><tr><td>a</td>") + QStringLiteral("<table><tr><td>b</td></tr></table>").repeated(25)
             + QStringLiteral("testo")},
    };
}

// Whether the document holds a table or a list.
inline bool hasTablesOrLists(const QTextDocument* document)
{
    if (!document->rootFrame()->childFrames().isEmpty())
        return true;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            return true;
    }
    return false;
}

} // namespace corvala::test
