#pragma once

// How deeply HTML from outside nests, measured on what the toolkit's own
// reader makes of it and before anything lays it out. Laying out a table
// inside a table costs about twice as much per level, thousands of nested
// frames overflow the stack, and the reader itself takes time that grows
// with the square of its elements' nesting: text that nests deeper than the
// limits below is refused (or, when pasted, taken as plain text) rather
// than left to freeze or crash the suite, whose windows all share one
// process.

#include <QString>
#include <QStringView>
#include <QTextDocumentFragment>

#include <optional>

class QMimeData;
class QTextCursor;
class QTextDocument;

// Elements open inside one another in the reader's tree (it nests every
// element it does not close, inline ones too), and lists among them.
constexpr int MaximumHtmlNesting = 1000;
constexpr int MaximumHtmlListNesting = 300;
// In the document read: tables inside tables, and frames (tables included)
// inside frames.
constexpr int MaximumHtmlTableNesting = 10;
constexpr int MaximumHtmlFrameNesting = 100;

struct HtmlNesting
{
    // The deepest element of the reader's tree, and whether reading would
    // take more than linear time or cannot be foreseen at all. The scan
    // stops at the first limit passed, so a depth past the limit is just
    // above it.
    int elements = 0;
    bool unforeseeable = false;
    // Lists inside lists (in a document: the deepest list indentation).
    int lists = 0;
    // Tables inside tables and frames inside frames in a document read;
    // from the scan alone, the table elements of the whole text, which no
    // document nests more of (frames: one more).
    int tables = 0;
    int frames = 0;
};

// The reader's tree for `html`, followed step by step without building it,
// in time linear in the text: how deeply it nests elements and lists, how
// many tables it holds, and what reading it would cost.
HtmlNesting scanHtmlReading(QStringView html);

// The frames, tables and lists of a document that was read but never laid
// out; the walk is iterative, so no nesting can exhaust the stack.
HtmlNesting measureDocumentNesting(const QTextDocument* document);

bool htmlNestingFits(const HtmlNesting& nesting);

// The whole check for HTML from a file: the scan and, where the text holds
// more table elements than tables may nest, a reading into a document of
// its own that reads no resource and is never laid out, and the measure of
// the tables and frames it holds. A style sheet the real document loads can
// turn tables into plain frames, never add nesting.
HtmlNesting checkHtmlNesting(const QString& html);
inline bool htmlNestingFits(const QString& html) { return htmlNestingFits(checkHtmlNesting(html)); }

// Why text named `name` (a file name, or a description such as "Il
// diagramma") is not read.
QString htmlTooDeepReason(const QString& name, const HtmlNesting& nesting);

// What a paste or a drop of `source` into `document` inserts, read as the
// toolkit's text editors read it (Markdown when it comes first, Qt's rich
// text, HTML, else plain text), its resources through `document`. A rich
// text nested too deeply comes as its plain text; nullopt when `source`
// holds nothing to insert. The fragment is the one that was measured: it
// is never read a second time.
std::optional<QTextDocumentFragment> pastedFragmentWithinLimits(const QMimeData* source, const QTextDocument* document,
                                                                bool acceptRichText, HtmlNesting* nesting = nullptr);
