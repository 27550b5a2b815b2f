// Measuring the nesting of HTML from outside on what the toolkit reads.
#include "app/htmlnesting.h"

#include <QCoreApplication>
#include <QHash>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <QVariant>

#include <vector>

namespace {

// A document that reads no resource: what it holds comes from the markup of
// the text alone.
class UnresourcedDocument : public QTextDocument
{
public:
    UnresourcedDocument()
    {
        setResourceProvider([](const QUrl&) { return QVariant(); });
    }

protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// Whether the reader may read the text at all: what the scan alone tells.
bool readable(const HtmlNesting& nesting)
{
    return !nesting.unforeseeable && nesting.elements <= MaximumHtmlNesting
        && nesting.lists <= MaximumHtmlListNesting;
}

// What the toolkit's editors put before Qt's rich text they paste.
constexpr QLatin1StringView RichTextMeta("<meta name=\"qrichtext\" content=\"1\" />");

} // namespace

HtmlNesting measureDocumentNesting(const QTextDocument* document)
{
    HtmlNesting nesting;
    struct Level
    {
        const QTextFrame* frame;
        int frames;
        int tables;
    };
    std::vector<Level> pending{{document->rootFrame(), 0, 0}};
    while (!pending.empty()) {
        const Level level = pending.back();
        pending.pop_back();
        nesting.frames = qMax(nesting.frames, level.frames);
        nesting.tables = qMax(nesting.tables, level.tables);
        const QList<QTextFrame*> children = level.frame->childFrames();
        for (const QTextFrame* child : children) {
            const bool table = qobject_cast<const QTextTable*>(child);
            pending.push_back({child, level.frames + 1, level.tables + (table ? 1 : 0)});
        }
    }
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (const QTextList* list = block.textList())
            nesting.lists = qMax(nesting.lists, list->format().indent());
    }
    return nesting;
}

bool htmlNestingFits(const HtmlNesting& nesting)
{
    return readable(nesting) && nesting.tables <= MaximumHtmlTableNesting
        && nesting.frames <= MaximumHtmlFrameNesting;
}

HtmlNesting checkHtmlNesting(const QString& html)
{
    HtmlNesting nesting = scanHtmlReading(html);
    // The reader makes a table or a frame of a table element only, and a
    // frame of a floating picture, which holds nothing else: a text of a few
    // table elements cannot nest more of them, nor frames beyond one more.
    // How deeply more of them nest the reading alone tells: it may nest
    // tables the tree holds side by side (after a table's last cell, the
    // next table goes inside the one before), or make none of a table
    // without cells.
    static_assert(MaximumHtmlTableNesting + 1 <= MaximumHtmlFrameNesting);
    if (!readable(nesting) || nesting.tables <= MaximumHtmlTableNesting)
        return nesting;
    UnresourcedDocument document;
    document.setHtml(html);
    const HtmlNesting read = measureDocumentNesting(&document);
    nesting.frames = read.frames;
    nesting.tables = read.tables;
    return nesting;
}

QString htmlTooDeepReason(const QString& name, const HtmlNesting& nesting)
{
    const auto reason = [&](const char* text, int limit) {
        return QCoreApplication::translate("HtmlNesting", text).arg(name).arg(limit);
    };
    // The scan stops at the first limit passed: what it counted besides is
    // then only part of the text.
    if (nesting.elements > MaximumHtmlNesting)
        return reason(QT_TRANSLATE_NOOP("HtmlNesting", "%1 contiene elementi annidati oltre %2 livelli: non si può "
                                                       "aprire senza bloccare la suite."),
                      MaximumHtmlNesting);
    if (nesting.unforeseeable)
        return QCoreApplication::translate("HtmlNesting", "%1 contiene HTML annidato in un modo che non si può "
                                                          "leggere senza bloccare la suite.")
            .arg(name);
    if (nesting.tables > MaximumHtmlTableNesting)
        return reason(QT_TRANSLATE_NOOP("HtmlNesting", "%1 contiene tabelle annidate oltre %2 livelli: non si può "
                                                       "aprire senza bloccare la suite."),
                      MaximumHtmlTableNesting);
    if (nesting.frames > MaximumHtmlFrameNesting)
        return reason(QT_TRANSLATE_NOOP("HtmlNesting", "%1 contiene riquadri annidati oltre %2 livelli: non si può "
                                                       "aprire senza bloccare la suite."),
                      MaximumHtmlFrameNesting);
    return reason(QT_TRANSLATE_NOOP("HtmlNesting", "%1 contiene elenchi annidati oltre %2 livelli: non si può "
                                                   "aprire senza bloccare la suite."),
                  MaximumHtmlListNesting);
}

std::optional<QTextDocumentFragment> pastedFragmentWithinLimits(const QMimeData* source, const QTextDocument* document,
                                                                bool acceptRichText, HtmlNesting* nesting)
{
    if (!source)
        return std::nullopt;
    HtmlNesting found;
    std::optional<QTextDocumentFragment> fragment;
    // The toolkit's own order: Markdown when it comes first, then its rich
    // text, then HTML, then plain text.
    const QStringList formats = source->formats();
    const bool markdown = !formats.isEmpty() && formats.constFirst() == QLatin1String("text/markdown");
    if (markdown) {
        fragment = QTextDocumentFragment::fromMarkdown(QString::fromUtf8(source->data(formats.constFirst())));
    } else if (acceptRichText && (source->hasFormat(QStringLiteral("application/x-qrichtext")) || source->hasHtml())) {
        const QString html = source->hasFormat(QStringLiteral("application/x-qrichtext"))
            ? RichTextMeta + QString::fromUtf8(source->data(QStringLiteral("application/x-qrichtext")))
            : source->html();
        found = scanHtmlReading(html);
        if (readable(found))
            fragment = QTextDocumentFragment::fromHtml(html, document);
    }
    if (fragment) {
        // The fragment's own frames and tables, in a document never laid
        // out; its lists as HTML nests them, else as they are indented.
        QTextDocument measured;
        QTextCursor(&measured).insertFragment(*fragment);
        const HtmlNesting read = measureDocumentNesting(&measured);
        found.frames = read.frames;
        found.tables = read.tables;
        if (markdown)
            found.lists = read.lists;
        if (!htmlNestingFits(found))
            fragment.reset();
    }
    if (nesting)
        *nesting = found;
    if (fragment)
        return fragment;
    const QString text = source->text();
    if (text.isNull())
        return std::nullopt;
    return QTextDocumentFragment::fromPlainText(text);
}
