// Pictures of page documents: insertion, wrapping, moving and replacement.
#include "pages/pageedit_images.h"

#include "app/pngguard.h"
#include "app/textresources.h"

#include "pages/pageedit.h"
#include "pages/pagelayoutfile.h"

#include <QAbstractTextDocumentLayout>
#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QStringList>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QUuid>

#include <cmath>
#include <cstdio>

namespace {

constexpr double UnknownWidth = 150.0;
constexpr double UnknownHeight = 100.0;
constexpr double DefaultMoveWidth = 150.0;
constexpr int MaxTopMargin = 24;
constexpr int MoveRoom = 16;
// The document property that lists the names the insert command gave.
constexpr char InsertedImageNames[] = "corvInsertedImageNames";

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SuiteWindow)
};

bool isOwnFrame(const QTextDocument* document, const QTextFrame* frame)
{
    return frame && frame != document->rootFrame() && !qobject_cast<const QTextTable*>(frame);
}

QTextFrame* ownFrameOf(const QTextCursor& cursor)
{
    QTextFrame* frame = cursor.currentFrame();
    return isOwnFrame(cursor.document(), frame) ? frame : nullptr;
}

QTextCursor cursorAfter(QTextDocument* document, const QTextFrame* frame)
{
    QTextCursor after(document);
    after.setPosition(qMin(frame->lastPosition() + 1, document->characterCount() - 1));
    return after;
}

// The size an image is shown at on its own floating frame: its format's
// size, else its pixels' size (150 x 100 when they cannot be found), no
// wider than the page's limit.
QSizeF floatingImageSize(const QTextEdit* editor, const QTextImageFormat& format)
{
    double w = format.width();
    double h = format.height();
    if (w <= 0 || h <= 0) {
        const QImage pixels = pageImagePixels(editor->document(), format);
        w = pixels.isNull() ? UnknownWidth : pixels.width();
        h = pixels.isNull() ? UnknownHeight : pixels.height();
    }
    const double maxWidth = pageImageWidthLimit(editor);
    if (w > maxWidth) {
        h = h * maxWidth / w;
        w = maxWidth;
    }
    return QSizeF(w, h);
}

// Every image name the document's text uses.
QSet<QString> imageNamesOf(const QTextDocument* document)
{
    QSet<QString> names;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                names.insert(format.toImageFormat().name());
        }
    }
    return names;
}

} // namespace

namespace {

// The warnings an image plugin gives while this thread decodes: a damaged
// JPEG decodes "successfully", its missing part grey, and only says so here.
thread_local QStringList* decodeWarnings = nullptr;
QtMessageHandler previousMessageHandler = nullptr;

void collectDecodeWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (decodeWarnings && type == QtWarningMsg && context.category
        && qstrncmp(context.category, "qt.gui.imageio", 14) == 0) {
        decodeWarnings->append(message);
        return;
    }
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

QImage readPageImageFile(const QString& path, QString* error, QString* detail)
{
    const QFileInfo info(path);
    // A pipe or a device is never read: a pipe would wait for a writer
    // forever, a device would never end.
    if (!info.exists()) {
        *error = Texts::tr("File non trovato: %1").arg(path);
        return QImage();
    }
    if (!info.isFile()) {
        *error = Texts::tr("%1 non è un file normale.").arg(path);
        return QImage();
    }
    // A PNG chunk may declare more than the file holds: the reader would
    // allocate all of it before reading a byte.
    if (!pngChunksFit(path, error))
        return QImage();
    allowPicturesWithinPixelLimit();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * qint64(size.height()) > MaxPageImagePixels) {
        *error = Texts::tr("L'immagine è troppo grande (%1 × %2 pixel): il massimo è %3 megapixel.")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(MaxPageImagePixels / (1024 * 1024));
        return QImage();
    }
    QStringList warnings;
    decodeWarnings = &warnings;
    previousMessageHandler = qInstallMessageHandler(collectDecodeWarnings);
    const QImage image = reader.read();
    qInstallMessageHandler(previousMessageHandler);
    decodeWarnings = nullptr;
    // The reader's own words are English and technical: they go to the
    // log, the user reads the suite's sentence.
    if (image.isNull()) {
        if (detail)
            *detail = reader.errorString();
        *error = reader.error() == QImageReader::UnsupportedFormatError
                     ? Texts::tr("%1 non è un'immagine in un formato che Corvala+ sa leggere.").arg(path)
                     : Texts::tr("L'immagine %1 è danneggiata o incompleta.").arg(path);
        return image;
    }
    if (!warnings.isEmpty()) {
        if (detail)
            *detail = warnings.join(QLatin1Char('\n'));
        *error = Texts::tr("L'immagine %1 è danneggiata o incompleta.").arg(path);
        return QImage();
    }
    return image;
}

bool isPageImage(const QTextCursor& cursor)
{
    // Exactly one image character selected. A collapsed cursor just after an
    // image reports the image's format too, and inserting that format would
    // add a second picture instead of changing the first.
    return !cursor.isNull() && cursor.selectionEnd() - cursor.selectionStart() == 1
        && cursor.selectedText() == QString(QChar::ObjectReplacementCharacter) && cursor.charFormat().isImageFormat();
}

double pageTextColumnWidth(const QTextEdit* editor)
{
    const QWidget* page = editor->parentWidget();
    const bool onSheet = page && page->property("margin").isValid();
    const double pageWidth = onSheet ? page->width() - 2 * page->property("margin").toDouble() : editor->width();
    // The scroll bar is counted even when hidden: the text the picture goes
    // into soon needs one.
    const double scrollBar = editor->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, editor);
    const double column = pageWidth - 2 * editor->frameWidth() - scrollBar - 2 * editor->document()->documentMargin();
    return qMax(40.0, std::floor(column));
}

double pageImageWidthLimit(const QTextEdit* editor)
{
    const QWidget* page = editor->parentWidget();
    const double pageWidth = page ? page->width() : editor->width();
    const double pageMargin = page ? page->property("margin").toDouble() : 0.0;
    return qMax(100.0, (pageWidth - 2 * pageMargin) * 0.6);
}

void relayoutBesideFloat(QTextDocument* document, QTextFrame* frame)
{
    if (!frame)
        return;
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    const int from = qMax(0, frame->firstPosition() - 1);
    const int last = document->characterCount() - 1;
    int to = last;
    const QRectF rect = layout->frameBoundingRect(frame);
    if (rect.isValid()) {
        // The paragraphs after the frame, up to the first that begins below it.
        for (QTextBlock block = document->findBlock(qMin(frame->lastPosition() + 1, last)); block.isValid();
             block = block.next()) {
            to = qMin(last, block.position() + block.length());
            if (layout->blockBoundingRect(block).top() > rect.bottom())
                break;
        }
    }
    if (to > from)
        document->markContentsDirty(from, to - from);
}

QString insertPageImage(QTextEdit* editor, const QString& fileName, const QImage& image)
{
    QTextDocument* document = editor->document();
    const QFileInfo info(fileName);
    // Names in the text and names given before: a picture deleted since may
    // come back with undo, and must find its own pixels.
    QStringList given = document->property(InsertedImageNames).toStringList();
    QSet<QString> taken = imageNamesOf(document);
    for (const QString& earlier : std::as_const(given))
        taken.insert(earlier);
    QString name = info.fileName();
    for (int n = 2; taken.contains(name); ++n) {
        name = info.suffix().isEmpty() ? QStringLiteral("%1-%2").arg(info.fileName()).arg(n)
                                       : QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
    }
    given.append(name);
    document->setProperty(InsertedImageNames, given);
    document->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    // Wider than the column, the picture would push the whole text sideways.
    const double column = pageTextColumnWidth(editor);
    if (image.width() > column && image.height() > 0) {
        format.setWidth(column);
        format.setHeight(image.height() * column / image.width());
    }
    QTextCursor cursor = editor->textCursor();
    cursor.insertImage(format);
    editor->setTextCursor(cursor);
    return name;
}

QTextFrame* wrapPageImage(QTextEdit* editor, const QTextCursor& image, int mode)
{
    if (!editor || !isPageImage(image))
        return nullptr;
    QTextDocument* document = editor->document();
    const auto position = mode == 1   ? QTextFrameFormat::FloatLeft
                        : mode == 2 ? QTextFrameFormat::FloatRight
                                    : QTextFrameFormat::InFlow;

    QTextCursor cursor = image;
    QTextFrame* frame = ownFrameOf(cursor);
    QTextFrame* result = nullptr;
    if (!frame) {
        if (mode != 1 && mode != 2) {
            editor->setTextCursor(cursor);
            document->setModified(true);
            return nullptr;
        }
        QTextImageFormat format = cursor.charFormat().toImageFormat();
        const QSizeF size = floatingImageSize(editor, format);
        format.setWidth(size.width());
        format.setHeight(size.height());
        format.setProperty(QTextFormat::CssFloat, QTextFrameFormat::InFlow);

        QTextFrameFormat frameFormat;
        frameFormat.setPosition(position);
        frameFormat.setWidth(QTextLength(QTextLength::FixedLength, size.width()));
        frameFormat.setLeftMargin(mode == 2 ? 12 : 0);
        frameFormat.setRightMargin(mode == 1 ? 12 : 0);
        cursor.beginEditBlock();
        cursor.insertImage(format);
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        result = cursor.insertFrame(frameFormat);
        cursor.endEditBlock();
        if (!result) {
            editor->setTextCursor(cursor);
            document->setModified(true);
            return nullptr;
        }
    } else {
        QTextFrameFormat frameFormat = frame->frameFormat();
        frameFormat.setPosition(position);
        frameFormat.setLeftMargin(mode == 2 ? 12 : 0);
        frameFormat.setRightMargin(mode == 1 ? 12 : 0);
        frame->setFrameFormat(frameFormat);
        result = frame;
    }
    relayoutBesideFloat(document, result);
    editor->setTextCursor(cursorAfter(document, result));
    document->setModified(true);
    return result;
}

QTextFrame* movePageImage(QTextEdit* editor, const QTextCursor& image, const QPoint& point)
{
    if (!editor || !isPageImage(image) || image.document() != editor->document())
        return nullptr;
    QTextDocument* document = editor->document();
    QTextImageFormat format = image.charFormat().toImageFormat();
    // A picture shown at its natural size would overflow the frame made for
    // it: it gets the size that wrapping would give it.
    if (format.width() <= 0 || format.height() <= 0) {
        const QSizeF size = floatingImageSize(editor, format);
        format.setWidth(size.width());
        format.setHeight(size.height());
    }
    const double w = format.width() > 0 ? format.width() : DefaultMoveWidth;

    QTextCursor target = editor->cursorForPosition(point);
    QTextFrame* frame = ownFrameOf(image);
    if (frame && target.currentFrame() == frame)
        target = cursorAfter(document, frame);

    const int dy = point.y() - editor->cursorRect(target).top();
    const int top = dy > MaxTopMargin ? MaxTopMargin : (dy >= 1 ? dy : 0);

    const int viewportWidth = editor->viewport()->width();
    const double room = qMax(0.0, viewportWidth - w - MoveRoom);
    const double left = qMax(0.0, qMin(room, point.x() - w / 2));
    const double centre = left + w / 2;
    const bool floatRight = centre >= viewportWidth / 2;

    QTextFrameFormat frameFormat;
    frameFormat.setPosition(floatRight ? QTextFrameFormat::FloatRight : QTextFrameFormat::FloatLeft);
    frameFormat.setWidth(QTextLength(QTextLength::FixedLength, w));
    frameFormat.setTopMargin(top);
    if (floatRight)
        frameFormat.setRightMargin(qMax(0.0, viewportWidth - left - w));
    else
        frameFormat.setLeftMargin(left);

    QTextCursor removal = image;
    if (frame) {
        removal = QTextCursor(document);
        removal.setPosition(frame->firstPosition() - 1);
        removal.setPosition(frame->lastPosition() + 1, QTextCursor::KeepAnchor);
    }
    removal.beginEditBlock();
    removal.removeSelectedText();
    target.insertImage(format);
    target.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    QTextFrame* moved = target.insertFrame(frameFormat);
    removal.endEditBlock();

    if (moved) {
        relayoutBesideFloat(document, moved);
        editor->setTextCursor(cursorAfter(document, moved));
    }
    document->setModified(true);
    return moved;
}

QImage pageImagePixels(QTextDocument* document, const QTextImageFormat& format)
{
    const QString name = format.name();
    const QVariant resource = document->resource(QTextDocument::ImageResource, QUrl(name));
    QImage image;
    if (resource.typeId() == QMetaType::QImage)
        image = resource.value<QImage>();
    else if (resource.canConvert<QImage>())
        image = resource.value<QImage>();
    if (image.isNull() && resource.canConvert<QPixmap>())
        image = resource.value<QPixmap>().toImage();
    if (isMissingPicture(image))
        image = QImage();
    // A data URI is decoded under the limits of a picture file.
    if (image.isNull() && name.startsWith(QLatin1String("data:image/")))
        image = dataUriPicture(name);
    // Only a regular file is read, beside the document when the name is
    // relative: a document may name anything.
    if (image.isNull())
        image = imageFromData(readRegularFile(localResourcePath(document, QUrl(name))), name);
    return image;
}

void replacePageImage(QTextEdit* editor, const QTextCursor& image, QImage result)
{
    if (!editor || result.isNull() || !isPageImage(image) || image.document() != editor->document())
        return;
    QTextDocument* document = editor->document();
    QTextFrame* frame = ownFrameOf(image);
    if (frame && frame->frameFormat().position() != QTextFrameFormat::InFlow) {
        const int maxWidth = int(std::lround(pageImageWidthLimit(editor)));
        if (result.width() > maxWidth)
            result = result.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    }

    QTextImageFormat format = image.charFormat().toImageFormat();
    format.setName(QStringLiteral("corv-image-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                   + QStringLiteral(".png"));
    format.setWidth(result.width());
    format.setHeight(result.height());
    document->addResource(QTextDocument::ImageResource, QUrl(format.name()), result);

    QTextCursor cursor = image;
    cursor.beginEditBlock();
    cursor.insertImage(format);
    if (QTextFrame* own = ownFrameOf(cursor); own && own->frameFormat().position() != QTextFrameFormat::InFlow) {
        QTextFrameFormat frameFormat = own->frameFormat();
        frameFormat.setWidth(QTextLength(QTextLength::FixedLength, result.width()));
        own->setFrameFormat(frameFormat);
    }
    cursor.endEditBlock();
    relayoutBesideFloat(document, ownFrameOf(cursor));
    editor->setTextCursor(cursor);
    editor->setFocus();
}
