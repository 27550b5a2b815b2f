#pragma once

// How deeply HTML from outside nests, measured before the text reaches the
// toolkit. Laying out a table inside a table costs about twice as much per
// level, and thousands of nested elements overflow the stack: text that
// nests deeper than the limits below is refused (or, when pasted, taken as
// plain text) rather than left to freeze or crash the suite, whose windows
// all share one process.

#include <QString>
#include <QStringView>

// Elements open inside one another (tables, lists, divisions, quotes, inline
// styles; paragraphs, list items and table cells close by themselves and do
// not count).
constexpr int MaximumHtmlNesting = 1000;
// Tables inside tables.
constexpr int MaximumHtmlTableNesting = 10;

struct HtmlNesting
{
    int depth = 0;       // deepest count of open elements
    int tableDepth = 0;  // deepest count of open tables
};

// One pass over the text; it stops as soon as a limit is passed, so the
// depths it gives are then just above the limit.
HtmlNesting measureHtmlNesting(QStringView html);
bool htmlNestingFits(const HtmlNesting& nesting);
inline bool htmlNestingFits(QStringView html) { return htmlNestingFits(measureHtmlNesting(html)); }

// Why text named `name` (a file name, or a description such as "la
// didascalia") is not read.
QString htmlTooDeepReason(const QString& name, const HtmlNesting& nesting);
