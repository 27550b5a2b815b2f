// Reading and writing page-layout and Math documents.
#include "pages/pagelayoutfile.h"

#include "app/atomicwrite.h"
#include "app/pngguard.h"
#include "app/htmlnesting.h"
#include "audio/audiolinks.h"
#include "pages/htmlanchorplaces.h"
#include "pages/pageedit.h"
#include "pages/pageedit_images.h"
#include "pages/pagelayoutsheet.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

const char PageLayoutMarker[] = "<!--CORVALA_LAYOUT:";
const char LocalVideoPrefix[] = "corv-video:local:";

namespace {

constexpr int MarkerLength = 19;
constexpr int DefaultMargin = 78;
constexpr double MaxImageMargin = 2000.0;

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SuiteWindow)
};

// The HTML with every image that is not yet a data URI inlined as PNG.
QString withInlinedPictures(QTextDocument* document, const QString& html);

bool isOwnFrame(const QTextDocument* document, const QTextFrame* frame)
{
    return frame && frame != document->rootFrame() && !qobject_cast<const QTextTable*>(frame);
}

int wrapValue(int position)
{
    return position == 1 || position == 2 ? position : 0;
}

QImage imageOfResource(const QVariant& resource)
{
    QImage image;
    if (resource.typeId() == QMetaType::QImage)
        image = resource.value<QImage>();
    else if (resource.canConvert<QImage>())
        image = resource.value<QImage>();
    if (image.isNull() && resource.typeId() == QMetaType::QByteArray)
        image = imageFromData(resource.toByteArray());
    if (image.isNull() && resource.canConvert<QPixmap>())
        image = resource.value<QPixmap>().toImage();
    return isMissingPicture(image) ? QImage() : image;
}

} // namespace

QImage loadDocumentImage(QTextDocument* document, const QString& src)
{
    const QUrl url(src);
    QImage image = imageOfResource(document->resource(QTextDocument::ImageResource, url));
    if (image.isNull())
        image = imageFromData(readRegularFile(localResourcePath(document, url)), src);
    return image;
}

namespace {

QString pngDataUri(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return QString();
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Image characters whose link is a local video, in document order.
QList<QPair<int, QString>> localVideoLinks(const QTextDocument* document)
{
    QList<QPair<int, QString>> links;
    const QString prefix = QString::fromLatin1(LocalVideoPrefix);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat() || !format.anchorHref().startsWith(prefix))
                continue;
            const QString text = fragment.text();
            for (int i = 0; i < text.size(); ++i) {
                if (text.at(i) == QChar::ObjectReplacementCharacter)
                    links.append({fragment.position() + i, format.anchorHref()});
            }
        }
    }
    return links;
}

QString plainTextOf(const QTextEdit* editor)
{
    return editor->document()->toPlainText();
}

// The HTML export writes the editor's base size on the body, and reading
// that back would give every piece of text the size explicitly: zooming,
// which changes the base size, would then leave the text as it is. The base
// size is left implicit, as it was in the document that was saved.
QString withImplicitBaseSize(const QString& html)
{
    const qsizetype from = html.startsWith(QLatin1String("<!--")) ? html.indexOf(QLatin1String("-->")) : 0;
    if (from < 0)
        return html;
    static const QRegularExpression bodyTag(QStringLiteral("<body\\b[^>]*>"));
    const QRegularExpressionMatch body = bodyTag.match(html, from);
    if (!body.hasMatch())
        return html;
    static const QRegularExpression baseSize(
        QStringLiteral("font-size\\s*:\\s*%1pt\\s*;?").arg(PageEdit::BasePointSize));
    QString tag = body.captured();
    if (!tag.contains(baseSize))
        return html;
    tag.remove(baseSize);
    QString out = html;
    out.replace(body.capturedStart(), body.capturedLength(), tag);
    return out;
}

// A heading read from HTML gets the heading tag's relative size on top of
// the size its text has, so a "Titolo 1" of 20 points would come back
// larger than it was saved. Text with a size of its own keeps that size.
void dropHeadingSizeAdjustments(QTextDocument* document)
{
    QTextCursor cursor(document);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() <= 0)
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(QTextFormat::FontSizeAdjustment)
                || !(format.hasProperty(QTextFormat::FontPointSize) || format.hasProperty(QTextFormat::FontPixelSize)))
                continue;
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
}

// Every frame and table of the document, inside tables and frames too.
void collectFrames(QTextFrame* frame, QList<QTextFrame*>* frames)
{
    for (QTextFrame* child : frame->childFrames()) {
        frames->append(child);
        collectFrames(child, frames);
    }
}

// The paragraph right after a frame or a table when it is empty and another
// paragraph of the same frame follows it (not a table, not the frame's end).
// The HTML export leaves such a paragraph out, and the HTML reader makes one
// there itself whenever a paragraph follows a table whose last cell holds
// text, and after every floating frame.
QTextBlock emptyParagraphAfter(const QTextDocument* document, const QTextFrame* frame)
{
    const int start = frame->lastPosition() + 1;
    const QTextBlock after = document->findBlock(start);
    if (!after.isValid() || after.position() != start || after.length() != 1 || !after.next().isValid())
        return QTextBlock();
    // What ends it: a paragraph break, not the start of a table or frame
    // nor the end of the frame that holds it; and the next paragraph stands
    // in the same frame, and in a table in the same cell.
    if (document->characterAt(start) != QChar::ParagraphSeparator)
        return QTextBlock();
    QTextCursor here(after);
    QTextCursor next(after.next());
    if (here.currentFrame() != next.currentFrame())
        return QTextBlock();
    if (const QTextTable* table = here.currentTable()) {
        if (table == next.currentTable() && table->cellAt(after.position()) != table->cellAt(after.next().position()))
            return QTextBlock();
    }
    return after;
}

QList<int> emptyParagraphsAfterFrames(const QTextDocument* document)
{
    QList<QTextFrame*> frames;
    collectFrames(document->rootFrame(), &frames);
    QList<int> positions;
    for (const QTextFrame* frame : std::as_const(frames)) {
        const QTextBlock empty = emptyParagraphAfter(document, frame);
        if (empty.isValid())
            positions.append(empty.position());
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

// Text goes on right after a floating frame or a table, or an empty
// paragraph stands between them: the HTML export writes both the same way,
// and reading always makes the empty paragraph. A copy of the document with
// one more empty paragraph at each kept one is written in its place: the
// export leaves out the first and writes the second, and reading, which
// drops the paragraph it made itself (removeParagraphsAddedAfterFrames),
// gives the document back as it was. Null when no paragraph needs it.
std::unique_ptr<QTextDocument> withEmptyParagraphsWritten(QTextDocument* document)
{
    const QList<int> positions = emptyParagraphsAfterFrames(document);
    if (positions.isEmpty())
        return nullptr;
    std::unique_ptr<QTextDocument> copy(document->clone());
    QTextCursor cursor(copy.get());
    for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
        const QTextBlock empty = copy->findBlock(*it);
        cursor.setPosition(*it);
        cursor.insertBlock(empty.blockFormat(), empty.charFormat());
    }
    return copy;
}

// Reading HTML makes an empty paragraph after every floating frame, and
// after a table whose last cell holds text, when a paragraph of the HTML
// follows. That one is not the document's and goes, so the text beside a
// wrapped picture does not start a line lower after each reopening. An empty
// paragraph the document had is written out (withEmptyParagraphsWritten)
// and comes back as the one after it.
void removeParagraphsAddedAfterFrames(QTextDocument* document)
{
    const QList<int> added = emptyParagraphsAfterFrames(document);
    QTextCursor cursor(document);
    for (auto it = added.crbegin(); it != added.crend(); ++it) {
        const QTextBlock empty = document->findBlock(*it);
        const QTextBlock next = empty.next();
        // The paragraph that follows takes the empty one's place with its
        // own look and list.
        cursor.setPosition(empty.position());
        cursor.setBlockFormat(next.blockFormat());
        cursor.setBlockCharFormat(next.charFormat());
        if (QTextList* list = next.textList())
            list->add(empty);
        cursor.deleteChar();
    }
}

// Whether a piece of text carries a link or a name that the document does
// not mark as an anchor. Reading HTML marks only the first character after
// a name as one: the rest of a link keeps its address, is shown as a link
// and is left out of the HTML export, so reopening kept the first letter.
bool isUnmarkedAnchor(const QTextCharFormat& format)
{
    return !format.isAnchor() && (!format.anchorHref().isEmpty() || !format.anchorNames().isEmpty());
}

bool hasUnmarkedAnchors(const QTextDocument* document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (isUnmarkedAnchor(it.fragment().charFormat()))
                return true;
        }
    }
    return false;
}

void markAnchors(QTextDocument* document)
{
    // A marked piece is set together with the pieces of the same look
    // around it, so that the document holds them as one piece, as it will
    // after the next reopening, and a second save writes the same bytes.
    struct Run
    {
        int start;
        int end;
        QTextCharFormat format;
        bool unmarked;
    };
    QList<Run> runs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        bool joinable = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            const bool unmarked = isUnmarkedAnchor(format);
            if (unmarked)
                format.setAnchor(true);
            if (joinable && runs.last().end == fragment.position()
                && runs.last().format.properties() == format.properties()) {
                runs.last().end = fragment.position() + fragment.length();
                runs.last().unmarked = runs.last().unmarked || unmarked;
            } else {
                runs.append({fragment.position(), fragment.position() + fragment.length(), format, unmarked});
            }
            joinable = true;
        }
    }
    QTextCursor cursor(document);
    for (const Run& run : std::as_const(runs)) {
        if (!run.unmarked)
            continue;
        cursor.setPosition(run.start);
        cursor.setPosition(run.end, QTextCursor::KeepAnchor);
        // Setting the look leaves the pieces apart; text written anew in
        // one look is one piece. Pictures keep their place and are only set.
        const QString text = cursor.selectedText();
        if (text.contains(QChar::ObjectReplacementCharacter))
            cursor.setCharFormat(run.format);
        else
            cursor.insertText(text, run.format);
    }
}

// The names of the document's anchors, one list per piece of text that has
// any, in document order: the order in which the HTML export writes them.
struct AnchorNameList
{
    QStringList names;
    bool picture = false;
};

QList<AnchorNameList> anchorNameLists(const QTextDocument* document)
{
    QList<AnchorNameList> lists;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The export writes a paragraph with a rule as the rule alone.
        if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && !format.anchorNames().isEmpty())
                lists.append({format.anchorNames(), format.isImageFormat()});
        }
    }
    return lists;
}

// The HTML export writes the first name of a piece of text alone, so a
// heading that is both a contents entry's target and a bookmark lost the
// second. Each "<a name>" it wrote gets the names that follow it too; the
// HTML reader gives a run of them all to the same text. A picture's name is
// written as the id of its "<img>" instead, the one way the reader gives a
// name to a picture (a "<a name>" before it names the character after it);
// a picture can carry one name so, any further ones go before it.
QString withEveryAnchorName(const QTextDocument* document, const QString& html)
{
    const QList<AnchorNameList> lists = anchorNameLists(document);
    bool rewrite = false;
    for (const AnchorNameList& list : lists)
        rewrite = rewrite || list.names.size() > 1 || list.picture;
    if (!rewrite)
        return html;
    static const QString opening = QStringLiteral("<a name=\"");
    static const QString closing = QStringLiteral("\"></a>");
    static const QString link = QStringLiteral("<a href=\"");
    static const QString picture = QStringLiteral("<img");
    QList<qsizetype> starts;
    for (qsizetype at = html.indexOf(opening); at >= 0; at = html.indexOf(opening, at + opening.size()))
        starts.append(at);
    if (starts.size() != lists.size())
        return html;
    QString out;
    out.reserve(html.size() + 64 * lists.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype end = html.indexOf(closing, starts.at(i));
        if (end < 0)
            return html;
        out += QStringView(html).mid(from, starts.at(i) - from);
        from = end + closing.size();
        const QStringList& names = lists.at(i).names;
        if (!lists.at(i).picture) {
            for (const QString& name : names)
                out += opening + name.toHtmlEscaped() + closing;
            continue;
        }
        // What the export writes after the name of a picture: a link it
        // carries, then the picture.
        qsizetype image = from;
        if (QStringView(html).mid(image).startsWith(link)) {
            const qsizetype linkEnd = html.indexOf(QLatin1String("\">"), image + link.size());
            image = linkEnd < 0 ? -1 : linkEnd + 2;
        }
        if (image < 0 || !QStringView(html).mid(image).startsWith(picture))
            return html;
        for (qsizetype n = 1; n < names.size(); ++n)
            out += opening + names.at(n).toHtmlEscaped() + closing;
        image += picture.size();
        out += QStringView(html).mid(from, image - from);
        out += QStringLiteral(" id=\"") + names.first().toHtmlEscaped() + QLatin1Char('"');
        from = image;
    }
    out += QStringView(html).mid(from);
    return out;
}

} // namespace

QString savedDocumentHtml(QTextDocument* document)
{
    const std::unique_ptr<QTextDocument> written = withEmptyParagraphsWritten(document);
    if (!written)
        return portableHtml(document);
    // Pictures are found through the document itself, which knows their
    // resources and folder.
    return withInlinedPictures(document, documentHtml(written.get()));
}

void readDocumentHtml(QTextDocument* document, const QString& html)
{
    const QString text = withImplicitBaseSize(html);
    const AnchorKeepers read = withAnchorKeepers(text);
    const QStringList namesAtEnd = namesWaitingAtEnd(read);
    document->setHtml(read.html);
    if (!settleAnchorNames(document, read, namesAtEnd)) {
        // Read as it stands, the HTML loses only the names the reader
        // drops, never text.
        document->setHtml(text);
    }
    markAnchors(document);
    dropHeadingSizeAdjustments(document);
    removeParagraphsAddedAfterFrames(document);
}

QJsonObject layoutObject(const PageLayoutSettings& settings)
{
    QJsonArray wraps;
    for (int wrap : settings.imageWrap)
        wraps.append(wrap);
    QJsonArray margins;
    for (const QJsonObject& entry : settings.imageMargins)
        margins.append(entry);
    QJsonObject layout;
    layout.insert(QStringLiteral("paper"), settings.paper);
    layout.insert(QStringLiteral("landscape"), settings.landscape);
    layout.insert(QStringLiteral("margin"), settings.margin);
    layout.insert(QStringLiteral("headerVisible"), settings.headerVisible);
    layout.insert(QStringLiteral("footerVisible"), settings.footerVisible);
    layout.insert(QStringLiteral("pageNumbersVisible"), settings.pageNumbersVisible);
    layout.insert(QStringLiteral("imageWrap"), wraps);
    layout.insert(QStringLiteral("imageMargins"), margins);
    layout.insert(QStringLiteral("headerText"), settings.headerText);
    layout.insert(QStringLiteral("footerText"), settings.footerText);
    layout.insert(QStringLiteral("endnotes"), settings.endnotes);
    return layout;
}

QByteArray layoutHeaderLine(const QJsonObject& layout)
{
    QByteArray json = QJsonDocument(layout).toJson(QJsonDocument::Compact);
    // Outside strings compact JSON holds no ">"; inside them the escape reads
    // back as the same character, and "-->" can no longer close the comment.
    json.replace('>', QByteArrayLiteral("\\u003e"));
    return QByteArray(PageLayoutMarker) + json + QByteArrayLiteral("-->\n");
}

QJsonObject readLayoutHeader(const QByteArray& bytes)
{
    if (!bytes.startsWith(PageLayoutMarker))
        return QJsonObject();
    const qsizetype end = bytes.indexOf("-->");
    if (end < MarkerLength + 1)
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes.mid(MarkerLength, end - MarkerLength), &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return QJsonObject();
    return json.object();
}

PageLayoutSettings layoutSettingsFromObject(const QJsonObject& layout)
{
    PageLayoutSettings settings;
    settings.paper = layout.value(QStringLiteral("paper")).toString() == QLatin1String("A3") ? QStringLiteral("A3")
                                                                                          : QStringLiteral("A4");
    settings.landscape = layout.value(QStringLiteral("landscape")).toBool(false);
    settings.margin = qBound(20, layout.value(QStringLiteral("margin")).toInt(DefaultMargin), 160);
    settings.headerVisible = layout.value(QStringLiteral("headerVisible")).toBool(false);
    settings.footerVisible = layout.value(QStringLiteral("footerVisible")).toBool(false);
    settings.pageNumbersVisible = layout.value(QStringLiteral("pageNumbersVisible")).toBool(false);
    settings.headerText = layout.value(QStringLiteral("headerText")).toString();
    settings.footerText = layout.value(QStringLiteral("footerText")).toString();
    // A count below zero would number the next note 0 or less.
    settings.endnotes = qMax(0, layout.value(QStringLiteral("endnotes")).toInt(0));
    const QJsonArray wraps = layout.value(QStringLiteral("imageWrap")).toArray();
    for (const QJsonValue& wrap : wraps)
        settings.imageWrap.append(wrap.toInt(0));
    const QJsonArray margins = layout.value(QStringLiteral("imageMargins")).toArray();
    for (const QJsonValue& entry : margins)
        settings.imageMargins.append(entry.toObject());
    return settings;
}

QList<DocumentImage> documentImages(const QTextDocument* constDocument)
{
    auto* document = const_cast<QTextDocument*>(constDocument);
    QList<DocumentImage> images;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The HTML export writes a paragraph with a rule as the rule alone:
        // its pictures are not in the file.
        if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat())
                continue;
            const QString text = fragment.text();
            for (int i = 0; i < text.size(); ++i) {
                if (text.at(i) != QChar::ObjectReplacementCharacter)
                    continue;
                DocumentImage image;
                image.position = fragment.position() + i;
                image.name = format.toImageFormat().name();
                // Asked of the document, not of a cursor: a cursor placed in
                // a laid-out paragraph measures where it stands in its line,
                // which made a paragraph of many pictures take quadratic time.
                QTextFrame* frame = document->frameAt(image.position);
                if (isOwnFrame(document, frame)) {
                    const QTextFrameFormat frameFormat = frame->frameFormat();
                    image.frame = frame;
                    image.wrap = wrapValue(int(frameFormat.position()));
                    image.margins = QJsonObject{{QStringLiteral("left"), frameFormat.leftMargin()},
                                                {QStringLiteral("right"), frameFormat.rightMargin()},
                                                {QStringLiteral("top"), frameFormat.topMargin()}};
                } else {
                    image.wrap = wrapValue(format.intProperty(QTextFormat::CssFloat));
                }
                images.append(image);
            }
        }
    }
    return images;
}

PageLayoutSettings pageLayoutSettings(const QTextEdit* editor)
{
    PageLayoutSettings settings;
    const QWidget* page = editor->parentWidget();
    if (page) {
        settings.paper = page->property("paperFormat").toString();
        settings.landscape = page->property("landscape").toBool();
        settings.margin = page->property("margin").toInt();
        settings.headerVisible = page->property("headerVisible").toBool();
        settings.footerVisible = page->property("footerVisible").toBool();
        settings.pageNumbersVisible = page->property("pageNumbersVisible").toBool();
        if (auto* header = page->findChild<QLineEdit*>(QStringLiteral("impHeaderEdit")))
            settings.headerText = header->text();
        if (auto* footer = page->findChild<QLineEdit*>(QStringLiteral("impFooterEdit")))
            settings.footerText = footer->text();
    }
    settings.endnotes = editor->document()->property("endnoteCount").toInt();
    for (const DocumentImage& image : documentImages(editor->document())) {
        settings.imageWrap.append(image.wrap);
        settings.imageMargins.append(image.margins);
    }
    return settings;
}

namespace {

QString exportedHtml(QTextDocument* document)
{
    // Zooming the editor changes its document's default font, which the HTML
    // export writes as the body's size: the file keeps the unzoomed size.
    const QFont shown = document->defaultFont();
    if (shown.pointSizeF() == PageEdit::BasePointSize)
        return document->toHtml();
    QFont base = shown;
    base.setPointSizeF(PageEdit::BasePointSize);
    const bool modified = document->isModified();
    document->setDefaultFont(base);
    const QString html = document->toHtml();
    document->setDefaultFont(shown);
    document->setModified(modified);
    return html;
}

// A list item whose paragraph look holds only a name is written with an
// empty style before its own one; reading takes the second, so the next
// save differs. The empty one says nothing and goes.
QString withoutEmptyItemStyles(QString html)
{
    return html.replace(QLatin1String("<li style=\"\" style=\""), QLatin1String("<li style=\""));
}

} // namespace

QString documentHtml(QTextDocument* document)
{
    // Links pasted or read before they were marked are written from a copy
    // that marks them, so that saving leaves the user's undo steps alone.
    if (hasUnmarkedAnchors(document)) {
        const std::unique_ptr<QTextDocument> copy(document->clone());
        markAnchors(copy.get());
        return withoutEmptyItemStyles(withEveryAnchorName(copy.get(), exportedHtml(copy.get())));
    }
    return withoutEmptyItemStyles(withEveryAnchorName(document, exportedHtml(document)));
}

QString portableHtml(QTextDocument* document)
{
    return withInlinedPictures(document, documentHtml(document));
}

namespace {

QString withInlinedPictures(QTextDocument* document, const QString& html)
{
    static const QRegularExpression imageSource(QStringLiteral("<img[^>]*\\bsrc=\"([^\"]+)\""));

    // Each distinct source is resolved and encoded once.
    QHash<QString, QString> inlined;
    QSet<QString> tried;
    for (auto it = imageSource.globalMatch(html); it.hasNext();) {
        const QString src = it.next().captured(1);
        if (src.startsWith(QLatin1String("data:")) || tried.contains(src))
            continue;
        tried.insert(src);
        // The HTML escapes the name ("a &amp; b.png"); the document knows it as it is.
        QString name = src;
        name.replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        const QImage image = loadDocumentImage(document, name);
        if (image.isNull())
            continue;
        const QString uri = pngDataUri(image);
        if (!uri.isEmpty())
            inlined.insert(src, uri);
    }
    if (inlined.isEmpty())
        return html;

    // One pass replaces every src="<source>" attribute text of a resolved source.
    static const QString attribute = QStringLiteral("src=\"");
    QString out;
    out.reserve(html.size() + inlined.size() * 1024);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = html.indexOf(attribute, from);
        if (at < 0)
            break;
        const qsizetype valueStart = at + attribute.size();
        const qsizetype valueEnd = html.indexOf(QLatin1Char('"'), valueStart);
        if (valueEnd < 0)
            break;
        const auto found = inlined.constFind(html.mid(valueStart, valueEnd - valueStart));
        if (found == inlined.constEnd()) {
            out += QStringView(html).mid(from, valueEnd + 1 - from);
        } else {
            out += QStringView(html).mid(from, valueStart - from);
            out += found.value();
            out += QLatin1Char('"');
        }
        from = valueEnd + 1;
    }
    out += QStringView(html).mid(from);
    return out;
}

} // namespace

QString pageFileTooLargeReason(qint64 bytes)
{
    return Texts::tr("Il file è troppo grande per essere aperto (%1 MB; al massimo %2 MB).")
        .arg(bytes / (1024 * 1024))
        .arg(MaximumPageFileBytes / (1024 * 1024));
}

bool isBinaryOfficeFile(const QByteArray& bytes)
{
    static const QByteArray ole2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    static const QByteArray zip("PK\x03\x04", 4);
    static const QByteArray emptyZip("PK\x05\x06", 4);
    static const QByteArray spannedZip("PK\x07\x08", 4);
    return bytes.startsWith(ole2) || bytes.startsWith(zip) || bytes.startsWith(emptyZip)
        || bytes.startsWith(spannedZip);
}

QString binaryOfficeFileReason(const QString& path)
{
    return Texts::tr("%1 è un documento binario (Word o OpenDocument): aprirlo come testo lo danneggerebbe.")
        .arg(QFileInfo(path).fileName());
}

bool opensAsHtml(const QString& path)
{
    static const QStringList htmlSuffixes = {
        QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("cvl"),
        QStringLiteral("doc"),  QStringLiteral("ods"), QStringLiteral("cvx"),
    };
    return htmlSuffixes.contains(QFileInfo(path).suffix().toLower());
}

bool savesAsPlainText(const QString& path)
{
    return path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

QString localVideoLink(const QString& path)
{
    return QString::fromLatin1(LocalVideoPrefix)
        + QString::fromLatin1(path.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool decodeLocalVideoLink(const QString& href, QString* path)
{
    const QString prefix = QString::fromLatin1(LocalVideoPrefix);
    if (!href.startsWith(prefix))
        return false;
    const QString encoded = href.mid(prefix.size());
    for (QChar c : encoded) {
        if (c.unicode() > 127)
            return false;
    }
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return false;
    // Each path has exactly one link: stray characters or bits past the end
    // of the Base64 text, which the decoder would drop, make it malformed.
    if (decoded.decoded.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) != encoded.toLatin1())
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(decoded.decoded);
    if (utf8.hasError() || text.contains(QChar::Null))
        return false;
    if (path)
        *path = text;
    return true;
}

bool copyLocalVideos(const QTextDocument* document, const QString& oldPath, const QString& newPath,
                     QList<VideoLinkChange>* changes, QString* error)
{
    const QList<QPair<int, QString>> links = localVideoLinks(document);
    if (links.isEmpty())
        return true;

    const QFileInfo newInfo(newPath);
    const QDir newFolder(newInfo.absolutePath());
    const QString mediaFolder = newFolder.absoluteFilePath(newInfo.completeBaseName() + QStringLiteral("_media"));
    const QDir oldFolder(oldPath.isEmpty() ? QDir::currentPath() : QFileInfo(oldPath).absolutePath());

    for (auto it = links.crbegin(); it != links.crend(); ++it) {
        QString source;
        // A link that does not decode names no file: it is kept as it is.
        if (!decodeLocalVideoLink(it->second, &source))
            continue;
        if (QFileInfo(source).isRelative())
            source = oldFolder.absoluteFilePath(source);
        const QFileInfo sourceInfo(source);
        if (!sourceInfo.exists()) {
            *error = Texts::tr("File video non trovato: %1").arg(source);
            return false;
        }
        if (!QDir().mkpath(mediaFolder)) {
            *error = Texts::tr("Impossibile creare la cartella dei video: %1").arg(mediaFolder);
            return false;
        }
        QString target;
        if (sourceInfo.absolutePath() == mediaFolder) {
            target = sourceInfo.absoluteFilePath();
        } else {
            // Only a regular file is copied (a link to a device, a pipe or a
            // folder must not make a save read from it), and a copy cut short
            // leaves nothing behind.
            target = mediaFolder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces)
                + QLatin1Char('.') + sourceInfo.suffix();
            if (!copyFileAtomically(source, target)) {
                *error = Texts::tr("Impossibile copiare il video: %1").arg(source);
                return false;
            }
        }
        const QString newHref = localVideoLink(newFolder.relativeFilePath(target));
        if (newHref != it->second)
            changes->append({it->first, it->second, newHref});
    }
    return true;
}

void applyVideoLinkChanges(QTextDocument* document, const QList<VideoLinkChange>& changes)
{
    for (const VideoLinkChange& change : changes) {
        QTextCursor cursor(document);
        cursor.setPosition(change.position);
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        QTextImageFormat format = cursor.charFormat().toImageFormat();
        if (!format.isValid() || format.anchorHref() != change.oldHref)
            continue;
        format.setAnchorHref(change.newHref);
        cursor.insertImage(format);
    }
}

bool pageDocumentBytes(QTextEdit* editor, bool layoutMode, const QString& oldPath, const QString& newPath,
                       QByteArray* bytes, QList<VideoLinkChange>* changes, PageFileFailure* failure)
{
    QTextDocument* document = editor->document();
    if (!layoutMode) {
        if (savesAsPlainText(newPath)) {
            *bytes = document->toPlainText().toUtf8();
        } else {
            const std::unique_ptr<QTextDocument> written = withEmptyParagraphsWritten(document);
            *bytes = documentHtml(written ? written.get() : document).toUtf8();
        }
        return true;
    }

    if (savesAsPlainText(newPath)) {
        *bytes = plainTextOf(editor).toUtf8();
    } else {
        QString error;
        if (!copyLocalVideos(document, oldPath, newPath, changes, &error)) {
            *failure = {Texts::tr("Salvataggio fallito"), error};
            return false;
        }
        QString html = savedDocumentHtml(document);
        for (const VideoLinkChange& change : *changes) {
            html.replace(QStringLiteral("href=\"%1\"").arg(change.oldHref),
                         QStringLiteral("href=\"%1\"").arg(change.newHref));
        }
        *bytes = layoutHeaderLine(layoutObject(pageLayoutSettings(editor))) + html.toUtf8();
    }

    if (!oldPath.isEmpty() && QFileInfo(oldPath).absoluteFilePath() != QFileInfo(newPath).absoluteFilePath()) {
        QString error;
        if (!copyRecordingLinks(oldPath, newPath, plainTextOf(editor), &error)) {
            *failure = {Texts::tr("Registrazione audio"), error};
            return false;
        }
    }
    return true;
}

bool writePageDocument(QTextEdit* editor, bool layoutMode, const QString& oldPath, const QString& newPath,
                       PageFileFailure* failure)
{
    QByteArray bytes;
    QList<VideoLinkChange> changes;
    if (!pageDocumentBytes(editor, layoutMode, oldPath, newPath, &bytes, &changes, failure))
        return false;
    QString error;
    if (!writeFileAtomically(newPath, bytes, &error)) {
        *failure = {Texts::tr("Salvataggio fallito"), error};
        return false;
    }
    // The links move to the new media folder only now that the file that
    // names them is written.
    applyVideoLinkChanges(editor->document(), changes);
    return true;
}

void applyPageLayoutSettings(QTextEdit* editor, const PageLayoutSettings& settings)
{
    QWidget* page = editor->parentWidget();
    if (page) {
        page->setProperty("paperFormat", settings.paper);
        page->setProperty("landscape", settings.landscape);
        page->setProperty("margin", settings.margin);
        page->setProperty("headerVisible", settings.headerVisible);
        page->setProperty("footerVisible", settings.footerVisible);
        page->setProperty("pageNumbersVisible", settings.pageNumbersVisible);
        if (auto* header = page->findChild<QLineEdit*>(QStringLiteral("impHeaderEdit")))
            header->setText(settings.headerText);
        if (auto* footer = page->findChild<QLineEdit*>(QStringLiteral("impFooterEdit")))
            footer->setText(settings.footerText);
        refreshZuzadivoveroPageElements(page);
        if (QLayout* layout = page->layout())
            layout->setContentsMargins(settings.margin, settings.margin, settings.margin, settings.margin);
        page->setFixedSize(pagePaperSize(settings.paper, settings.landscape));
    }
    editor->document()->setProperty("endnoteCount", settings.endnotes);
}

namespace {

// How much of a text the checks below look at.
constexpr qsizetype CharsetSample = 64 * 1024;

// The byte order of text that is plainly UTF-16 without a byte-order mark:
// in most of its pairs of bytes one half is zero (a Latin letter's high
// byte), always the same half, and the other half hardly ever is; and the
// whole decodes cleanly, with no NUL. None for anything else.
std::optional<QStringConverter::Encoding> plainUtf16Order(QByteArrayView bytes)
{
    if (bytes.size() < 4 || bytes.size() % 2 != 0 || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return std::nullopt;
    const qsizetype pairs = qMin(bytes.size(), CharsetSample) / 2;
    qsizetype evenZeros = 0;
    qsizetype oddZeros = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        evenZeros += bytes.at(2 * i) == 0;
        oddZeros += bytes.at(2 * i + 1) == 0;
    }
    const auto mostly = [pairs](qsizetype zeros) { return zeros * 2 > pairs; };
    const auto hardly = [pairs](qsizetype zeros) { return zeros * 20 < pairs; };
    QStringConverter::Encoding order;
    if (mostly(oddZeros) && hardly(evenZeros))
        order = QStringConverter::Utf16LE;
    else if (mostly(evenZeros) && hardly(oddZeros))
        order = QStringConverter::Utf16BE;
    else
        return std::nullopt;
    QStringDecoder decoder(order, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.contains(QChar::Null))
        return std::nullopt;
    return order;
}

// Whether bytes that do not decode are binary data rather than text in
// another charset: a NUL, or more than one in ten control bytes that text
// does not use. A page in Windows-1252 has many bytes that are not UTF-8
// and no such controls.
bool looksLikeBinaryData(QByteArrayView bytes)
{
    const QByteArrayView sample = bytes.first(qMin(bytes.size(), CharsetSample));
    qsizetype controls = 0;
    for (const char byte : sample) {
        const uchar c = uchar(byte);
        if (c == 0)
            return true;
        const bool textControl = c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\b' || c == 0x1B;
        if ((c < 0x20 && !textControl) || c == 0x7F)
            ++controls;
    }
    return controls * 10 > sample.size();
}

} // namespace

bool readPageText(const QString& path, const QByteArray& bytes, QString* text, QString* reason)
{
    const QString name = QFileInfo(path).fileName();
    if (isBinaryOfficeFile(bytes)) {
        *reason = binaryOfficeFileReason(path);
        return false;
    }
    const bool html = opensAsHtml(path);

    // The layout header is a comment that every save writes anew from the
    // page's settings: a damaged byte in it harms nothing.
    qsizetype bodyStart = 0;
    if (bytes.startsWith(PageLayoutMarker)) {
        const qsizetype end = bytes.indexOf("-->");
        if (end >= 0)
            bodyStart = end + 3;
    }
    const QByteArrayView body = QByteArrayView(bytes).sliced(bodyStart);

    // Plain UTF-16 is told by its bytes alone: its charset, if declared,
    // could not have been read as such.
    const std::optional<QStringConverter::Encoding> utf16 = plainUtf16Order(body);
    const QStringDecoder declared = utf16          ? QStringDecoder(*utf16)
                                    : html         ? QStringDecoder::decoderForHtml(body)
                                                   : QStringDecoder(QStringDecoder::Utf8);
    if (!declared.isValid()) {
        *reason = Texts::tr("%1 dichiara una codifica dei caratteri che Corvala+ non sa leggere: aprirlo e salvarlo lo "
                     "danneggerebbe.")
                      .arg(name);
        return false;
    }
    // Stateless, so that a character cut off at the end counts as an error.
    QStringDecoder decoder(declared.name(), QStringDecoder::Flag::Stateless);
    // The header and the body in one string, each decoded in its place: the
    // text may be large, and is not copied again to join them.
    const QString header = QString::fromUtf8(QByteArrayView(bytes).first(bodyStart));
    QString whole(header.size() + decoder.requiredSpace(body.size()), Qt::Uninitialized);
    QChar* const start = whole.data();
    const QChar* const end = decoder.appendToBuffer(std::copy(header.cbegin(), header.cend(), start), body);
    whole.truncate(end - start);
    const QStringView decoded = QStringView(whole).sliced(header.size());
    const bool invalid = decoder.hasError();
    // Bytes that are not in the charset are text in another one, unless
    // they look like binary data; a NUL never is text.
    if (decoded.contains(QChar::Null) || (invalid && looksLikeBinaryData(body))) {
        *reason = Texts::tr("%1 non è un documento di testo, HTML o di impaginazione: sembra un file binario.").arg(name);
        return false;
    }
    if (invalid) {
        *reason = Texts::tr("%1 contiene byte non validi per la codifica %2: aprirlo e salvarlo lo danneggerebbe.")
                      .arg(name, QString::fromLatin1(declared.name()));
        return false;
    }
    if (html) {
        // Measured on the text the document is read from: the header is a
        // comment, which nests nothing.
        const HtmlNesting nesting = checkHtmlNesting(whole);
        if (!htmlNestingFits(nesting)) {
            *reason = htmlTooDeepReason(name, nesting);
            return false;
        }
    }
    *text = std::move(whole);
    return true;
}

bool loadPageDocument(QTextEdit* editor, bool layoutMode, const QString& path, const QByteArray& bytes,
                      const ImageWrapFunction& wrap, QString* error)
{
    QString text;
    QString reason;
    if (!readPageText(path, bytes, &text, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    loadPageText(editor, layoutMode, path, bytes, text, wrap);
    return true;
}

void loadPageText(QTextEdit* editor, bool layoutMode, const QString& path, const QByteArray& bytes,
                  const QString& text, const ImageWrapFunction& wrap)
{
    const QJsonObject layout = layoutMode ? readLayoutHeader(bytes) : QJsonObject();
    QTextDocument* document = editor->document();
    // Pictures named relative to the file are found beside it, not in the
    // program's working folder.
    if (!path.isEmpty())
        document->setBaseUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/')));
    if (opensAsHtml(path)) {
        readDocumentHtml(document, text);
    } else {
        editor->setPlainText(text);
    }

    if (layoutMode) {
        const PageLayoutSettings settings = layoutSettingsFromObject(layout);
        struct WrappedImage
        {
            int position;
            int mode;
            QJsonObject margins;
        };
        QList<WrappedImage> wrapped;
        const QList<DocumentImage> images = documentImages(document);
        for (int i = 0; i < images.size() && i < settings.imageWrap.size(); ++i) {
            const int mode = settings.imageWrap.at(i);
            if (mode == 1 || mode == 2)
                wrapped.append({images.at(i).position, mode,
                                i < settings.imageMargins.size() ? settings.imageMargins.at(i) : QJsonObject()});
        }
        // From the last image to the first, so that the frames made later do
        // not move the positions still to come. One edit block for all: the
        // document then orders its frames once, not once per picture, which
        // made opening a file of many wrapped pictures take quadratic time.
        QTextCursor batch(document);
        batch.beginEditBlock();
        for (auto it = wrapped.crbegin(); wrap && it != wrapped.crend(); ++it) {
            QTextCursor image(document);
            image.setPosition(it->position);
            image.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            QTextFrame* frame = wrap(image, it->mode);
            if (!isOwnFrame(document, frame) || it->margins.isEmpty())
                continue;
            // Each image gets the margins stored for it.
            // Values from the file are kept to what a page can show.
            const auto margin = [&](const char* key) {
                return qBound(0.0, it->margins.value(QLatin1String(key)).toDouble(0), MaxImageMargin);
            };
            QTextFrameFormat format = frame->frameFormat();
            format.setLeftMargin(margin("left"));
            format.setRightMargin(margin("right"));
            format.setTopMargin(margin("top"));
            frame->setFrameFormat(format);
            relayoutBesideFloat(document, frame);
        }
        batch.endEditBlock();
        if (!layout.isEmpty())
            applyPageLayoutSettings(editor, settings);
    }
    // What reading did is not the user's to undo, and the caret starts at
    // the beginning, not after the last picture that was wrapped again.
    document->clearUndoRedoStacks();
    editor->setTextCursor(QTextCursor(document));
    document->setModified(false);
}
